// SPDX-License-Identifier: MIT
// The start-up picture: a borderless window showing the splash bitmap until
// the left mouse button is released over it.
#pragma once

#include "ui/win32/modal_dialog.h"

namespace skelvane::win32 {

class CSplashDlg : public ModalDialog {
public:
    explicit CSplashDlg(const Window* parent = nullptr);

    bool WindowProc(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
};

}  // namespace skelvane::win32
