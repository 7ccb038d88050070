// SPDX-License-Identifier: MIT
// What assistive technology sees of the windows where Qt's own interfaces
// fall short: the window's radio buttons, which it unchecks itself and Qt
// would announce as check boxes, the etched lines, and the help page painted
// by hand.
#pragma once

namespace skelvane::ui {

// Installs the interfaces (once; later calls do nothing).
void InstallAccessibleInterfaces();

}  // namespace skelvane::ui
