// SPDX-License-Identifier: MIT
// The keyboard of the main window's records against the walks that the
// dialog manager of the 32-bit Windows program makes on the same template
// (tests/ui/win32/main_window_test.cpp drives it): the Tab cycle over the
// tab stops, arrows round a radio group, access keys.
#include "ui/common/keyboard_navigation.h"

#include <gtest/gtest.h>

#include <vector>

#include "form/control_ids.h"
#include "ui/common/dialog_template.h"

namespace skelvane::ui {
namespace {

const std::vector<ControlRecord>& Controls() { return MainWindowTemplate().controls; }

int Index(int id) {
    for (size_t i = 0; i < Controls().size(); ++i)
        if (Controls()[i].id == id) return static_cast<int>(i);
    ADD_FAILURE() << "no control " << id;
    return -1;
}

int Id(int index) { return index >= 0 ? Controls()[index].id : IDC_STATIC; }

// The window as the starting settings leave it: read width 16, so the mask
// boxes past the sixteenth are off.
std::vector<bool> StartingLive() {
    std::vector<bool> live = LiveAtCreation(Controls());
    for (int i = 16; i < kMaskBoxCount; ++i) live[Index(MaskBoxId(i))] = false;
    return live;
}

KeyOutcome Press(const std::vector<bool>& live, int focus_id, NavigationKey key) {
    return NavigateKey(Controls(), live, Index(focus_id), key);
}

TEST(KeyboardNavigation, TabVisitsTheLiveTabStopsInTableOrderAndWraps) {
    std::vector<int> expected = {IDC_INPUT_PATH, IDC_BROWSE_INPUT, IDC_READ_BITS,
                                 IDC_READ_8,     IDC_READ_16,      IDC_READ_32};
    for (int i = 0; i < 16; ++i) expected.push_back(MaskBoxId(i));
    // Every radio button carries its own tab stop; the write width's edit
    // has none.
    for (int id :
         {IDC_MASK_ZEROS, IDC_MASK_ONES, IDC_OP_AND, IDC_OP_OR, IDC_OP_XOR, IDC_PRE_PADDING,
          IDC_POST_PADDING, IDC_PAD_ZEROS, IDC_PAD_ONES, IDC_OUTPUT_PATH, IDC_BROWSE_OUTPUT,
          IDC_WRITE_8, IDC_WRITE_16, IDC_WRITE_32, IDC_HELP_BUTTON, IDC_ABOUT, IDC_MANIPULATE})
        expected.push_back(id);
    const std::vector<bool> live = StartingLive();
    std::vector<int> forward, backward;
    int focus = -1;
    for (size_t i = 0; i <= expected.size(); ++i) {
        const KeyOutcome outcome = NavigateKey(Controls(), live, focus, NavigationKey::Tab());
        EXPECT_TRUE(outcome.handled);
        EXPECT_EQ(outcome.click, -1);
        focus = outcome.focus;
        forward.push_back(Id(focus));
    }
    for (size_t i = 0; i <= expected.size(); ++i) {
        focus = NavigateKey(Controls(), live, focus, NavigationKey::BackTab()).focus;
        backward.insert(backward.begin(), Id(focus));
    }
    std::vector<int> cycle = expected;
    cycle.push_back(IDC_INPUT_PATH);
    EXPECT_EQ(forward, cycle);
    // Shift+Tab walks the same cycle back, from the input path to Manipulate.
    std::vector<int> back_cycle = {IDC_MANIPULATE};
    back_cycle.insert(back_cycle.end(), expected.begin(), expected.end() - 1);
    back_cycle.push_back(IDC_MANIPULATE);
    EXPECT_EQ(backward, back_cycle);

    // Controls the rules disable drop out of the cycle; with none live the
    // key moves nothing.
    std::vector<bool> fewer = live;
    for (int i = 8; i < 16; ++i) fewer[Index(MaskBoxId(i))] = false;
    EXPECT_EQ(Id(Press(fewer, MaskBoxId(7), NavigationKey::Tab()).focus), IDC_MASK_ZEROS);
    EXPECT_EQ(NavigateKey(Controls(), std::vector<bool>(Controls().size(), false), -1,
                          NavigationKey::Tab()),
              KeyOutcome{});
}

TEST(KeyboardNavigation, ArrowsGoRoundTheGroupAndClickTheRadioButtonReached) {
    const std::vector<bool> live = StartingLive();
    struct Case {
        int from;
        bool next;
        int to;
        bool clicked;
    } cases[] = {
        {IDC_OP_AND, true, IDC_OP_OR, true},
        {IDC_OP_XOR, true, IDC_OP_AND, true},  // round the group: the label holds no focus
        {IDC_OP_AND, false, IDC_OP_XOR, true},
        {IDC_PAD_ONES, true, IDC_PAD_ZEROS, true},
        {IDC_READ_8, true, IDC_READ_16, false},  // push buttons are focused, not pressed
    };
    for (const Case& c : cases) {
        const KeyOutcome outcome =
            Press(live, c.from, c.next ? NavigationKey::Next() : NavigationKey::Previous());
        EXPECT_TRUE(outcome.handled) << c.from;
        EXPECT_EQ(Id(outcome.focus), c.to) << c.from;
        EXPECT_EQ(Id(outcome.click), c.clicked ? c.to : IDC_STATIC) << c.from;
    }
    // A control alone in its group: the window takes the key, nothing moves.
    EXPECT_EQ(Press(live, IDC_MANIPULATE, NavigationKey::Next()), KeyOutcome{true});
    // A control that is off is passed over.
    std::vector<bool> no_or = live;
    no_or[Index(IDC_OP_OR)] = false;
    EXPECT_EQ(Id(Press(no_or, IDC_OP_AND, NavigationKey::Next()).focus), IDC_OP_XOR);
    // Without a focus arrows are not the window's.
    EXPECT_FALSE(NavigateKey(Controls(), live, -1, NavigationKey::Next()).handled);
}

TEST(KeyboardNavigation, AccessKeys) {
    const std::vector<bool> live = StartingLive();
    struct Case {
        int from;
        char key;
        int focus;
        int click;
    } cases[] = {
        // A label's key leads on to the tab stop after it.
        {IDC_MANIPULATE, 'R', IDC_READ_BITS, IDC_STATIC},
        {IDC_MANIPULATE, 'P', IDC_PRE_PADDING, IDC_STATIC},
        {IDC_MANIPULATE, 'K', IDC_OP_AND, IDC_STATIC},
        {IDC_MANIPULATE, 'D', IDC_PAD_ZEROS, IDC_STATIC},
        {IDC_MANIPULATE, 'I', IDC_INPUT_PATH, IDC_STATIC},
        {IDC_MANIPULATE, 'W', IDC_WRITE_8, IDC_STATIC},
        // A button's own key presses it.
        {IDC_INPUT_PATH, '0', IDC_MASK_ZEROS, IDC_MASK_ZEROS},
        {IDC_INPUT_PATH, 'H', IDC_HELP_BUTTON, IDC_HELP_BUTTON},
        // M is shared by "Bit &mask:" and "&Manipulate", O by "P&ost-padding:"
        // and "&Output File": each press moves the focus to the next of the
        // two after it, and nothing is pressed.
        {IDC_INPUT_PATH, 'M', MaskBoxId(0), IDC_STATIC},
        {MaskBoxId(0), 'M', IDC_MANIPULATE, IDC_STATIC},
        {IDC_MANIPULATE, 'M', MaskBoxId(0), IDC_STATIC},
        {IDC_INPUT_PATH, 'O', IDC_POST_PADDING, IDC_STATIC},
        {IDC_POST_PADDING, 'O', IDC_OUTPUT_PATH, IDC_STATIC},
    };
    for (const Case& c : cases) {
        const KeyOutcome outcome = Press(live, c.from, NavigationKey::Access(c.key));
        EXPECT_TRUE(outcome.handled) << c.key;
        EXPECT_EQ(Id(outcome.focus), c.focus) << c.key << " from " << c.from;
        EXPECT_EQ(Id(outcome.click), c.click) << c.key << " from " << c.from;
    }
    EXPECT_FALSE(Press(live, IDC_INPUT_PATH, NavigationKey::Access('Q')).handled);
    EXPECT_FALSE(IsAccessKey(Controls(), live, 'Q'));
    EXPECT_TRUE(IsAccessKey(Controls(), live, 'M'));
    // With Manipulate off, M is the label's alone.
    std::vector<bool> busy = live;
    busy[Index(IDC_MANIPULATE)] = false;
    EXPECT_EQ(Id(Press(busy, MaskBoxId(0), NavigationKey::Access('M')).focus), MaskBoxId(0));
    // A key whose only control is off is not the window's.
    std::vector<bool> no_help = live;
    no_help[Index(IDC_HELP_BUTTON)] = false;
    EXPECT_FALSE(Press(no_help, IDC_INPUT_PATH, NavigationKey::Access('H')).handled);
}

}  // namespace
}  // namespace skelvane::ui
