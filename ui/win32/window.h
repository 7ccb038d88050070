// SPDX-License-Identifier: MIT
// A thin wrapper of a window handle with the window calls the program makes.
// Texts are 8-bit strings of the system code page (the "A" functions).
#pragma once

#include <windows.h>

#include <string>

namespace skelvane::win32 {

class Window {
public:
    Window() = default;
    explicit Window(HWND hwnd) : hwnd_(hwnd) {}

    HWND handle() const { return hwnd_; }
    explicit operator bool() const { return hwnd_ != nullptr; }

    Window DialogItem(int id) const { return Window(::GetDlgItem(hwnd_, id)); }
    std::string Text() const;
    void SetText(const std::string& text) const;
    LRESULT Send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
        return ::SendMessageA(hwnd_, message, wparam, lparam);
    }
    void Enable(bool enable) const { ::EnableWindow(hwnd_, enable ? TRUE : FALSE); }
    bool IsEnabled() const { return ::IsWindowEnabled(hwnd_) != FALSE; }
    void Show(int how) const { ::ShowWindow(hwnd_, how); }
    bool IsMinimised() const { return ::IsIconic(hwnd_) != FALSE; }
    RECT ClientRect() const;
    DWORD Style() const { return static_cast<DWORD>(::GetWindowLongA(hwnd_, GWL_STYLE)); }
    // Takes `remove` out of the style and puts `add` in; `flags` are extra
    // SetWindowPos flags for a frame change or move, 0 for none.
    void ModifyStyle(DWORD remove, DWORD add, UINT flags = 0) const;
    // A modal box owned by this window; returns the button that closed it.
    int ShowMessageBox(const std::string& text, const std::string& caption, UINT type) const;

protected:
    HWND hwnd_ = nullptr;
};

}  // namespace skelvane::win32
