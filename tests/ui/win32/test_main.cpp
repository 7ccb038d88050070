// SPDX-License-Identifier: MIT
// The Windows front end's tests: run under the system (or Wine) with a
// display, since they make real windows.
#include <gtest/gtest.h>

#include "ui/win32/application.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!skelvane::win32::InitialiseCommonControls()) return 2;
    return RUN_ALL_TESTS();
}
