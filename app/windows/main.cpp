// SPDX-License-Identifier: MIT
// The program's entry: the one application object, made during static
// start-up, runs the program. The command line is not read.
#include "app/windows/transform_app.h"

namespace {

skelvane::win32::CTransformApp g_application;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return g_application.Run(); }
