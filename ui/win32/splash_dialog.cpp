// SPDX-License-Identifier: MIT
#include "ui/win32/splash_dialog.h"

#include "form/control_ids.h"

namespace skelvane::win32 {

CSplashDlg::CSplashDlg(const Window* parent) : ModalDialog(IDD_SPLASH, parent) {}

bool CSplashDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    // The picture control takes no mouse input, so a release anywhere over
    // the picture arrives here.
    if (message == WM_LBUTTONUP) EndDialog(IDOK);
    return ModalDialog::WindowProc(message, wparam, lparam, result);
}

}  // namespace skelvane::win32
