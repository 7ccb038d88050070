// SPDX-License-Identifier: MIT
// Drives real dialogs as a user's input reaches them: focus changes, clicks,
// keys through the dialog manager, scroll codes; and acts on modal windows
// (splash, help, boxes, pickers) from inside their own modal loops.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace skelvane::win32::testing {

// Handles every queued message, keys through the dialog manager of `dialog`.
void PumpMessages(HWND dialog);
// Moves the keyboard focus, as a click into the control would.
void FocusControl(HWND dialog, int id);
// A click of a button, a check box or a radio button.
void ClickControl(HWND dialog, int id);
// Types the text into an edit that has the focus, one character at a time.
void TypeText(HWND dialog, int id, const std::string& text);
// A key pressed and released on the focused control.
void PressKey(HWND dialog, UINT key);
// The access key: Alt with the letter.
void PressAccessKey(HWND dialog, char letter);
// A click of the left mouse button at a point of the screen, through the
// system's input queue; then the queue is handled for `dialog`, if given.
void ClickAt(HWND dialog, POINT screen);
// A scroll code from the padding slider.
void ScrollSlider(HWND dialog, int slider_id, UINT code, UINT position = 0);

std::string ControlText(HWND dialog, int id);
bool ControlEnabled(HWND dialog, int id);
int ControlCheck(HWND dialog, int id);
int FocusedId(HWND dialog);

// While modal loops run on this thread, waits for a visible dialog window
// that `match` accepts, then runs the steps on it, one per timer tick, so
// that the loop handles what each step sent before the next step looks.
class ModalScript {
public:
    using Step = std::function<void(HWND)>;
    ModalScript(std::function<bool(HWND)> match, std::vector<Step> steps);
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    // True once every step has run.
    bool finished() const { return next_ == steps_.size(); }
    HWND window() const { return window_; }

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    void Tick();

    std::function<bool(HWND)> match_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    HWND window_ = nullptr;
    UINT_PTR timer_ = 0;
};

// Matches a dialog window by its caption.
std::function<bool(HWND)> CaptionIs(const std::string& caption);
// Matches the splash window: a captionless dialog with a picture control.
bool IsSplashWindow(HWND window);

}  // namespace skelvane::win32::testing
