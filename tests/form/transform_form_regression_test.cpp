// SPDX-License-Identifier: MIT
// Faults the form rules once had, each named after what went wrong.
#include <gtest/gtest.h>

#include "form/control_ids.h"
#include "form/transform_form.h"
#include "tests/support/recording_form.h"

namespace skelvane {
namespace {

using testing::RecordingForm;

// A write preset recalculates the padding from the read-width text as it
// stands. With a pasted "-2147483648" there, m - n overflowed and the
// padding total, the pre-padding and the slider's range came out negative.
TEST(TransformFormRegression, PaddingTotalFromAnUncheckedHugeReadWidthStaysInRange) {
    for (const char* read_text : {"-2147483648", "-99999999999", "0", "-7", "99999999999"}) {
        RecordingForm form;
        TransformForm rules(form);
        rules.InitialiseSettings();
        form.texts[IDC_READ_BITS] = read_text;
        rules.OnWriteBits8();
        EXPECT_GE(rules.pad_total(), 0) << read_text;
        EXPECT_LE(rules.pad_total(), 31) << read_text;
        EXPECT_EQ(form.slider_max, rules.pad_total()) << read_text;
        EXPECT_EQ(form.texts[IDC_PRE_PADDING], std::to_string(rules.pad_total())) << read_text;
    }
}

}  // namespace
}  // namespace skelvane
