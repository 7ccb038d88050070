// SPDX-License-Identifier: MIT
// The application object: one per program, made during static start-up.
// The program's entry calls Run, which prepares the common controls and
// calls InitInstance; the main window that InitInstance names owns every
// dialog opened without a parent.
#pragma once

#include <windows.h>

#include "ui/win32/window.h"

namespace skelvane::win32 {

class Application {
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the program; the exit code of the process.
    int Run();

    // The program's own work; FALSE when there is nothing more to run.
    virtual BOOL InitInstance() = 0;

    // The window that owns parentless dialogs; null before InitInstance
    // names one and after it has gone.
    static const Window* MainWindow();
    static void SetMainWindow(const Window* window);
    // The module that holds the program's resources.
    static HINSTANCE ResourceModule();

    // Dialog controls take the system's three-dimensional look by
    // themselves; kept for the start-up's order. Returns TRUE.
    BOOL Enable3dControls() { return TRUE; }
};

// Registers the common controls the windows use: the progress bar and the
// tab control. Returns false when the system refuses.
bool InitialiseCommonControls();

}  // namespace skelvane::win32
