// SPDX-License-Identifier: MIT
// The application: runs the main window modally, then lets the program end.
#pragma once

#include "ui/win32/application.h"

namespace skelvane::win32 {

class CTransformApp : public Application {
public:
    BOOL InitInstance() override;
};

}  // namespace skelvane::win32
