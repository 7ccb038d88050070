// SPDX-License-Identifier: MIT
// The folder app/windows/: the 32-bit Windows program Quorril.exe and its
// resources. Its files include the system's headers, ui/win32/ and what that
// sees (ui/common/, form/, the engine).
//
// The application: runs the main window modally, then lets the program end.
#pragma once

#include "ui/win32/application.h"

namespace skelvane::win32 {

class CTransformApp : public Application {
public:
    BOOL InitInstance() override;
};

}  // namespace skelvane::win32
