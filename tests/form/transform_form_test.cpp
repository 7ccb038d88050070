// SPDX-License-Identifier: MIT
#include "form/transform_form.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/compute/decimal_text.h"
#include "form/control_ids.h"
#include "tests/support/recording_form.h"

namespace skelvane {
namespace {

using testing::RecordingForm;
using Log = std::vector<std::string>;

// A form as the window leaves it after start-up, with the rules attached.
struct Form {
    // Must stay declared before the rules: members are built in declaration order, and the rules
    // are constructed on this form.
    RecordingForm controls;
    TransformForm rules{controls};

    // InitialiseSettings writes texts, checks and the slider but neither the preview nor the
    // enabling of the boxes, so both are put in by hand for 16/16. The log is cleared last so that
    // a test sees only the calls its own events cause.
    Form() {
        rules.InitialiseSettings();
        controls.texts[IDC_LAYOUT_PREVIEW] = "X X X X X X X X X X X X X X X X";
        for (int i = 16; i < kMaskBoxCount; ++i) controls.enabled[MaskBoxId(i)] = false;
        controls.ClearLog();
    }

    // Types a text into a field and leaves it, as a focus change does.
    void TypeAndLeave(int id, const std::string& text) {
        // Written straight into the fake, not through the rules, so the log holds only what the
        // rules write in answer.
        controls.texts[id] = text;
        rules.OnCommand(id, Notification::KillFocus);
    }
    // Sends the notification only. A radio's check state does not change with it, so tests that
    // depend on the state set it themselves first.
    void Click(int id) { rules.OnCommand(id, Notification::Clicked); }
    // The write width has to be in place first, because leaving the read field recalculates the
    // padding from both. Afterwards the whole total is pre-padding, post-padding is 0 and the
    // slider stands at its right end.
    void Widths(const char* read, const char* write) {
        controls.texts[IDC_WRITE_BITS] = write;
        TypeAndLeave(IDC_READ_BITS, read);
    }

    std::string Text(int id) { return controls.texts[id]; }
    std::string Preview() { return Text(IDC_LAYOUT_PREVIEW); }
    // Character i is box i, the same layout as Boxes() returns, so the two can be compared
    // directly.
    std::string EnabledBoxes() {
        std::string s;
        for (int i = 0; i < kMaskBoxCount; ++i) s += controls.IsEnabled(MaskBoxId(i)) ? '1' : '0';
        return s;
    }
};

// Both ends are included and must lie in 0..31: Boxes(4, 11) is four zeros, eight ones and twenty
// zeros.
std::string Boxes(int first, int last) {
    std::string s(kMaskBoxCount, '0');
    for (int i = first; i <= last; ++i) s[i] = '1';
    return s;
}

// Adds no separator of its own. A symbol such as "X " brings its space along, which is why 32 of
// them are written as 31 repeats plus a bare "X".
std::string Repeat(const char* symbol, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += symbol;
    return s;
}

// The line shows pre-padding, data bits and post-padding from left to right. When n exceeds m, the
// first n - m bits are lost: they appear as small x and their boxes are disabled. For 12 into 8
// that is four x, with boxes 4 to 11 left enabled.
TEST(LayoutPreview, WorkedExamples) {
    const std::string x24 = Repeat("x ", 24);
    const struct {
        const char *n, *m, *pre, *post;
        bool ones;
        std::string text;
        std::string boxes;
    } cases[] = {
        {"16", "16", "0", "0", false, "X X X X X X X X X X X X X X X X", Boxes(0, 15)},
        {"8", "16", "8", "0", false, "0 0 0 0 0 0 0 0 X X X X X X X X", Boxes(0, 7)},
        {"8", "16", "7", "1", false, "0 0 0 0 0 0 0 X X X X X X X X 0", Boxes(0, 7)},
        {"5", "8", "2", "1", true, "1 1 X X X X X 1", Boxes(0, 4)},
        {"1", "8", "3", "4", true, "1 1 1 X 1 1 1 1", Boxes(0, 0)},
        {"12", "8", "0", "0", true, "x x x x X X X X X X X X", Boxes(4, 11)},
        {"24", "16", "0", "0", false, "x x x x x x x x X X X X X X X X X X X X X X X X",
         Boxes(8, 23)},
        {"32", "8", "0", "0", true, x24 + "X X X X X X X X", Boxes(24, 31)},
        {"1", "32", "31", "0", false, Repeat("0 ", 31) + "X", Boxes(0, 0)},
        {"32", "32", "0", "0", false, Repeat("X ", 31) + "X", Boxes(0, 31)},
        {"8", "16", "3", "5", true, "1 1 1 X X X X X X X X 1 1 1 1 1", Boxes(0, 7)},
        {"8", "16", "", "", false, "X X X X X X X X", Boxes(0, 7)},  // empty counts as 0
    };
    for (const auto& c : cases) {
        Form f;
        // The texts are set without leaving a field, so no rule recalculates the padding and the
        // preview has to use each split exactly as given, the empty one included.
        f.controls.texts[IDC_READ_BITS] = c.n;
        f.controls.texts[IDC_WRITE_BITS] = c.m;
        f.controls.texts[IDC_PRE_PADDING] = c.pre;
        f.controls.texts[IDC_POST_PADDING] = c.post;
        f.controls.checks[IDC_PAD_ZEROS] = !c.ones;
        f.controls.checks[IDC_PAD_ONES] = c.ones;
        f.rules.UpdateLayoutPreview();
        EXPECT_EQ(f.Preview(), c.text) << c.n << "/" << c.m << " " << c.pre << "+" << c.post;
        EXPECT_EQ(f.EnabledBoxes(), c.boxes) << c.n << "/" << c.m;
        // One enable call per box, in ascending order, before the text.
        const Log enables = f.controls.LogOf("Enable ");
        // Checked with ASSERT because the loop below indexes all 32 entries. Only the first 11
        // characters are compared, "Enable " and a four-digit id, since the state that follows
        // differs from box to box.
        ASSERT_EQ(enables.size(), 32u);
        for (int i = 0; i < kMaskBoxCount; ++i)
            EXPECT_EQ(enables[i].substr(0, 11), "Enable " + std::to_string(MaskBoxId(i)));
        EXPECT_EQ(f.controls.log.back().rfind("SetText 1032", 0), 0u);
    }
}

// The last argument, when a bool, is true for padding with zeros, the reverse of the "ones" column
// above. With sign padding only the front shows s; post-padding stays 0. A read width of 40 is
// drawn as 32.
TEST(LayoutPreview, FunctionForTheCommandLineGivesTheSameLine) {
    EXPECT_EQ(LayoutPreviewText(4, 8, 2, 2, true), "0 0 X X X X 0 0");
    EXPECT_EQ(LayoutPreviewText(12, 8, 0, 0, true), "x x x x X X X X X X X X");
    EXPECT_EQ(LayoutPreviewText(5, 8, 2, 1, false), "1 1 X X X X X 1");
    EXPECT_EQ(LayoutPreviewText(40, 8, 0, 0, false), LayoutPreviewText(32, 8, 0, 0, false));
    EXPECT_EQ(LayoutPreviewText(5, 8, 2, 1, LayoutPad::kSign), "s s X X X X X 0");
    EXPECT_EQ(LayoutPreviewText(12, 8, 0, 0, LayoutPad::kSign), "x x x x X X X X X X X X");
}

// The number is read from the leading digits, so "12abc" counts as 12 and leaves 16 - 12 = 4 for
// padding. Text without a number counts as 0 and is raised to 1. A value in range keeps its
// spelling, as "007" shows, but is still written back once.
TEST(ReadWidthRule, CorrectsOutOfRangeAndKeepsTextInRangeAsTyped) {
    const struct {
        const char* typed;
        const char* kept;
        const char* pre;  // with write width 16
    } cases[] = {
        {"", "1", "15"},   {"0", "1", "15"},           {"-4", "1", "15"},   {"abc", "1", "15"},
        {"33", "32", "0"}, {"99999999999", "32", "0"}, {"007", "007", "9"}, {"12abc", "12abc", "4"},
        {"16", "16", "0"}, {" 8", " 8", "8"},
    };
    for (const auto& c : cases) {
        Form f;
        f.TypeAndLeave(IDC_READ_BITS, c.typed);
        EXPECT_EQ(f.Text(IDC_READ_BITS), c.kept) << '"' << c.typed << '"';
        EXPECT_EQ(f.Text(IDC_PRE_PADDING), c.pre) << '"' << c.typed << '"';
        EXPECT_EQ(f.Text(IDC_POST_PADDING), "0");
        EXPECT_EQ(f.controls.LogOf("SetText 1012").size(), 1u) << "written back every time";
    }
}

// Leaving the read field recalculates even when its text is the same, so the split 3 + 5 goes back
// to 8 + 0.
TEST(ReadWidthRule, TabbingThroughResetsASplitPadding) {
    Form f;
    f.Widths("8", "16");
    f.TypeAndLeave(IDC_PRE_PADDING, "3");
    EXPECT_EQ(f.Text(IDC_POST_PADDING), "5");
    f.controls.ClearLog();
    f.rules.OnCommand(IDC_READ_BITS, Notification::KillFocus);  // unchanged text
    EXPECT_EQ(f.Text(IDC_PRE_PADDING), "8");
    EXPECT_EQ(f.Text(IDC_POST_PADDING), "0");
    EXPECT_EQ(f.controls.slider_pos, 8);
    // The order of the visible writes.
    const Log expected_start = {"SetText 1012 8", "SetText 1015 8", "SetText 1016 0",
                                "SliderRange 0 8", "SliderPos 8"};
    // The slider's range is set before its position, and both padding texts before either. The
    // preview must come last because it is drawn from those texts.
    EXPECT_EQ(Log(f.controls.log.begin(), f.controls.log.begin() + 5), expected_start);
    EXPECT_EQ(f.controls.log.back(), "SetText 1032 0 0 0 0 0 0 0 0 X X X X X X X X");
}

// The total is m - n after the preset, but never below 0: write 32 with read 1 gives 31, while
// write 8 with read 12 gives 0. The whole total goes in front, which puts the slider at its
// maximum.
TEST(Presets, SetTheWidthsAndRecalculateThePadding) {
    const struct {
        const char* read;
        const char* write;
        int preset;
        int total;
    } cases[] = {
        {"8", "16", IDC_WRITE_16, 8}, {"8", "8", IDC_READ_16, 0},   {"1", "16", IDC_WRITE_32, 31},
        {"32", "16", IDC_READ_8, 8},  {"16", "32", IDC_READ_32, 0}, {"12", "16", IDC_WRITE_8, 0},
    };
    for (const auto& c : cases) {
        Form f;
        f.Widths(c.read, c.write);
        f.Click(c.preset);
        EXPECT_EQ(f.rules.pad_total(), c.total);
        EXPECT_EQ(f.Text(IDC_PRE_PADDING), FormatDecimal(c.total));
        EXPECT_EQ(f.Text(IDC_POST_PADDING), "0");
        EXPECT_EQ(f.controls.slider_max, c.total);
        EXPECT_EQ(f.controls.slider_pos, c.total);
    }
}

// Three writes are expected: leaving the field corrects 40 to 32, the preset puts in 8, and the
// read-width rule run by the preset writes 8 back.
TEST(Presets, ReadPresetAfterATypedTextRunsTheRuleTwice) {
    Form f;
    f.controls.texts[IDC_READ_BITS] = "40";
    f.controls.ClearLog();
    // The edit loses the focus to the button, then the button is clicked.
    f.rules.OnCommand(IDC_READ_BITS, Notification::KillFocus);
    f.Click(IDC_READ_8);
    EXPECT_EQ(f.controls.LogOf("SetText 1012"),
              (Log{"SetText 1012 32", "SetText 1012 8", "SetText 1012 8"}));
    EXPECT_EQ(f.Text(IDC_PRE_PADDING), "8");
}

// The read text is used but not rewritten: "007" counts as 7, so the padding is 32 - 7 = 25 and
// the field keeps its zeros.
TEST(Presets, WritePresetDoesNotRunTheReadWidthRule) {
    Form f;
    f.controls.texts[IDC_READ_BITS] = "007";
    f.controls.ClearLog();
    f.Click(IDC_WRITE_32);
    EXPECT_TRUE(f.controls.LogOf("SetText 1012").empty());
    EXPECT_EQ(f.Text(IDC_WRITE_BITS), "32");
    EXPECT_EQ(f.Text(IDC_PRE_PADDING), "25");
}

TEST(Presets, WritePresetWithAPastedHugeNegativeWidthKeepsTheTotalInRange) {
    // Found by the random sequences: 16 - INT32_MIN overflowed the total.
    Form f;
    f.controls.texts[IDC_READ_BITS] = "-99999999999";
    f.Click(IDC_WRITE_16);
    // The width is taken as at least 1 for the total, hence 16 - 1 = 15.
    EXPECT_EQ(f.rules.pad_total(), 15);
    EXPECT_EQ(f.controls.slider_pos, 15);
    EXPECT_EQ(f.Text(IDC_PRE_PADDING), "15");
}

// With a total of 8, the partner field gets 8 minus the typed value: 3 in front leaves 5 behind.
// The edited field is rewritten only when its value is out of range, so "03" stays as typed and an
// empty text stays empty while counting as 0.
TEST(PaddingRules, TypedValuesSplitTheTotal) {
    const struct {
        int edited;
        const char* typed;
        const char* pre;
        const char* post;
    } cases[] = {
        {IDC_PRE_PADDING, "3", "3", "5"},
        {IDC_PRE_PADDING, "20", "8", "0"},
        {IDC_PRE_PADDING, "8", "8", "0"},
        {IDC_PRE_PADDING, "0", "0", "8"},
        {IDC_POST_PADDING, "", "8", ""},
        {IDC_POST_PADDING, "2", "6", "2"},
        {IDC_POST_PADDING, "9", "0", "8"},
        {IDC_PRE_PADDING, "03", "03", "5"},
        // Decided here: a negative value counts as 0 and is rewritten; a digit
        // string too long for 32 bits counts as above the total.
        {IDC_PRE_PADDING, "-3", "0", "8"},
        {IDC_POST_PADDING, "-1", "8", "0"},
        {IDC_PRE_PADDING, "99999999999", "8", "0"},
        {IDC_POST_PADDING, "-99999999999", "8", "0"},
    };
    for (const auto& c : cases) {
        Form f;
        f.Widths("8", "16");
        f.controls.ClearLog();
        f.TypeAndLeave(c.edited, c.typed);
        EXPECT_EQ(f.Text(IDC_PRE_PADDING), c.pre) << c.edited << " " << c.typed;
        EXPECT_EQ(f.Text(IDC_POST_PADDING), c.post) << c.edited << " " << c.typed;
        EXPECT_EQ(f.controls.slider_pos, 8) << "typing does not move the slider";
        // The partner edit is written first.
        const int partner = c.edited == IDC_PRE_PADDING ? IDC_POST_PADDING : IDC_PRE_PADDING;
        EXPECT_EQ(f.controls.log.front().rfind("SetText " + std::to_string(partner), 0), 0u);
    }
}

// A line step moves by 1 and a page step by 4, both held to 0..8, so a page left from 2 stops at
// 0. The thumb codes go to the given position, with 99 cut to 8. Other codes leave the position
// alone, yet the texts are still rewritten.
TEST(SliderRule, ScrollCodesMoveTheSplitAndClamp) {
    const struct {
        int start;
        unsigned code;
        unsigned thumb;
        int position;
    } cases[] = {
        {8, kScrollLineLeft, 0, 7},
        {0, kScrollLineLeft, 0, 0},
        {8, kScrollLineRight, 0, 8},
        {3, kScrollLineRight, 0, 4},
        {2, kScrollPageLeft, 0, 0},
        {6, kScrollPageLeft, 0, 2},
        {6, kScrollPageRight, 0, 8},
        {1, kScrollPageRight, 0, 5},
        {8, kScrollThumbTrack, 3, 3},
        {8, kScrollThumbPosition, 5, 5},
        {2, kScrollThumbTrack, 99, 8},
        {5, kScrollLeft, 0, 5},
        {5, kScrollRight, 0, 5},
        {5, kScrollEnd, 0, 5},
        {5, 77, 0, 5},
    };
    for (const auto& c : cases) {
        Form f;
        f.Widths("8", "16");
        // The slider is moved behind the rules' back while the padding texts still say 8 and 0.
        // The expected results therefore show that the new split is counted from the slider and
        // not from the texts.
        f.controls.slider_pos = c.start;
        f.controls.ClearLog();
        f.rules.OnHScroll(c.code, c.thumb);
        EXPECT_EQ(f.controls.slider_pos, c.position) << "code " << c.code << " from " << c.start;
        EXPECT_EQ(f.Text(IDC_PRE_PADDING), FormatDecimal(c.position));
        EXPECT_EQ(f.Text(IDC_POST_PADDING), FormatDecimal(8 - c.position));
        const Log texts = f.controls.LogOf("SetText");
        // Exactly three texts per scroll: pre-padding, post-padding, then the preview that is
        // drawn from them.
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[0].rfind("SetText 1015", 0), 0u);
        EXPECT_EQ(texts[1].rfind("SetText 1016", 0), 0u);
        EXPECT_EQ(texts[2].rfind("SetText 1032", 0), 0u);
    }
}

// Typing 3 leaves the slider at 8, so one step left gives 7 + 1 and not 2 + 6: the typed split is
// dropped as soon as the slider moves. The end code that follows changes nothing.
TEST(SliderRule, TypedSplitThenLeftArrowFollowsTheSlider) {
    Form f;
    f.Widths("8", "16");
    f.TypeAndLeave(IDC_PRE_PADDING, "3");
    EXPECT_EQ(f.controls.slider_pos, 8);
    f.rules.OnHScroll(kScrollLineLeft, 0);
    f.rules.OnHScroll(kScrollEnd, 0);
    EXPECT_EQ(f.controls.slider_pos, 7);
    EXPECT_EQ(f.Text(IDC_PRE_PADDING), "7");
    EXPECT_EQ(f.Text(IDC_POST_PADDING), "1");
}

// At 16/16 there is nothing to split, so even a thumb position of 5 has to come out as 0.
TEST(SliderRule, PaddingTotalZeroKeepsEverythingAtZero) {
    for (unsigned code = 0; code <= 9; ++code) {
        Form f;
        f.rules.OnHScroll(code, 5);
        EXPECT_EQ(f.controls.slider_pos, 0);
        EXPECT_EQ(f.Text(IDC_PRE_PADDING), "0");
        EXPECT_EQ(f.Text(IDC_POST_PADDING), "0");
    }
}

TEST(SliderRule, ReadWidthNotYetCheckedIsTakenAsOneToThirtyTwoForThePreview) {
    for (const char* typed : {"99", "-7", "", "2147483648"}) {
        Form f;
        f.Widths("8", "16");
        f.controls.texts[IDC_READ_BITS] = typed;  // typed, the edit still has the focus
        // Forgets the controls touched during set-up, so that the loop below judges the scroll
        // alone.
        f.controls.touched_ids.clear();
        f.rules.OnHScroll(kScrollLineLeft, 0);
        for (int id : f.controls.touched_ids)
            EXPECT_TRUE(id == IDC_READ_BITS || id == IDC_WRITE_BITS || id == IDC_PRE_PADDING ||
                        id == IDC_POST_PADDING || id == IDC_PAD_ZEROS || id == IDC_LAYOUT_PREVIEW ||
                        (id >= MaskBoxId(0) && id <= MaskBoxId(31)))
                << id;
        const std::string preview = f.Preview();
        // Each symbol takes one character plus a space, except the last, so (size + 1) / 2 counts
        // the symbols: 15 characters are 8 of them.
        EXPECT_LE((preview.size() + 1) / 2, 32u) << typed;
    }
}

TEST(PadFill, SwitchingRebuildsThePreviewEachTime) {
    Form f;
    f.Widths("8", "16");
    // A click here does not switch the radios, so both states are set first, as a real button pair
    // would have them.
    f.controls.checks[IDC_PAD_ZEROS] = 0;
    f.controls.checks[IDC_PAD_ONES] = 1;
    f.Click(IDC_PAD_ONES);
    EXPECT_EQ(f.Preview(), "1 1 1 1 1 1 1 1 X X X X X X X X");
    f.controls.ClearLog();
    f.Click(IDC_PAD_ONES);
    // Clicking the radio that is already set must still redraw the preview once.
    EXPECT_EQ(f.controls.LogOf("SetText 1032").size(), 1u);
    Form zero;
    zero.controls.checks[IDC_PAD_ZEROS] = 0;
    zero.Click(IDC_PAD_ONES);
    // With 16 bits into 16 there is no padding, so the choice of ones leaves no trace in the line.
    EXPECT_EQ(zero.Preview(), "X X X X X X X X X X X X X X X X");
}

// The reset also reaches the disabled boxes. At width 8 boxes 8 to 31 are disabled; when the width
// goes to 16, boxes 8 to 15 become usable and must show the 0 they were given meanwhile.
TEST(MaskBoxes, ResetButtonsSetAllThirtyTwoAndEnablingKeepsChecks) {
    Form f;
    f.Widths("8", "16");
    f.Click(IDC_MASK_ZEROS);
    const Log checks = f.controls.LogOf("SetCheck");
    ASSERT_EQ(checks.size(), 32u);
    for (int i = 0; i < kMaskBoxCount; ++i)
        EXPECT_EQ(checks[i], "SetCheck " + std::to_string(MaskBoxId(i)) + " 0");
    f.Widths("16", "16");
    EXPECT_EQ(f.EnabledBoxes(), Boxes(0, 15));
    for (int i = 0; i < kMaskBoxCount; ++i) EXPECT_EQ(f.controls.checks[MaskBoxId(i)], 0);
    f.Click(IDC_MASK_ONES);
    for (int i = 0; i < kMaskBoxCount; ++i) EXPECT_EQ(f.controls.checks[MaskBoxId(i)], 1);
}

// Built without the Form helper, whose constructor clears the log that is compared here. The whole
// log has to match, so an extra call, such as an Enable or a preview text, fails the test as well
// as a missing one.
TEST(StartingState, IsSetInItsOrder) {
    RecordingForm controls;
    TransformForm rules(controls);
    rules.InitialiseSettings();
    Log expected = {"SetText 1012 16", "SetText 1022 16", "SetText 1015 0",  "SetText 1016 0",
                    "SetCheck 1007 1", "SetCheck 1017 1", "SliderRange 0 0", "SliderPos 0"};
    for (int i = 0; i < kMaskBoxCount; ++i)
        expected.push_back("SetCheck " + std::to_string(MaskBoxId(i)) + " 1");
    EXPECT_EQ(controls.log, expected);
    EXPECT_EQ(rules.pad_total(), 0);
}

TEST(BusyState, DisablesTheFormAndEveryBoxThenRebuildsTheEnabling) {
    Form f;
    f.Widths("20", "16");
    f.controls.ClearLog();
    f.rules.EnableControls(false);
    const Log off = f.controls.LogOf("Enable");
    // 40 controls and then the 32 mask boxes; the preview, id 1032, is the last of the 40, at
    // index 39.
    ASSERT_EQ(off.size(), 72u);
    EXPECT_EQ(off.front(), "Enable 1000 0");
    EXPECT_EQ(off[39], "Enable 1032 0");
    for (int i = 0; i < kMaskBoxCount; ++i) EXPECT_FALSE(f.controls.IsEnabled(MaskBoxId(i)));
    for (int id : {IDC_WRITE_BITS, IDC_PROGRESS, IDC_PROGRESS_LABEL})
        for (int touched : f.controls.touched_ids) EXPECT_NE(touched, id);
    f.rules.EnableControls(true);
    // Enabling does not simply turn all boxes on: it works out the usable ones from the widths
    // again. 20 bits into 16 lose the first 4, which leaves boxes 4 to 19.
    EXPECT_EQ(f.EnabledBoxes(), Boxes(4, 19));
    EXPECT_TRUE(f.controls.IsEnabled(IDC_MANIPULATE));
}

// Random sequences of the form's events on random texts: after every event
// the values the engine relies on hold.
TEST(FormInvariants, HoldAfterEveryEventOfRandomSequences) {
    // A fixed seed, so that a failing sequence can be run again.
    std::mt19937 random(2024);
    const char* texts[] = {"",   "0",  "1",   "7",     "8",  "16",          "31",           "32",
                           "33", "-5", "007", "12abc", " 9", "99999999999", "-99999999999", "x"};
    const int edits[] = {IDC_READ_BITS, IDC_PRE_PADDING, IDC_POST_PADDING};
    const int read_presets[] = {IDC_READ_8, IDC_READ_16, IDC_READ_32};
    const int write_presets[] = {IDC_WRITE_8, IDC_WRITE_16, IDC_WRITE_32};
    const int other_buttons[] = {IDC_MASK_ZEROS, IDC_MASK_ONES, IDC_PAD_ZEROS, IDC_PAD_ONES};
    for (int sequence = 0; sequence < 300; ++sequence) {
        Form f;
        // What the rules have seen: the read width's text since it last
        // changed, the padding total since the read width last changed, the
        // padding texts since they last changed.
        bool width_checked = true, total_current = true, split_current = true;
        for (int step = 0; step < 40; ++step) {
            switch (random() % 7) {
            case 0: {  // typing or pasting without leaving the field
                const int id = edits[random() % 3];
                f.controls.texts[id] = texts[random() % std::size(texts)];
                // A new read text makes the known total out of date too. A typed padding only
                // breaks the split, as the total does not depend on it.
                if (id == IDC_READ_BITS) width_checked = total_current = false;
                else split_current = false;
                break;
            }
            case 1: {
                const int id = edits[random() % 3];
                f.rules.OnCommand(id, Notification::KillFocus);
                if (id == IDC_READ_BITS) width_checked = total_current = true;
                // Leaving any of the three fields rewrites the padding to fit the stored total,
                // even if that total itself is out of date because of an unchecked read width.
                split_current = true;
                break;
            }
            case 2:
                f.Click(read_presets[random() % 3]);
                width_checked = total_current = split_current = true;
                break;
            case 3:
                f.Click(write_presets[random() % 3]);
                // The total is recalculated from the read text as it stands, without correcting
                // it, so width_checked must keep its value.
                total_current = split_current = true;
                break;
            // Mask and fill buttons change no width and no padding text, so the three flags stay
            // as they are.
            case 4: f.Click(other_buttons[random() % std::size(other_buttons)]); break;
            case 5:
                // Thumb positions up to 39 go past the largest possible total, 31, to exercise the
                // clamping.
                f.rules.OnHScroll(random() % 10, random() % 40);
                split_current = true;
                break;
            case 6: f.rules.EnableControls(random() % 2); break;
            }
            const int n = ParseDecimal(f.Text(IDC_READ_BITS));
            const int m = ParseDecimal(f.Text(IDC_WRITE_BITS));
            const int total = f.rules.pad_total();
            // Holds after every event because the write width is set by presets only; it is not
            // among the fields that get random texts.
            ASSERT_TRUE(m == 8 || m == 16 || m == 32);
            ASSERT_EQ(f.controls.slider_min, 0);
            // Needs no flag: the slider's range and the stored total change together, even while
            // the read text is unchecked.
            ASSERT_EQ(f.controls.slider_max, total);
            ASSERT_GE(f.controls.slider_pos, 0);
            ASSERT_LE(f.controls.slider_pos, total);
            const size_t symbols = (f.Preview().size() + 1) / 2;
            ASSERT_LE(symbols, 32u);
            for (int id : f.controls.touched_ids)
                ASSERT_TRUE(id >= IDC_INPUT_PATH && id <= IDC_READ_BITS_LABEL) << id;
            if (width_checked) {
                ASSERT_GE(n, 1);
                ASSERT_LE(n, 32);
            }
            if (total_current) {
                // After a write preset the total is current although n may still be out of range,
                // so n is limited first. With "-5" and m = 16 the total is 16 - 1 = 15.
                ASSERT_EQ(total, std::max(0, m - PreviewReadBits(n)));
            }
            if (split_current) {
                // Parsed rather than compared as text, because an empty field or "007" may rightly
                // be left standing.
                const int pre = ParseDecimal(f.Text(IDC_PRE_PADDING));
                const int post = ParseDecimal(f.Text(IDC_POST_PADDING));
                ASSERT_GE(pre, 0);
                ASSERT_GE(post, 0);
                ASSERT_EQ(pre + post, total)
                    << f.Text(IDC_PRE_PADDING) << "+" << f.Text(IDC_POST_PADDING);
            }
            // The preview is redrawn by every rule but the mask buttons.
            if (width_checked && total_current && split_current &&
                !f.controls.LogOf("SetText 1032").empty()) {
                // Padding fills the line up to m when n is smaller; otherwise all n bits are
                // drawn, the lost ones included.
                ASSERT_EQ(symbols, static_cast<size_t>(std::max(n, m)));
            }
            // Cleared after each event, so that the search for a preview write above finds only
            // one made in the current step.
            f.controls.ClearLog();
        }
    }
}

}  // namespace
}  // namespace skelvane
