// SPDX-License-Identifier: MIT
#include "engine/compute/transform_settings.h"
#include "form/form_settings.h"

#include <gtest/gtest.h>

#include "form/control_ids.h"
#include "tests/support/recording_form.h"
#include "tests/support/settings_checks.h"

namespace skelvane {
namespace {

using testing::RecordingForm;

// Box i is ticked only where character i is '1'. Boxes past the end of the string are written as
// unticked, so a short string still defines the state of every box, and characters beyond the last
// box are ignored.
void SetMaskBoxes(RecordingForm& form, const std::string& bits) {
    for (int i = 0; i < kMaskBoxCount; ++i)
        form.checks[MaskBoxId(i)] = i < static_cast<int>(bits.size()) && bits[i] == '1';
}

// Box i stands for bit n-1-i. With n = 4 and "0110", boxes 1 and 2 give bits 2 and 1, so 4 + 2 =
// 6. A width of zero or below uses no boxes and gives 0.
TEST(BuildMaskValue, TakesBoxZeroAsTheMostSignificantOfTheFirstNBoxes) {
    const struct {
        const char* read_bits;
        const char* boxes;
        uint32_t value;
    } cases[] = {
        {"4", "0110", 0x6},
        {"4", "0110111111", 0x6},  // boxes past n are not consulted
        {"1", "1", 0x1},
        {"12", "111111111111", 0xFFF},
        {"32", "11111111111111111111111111111111", 0xFFFFFFFF},
        {"32", "10000000000000000000000000000001", 0x80000001},
        {"0", "1111", 0},
        {"-5", "1111", 0},
    };
    for (const auto& c : cases) {
        RecordingForm form;
        form.texts[IDC_READ_BITS] = c.read_bits;
        SetMaskBoxes(form, c.boxes);
        EXPECT_EQ(BuildMaskValue(form), c.value) << c.read_bits << " " << c.boxes;
    }
}

// A width of 40 asks for more boxes than exist, so the result must equal that of 32 boxes, and
// each recorded id must lie within the box range or be the width field.
TEST(BuildMaskValue, NeverAddressesAControlPastTheLastBox) {
    RecordingForm form;
    form.texts[IDC_READ_BITS] = "40";
    SetMaskBoxes(form, std::string(32, '1'));
    EXPECT_EQ(BuildMaskValue(form), 0xFFFFFFFFu);
    for (int id : form.touched_ids)
        EXPECT_TRUE(id == IDC_READ_BITS || (id >= MaskBoxId(0) && id <= MaskBoxId(31))) << id;
}

// Bits 0 to p-1 and n+p to 31 are ones, leaving a hole for the group. For n = 4, p = 2 that is 0x3
// | 0xFFFFFFC0 = 0xFFFFFFC3. The rows with n + p = 32 have no upper ones, an edge where a plain
// 32-bit shift by n + p would be undefined.
TEST(BuildFillWord, OnesInPostPaddingAndFromNPlusPUpward) {
    const struct {
        bool zeros_checked;
        const char* n;
        const char* post;
        uint32_t fill;
    } cases[] = {
        {true, "4", "2", 0},             // padding with 0's reads nothing else
        {false, "4", "2", 0xFFFFFFC3},   // the worked example: bits 0-1 and 6-31
        {false, "32", "0", 0},           // n = 32: no fill at all
        {false, "24", "8", 0x000000FF},  // 24 data bits above 8 ones
        {false, "16", "0", 0xFFFF0000},  // m = n = 16: ones above the unit only
        {false, "1", "31", 0x7FFFFFFF},
        {false, "8", "0", 0xFFFFFF00},
    };
    for (const auto& c : cases) {
        RecordingForm form;
        form.checks[IDC_PAD_ZEROS] = c.zeros_checked;
        form.texts[IDC_READ_BITS] = c.n;
        form.texts[IDC_POST_PADDING] = c.post;
        EXPECT_EQ(BuildFillWord(form), c.fill) << c.n << " " << c.post;
    }
}

TEST(BuildFillWord, PadOnesRadioIsNeverConsulted) {
    RecordingForm form;
    form.texts[IDC_READ_BITS] = "8";
    form.texts[IDC_POST_PADDING] = "0";
    // Neither radio set pads with ones.
    EXPECT_EQ(BuildFillWord(form), 0xFFFFFF00u);
    // This loop runs before the second build, so it covers the accesses of the first call, where
    // neither radio is set.
    for (int id : form.touched_ids) EXPECT_NE(id, IDC_PAD_ONES);
    form.checks[IDC_PAD_ZEROS] = 7;  // any non-zero state counts as set
    EXPECT_EQ(BuildFillWord(form), 0u);
}

TEST(ChooseMaskOp, OrThenXorOverrideAnd) {
    const struct {
        int or_state, xor_state;
        MaskOp op;
    } cases[] = {{0, 0, MaskOp::And},
                 {1, 0, MaskOp::Or},
                 {0, 1, MaskOp::Xor},
                 {1, 1, MaskOp::Xor},
                 {3, 0, MaskOp::Or}};
    for (const auto& c : cases) {
        RecordingForm form;
        // The AND radio stays clear in each row, so the {0, 0} row shows that And is the fallback
        // and not read from its own radio.
        form.checks[IDC_OP_AND] = 0;
        form.checks[IDC_OP_OR] = c.or_state;
        form.checks[IDC_OP_XOR] = c.xor_state;
        EXPECT_EQ(ChooseMaskOp(form), c.op);
        for (int id : form.touched_ids) EXPECT_NE(id, IDC_OP_AND);
    }
}

// Group 1010 XOR 0110 is 1100; shifted left by 2 it is 0x30, and the fill's low byte 0xC3 makes it
// 0xF3. Group 0101 becomes 0011, then 0x0C, then 0xCF. The comparison keeps the low 8 bits because
// the fill also sets ones above the unit.
TEST(ComposeWord, WorkedExampleGivesF3AndCF) {
    TransformSettings s;
    s.read_bits = 4;
    s.write_bits = 8;
    s.post_padding = 2;
    s.mask = 0x6;
    s.fill = FillWordForOnes(4, 2);
    s.op = MaskOp::Xor;
    EXPECT_EQ(ComposeWord(0xA, s) & 0xFF, 0xF3u);
    EXPECT_EQ(ComposeWord(0x5, s) & 0xFF, 0xCFu);
}

// The whole word is compared here, so the rows also depend on the default settings adding no fill
// and no sign bits: 0xA5 has its top bit set and would otherwise grow ones above bit 7.
TEST(ComposeWord, EveryOperationOnAllOnesAndAllZeroMasks) {
    const struct {
        MaskOp op;
        uint32_t mask;
        uint32_t group;
        uint32_t word;
    } cases[] = {
        {MaskOp::And, 0xFF, 0xA5, 0xA5}, {MaskOp::Or, 0x00, 0xA5, 0xA5},
        {MaskOp::Xor, 0x00, 0xA5, 0xA5}, {MaskOp::Xor, 0xFF, 0xA5, 0x5A},
        {MaskOp::And, 0x00, 0xA5, 0x00}, {MaskOp::Or, 0xFF, 0xA5, 0xFF},
    };
    for (const auto& c : cases) {
        TransformSettings s;
        s.read_bits = 8;
        s.write_bits = 8;
        s.mask = c.mask;
        s.op = c.op;
        EXPECT_EQ(ComposeWord(c.group, s), c.word);
    }
}

TEST(ComposeWord, LostBitsLieAboveTheUnit) {
    TransformSettings s;
    s.read_bits = 12;
    s.write_bits = 8;
    s.mask = 0xFFF;
    // The group's top digit A lands in bits 8 to 11, outside the 8-bit unit. The operation is left
    // at its default, and 0xBC comes out only if that is And.
    EXPECT_EQ(ComposeWord(0xABC, s) & 0xFF, 0xBCu);
}

// The sign is read after the mask operation: 0x1 OR 0x8 is 1001, which extends to 0xF9, while 0x8
// AND 0x7 is 0 and extends with zeros.
TEST(ComposeWord, SignPaddingCopiesTheMaskedGroupsTopBitAboveIt) {
    const struct {
        int n, m, post;
        MaskOp op;
        uint32_t mask, group, unit;
    } cases[] = {
        {12, 16, 0, MaskOp::And, 0xFFF, 0x800, 0xF800},  // -2048, not 2048
        {12, 16, 0, MaskOp::And, 0xFFF, 0x7FF, 0x07FF},
        {4, 8, 2, MaskOp::Xor, 0x6, 0xA, 0xF0},  // 1100 -> 11 1100 00: post-padding 0
        {4, 8, 2, MaskOp::Xor, 0x6, 0x5, 0x0C},
        {4, 8, 0, MaskOp::Or, 0x8, 0x1, 0xF9},  // the masked group's top bit
        {4, 8, 0, MaskOp::And, 0x7, 0x8, 0x00},
        {1, 8, 0, MaskOp::And, 0x1, 0x1, 0xFF},
        {12, 8, 0, MaskOp::And, 0xFFF, 0xABC, 0xBC},  // m < n: nothing to extend
        {32, 32, 0, MaskOp::And, 0xFFFFFFFF, 0x80000001, 0x80000001},
        {8, 32, 24, MaskOp::And, 0xFF, 0x80, 0x80000000},
    };
    for (const auto& c : cases) {
        TransformSettings s;
        s.read_bits = c.n;
        s.write_bits = c.m;
        s.post_padding = c.post;
        s.mask = c.mask;
        s.op = c.op;
        s.sign_extend = true;
        // Shifting a 32-bit value by 32 is undefined in C++, so the full-width unit gets its
        // all-ones mask separately.
        const uint32_t low = c.m == 32 ? 0xFFFFFFFFu : (1u << c.m) - 1;
        EXPECT_EQ(ComposeWord(c.group, s) & low, c.unit) << c.n << " " << c.m << " " << c.group;
    }
}

// Each value moves to the nearest end of its range: 0 to 1 and 99 to 32 for the width, 40 to 31
// and -1 to 0 for the padding.
TEST(TransformSettings, NormalisedBringsWidthAndPaddingIntoRange) {
    TransformSettings s;
    s.read_bits = 0;
    s.post_padding = 40;
    EXPECT_FALSE(InsideTransformRanges(s));
    const TransformSettings t = s.Normalised();
    EXPECT_EQ(t.read_bits, 1);
    EXPECT_EQ(t.post_padding, 31);
    EXPECT_TRUE(InsideTransformRanges(t));
    s.read_bits = 99;
    s.post_padding = -1;
    EXPECT_EQ(s.Normalised().read_bits, 32);
    EXPECT_EQ(s.Normalised().post_padding, 0);
}

}  // namespace
}  // namespace skelvane
