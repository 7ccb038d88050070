// SPDX-License-Identifier: MIT
// One test suite for every implementation of the form operations: the
// recording fake and each front end's real window run the same checks.
//
// Instantiate it with a harness type H that provides:
//   FormOperations& form();           the implementation under test
//   void StartForm();                 the starting settings, as at start-up
//   void RunPendingEvents();          lets queued events (painting...) run
//   bool IsEnabled(int id);           the enabled state the control shows
//   int ShownProgress();              the position the progress bar holds
//   bool ProgressFull();              whether the bar shows itself full
//   std::vector<ShownWarning> Warnings();  the warning boxes shown so far
//   int RuleEvents();                 events handed to the rules so far
// and then:
//   using Harnesses = ::testing::Types<H>;
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, FormOperationsConformance, Harnesses);
//
// Standard C++ and GoogleTest only, so that every front end can use it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form/control_ids.h"
#include "form/form_operations.h"

namespace skelvane::testing {

struct ShownWarning {
    std::string text;
    std::string caption;
    friend bool operator==(const ShownWarning&, const ShownWarning&) = default;
};

template <typename Harness>
class FormOperationsConformance : public ::testing::Test {
protected:
    FormOperations& form() { return harness_.form(); }
    Harness harness_;
};

TYPED_TEST_SUITE_P(FormOperationsConformance);

TYPED_TEST_P(FormOperationsConformance, TextsComeBackAsSetAndRaiseNoEvent) {
    auto& h = this->harness_;
    h.StartForm();
    const int events = h.RuleEvents();
    const std::string long_path = "/tmp/" + std::string(54, 'p') + ".bin";  // 63 characters
    ASSERT_EQ(long_path.size(), 63u);
    const std::vector<std::string> texts = {"", "0", "16", "X X x 0 1", long_path, ""};
    for (int id : {IDC_INPUT_PATH, IDC_OUTPUT_PATH, IDC_READ_BITS, IDC_WRITE_BITS, IDC_PRE_PADDING,
                   IDC_POST_PADDING, IDC_LAYOUT_PREVIEW}) {
        for (const std::string& text : texts) {
            this->form().SetText(id, text);
            EXPECT_EQ(this->form().GetText(id), text) << "control " << id;
        }
    }
    h.RunPendingEvents();
    EXPECT_EQ(h.RuleEvents(), events);
}

TYPED_TEST_P(FormOperationsConformance, AnyNonZeroCheckStateCountsAsSetAndRaisesNoClick) {
    auto& h = this->harness_;
    h.StartForm();
    const int events = h.RuleEvents();
    for (int id : {MaskBoxId(0), MaskBoxId(15), MaskBoxId(31), int{IDC_OP_AND}, int{IDC_OP_XOR},
                   int{IDC_PAD_ZEROS}, int{IDC_PAD_ONES}}) {
        this->form().SetCheck(id, 0);
        EXPECT_EQ(this->form().GetCheck(id), 0) << "control " << id;
        EXPECT_FALSE(this->form().IsChecked(id));
        this->form().SetCheck(id, 1);
        EXPECT_NE(this->form().GetCheck(id), 0) << "control " << id;
        this->form().SetCheck(id, 0);
        this->form().SetCheck(id, 2);
        EXPECT_TRUE(this->form().IsChecked(id)) << "control " << id;
    }
    // Setting one radio button leaves the others of its group alone.
    this->form().SetCheck(IDC_OP_AND, 1);
    this->form().SetCheck(IDC_OP_OR, 1);
    EXPECT_TRUE(this->form().IsChecked(IDC_OP_AND));
    EXPECT_TRUE(this->form().IsChecked(IDC_OP_OR));
    h.RunPendingEvents();
    EXPECT_EQ(h.RuleEvents(), events);
}

TYPED_TEST_P(FormOperationsConformance, ControlsAreEnabledAndDisabled) {
    auto& h = this->harness_;
    h.StartForm();
    for (int id : {int{IDC_INPUT_PATH}, int{IDC_READ_BITS}, int{IDC_MANIPULATE}, MaskBoxId(3),
                   MaskBoxId(20), int{IDC_PAD_SLIDER}, int{IDC_PROGRESS}, int{IDC_PROGRESS_LABEL},
                   int{IDC_OUTPUT_GROUP}, int{IDC_LAYOUT_PREVIEW}}) {
        this->form().EnableControl(id, false);
        EXPECT_FALSE(h.IsEnabled(id)) << "control " << id;
        this->form().EnableControl(id, true);
        EXPECT_TRUE(h.IsEnabled(id)) << "control " << id;
        this->form().EnableControl(id, false);
        this->form().EnableControl(id, false);
        EXPECT_FALSE(h.IsEnabled(id)) << "control " << id;
    }
}

TYPED_TEST_P(FormOperationsConformance, SliderTakesRangeAndPositionWithoutSliderEvent) {
    auto& h = this->harness_;
    h.StartForm();
    const int events = h.RuleEvents();
    this->form().SetSliderRange(0, 16);
    for (int position : {16, 5, 0, 1, 16}) {
        this->form().SetSliderPos(position);
        EXPECT_EQ(this->form().GetSliderPos(), position);
    }
    this->form().SetSliderRange(0, 0);
    this->form().SetSliderPos(0);
    EXPECT_EQ(this->form().GetSliderPos(), 0);
    h.RunPendingEvents();
    EXPECT_EQ(h.RuleEvents(), events);
}

TYPED_TEST_P(FormOperationsConformance, ProgressBarFollowsPositionsAndShowsFullAboveItsRange) {
    auto& h = this->harness_;
    h.StartForm();
    this->form().SetProgressRange(0, 100);
    for (int position : {0, 1, 37, 99}) {
        this->form().SetProgressPos(position);
        EXPECT_EQ(h.ShownProgress(), position);
        EXPECT_FALSE(h.ProgressFull()) << position;
    }
    this->form().SetProgressPos(100);
    EXPECT_TRUE(h.ProgressFull());
    // The last group of a run may report more than 100.
    this->form().SetProgressPos(112);
    EXPECT_TRUE(h.ProgressFull());
    this->form().SetProgressPos(0);
    EXPECT_EQ(h.ShownProgress(), 0);
    EXPECT_FALSE(h.ProgressFull());
}

TYPED_TEST_P(FormOperationsConformance, BusyStateDisablesTheFormAndRestoresTheBoxesFromTheWidths) {
    auto& h = this->harness_;
    h.StartForm();
    this->form().SetText(IDC_READ_BITS, "20");  // with write width 16: boxes 4 to 19
    // clang-format off
    const std::vector<int> form_controls = {
        IDC_INPUT_PATH,         IDC_OUTPUT_PATH,     IDC_READ_BITS,         IDC_PRE_PADDING,
        IDC_POST_PADDING,       IDC_BROWSE_INPUT,    IDC_BROWSE_OUTPUT,     IDC_MASK_ZEROS,
        IDC_MASK_ONES,          IDC_READ_8,          IDC_READ_16,           IDC_READ_32,
        IDC_WRITE_8,            IDC_WRITE_16,        IDC_WRITE_32,          IDC_HELP_BUTTON,
        IDC_ABOUT,              IDC_MANIPULATE,      IDC_OP_AND,            IDC_OP_OR,
        IDC_OP_XOR,             IDC_PAD_ZEROS,       IDC_PAD_ONES,          IDC_PAD_SLIDER,
        IDC_INPUT_GROUP,        IDC_READ_BITS_LABEL, IDC_READ_BITS_SUFFIX,  IDC_TRANSFORM_GROUP,
        IDC_MASK_LABEL,         IDC_OP_LABEL,        IDC_PADDING_LABEL,     IDC_PRE_PADDING_LABEL,
        IDC_POST_PADDING_LABEL, IDC_PRE_BITS_LABEL,  IDC_POST_BITS_LABEL,   IDC_PAD_WITH_LABEL,
        IDC_OUTPUT_GROUP,       IDC_WRITE_BITS_LABEL, IDC_WRITE_BITS_SUFFIX, IDC_LAYOUT_PREVIEW,
    };
    // clang-format on
    this->form().EnableControl(IDC_PROGRESS, true);
    this->form().EnableControls(false);
    for (int id : form_controls) EXPECT_FALSE(h.IsEnabled(id)) << "control " << id;
    for (int i = 0; i < kMaskBoxCount; ++i) EXPECT_FALSE(h.IsEnabled(MaskBoxId(i))) << "box " << i;
    EXPECT_TRUE(h.IsEnabled(IDC_WRITE_BITS));
    EXPECT_TRUE(h.IsEnabled(IDC_PROGRESS));

    this->form().EnableControls(true);
    for (int id : form_controls) EXPECT_TRUE(h.IsEnabled(id)) << "control " << id;
    for (int i = 0; i < kMaskBoxCount; ++i)
        EXPECT_EQ(h.IsEnabled(MaskBoxId(i)), i >= 4 && i < 20) << "box " << i;
    EXPECT_TRUE(h.IsEnabled(IDC_WRITE_BITS));
    EXPECT_TRUE(h.IsEnabled(IDC_PROGRESS));
}

TYPED_TEST_P(FormOperationsConformance, WarningBoxShowsTextAndCaption) {
    auto& h = this->harness_;
    h.StartForm();
    EXPECT_TRUE(h.Warnings().empty());
    const std::string text = "File Error!\n\nError:  Cannot open input file!";
    this->form().ShowWarning(text, "Problem...");
    this->form().ShowWarning("", "");
    const std::vector<ShownWarning> expected = {{text, "Problem..."}, {"", ""}};
    EXPECT_EQ(h.Warnings(), expected);
}

REGISTER_TYPED_TEST_SUITE_P(FormOperationsConformance, TextsComeBackAsSetAndRaiseNoEvent,
                            AnyNonZeroCheckStateCountsAsSetAndRaisesNoClick,
                            ControlsAreEnabledAndDisabled,
                            SliderTakesRangeAndPositionWithoutSliderEvent,
                            ProgressBarFollowsPositionsAndShowsFullAboveItsRange,
                            BusyStateDisablesTheFormAndRestoresTheBoxesFromTheWidths,
                            WarningBoxShowsTextAndCaption);

}  // namespace skelvane::testing
