// SPDX-License-Identifier: MIT
#include "ui/win32/application.h"

#include <commctrl.h>

namespace skelvane::win32 {

namespace {

// Holds two process-wide pointers, and Run registers the common controls before InitInstance,
// because dialogs opened there need the tab and progress bar classes.
Application* g_application = nullptr;
const Window* g_main_window = nullptr;

}  // namespace

Application::Application() { g_application = this; }

Application::~Application() {
    // Only the object still registered clears the pointer, so destroying an earlier one leaves a
    // later one in place.
    if (g_application == this) g_application = nullptr;
}

int Application::Run() {
    InitialiseCommonControls();
    // With FALSE there is no message loop to run: the program ends.
    InitInstance();
    // The named window may have ended with InitInstance, so its pointer is dropped.
    g_main_window = nullptr;
    return 0;
}

const Window* Application::MainWindow() { return g_main_window; }

void Application::SetMainWindow(const Window* window) { g_main_window = window; }

HINSTANCE Application::ResourceModule() { return ::GetModuleHandleA(nullptr); }

bool InitialiseCommonControls() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_TAB_CLASSES;
    return ::InitCommonControlsEx(&controls) != FALSE;
}

}  // namespace skelvane::win32
