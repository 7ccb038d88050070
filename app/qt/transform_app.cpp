// SPDX-License-Identifier: MIT
#include "app/qt/transform_app.h"

#include "ui/qt/main_window.h"

// Resources of a static library are registered by hand.
static void RegisterAppResources() { Q_INIT_RESOURCE(skelvane_app); }

namespace skelvane {

QIcon ProgramIcon() {
    RegisterAppResources();
    return QIcon(QStringLiteral(":/skelvane/skelvane.ico"));
}

TransformApp::TransformApp() : application_(argc_, argv_) {
    QApplication::setApplicationName(QStringLiteral("quorril"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setWindowIcon(ProgramIcon());
}

int TransformApp::InitInstance() {
    ui::MainWindow window;
    window.Run();
    return 0;
}

}  // namespace skelvane
