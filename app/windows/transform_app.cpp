// SPDX-License-Identifier: MIT
#include "app/windows/transform_app.h"

#include "ui/win32/transform_dialog.h"

namespace skelvane::win32 {

BOOL CTransformApp::InitInstance() {
    Enable3dControls();
    CTransformDlg dialog;
    // From here on the main window owns every dialog opened without a parent.
    SetMainWindow(&dialog);
    dialog.DoModal();
    SetMainWindow(nullptr);
    return FALSE;
}

}  // namespace skelvane::win32
