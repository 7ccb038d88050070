// SPDX-License-Identifier: MIT
// The main window made from its template and driven as a user would drive it.
#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/windows/transform_app.h"
#include "engine/compute/transform_settings.h"
#include "engine/files/system_files.h"
#include "engine/run/messages.h"
#include "form/control_ids.h"
#include "tests/support/reference_transform.h"
#include "tests/ui/win32/dialog_driver.h"
#include "tests/ui/win32/temp_dir.h"
#include "ui/common/help_text.h"
#include "ui/win32/application.h"
#include "ui/win32/transform_dialog.h"

namespace skelvane::win32::testing {
namespace {

// Creates the real main window, feeds it focus changes, typing, clicks, keys and scroll messages
// as a user would, and reads its controls back to judge the result. Creating the window also puts
// up a modal splash that must be dismissed before creation returns, so a ModalScript is set up
// ahead of each Create call. Two fixtures share that start: one covers the form's own rules, the
// other runs transforms on files in a temporary folder and opens the modal pickers, warning and
// help windows. Both register their dialog with Application, collect warnings in boxes_ instead of
// showing them, and unregister in TearDown.
struct Box {
    std::string text;
    std::string caption;
};

// Gives the indices in ascending order, so a result can be compared directly with Range(first,
// last). Enabled state is separate from the check mark: a box can be disabled and still be
// checked.
std::vector<int> EnabledMaskBoxes(HWND dialog) {
    std::vector<int> enabled;
    for (int i = 0; i < kMaskBoxCount; ++i) {
        if (ControlEnabled(dialog, MaskBoxId(i))) enabled.push_back(i);
    }
    return enabled;
}

// Holds one freshly created window per test, with the splash already gone and both widths at their
// starting value of 16. Tests depend on that write width of 16 when they work out padding totals.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before Create so that the application already knows its main window while the
        // window is being built and the splash is up.
        Application::SetMainWindow(&dialog_);
        dialog_.set_warning_box([this](const std::string& text, const std::string& caption) {
            boxes_.push_back({text, caption});
        });
        // Must exist before Create, because the splash runs inside that call and nothing else here
        // would close it. The step reads the main window's state first and only then posts the
        // mouse click; posting returns at once, so the step can finish before the splash reacts.
        ModalScript splash(IsSplashWindow, {[this](HWND window) {
                               // The main window stands behind the splash with its starting
                               // settings.
                               HWND main = dialog_.handle();
                               // All five conditions have to hold together. The last two, a read
                               // width of 16 and a check in box 31, show that the form was filled
                               // before the splash appeared, not after it closed.
                               splash_over_visible_main_ =
                                   ::IsWindowVisible(main) &&
                                   ::GetWindow(window, GW_OWNER) == main &&
                                   !::IsWindowEnabled(main) &&
                                   ControlText(main, IDC_READ_BITS) == "16" &&
                                   ControlCheck(main, IDC_MASK_BOX_FIRST + 31) == BST_CHECKED;
                               ::PostMessageA(window, WM_LBUTTONUP, 0, 0);
                           }});
        hwnd_ = dialog_.Create();
        ASSERT_NE(hwnd_, nullptr);
        ASSERT_TRUE(splash.finished());
        // Lets messages still queued from creation and from the closing splash be handled, so a
        // test starts from a settled window.
        PumpMessages(hwnd_);
    }

    // dialog_ is a member of the fixture and dies after TearDown, so the registered pointer has to
    // be cleared here or it would dangle.
    void TearDown() override { Application::SetMainWindow(nullptr); }

    // Typing alone does not apply the width rule; it runs when the edit loses the focus. The final
    // move to the input path is what triggers it, so callers can check the corrected width
    // straight away.
    void SetReadWidth(const std::string& text) {
        FocusControl(hwnd_, IDC_READ_BITS);
        TypeText(hwnd_, IDC_READ_BITS, text);
        FocusControl(hwnd_, IDC_INPUT_PATH);
    }

    // The qualifier is needed because this member hides the free function of the same name. Inside
    // this namespace, testing means skelvane::win32::testing, which is also why the GoogleTest
    // base class is written with leading colons.
    std::vector<int> EnabledMaskBoxes() { return testing::EnabledMaskBoxes(hwnd_); }

    // SB_CTL reads the scroll bar control itself, not a standard scroll bar belonging to a
    // window's frame.
    int SliderPos() { return ::GetScrollPos(::GetDlgItem(hwnd_, IDC_PAD_SLIDER), SB_CTL); }
    std::pair<int, int> SliderRange() {
        // Starts from -1, a value no test expects, so a call that writes nothing cannot pass for
        // the genuine range of 0 to 0.
        int low = -1, high = -1;
        ::GetScrollRange(::GetDlgItem(hwnd_, IDC_PAD_SLIDER), SB_CTL, &low, &high);
        return {low, high};
    }

    CTransformDlg dialog_;
    HWND hwnd_ = nullptr;
    bool splash_over_visible_main_ = false;
    // Filled by the warning hook in the order the warnings are raised.
    std::vector<Box> boxes_;
};

// Both ends are included: Range(4, 19) yields 16 values. It is empty when first is greater than
// last.
std::vector<int> Range(int first, int last) {
    std::vector<int> values;
    for (int i = first; i <= last; ++i) values.push_back(i);
    return values;
}

TEST_F(MainWindowTest, OpensWithTheStartingSettingsBehindTheSplash) {
    EXPECT_TRUE(splash_over_visible_main_);
    EXPECT_TRUE(::IsWindowEnabled(hwnd_));
    EXPECT_EQ(ControlText(hwnd_, IDC_READ_BITS), "16");
    EXPECT_EQ(ControlText(hwnd_, IDC_WRITE_BITS), "16");
    EXPECT_EQ(ControlText(hwnd_, IDC_PRE_PADDING), "0");
    EXPECT_EQ(ControlText(hwnd_, IDC_POST_PADDING), "0");
    EXPECT_EQ(ControlText(hwnd_, IDC_INPUT_PATH), "");
    EXPECT_EQ(ControlText(hwnd_, IDC_OUTPUT_PATH), "");
    EXPECT_EQ(ControlCheck(hwnd_, IDC_OP_AND), BST_CHECKED);
    EXPECT_EQ(ControlCheck(hwnd_, IDC_OP_OR), BST_UNCHECKED);
    EXPECT_EQ(ControlCheck(hwnd_, IDC_OP_XOR), BST_UNCHECKED);
    EXPECT_EQ(ControlCheck(hwnd_, IDC_PAD_ZEROS), BST_CHECKED);
    EXPECT_EQ(ControlCheck(hwnd_, IDC_PAD_ONES), BST_UNCHECKED);
    // The check marks cover all 32 boxes, while the next check expects just the first 16 to be
    // enabled, matching the read width.
    for (int i = 0; i < kMaskBoxCount; ++i)
        EXPECT_EQ(ControlCheck(hwnd_, MaskBoxId(i)), BST_CHECKED);
    EXPECT_EQ(EnabledMaskBoxes(), Range(0, 15));
    EXPECT_EQ(ControlText(hwnd_, IDC_LAYOUT_PREVIEW), "X X X X X X X X X X X X X X X X");
    // Read and write widths are both 16, which leaves 16 - 16 = 0 padding bits to divide, so the
    // slider has nowhere to move.
    EXPECT_EQ(SliderRange(), std::make_pair(0, 0));
    EXPECT_EQ(SliderPos(), 0);
    EXPECT_FALSE(ControlEnabled(hwnd_, IDC_PROGRESS));
    EXPECT_FALSE(ControlEnabled(hwnd_, IDC_PROGRESS_LABEL));
    EXPECT_EQ(FocusedId(hwnd_), IDC_INPUT_PATH);
    char caption[64] = "";
    ::GetWindowTextA(hwnd_, caption, sizeof(caption));
    EXPECT_STREQ(caption, "Skelvane  -  v1.0");
}

// Compares handles, not pictures: the three queries have to return the very icon the dialog holds,
// so separately loaded copies would fail.
TEST_F(MainWindowTest, OneIconServesBigSmallAndDragging) {
    ASSERT_NE(dialog_.icon(), nullptr);
    EXPECT_EQ(::SendMessageA(hwnd_, WM_GETICON, ICON_BIG, 0),
              reinterpret_cast<LRESULT>(dialog_.icon()));
    EXPECT_EQ(::SendMessageA(hwnd_, WM_GETICON, ICON_SMALL, 0),
              reinterpret_cast<LRESULT>(dialog_.icon()));
    EXPECT_EQ(::SendMessageA(hwnd_, WM_QUERYDRAGICON, 0, 0),
              reinterpret_cast<LRESULT>(dialog_.icon()));
}

// The expected points fit (extent - 32 + 1) / 2. A width of 36 gives 5 / 2 = 2 and a height of 35
// gives 4 / 2 = 2. An empty client area gives -31 / 2 = -15, where rounding down would give -16.
// The third case moves the second rectangle without resizing it, so the result must depend on size
// and not on position.
TEST(IconOriginTest, CentresWithTruncatingDivision) {
    struct Case {
        RECT client;
        POINT expected;
    } cases[] = {
        {{0, 0, 0, 0}, {-15, -15}},
        {{0, 0, 36, 35}, {2, 2}},
        {{10, 20, 46, 55}, {2, 2}},
        {{0, 0, 160, 32}, {64, 0}},
    };
    for (const Case& c : cases) {
        const POINT at = IconOrigin(c.client, 32, 32);
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
    }
}

// The write width stays at 16 throughout. Reading 20 bits leaves 20 - 16 = 4 too many, so the
// first four positions turn lower case and boxes 0 to 3 go off, leaving 4 to 19. Reading 12 leaves
// 4 bits of padding, shown as zeros. Values outside 1 to 32 are pulled to the nearer end: 0
// becomes 1 and 99 becomes 32. An empty edit also becomes 1.
TEST_F(MainWindowTest, ReadWidthIsCheckedWhenTheEditLosesTheFocus) {
    struct Case {
        const char* typed;
        const char* shown;
        const char* preview;
        std::vector<int> enabled_boxes;
    } cases[] = {
        {"20", "20", "x x x x X X X X X X X X X X X X X X X X", Range(4, 19)},
        {"0", "1", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 X", Range(0, 0)},
        {"99", "32", "x x x x x x x x x x x x x x x x X X X X X X X X X X X X X X X X",
         Range(16, 31)},
        {"", "1", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 X", Range(0, 0)},
        {"12", "12", "0 0 0 0 X X X X X X X X X X X X", Range(0, 11)},
    };
    // The cases share one window, so each starts from the state left by the one before. Order
    // matters little to the expectations, but a width that failed to replace the old one would
    // show up here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SetReadWidth(c.typed);
        EXPECT_EQ(ControlText(hwnd_, IDC_READ_BITS), c.shown);
        EXPECT_EQ(ControlText(hwnd_, IDC_LAYOUT_PREVIEW), c.preview);
        EXPECT_EQ(EnabledMaskBoxes(), c.enabled_boxes);
    }
}

TEST_F(MainWindowTest, EditsTakeDigitsOnlyAndTheWriteWidthIsReadOnly) {
    FocusControl(hwnd_, IDC_READ_BITS);
    // The letters are dropped one by one while the digits around them stay, so "a1b2" leaves "12"
    // instead of the whole entry being rejected.
    TypeText(hwnd_, IDC_READ_BITS, "a1b2");
    EXPECT_EQ(ControlText(hwnd_, IDC_READ_BITS), "12");
    FocusControl(hwnd_, IDC_PRE_PADDING);
    TypeText(hwnd_, IDC_PRE_PADDING, "-3");
    // Read while the edit still has the focus, so it is the filtering of the minus sign that is
    // seen and not the rule applied on leaving the field.
    EXPECT_EQ(ControlText(hwnd_, IDC_PRE_PADDING), "3");
    FocusControl(hwnd_, IDC_WRITE_BITS);
    TypeText(hwnd_, IDC_WRITE_BITS, "8");
    EXPECT_EQ(ControlText(hwnd_, IDC_WRITE_BITS), "16");
}

// The padding total is write width minus read width, or 0 when more is read than written, and a
// preset gives all of it to the pre-padding. Read 8 with write 16 gives 8; changing the write
// width to 32 gives 32 - 8 = 24.
TEST_F(MainWindowTest, PresetsSetTheWidthsAndThePadding) {
    ClickControl(hwnd_, IDC_READ_8);
    EXPECT_EQ(ControlText(hwnd_, IDC_READ_BITS), "8");
    EXPECT_EQ(ControlText(hwnd_, IDC_PRE_PADDING), "8");
    EXPECT_EQ(ControlText(hwnd_, IDC_POST_PADDING), "0");
    EXPECT_EQ(SliderRange(), std::make_pair(0, 8));
    EXPECT_EQ(SliderPos(), 8);
    EXPECT_EQ(ControlText(hwnd_, IDC_LAYOUT_PREVIEW), "0 0 0 0 0 0 0 0 X X X X X X X X");
    EXPECT_EQ(EnabledMaskBoxes(), Range(0, 7));

    ClickControl(hwnd_, IDC_WRITE_32);
    EXPECT_EQ(ControlText(hwnd_, IDC_WRITE_BITS), "32");
    EXPECT_EQ(ControlText(hwnd_, IDC_PRE_PADDING), "24");
    EXPECT_EQ(SliderRange(), std::make_pair(0, 24));

    ClickControl(hwnd_, IDC_READ_32);
    ClickControl(hwnd_, IDC_WRITE_8);
    EXPECT_EQ(ControlText(hwnd_, IDC_READ_BITS), "32");
    EXPECT_EQ(ControlText(hwnd_, IDC_WRITE_BITS), "8");
    EXPECT_EQ(ControlText(hwnd_, IDC_PRE_PADDING), "0");
    // Reading 32 and writing 8 drops the first 32 - 8 = 24 positions, so only boxes 24 to 31 still
    // matter.
    EXPECT_EQ(EnabledMaskBoxes(), Range(24, 31));

    ClickControl(hwnd_, IDC_READ_16);
    ClickControl(hwnd_, IDC_WRITE_16);
    EXPECT_EQ(ControlText(hwnd_, IDC_LAYOUT_PREVIEW), "X X X X X X X X X X X X X X X X");
}

// The slider position is the pre-padding, and the post-padding is the rest of the total. Steps run
// on one window and build on each other: a line moves by 1 (24 to 23), a page by 4 (23 to 19), and
// a thumb code jumps to its given position. Results are held within 0 to 24, so a thumb at 90 ends
// at 24 and a line left from 0 stays there. SB_ENDSCROLL moves nothing.
TEST_F(MainWindowTest, SliderScrollCodesMoveThePadding) {
    ClickControl(hwnd_, IDC_READ_8);
    ClickControl(hwnd_, IDC_WRITE_32);  // padding total 24, slider at 24
    struct Step {
        UINT code;
        UINT thumb;
        int position;
    } steps[] = {
        {SB_LINELEFT, 0, 23},  {SB_PAGELEFT, 0, 19},     {SB_THUMBTRACK, 5, 5},
        {SB_LINELEFT, 0, 4},   {SB_THUMBPOSITION, 0, 0}, {SB_LINELEFT, 0, 0},
        {SB_PAGERIGHT, 0, 4},  {SB_ENDSCROLL, 0, 4},     {SB_THUMBTRACK, 90, 24},
        {SB_LINERIGHT, 0, 24},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        ScrollSlider(hwnd_, IDC_PAD_SLIDER, s.code, s.thumb);
        EXPECT_EQ(SliderPos(), s.position);
        EXPECT_EQ(ControlText(hwnd_, IDC_PRE_PADDING), std::to_string(s.position));
        EXPECT_EQ(ControlText(hwnd_, IDC_POST_PADDING), std::to_string(24 - s.position));
    }
    // Two leading zeros, eight data bits and 32 - 2 - 8 = 22 trailing zeros make up the 32
    // positions.
    ScrollSlider(hwnd_, IDC_PAD_SLIDER, SB_THUMBTRACK, 2);
    EXPECT_EQ(ControlText(hwnd_, IDC_LAYOUT_PREVIEW),
              "0 0 X X X X X X X X 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
}

// The field edited last wins and its partner gets what remains of the total. A pre-padding of 3
// leaves 8 - 3 = 5. A post-padding of 20 is cut to the total of 8, which leaves 0 for the
// pre-padding.
TEST_F(MainWindowTest, TypedPaddingGivesThePartnerTheRest) {
    ClickControl(hwnd_, IDC_READ_8);  // padding total 8
    FocusControl(hwnd_, IDC_PRE_PADDING);
    TypeText(hwnd_, IDC_PRE_PADDING, "3");
    FocusControl(hwnd_, IDC_POST_PADDING);
    EXPECT_EQ(ControlText(hwnd_, IDC_POST_PADDING), "5");
    TypeText(hwnd_, IDC_POST_PADDING, "20");
    // The focus has to leave the post-padding edit before its value is corrected, so this move
    // must come before the checks.
    FocusControl(hwnd_, IDC_READ_BITS);
    EXPECT_EQ(ControlText(hwnd_, IDC_POST_PADDING), "8");
    EXPECT_EQ(ControlText(hwnd_, IDC_PRE_PADDING), "0");
    EXPECT_EQ(ControlText(hwnd_, IDC_LAYOUT_PREVIEW), "X X X X X X X X 0 0 0 0 0 0 0 0");
}

TEST_F(MainWindowTest, RadioGroupsAndFillChoice) {
    // Makes 8 padding bits. With equal widths the preview would hold data bits only, and the
    // choice of fill could not be seen in it.
    ClickControl(hwnd_, IDC_READ_8);
    ClickControl(hwnd_, IDC_OP_OR);
    EXPECT_EQ(ControlCheck(hwnd_, IDC_OP_AND), BST_UNCHECKED);
    EXPECT_EQ(ControlCheck(hwnd_, IDC_OP_OR), BST_CHECKED);
    EXPECT_EQ(ControlCheck(hwnd_, IDC_OP_XOR), BST_UNCHECKED);
    EXPECT_EQ(ControlCheck(hwnd_, IDC_PAD_ZEROS), BST_CHECKED);

    ClickControl(hwnd_, IDC_PAD_ONES);
    EXPECT_EQ(ControlCheck(hwnd_, IDC_PAD_ZEROS), BST_UNCHECKED);
    EXPECT_EQ(ControlCheck(hwnd_, IDC_PAD_ONES), BST_CHECKED);
    // The operation and the fill are separate radio groups, so choosing a fill must not clear the
    // operation picked earlier.
    EXPECT_EQ(ControlCheck(hwnd_, IDC_OP_OR), BST_CHECKED);
    EXPECT_EQ(ControlText(hwnd_, IDC_LAYOUT_PREVIEW), "1 1 1 1 1 1 1 1 X X X X X X X X");

    ClickControl(hwnd_, IDC_PAD_ZEROS);
    EXPECT_EQ(ControlText(hwnd_, IDC_LAYOUT_PREVIEW), "0 0 0 0 0 0 0 0 X X X X X X X X");
}

// With a read width of 16, boxes 16 to 31 are disabled and a click could not change them. The two
// mask buttons must still set them, so both loops run over all the boxes.
TEST_F(MainWindowTest, MaskBoxesToggleAndResetWithDisabledOnesIncluded) {
    ClickControl(hwnd_, MaskBoxId(0));
    EXPECT_EQ(ControlCheck(hwnd_, MaskBoxId(0)), BST_UNCHECKED);
    ClickControl(hwnd_, MaskBoxId(0));
    EXPECT_EQ(ControlCheck(hwnd_, MaskBoxId(0)), BST_CHECKED);

    ClickControl(hwnd_, IDC_MASK_ZEROS);
    for (int i = 0; i < kMaskBoxCount; ++i) EXPECT_EQ(ControlCheck(hwnd_, MaskBoxId(i)), 0) << i;
    ClickControl(hwnd_, IDC_MASK_ONES);
    for (int i = 0; i < kMaskBoxCount; ++i) EXPECT_NE(ControlCheck(hwnd_, MaskBoxId(i)), 0) << i;
}

// Walks the focus with real Tab presses until it comes back to the starting control. The expected
// list has 6 + 16 + 9 + 8 = 39 stops; the disabled boxes 16 to 31, the write width edit and the
// slider are not among them.
TEST_F(MainWindowTest, TabVisitsTheTabStopsInTableOrder) {
    FocusControl(hwnd_, IDC_INPUT_PATH);
    std::vector<int> visited{FocusedId(hwnd_)};
    // The limit is above the 39 expected stops, so a correct round ends by the break, and a focus
    // that never returns to the start cannot hang the test.
    for (int i = 0; i < 60; ++i) {
        PressKey(hwnd_, VK_TAB);
        const int id = FocusedId(hwnd_);
        if (id == IDC_INPUT_PATH) break;
        visited.push_back(id);
    }
    std::vector<int> expected = {IDC_INPUT_PATH, IDC_BROWSE_INPUT, IDC_READ_BITS,
                                 IDC_READ_8,     IDC_READ_16,      IDC_READ_32};
    for (int i = 0; i < 16; ++i) expected.push_back(MaskBoxId(i));
    // Every radio button carries its own tab stop.
    for (int id : {IDC_MASK_ZEROS, IDC_MASK_ONES, IDC_OP_AND, IDC_OP_OR, IDC_OP_XOR,
                   IDC_PRE_PADDING, IDC_POST_PADDING, IDC_PAD_ZEROS, IDC_PAD_ONES}) {
        expected.push_back(id);
    }
    for (int id : {IDC_OUTPUT_PATH, IDC_BROWSE_OUTPUT, IDC_WRITE_8, IDC_WRITE_16, IDC_WRITE_32,
                   IDC_HELP_BUTTON, IDC_ABOUT, IDC_MANIPULATE}) {
        expected.push_back(id);
    }
    EXPECT_EQ(visited, expected);
}

// The search for a key starts after the focused control and wraps round, so the starting control
// matters. The letter m belongs to both the mask boxes and Manipulate: from the input path the
// first match is box 0. The other cases start at Manipulate, the last tab stop, so the search
// wraps to the top of the form.
TEST_F(MainWindowTest, AccessKeysFocusTheControlAfterTheirLabel) {
    struct Case {
        int start;
        char letter;
        int focused;
    } cases[] = {
        {IDC_MANIPULATE, 'r', IDC_READ_BITS},    {IDC_MANIPULATE, 'p', IDC_PRE_PADDING},
        {IDC_MANIPULATE, 'o', IDC_POST_PADDING}, {IDC_INPUT_PATH, 'm', MaskBoxId(0)},
        {IDC_MANIPULATE, 'k', IDC_OP_AND},       {IDC_MANIPULATE, 'd', IDC_PAD_ZEROS},
        {IDC_MANIPULATE, 'i', IDC_INPUT_PATH},   {IDC_MANIPULATE, 'w', IDC_WRITE_8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        FocusControl(hwnd_, c.start);
        PressAccessKey(hwnd_, c.letter);
        EXPECT_EQ(FocusedId(hwnd_), c.focused);
    }
}

// One way to close the window: name labels a failure, close performs it on the given window, and
// result is the code the dialog must end with.
struct ClosingCase {
    const char* name;
    std::function<void(HWND)> close;
    INT_PTR result;
};

TEST(MainWindowClosingTest, EnterEscapeAndTheCloseButtonEndTheWindow) {
    const ClosingCase cases[] = {
        {"Enter in an edit",
         [](HWND w) {
             // Enter is sent while an edit has the focus, not a button, so the outcome comes from
             // the dialog's handling of the key and not from pressing whichever button was
             // focused.
             FocusControl(w, IDC_READ_BITS);
             PressKey(w, VK_RETURN);
         },
         IDOK},
        {"Escape",
         [](HWND w) {
             FocusControl(w, IDC_OUTPUT_PATH);
             PressKey(w, VK_ESCAPE);
         },
         IDCANCEL},
        {"close button", [](HWND w) { ::SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
    };
    for (const ClosingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing destroys the window, so each case builds its own, along with its own script for
        // the splash that Create puts up.
        CTransformDlg window;
        ModalScript splash(IsSplashWindow, {[](HWND w) { ::PostMessageA(w, WM_LBUTTONUP, 0, 0); }});
        HWND hwnd = window.Create();
        ASSERT_NE(hwnd, nullptr);
        c.close(hwnd);
        // Given no window handle, since the window under test may already be destroyed by this
        // point.
        PumpMessages(nullptr);
        EXPECT_TRUE(window.ended());
        EXPECT_EQ(window.result(), c.result);
        EXPECT_FALSE(::IsWindow(hwnd));
    }
}

// InitInstance does not return until the main window has closed, so both scripts have to be in
// place before the call. The handle caught while the splash is up lets the test confirm afterwards
// that this same window is gone.
TEST(ApplicationTest, InitInstanceRunsTheMainWindowUntilItIsClosedAndEnds) {
    HWND main = nullptr;
    bool splash_owned_by_main = false;
    ModalScript splash(IsSplashWindow, {[&](HWND w) {
                           main = ::GetWindow(w, GW_OWNER);
                           splash_owned_by_main = main != nullptr &&
                                                  Application::MainWindow() != nullptr &&
                                                  Application::MainWindow()->handle() == main;
                           ::PostMessageA(w, WM_LBUTTONUP, 0, 0);
                       }});
    // Once the splash has gone, the main window takes input and is closed.
    auto main_ready = [is_main = CaptionIs("Skelvane  -  v1.0")](HWND w) {
        // The caption alone is not enough: the main window already exists behind the splash, but
        // disabled. Waiting until it is enabled keeps the close command from arriving while the
        // splash is still up.
        return is_main(w) && ::IsWindowEnabled(w);
    };
    ModalScript close(main_ready, {
                                      [](HWND w) { ::SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0); },
                                  });
    CTransformApp app;
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_TRUE(splash.finished());
    EXPECT_TRUE(close.finished());
    EXPECT_TRUE(splash_owned_by_main);
    EXPECT_FALSE(::IsWindow(main));
    EXPECT_EQ(Application::MainWindow(), nullptr);
}

// Looks at the real window in the middle of a run, at each progress step.
class WatchedDialog : public CTransformDlg {
public:
    // A run reports its progress through this method, which makes it a point where the form can be
    // inspected while busy. Faults are collected instead of asserted, and the test judges them
    // once the run has ended.
    void SetProgressPos(int position) override {
        // The base class goes first so that the real bar has already moved when its position is
        // read back below.
        CTransformDlg::SetProgressPos(position);
        // Position 0 is left out because the bar is also reset to it when the form is idle, and
        // the busy rules do not hold then.
        if (!watching || position == 0) return;
        HWND w = handle();
        ++busy_checks;
        for (int id : kBusyControlIds) {
            if (ControlEnabled(w, id)) busy_faults.push_back(id);
        }
        for (int i = 0; i < kMaskBoxCount; ++i) {
            if (ControlEnabled(w, MaskBoxId(i))) busy_faults.push_back(MaskBoxId(i));
        }
        // The write width edit is read-only but not disabled during a run, so it is checked with
        // the progress controls among those that must stay enabled.
        if (!ControlEnabled(w, IDC_WRITE_BITS)) busy_faults.push_back(IDC_WRITE_BITS);
        if (!ControlEnabled(w, IDC_PROGRESS)) busy_faults.push_back(IDC_PROGRESS);
        if (!ControlEnabled(w, IDC_PROGRESS_LABEL)) busy_faults.push_back(IDC_PROGRESS_LABEL);
        const int shown =
            static_cast<int>(::SendMessageA(::GetDlgItem(w, IDC_PROGRESS), PBM_GETPOS, 0, 0));
        // A wrong bar position is stored as a negative number to set it apart from control ids:
        // -40 means that the bar did not show 40.
        if (shown != position) busy_faults.push_back(-position);
    }
    bool watching = true;
    // Guards against an empty pass: no faults means nothing unless at least one check took place.
    int busy_checks = 0;
    std::vector<int> busy_faults;
};

class MainWindowRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::SetMainWindow(&dialog_);
        dialog_.set_warning_box([this](const std::string& text, const std::string& caption) {
            boxes_.push_back({text, caption});
        });
        ModalScript splash(IsSplashWindow, {[](HWND w) { ::PostMessageA(w, WM_LBUTTONUP, 0, 0); }});
        hwnd_ = dialog_.Create();
        ASSERT_NE(hwnd_, nullptr);
        PumpMessages(hwnd_);
    }
    void TearDown() override { Application::SetMainWindow(nullptr); }

    // Leaves the focus in the output path edit. The typed text replaces what the edits held.
    void SetPaths(const std::string& input, const std::string& output) {
        FocusControl(hwnd_, IDC_INPUT_PATH);
        TypeText(hwnd_, IDC_INPUT_PATH, input);
        FocusControl(hwnd_, IDC_OUTPUT_PATH);
        TypeText(hwnd_, IDC_OUTPUT_PATH, output);
    }

    WatchedDialog dialog_;
    HWND hwnd_ = nullptr;
    std::vector<Box> boxes_;
    TempDir dir_;
};

TEST_F(MainWindowRunTest, RunsTheWorkedExampleOnRealFiles) {
    const std::string input = dir_.Write("in.bin", {0xA5, 0x0A});
    const std::string output = dir_.Path("out.bin");
    // Read 4, write 8, pre 2, post 2, 1's, mask 0110, XOR.
    FocusControl(hwnd_, IDC_READ_BITS);
    // Applied when the next click moves the focus. Write 8 minus read 4 then leaves 4 padding
    // bits, and the pre-padding of 2 typed below leaves 2 for the other side.
    TypeText(hwnd_, IDC_READ_BITS, "4");
    ClickControl(hwnd_, IDC_WRITE_8);
    FocusControl(hwnd_, IDC_PRE_PADDING);
    TypeText(hwnd_, IDC_PRE_PADDING, "2");
    ClickControl(hwnd_, IDC_PAD_ONES);
    ClickControl(hwnd_, IDC_OP_XOR);
    // All boxes start checked, so clearing boxes 0 and 3 of the four in use leaves the mask 0110.
    ClickControl(hwnd_, MaskBoxId(0));
    ClickControl(hwnd_, MaskBoxId(3));
    EXPECT_EQ(ControlText(hwnd_, IDC_POST_PADDING), "2");
    EXPECT_EQ(ControlText(hwnd_, IDC_LAYOUT_PREVIEW), "1 1 X X X X 1 1");
    SetPaths(input, output);

    ClickControl(hwnd_, IDC_MANIPULATE);

    // The input splits into 1010, 0101, 0000 and 1010. XOR with 0110 gives 1100, 0011, 0110 and
    // 1100. Two ones on each side turn these into 11110011, 11001111, 11011011 and 11110011, which
    // are F3, CF, DB and F3.
    EXPECT_EQ(dir_.Read("out.bin"), (std::vector<uint8_t>{0xF3, 0xCF, 0xDB, 0xF3}));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_GT(dialog_.busy_checks, 0);
    EXPECT_TRUE(dialog_.busy_faults.empty());
    // Idle again, as the widths allow; the bar reset and switched off.
    EXPECT_TRUE(ControlEnabled(hwnd_, IDC_MANIPULATE));
    EXPECT_EQ(EnabledMaskBoxes(hwnd_), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(ControlEnabled(hwnd_, IDC_PROGRESS));
    EXPECT_FALSE(ControlEnabled(hwnd_, IDC_PROGRESS_LABEL));
    EXPECT_EQ(::SendMessageA(::GetDlgItem(hwnd_, IDC_PROGRESS), PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(ControlCheck(hwnd_, MaskBoxId(0)), BST_UNCHECKED);
    EXPECT_EQ(ControlCheck(hwnd_, MaskBoxId(1)), BST_CHECKED);
}

// An access key starts the run with no click on the button, so the edit being left must still be
// corrected first. The total is 8, so 99 becomes 8 and the pre-padding drops to 0.
TEST_F(MainWindowRunTest, TheAccessKeyOfManipulateRunsWithTheFieldAsItsRuleLeavesIt) {
    const std::string input = dir_.Write("keys.bin", {0x81, 0x42});
    SetPaths(input, dir_.Path("keys.out"));
    ClickControl(hwnd_, IDC_READ_8);  // write 16: padding total 8, all of it pre-padding
    ClickControl(hwnd_, IDC_PAD_ONES);
    FocusControl(hwnd_, IDC_POST_PADDING);
    TypeText(hwnd_, IDC_POST_PADDING, "99");
    // Alt+M from the edit: the next control with that key is "&Manipulate".
    PressAccessKey(hwnd_, 'm');
    EXPECT_TRUE(boxes_.empty());
    // The post-padding is brought to the total before the run takes it.
    EXPECT_EQ(ControlText(hwnd_, IDC_POST_PADDING), "8");
    EXPECT_EQ(ControlText(hwnd_, IDC_PRE_PADDING), "0");
    // The starting AND with a full mask keeps each byte, and eight ones follow it. With the
    // earlier split, all padding in front, FF would have come before each byte instead.
    EXPECT_EQ(dir_.Read("keys.out"), (std::vector<uint8_t>{0x81, 0xFF, 0x42, 0xFF}));
}

TEST_F(MainWindowRunTest, MatchesTheReferenceOnALargerFile) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // 4099 bytes are 32792 bits, which is 2522 groups of 13 with 6 bits left over, so the
    // comparison also covers an incomplete last group.
    std::vector<uint8_t> bytes(4099);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const std::string input = dir_.Write("random.bin", bytes);
    // Read 13, write 32: padding total 19; the slider moves the split.
    FocusControl(hwnd_, IDC_READ_BITS);
    TypeText(hwnd_, IDC_READ_BITS, "13");
    ClickControl(hwnd_, IDC_WRITE_32);
    // Position 7 becomes the pre-padding and leaves 19 - 7 = 12 for the post-padding, the value
    // checked in the settings below.
    ScrollSlider(hwnd_, IDC_PAD_SLIDER, SB_THUMBPOSITION, 7);
    ClickControl(hwnd_, IDC_PAD_ONES);
    ClickControl(hwnd_, IDC_OP_OR);
    // These boxes all lie within the 13 bits read, so they are enabled and the clicks take effect.
    for (int i : {1, 4, 5, 11}) ClickControl(hwnd_, MaskBoxId(i));
    SetPaths(input, dir_.Path("random.out"));

    SystemFileAccess files;
    // Takes the settings from the form before the run, so the reference transform works from what
    // the window actually holds and not from a second hand-written copy.
    const TransformSettings settings = TransformRun(dialog_, files).TakeSettings();
    EXPECT_EQ(settings.op, MaskOp::Or);
    EXPECT_EQ(settings.read_bits, 13);
    EXPECT_EQ(settings.post_padding, 12);
    ClickControl(hwnd_, IDC_MANIPULATE);

    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(dir_.Read("random.out"), skelvane::testing::ReferenceTransform(bytes, settings));
    EXPECT_TRUE(dialog_.busy_faults.empty());
}

TEST_F(MainWindowRunTest, AFailedOpenShowsOneWarningAndLeavesTheFormIdle) {
    SetPaths(dir_.Path("missing.bin"), dir_.Path("never.bin"));
    ClickControl(hwnd_, IDC_MANIPULATE);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Problem...");
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the general error followed by the detail heading.
    EXPECT_EQ(boxes_[0].text.rfind(std::string(messages::kFileError) + "\n\nError:  ", 0), 0u)
        << boxes_[0].text;
    EXPECT_NE(boxes_[0].text.find(messages::kCannotOpenInput), std::string::npos);
    EXPECT_FALSE(dir_.Exists("never.bin"));
    EXPECT_TRUE(ControlEnabled(hwnd_, IDC_MANIPULATE));
    // No progress step above 0 was reported, so the run stopped before any work was shown.
    EXPECT_EQ(dialog_.busy_checks, 0);
}

// The second path goes into a folder and back out to the same file. Comparing the two typed
// strings would find them different, so the refusal has to come from recognising the file itself.
// The last check confirms that the input was not overwritten.
TEST_F(MainWindowRunTest, TheOutputMayNotBeTheInputUnderAnotherName) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4};
    const std::string input = dir_.Write("same.bin", bytes);
    dir_.MakeFolder("sub");
    SetPaths(input, dir_.Path("sub\\..\\same.bin"));
    ClickControl(hwnd_, IDC_MANIPULATE);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find(messages::kOutputIsInput), std::string::npos) << boxes_[0].text;
    EXPECT_EQ(dir_.Read("same.bin"), bytes);
}

TEST_F(MainWindowRunTest, TheRealWarningBoxCarriesTheTextAndTheCaption) {
    // Removes the collecting hook installed by SetUp, so the warning appears as a real modal box.
    // The script has to be in place before the click, since the click does not return until the
    // box is closed.
    dialog_.set_warning_box(nullptr);
    SetPaths(dir_.Path("missing.bin"), dir_.Path("out.bin"));
    std::string text;
    bool owned_by_main = false;
    bool warning_icon = false;
    ModalScript box(CaptionIs("Problem..."),
                    {
                        [&](HWND w) {
                            owned_by_main = ::GetWindow(w, GW_OWNER) == hwnd_;
                            // System icons loaded without an instance are shared, so loading the
                            // icon again gives the same handle and comparing handles is enough.
                            const HICON warning =
                                ::LoadIconA(nullptr, MAKEINTRESOURCEA(32515));  // IDI_WARNING
                            // The box's text is its static control with the message.
                            for (HWND child = ::GetWindow(w, GW_CHILD); child;
                                 child = ::GetWindow(child, GW_HWNDNEXT)) {
                                char piece[512] = "";
                                ::GetWindowTextA(child, piece, sizeof(piece));
                                // Texts of all the box's children are joined, buttons included,
                                // with a bar between them. The test therefore looks for the
                                // message within the result and does not compare the whole.
                                text += piece;
                                text += "|";
                                if ((::GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
                                    ::SendMessageA(child, STM_GETICON, 0, 0) ==
                                        reinterpret_cast<LRESULT>(warning)) {
                                    warning_icon = true;
                                }
                            }
                            // Closes the box; without it the click on Manipulate would never
                            // return.
                            PressKey(w, VK_RETURN);
                        },
                    });
    ClickControl(hwnd_, IDC_MANIPULATE);
    EXPECT_TRUE(box.finished());
    EXPECT_TRUE(owned_by_main);
    EXPECT_TRUE(warning_icon);
    EXPECT_NE(text.find(messages::kCannotOpenInput), std::string::npos) << text;
    EXPECT_TRUE(ControlEnabled(hwnd_, IDC_MANIPULATE));
}

// Replaces the system dialogs with a hook that records each request. The first two clicks are
// answered with a cancel and must leave the paths alone; the next two get a file name that must
// reach the edit.
TEST_F(MainWindowRunTest, PickersAskWithTheirTitleFlagsAndFilterAndCancelKeepsThePath) {
    struct Asked {
        bool save;
        DWORD flags;
        std::string title;
        std::string filter;
        HWND owner;
        std::string initial;
    };
    std::vector<Asked> asked;
    // Null stands for a cancelled picker. The hook captures this variable by reference, so
    // assigning it later changes the answers that follow.
    const char* answer = nullptr;
    dialog_.set_file_picker([&](OPENFILENAMEA& record, bool save) {
        // Copies a fixed 22 characters because the filter contains null characters, and an
        // ordinary string copy would stop at the first one.
        std::string filter(record.lpstrFilter, record.lpstrFilter + 22);
        asked.push_back(
            {save, record.Flags, record.lpstrTitle, filter, record.hwndOwner, record.lpstrFile});
        if (answer == nullptr) return false;
        // The copy is limited to the size of the caller's buffer, terminator included.
        lstrcpynA(record.lpstrFile, answer, static_cast<int>(record.nMaxFile));
        return true;
    });
    SetPaths("C:\\kept\\input.bin", "C:\\kept\\output.bin");

    ClickControl(hwnd_, IDC_BROWSE_INPUT);
    ClickControl(hwnd_, IDC_BROWSE_OUTPUT);
    EXPECT_EQ(ControlText(hwnd_, IDC_INPUT_PATH), "C:\\kept\\input.bin");
    EXPECT_EQ(ControlText(hwnd_, IDC_OUTPUT_PATH), "C:\\kept\\output.bin");

    answer = "C:\\chosen\\file.dat";
    ClickControl(hwnd_, IDC_BROWSE_INPUT);
    EXPECT_EQ(ControlText(hwnd_, IDC_INPUT_PATH), "C:\\chosen\\file.dat");
    ClickControl(hwnd_, IDC_BROWSE_OUTPUT);
    EXPECT_EQ(ControlText(hwnd_, IDC_OUTPUT_PATH), "C:\\chosen\\file.dat");

    ASSERT_EQ(asked.size(), 4u);
    // The literal spells out 21 characters, 15 + 1 + 3 + 1 + 1, and its own terminator makes 22.
    // The length is passed explicitly so that the embedded nulls are kept.
    const std::string filter("All files (*.*)\0*.*\0\0", 22);
    for (size_t i = 0; i < asked.size(); ++i) {
        // Clicks alternate between input and output, so the entries at odd indices are the save
        // requests.
        const bool save = i % 2 == 1;
        EXPECT_EQ(asked[i].save, save);
        // For saving, 6 combines the overwrite prompt with hiding the read-only box. For opening,
        // 0x1004 combines hiding the read-only box with requiring that the file exists.
        EXPECT_EQ(asked[i].flags, save ? 6u : 0x1004u);
        EXPECT_EQ(asked[i].title, save ? "Select an Output File" : "Select an Input File");
        EXPECT_EQ(asked[i].filter, filter);
        EXPECT_EQ(asked[i].owner, hwnd_);
        // Both edits held a path when the pickers were opened, yet the name offered is empty: the
        // current path is not passed on.
        EXPECT_EQ(asked[i].initial, "");
    }
}

TEST_F(MainWindowRunTest, TheSystemPickerCancelledLeavesTheEditAsItWas) {
    SetPaths("C:\\kept\\input.bin", "");
    ModalScript picker(CaptionIs("Select an Input File"),
                       {
                           [](HWND w) { ::PostMessageA(w, WM_COMMAND, IDCANCEL, 0); },
                       });
    ClickControl(hwnd_, IDC_BROWSE_INPUT);
    EXPECT_TRUE(picker.finished());
    EXPECT_EQ(ControlText(hwnd_, IDC_INPUT_PATH), "C:\\kept\\input.bin");
}

TEST_F(MainWindowRunTest, TheSystemPickersHandBackTheChosenFullPath) {
    // The input picker accepts existing files only, so this one is written first. The output name
    // is left uncreated, since a save picker takes a new name and would ask before replacing an
    // old one.
    const std::string existing = dir_.Write("chosen.bin", {1});
    const std::string fresh = dir_.Path("fresh.out");
    // The picker's file name box, as the user types into it, then its OK.
    auto choose = [](const std::string& path) {
        // Captures the path by value, so the step owns its text when the script runs it later.
        return [path](HWND picker) {
            ::SetDlgItemTextA(picker, 0x047C, path.c_str());
            ::PostMessageA(picker, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        };
    };
    {
        // The block ends this script before the one for the second picker is set up.
        ModalScript picker(CaptionIs("Select an Input File"), {choose(existing)});
        ClickControl(hwnd_, IDC_BROWSE_INPUT);
        EXPECT_TRUE(picker.finished());
    }
    {
        ModalScript picker(CaptionIs("Select an Output File"), {choose(fresh)});
        ClickControl(hwnd_, IDC_BROWSE_OUTPUT);
        EXPECT_TRUE(picker.finished());
    }
    EXPECT_EQ(ControlText(hwnd_, IDC_INPUT_PATH), existing);
    EXPECT_EQ(ControlText(hwnd_, IDC_OUTPUT_PATH), fresh);
}

// Closes the box that a picker puts up over itself, answering with `answer`.
BOOL CALLBACK AnswerBoxOwnedBy(HWND window, LPARAM picker) {
    char name[16] = "";
    ::GetClassNameA(window, name, sizeof(name));
    // #32770 is the window class of standard dialog boxes. The picker has that class too, so
    // ownership is what tells the box above it from the picker itself.
    if (std::string(name) == "#32770" && ::IsWindowVisible(window) &&
        ::GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(picker)) {
        ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        // Stops the enumeration, which makes EnumThreadWindows return FALSE; the caller reads that
        // as a box having been found.
        return FALSE;
    }
    return TRUE;
}

// Works in three steps on the same picker: enter a missing name and press OK, see that the picker
// is still open with a box above it and answer that box, then cancel. The path in the edit must
// survive.
TEST_F(MainWindowRunTest, TheInputPickerRefusesAFileThatDoesNotExist) {
    SetPaths("C:\\kept\\input.bin", "");
    bool stayed_open = false;
    bool box_shown = false;
    ModalScript picker(
        CaptionIs("Select an Input File"),
        {
            [this](HWND w) {
                ::SetDlgItemTextA(w, 0x047C, dir_.Path("missing.bin").c_str());
                ::PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            },
            [&](HWND w) {
                stayed_open = ::IsWindow(w) && ::IsWindowVisible(w);
                // The result is inverted: the enumeration returns FALSE when the callback stopped
                // at a matching box, and TRUE when it went through the windows without finding
                // one.
                box_shown = !::EnumThreadWindows(::GetCurrentThreadId(), &AnswerBoxOwnedBy,
                                                 reinterpret_cast<LPARAM>(w));
            },
            [](HWND w) { ::PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); },
        });
    ClickControl(hwnd_, IDC_BROWSE_INPUT);
    EXPECT_TRUE(picker.finished());
    EXPECT_TRUE(stayed_open);
    EXPECT_TRUE(box_shown);
    EXPECT_EQ(ControlText(hwnd_, IDC_INPUT_PATH), "C:\\kept\\input.bin");
}

TEST_F(MainWindowRunTest, HelpAndAboutOpenTheHelpWindowOnTheirPages) {
    struct Seen {
        // Starts at -1 so that a script which never ran cannot be mistaken for page 0 being
        // selected.
        LRESULT selected = -1;
        std::string text;
        bool centred = false;
        bool owner_is_main = false;
        bool main_disabled = false;
        bool centred_over_main = false;
    };
    // Builds a step that records the help window's state and then closes it. It keeps a reference
    // to the given record, which therefore has to outlive the script; the three records are
    // declared outside the blocks for that reason.
    auto look = [this](Seen& seen) {
        return [this, &seen](HWND w) {
            seen.selected = ::SendMessageA(::GetDlgItem(w, IDC_HELP_TABS), TCM_GETCURSEL, 0, 0);
            seen.text = ControlText(w, IDC_HELP_TEXT);
            seen.centred =
                (::GetWindowLongA(::GetDlgItem(w, IDC_HELP_TEXT), GWL_STYLE) & SS_CENTER) != 0;
            seen.owner_is_main = ::GetWindow(w, GW_OWNER) == hwnd_;
            seen.main_disabled = !::IsWindowEnabled(hwnd_);
            RECT help{}, main{};
            ::GetWindowRect(w, &help);
            ::GetWindowRect(hwnd_, &main);
            // Adding opposite edges gives twice the centre, which avoids halving odd sizes. A
            // difference of up to 2 therefore allows the centres to be one pixel apart.
            seen.centred_over_main =
                std::abs((help.left + help.right) - (main.left + main.right)) <= 2 &&
                std::abs((help.top + help.bottom) - (main.top + main.bottom)) <= 2;
            PressKey(w, VK_ESCAPE);
        };
    };
    Seen help, about, help_again;
    {
        ModalScript script(CaptionIs("The Incredible-Homemade-Help System..."), {look(help)});
        ClickControl(hwnd_, IDC_HELP_BUTTON);
        EXPECT_TRUE(script.finished());
    }
    {
        ModalScript script(CaptionIs("The Incredible-Homemade-Help System..."), {look(about)});
        ClickControl(hwnd_, IDC_ABOUT);
        EXPECT_TRUE(script.finished());
    }
    {
        // Opens Help again after About to show that the page chosen by About is not remembered:
        // the selection must be back at 0 and the text no longer centred.
        ModalScript script(CaptionIs("The Incredible-Homemade-Help System..."), {look(help_again)});
        ClickControl(hwnd_, IDC_HELP_BUTTON);
        EXPECT_TRUE(script.finished());
    }
    EXPECT_EQ(help.selected, 0);
    EXPECT_EQ(help.text, HelpPageText(0));
    EXPECT_FALSE(help.centred);
    EXPECT_TRUE(help.owner_is_main);
    EXPECT_TRUE(help.main_disabled);
    EXPECT_TRUE(help.centred_over_main);
    EXPECT_TRUE(about.centred_over_main);
    EXPECT_EQ(about.selected, 2);
    EXPECT_EQ(about.text, HelpPageText(2));
    EXPECT_TRUE(about.centred);
    EXPECT_EQ(help_again.selected, 0);
    EXPECT_FALSE(help_again.centred);
    // Checked after the three windows have closed: the main window, disabled while each was up,
    // must accept input again.
    EXPECT_TRUE(::IsWindowEnabled(hwnd_));
}

}  // namespace
}  // namespace skelvane::win32::testing
