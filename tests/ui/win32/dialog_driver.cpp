// SPDX-License-Identifier: MIT
#include "tests/ui/win32/dialog_driver.h"

#include <algorithm>

namespace skelvane::win32::testing {

namespace {

// Drives dialogs by sending or posting messages to their controls and then emptying the thread's
// queue, so that a caller sees the outcome on return. A modal window keeps its caller waiting, so
// ModalScript works from a thread timer that the modal loop itself dispatches. The timer callback
// receives only a timer id, and this list of live scripts is how it finds the owner. The list has
// no lock: scripts must be made, run and destroyed on one thread.
std::vector<ModalScript*> g_scripts;

std::string ClassName(HWND window) {
    char name[64] = "";
    ::GetClassNameA(window, name, sizeof(name));
    return name;
}

std::string WindowText(HWND window) {
    // The extra character is room for the terminator: a caption of 4 characters needs a buffer of
    // 5, and the resize below cuts it back to the 4 copied.
    std::string text(static_cast<size_t>(::GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(
        static_cast<size_t>(::GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

struct Search {
    const std::function<bool(HWND)>* match;
    HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    // "#32770" is the system's window class for dialogs. Returning FALSE stops the enumeration, so
    // the first window accepted wins.
    if (::IsWindowVisible(window) && ClassName(window) == "#32770" && (*search->match)(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void PumpMessages(HWND dialog) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A message the dialog manager has handled must not be dispatched again. The window is
        // tested for each message because an earlier one, such as Escape, may have destroyed it.
        if (dialog != nullptr && ::IsWindow(dialog) && ::IsDialogMessageA(dialog, &message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

void FocusControl(HWND dialog, int id) {
    ::SetFocus(::GetDlgItem(dialog, id));
    PumpMessages(dialog);
}

void ClickControl(HWND dialog, int id) {
    ::SendMessageA(::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
    PumpMessages(dialog);
}

void TypeText(HWND dialog, int id, const std::string& text) {
    HWND edit = ::GetDlgItem(dialog, id);
    ::SendMessageA(edit, EM_SETSEL, 0, -1);
    // Backspace first takes away what was selected, as typing over it would.
    ::PostMessageA(edit, WM_CHAR, '\b', 1);
    // Without the cast a character above 0x7F could be sign-extended into a wrong WM_CHAR code.
    for (char c : text) ::PostMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
    PumpMessages(dialog);
}

// The key is posted, not sent, because only queued messages pass through IsDialogMessage, which
// gives Tab, Enter and Escape their meaning in a dialog.
void PressKey(HWND dialog, UINT key) {
    HWND focus = ::GetFocus();
    ::PostMessageA(focus, WM_KEYDOWN, key, 1);
    ::PostMessageA(focus, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
    PumpMessages(dialog);
}

void PressAccessKey(HWND dialog, char letter) {
    HWND focus = ::GetFocus();
    ::PostMessageA(focus, WM_SYSCHAR, static_cast<unsigned char>(letter), 1 | (1 << 29));
    PumpMessages(dialog);
}

void ClickAt(HWND dialog, POINT screen) {
    ::SetCursorPos(screen.x, screen.y);
    INPUT input[2] = {};
    // The zeroed entries carry no movement, so the click falls where the cursor was just placed.
    // Press and release go in one call, so no other input comes between them.
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, input, sizeof(INPUT));
    if (dialog != nullptr) {
        // The input reaches the queue through the display server.
        for (int i = 0; i < 20; ++i) {
            ::Sleep(10);
            PumpMessages(dialog);
        }
    }
}

// A trackbar reports to its parent, so the message goes to the dialog with the slider's handle.
// The slider's own position is not moved by this.
void ScrollSlider(HWND dialog, int slider_id, UINT code, UINT position) {
    ::SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(code, position),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, slider_id)));
    PumpMessages(dialog);
}

std::string ControlText(HWND dialog, int id) { return WindowText(::GetDlgItem(dialog, id)); }

bool ControlEnabled(HWND dialog, int id) {
    return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE;
}

int ControlCheck(HWND dialog, int id) {
    return static_cast<int>(::SendMessageA(::GetDlgItem(dialog, id), BM_GETCHECK, 0, 0));
}

int FocusedId(HWND dialog) {
    HWND focus = ::GetFocus();
    // Focus inside a nested child window also gives 0, since only direct children of the dialog
    // count.
    if (focus == nullptr || ::GetParent(focus) != dialog) return 0;
    return ::GetDlgCtrlID(focus);
}

ModalScript::ModalScript(std::function<bool(HWND)> match, std::vector<Step> steps)
    : match_(std::move(match)), steps_(std::move(steps)) {
    g_scripts.push_back(this);
    // A timer without a window posts its ticks to this thread, and whichever message loop is
    // running dispatches them.
    timer_ = ::SetTimer(nullptr, 0, 30, &ModalScript::OnTimer);
}

// Leaving the list matters as well as stopping the timer: a tick already queued then matches no
// script.
ModalScript::~ModalScript() {
    ::KillTimer(nullptr, timer_);
    g_scripts.erase(std::remove(g_scripts.begin(), g_scripts.end(), this), g_scripts.end());
}

void CALLBACK ModalScript::OnTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    // Loops over a copy because a step may create another script, which could move the list's
    // storage during the loop.
    for (ModalScript* script : std::vector<ModalScript*>(g_scripts)) {
        if (script->timer_ == timer) script->Tick();
    }
}

// A tick without a matching window does nothing and waits for the next. Once found, the window is
// kept until it is destroyed; any steps left then go to the next window that matches.
void ModalScript::Tick() {
    if (finished()) return;
    if (window_ == nullptr || !::IsWindow(window_)) {
        window_ = nullptr;
        Search search{&match_, nullptr};
        ::EnumThreadWindows(::GetCurrentThreadId(), &FindDialog, reinterpret_cast<LPARAM>(&search));
        window_ = search.found;
        if (window_ == nullptr) return;
    }
    // The index moves on before the step runs, so a tick that arrives while the step itself runs a
    // message loop takes the next step instead of repeating this one.
    steps_[next_++](window_);
}

std::function<bool(HWND)> CaptionIs(const std::string& caption) {
    return [caption](HWND window) { return WindowText(window) == caption; };
}

bool IsSplashWindow(HWND window) {
    HWND picture = ::GetWindow(window, GW_CHILD);
    // The type bits of a static control hold a number, not separate flags, so they are masked out
    // and compared whole.
    return WindowText(window).empty() && picture != nullptr &&
           (::GetWindowLongA(picture, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP;
}

}  // namespace skelvane::win32::testing
