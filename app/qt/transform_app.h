// SPDX-License-Identifier: MIT
// The folder app/qt/: the desktop program quorril on Qt 6, with its desktop
// entry, AppStream description and manual page. Its files include Qt,
// ui/qt/ and what that sees (ui/common/, form/, the engine).
//
// The application object of the desktop program: it starts Qt, gives every
// window the program icon and runs the main window modally; the program
// ends when that window closes.
#pragma once

#include <QApplication>
#include <QIcon>

namespace skelvane {

// The program icon from the program's resources (32 x 32).
QIcon ProgramIcon();

class TransformApp {
public:
    // The command line is not read: the program starts the same with any.
    TransformApp();

    // Runs the main window to its end; nothing else follows.
    int InitInstance();

private:
    int argc_ = 1;
    char name_[8] = "quorril";
    char* argv_[2] = {name_, nullptr};
    QApplication application_;
};

}  // namespace skelvane
