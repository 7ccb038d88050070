// SPDX-License-Identifier: MIT
// The help window's pages and tabs, and the splash window's ending.
#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>

#include "form/control_ids.h"
#include "tests/ui/win32/dialog_driver.h"
#include "ui/common/help_text.h"
#include "ui/win32/help_dialog.h"
#include "ui/win32/splash_dialog.h"

namespace skelvane::win32::testing {
namespace {

// Checks the help and splash windows by driving real dialogs and reading their controls back. The
// help window is opened with Create, which returns at once, so a test can act on it directly and
// empty the queue after each action. The splash runs in DoModal, which returns only when the
// window ends; its tests therefore set up a ModalScript beforehand, and the splash's own loop runs
// the steps.
class HelpWindowTest : public ::testing::Test {
protected:
    // The flag must be set before Create, because it decides the page shown first: page 0 when
    // true, page 2 when false.
    HWND Open(bool show_help) {
        help_.show_help = show_help;
        hwnd_ = help_.Create();
        PumpMessages(hwnd_);
        return hwnd_;
    }
    HWND Tabs() { return ::GetDlgItem(hwnd_, IDC_HELP_TABS); }
    LRESULT Selected() { return ::SendMessageA(Tabs(), TCM_GETCURSEL, 0, 0); }
    bool Centred() {
        return (::GetWindowLongA(::GetDlgItem(hwnd_, IDC_HELP_TEXT), GWL_STYLE) & SS_CENTER) != 0;
    }
    // A click on the tab, as the tab control receives it from the system.
    void ClickTab(int index) {
        RECT r{};
        ::SendMessageA(Tabs(), TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
        // Aims at the middle of the tab, in the tab control's own coordinates, which mouse
        // messages use as well. Edges at 10 and 90 give 50.
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ::SendMessageA(Tabs(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessageA(Tabs(), WM_LBUTTONUP, 0, at);
        PumpMessages(hwnd_);
    }

    CHelpDlg help_;
    HWND hwnd_ = nullptr;
};

TEST_F(HelpWindowTest, HelpOpensOnTheFirstPageWithThreeTabs) {
    ASSERT_NE(Open(true), nullptr);
    ASSERT_EQ(::SendMessageA(Tabs(), TCM_GETITEMCOUNT, 0, 0), 3);
    const char* labels[] = {"Input/Output", "Masking and Padding", "About"};
    for (int i = 0; i < 3; ++i) {
        char text[64] = "";
        TCITEMA item{};
        // The control fills in only what the mask asks for, here the label.
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof(text);
        ::SendMessageA(Tabs(), TCM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ(text, labels[i]);
    }
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(ControlText(hwnd_, IDC_HELP_TEXT), HelpPageText(0));
    EXPECT_FALSE(Centred());
    // The arrow keys change pages only while the tabs have the focus.
    EXPECT_EQ(FocusedId(hwnd_), IDC_HELP_TABS);
}

TEST_F(HelpWindowTest, ClicksAndArrowKeysChangeThePageAndItsAlignment) {
    ASSERT_NE(Open(false), nullptr);
    EXPECT_EQ(Selected(), 2);
    EXPECT_EQ(ControlText(hwnd_, IDC_HELP_TEXT), HelpPageText(2));
    EXPECT_TRUE(Centred());

    ClickTab(0);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(ControlText(hwnd_, IDC_HELP_TEXT), HelpPageText(0));
    EXPECT_FALSE(Centred());
    ClickTab(2);
    EXPECT_EQ(Selected(), 2);
    EXPECT_TRUE(Centred());

    // The selected tab clicked again sends no change: the text stays as it is.
    ::SetWindowTextA(::GetDlgItem(hwnd_, IDC_HELP_TEXT), "untouched");
    ClickTab(2);
    EXPECT_EQ(ControlText(hwnd_, IDC_HELP_TEXT), "untouched");
    ClickTab(1);
    EXPECT_EQ(ControlText(hwnd_, IDC_HELP_TEXT), HelpPageText(1));

    // The key goes to the focused control, so this also needs the clicks above to have left the
    // focus on the tabs.
    PressKey(hwnd_, VK_RIGHT);
    EXPECT_EQ(Selected(), 2);
    EXPECT_EQ(ControlText(hwnd_, IDC_HELP_TEXT), HelpPageText(2));
    EXPECT_TRUE(Centred());
    PressKey(hwnd_, VK_LEFT);
    EXPECT_EQ(Selected(), 1);
    EXPECT_EQ(ControlText(hwnd_, IDC_HELP_TEXT), HelpPageText(1));
    EXPECT_FALSE(Centred());
}

TEST_F(HelpWindowTest, AnUnknownPageEmptiesTheTextAndKeepsTheAlignment) {
    ASSERT_NE(Open(false), nullptr);
    // The pages run from 0 to 2, so 3 is just past the end. The centring seen afterwards is left
    // over from page 2.
    help_.ShowHelpPage(3);
    EXPECT_EQ(ControlText(hwnd_, IDC_HELP_TEXT), "");
    EXPECT_TRUE(Centred());
    // Page 1 is shown first to turn centring off, so that both alignments are seen to survive an
    // unknown page.
    help_.ShowHelpPage(1);
    help_.ShowHelpPage(-1);
    EXPECT_FALSE(Centred());
}

TEST_F(HelpWindowTest, EscapeAndEnterCloseIt) {
    ASSERT_NE(Open(true), nullptr);
    PressKey(hwnd_, VK_ESCAPE);
    EXPECT_TRUE(help_.ended());
    EXPECT_EQ(help_.result(), IDCANCEL);
    // The window is destroyed on closing, but the result stays readable in the object.
    EXPECT_FALSE(::IsWindow(hwnd_));

    CHelpDlg again;
    HWND w = again.Create();
    PressKey(w, VK_RETURN);
    EXPECT_TRUE(again.ended());
    EXPECT_EQ(again.result(), IDOK);
}

TEST(SplashWindowTest, OnlyTheReleaseOfTheLeftButtonEndsIt) {
    // Starts as false so that the test fails if the second step never runs.
    bool open_after_other_input = false;
    SIZE picture{};
    ModalScript script(
        IsSplashWindow,
        {
            [&](HWND w) {
                HWND control = ::GetWindow(w, GW_CHILD);
                auto bitmap = reinterpret_cast<HBITMAP>(
                    ::SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
                BITMAP info{};
                // Without a bitmap the size stays 0 by 0, and the size checks at the end fail.
                if (bitmap != nullptr && ::GetObjectA(bitmap, sizeof(info), &info) != 0) {
                    picture = {info.bmWidth, info.bmHeight};
                }
                ::PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 50));
                ::PostMessageA(w, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 50));
                ::PostMessageA(w, WM_RBUTTONUP, 0, MAKELPARAM(100, 50));
                ::PostMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(120, 60));
            },
            [&](HWND w) {
                // Timer ticks come after posted messages, so the four inputs from the first step
                // have been handled by now and the window has had its chance to close.
                open_after_other_input = ::IsWindow(w) && ::IsWindowVisible(w);
                ::PostMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(100, 50));
            },
        });
    CSplashDlg splash;
    EXPECT_EQ(splash.DoModal(), IDOK);
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(open_after_other_input);
    EXPECT_EQ(picture.cx, 500);
    EXPECT_EQ(picture.cy, 200);
}

TEST(SplashWindowTest, AClickOnThePictureReachesTheWindow) {
    ModalScript script(
        IsSplashWindow,
        {
            [](HWND w) {
                RECT r{};
                ::GetWindowRect(w, &r);
                // No dialog is passed because the loop in DoModal is already running and fetches
                // the click itself. The system chooses the window under the cursor, so the test
                // shows that the picture does not keep the click to itself, which a message posted
                // straight to the splash could not show.
                ClickAt(nullptr, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            },
        });
    CSplashDlg splash;
    EXPECT_EQ(splash.DoModal(), IDOK);
}

TEST(SplashWindowTest, EnterAndEscapeEndItToo) {
    // Each round has its own script and splash. The script's timer ends with the round, so it
    // cannot act on the next splash.
    for (UINT key : {VK_RETURN, VK_ESCAPE}) {
        ModalScript script(IsSplashWindow,
                           {[key](HWND w) { ::PostMessageA(w, WM_KEYDOWN, key, 1); }});
        CSplashDlg splash;
        // The dialog manager turns Enter into IDOK and Escape into IDCANCEL, and DoModal returns
        // that value.
        EXPECT_EQ(splash.DoModal(), key == VK_RETURN ? IDOK : IDCANCEL);
    }
}

}  // namespace
}  // namespace skelvane::win32::testing
