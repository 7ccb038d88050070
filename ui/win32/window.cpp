// SPDX-License-Identifier: MIT
#include "ui/win32/window.h"

namespace skelvane::win32 {

std::string Window::Text() const {
    const int length = ::GetWindowTextLengthA(hwnd_);
    // The reported length leaves out the terminating null, so a 5-character text gets a 6-byte
    // buffer.
    std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    const int copied = ::GetWindowTextA(hwnd_, text.data(), static_cast<int>(text.size()));
    // The length above may be an overestimate, so the count really copied sets the size; 0 gives
    // an empty string.
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

void Window::SetText(const std::string& text) const { ::SetWindowTextA(hwnd_, text.c_str()); }

RECT Window::ClientRect() const {
    // Zeroed so that a failed call yields an empty rectangle.
    RECT rect{};
    ::GetClientRect(hwnd_, &rect);
    return rect;
}

void Window::ModifyStyle(DWORD remove, DWORD add, UINT flags) const {
    const DWORD style = Style();
    // Adding comes last, so a bit in both masks ends up set: 6 with remove 2, add 3 gives 7.
    const DWORD changed = (style & ~remove) | add;
    if (changed == style) return;
    ::SetWindowLongA(hwnd_, GWL_STYLE, static_cast<LONG>(changed));
    // Cached frame data needs SWP_FRAMECHANGED here before a new border style shows.
    if (flags != 0) {
        ::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    }
}

int Window::ShowMessageBox(const std::string& text, const std::string& caption, UINT type) const {
    return ::MessageBoxA(hwnd_, text.c_str(), caption.c_str(), type);
}

}  // namespace skelvane::win32
