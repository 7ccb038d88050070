// SPDX-License-Identifier: MIT
// Saves pictures of the desktop windows: skelvane_screenshots OUTDIR.
// The main window with its starting settings, the three help pages and the
// splash, each as the window paints itself on the running display.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTabWidget>
#include <QTest>
#include <cstdio>

#include "ui/qt/help_window.h"
#include "ui/qt/main_window.h"
#include "ui/qt/splash_window.h"

namespace {

bool Save(QWidget& widget, const QDir& dir, const char* name) {
    widget.show();
    (void)QTest::qWaitForWindowExposed(&widget);
    QTest::qWait(100);
    const QString path = dir.filePath(QString::fromLatin1(name));
    const bool saved = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    bool ok = true;

    skelvane::ui::MainWindow window;
    window.openers.show_splash = [] {};
    window.InitialiseWindow();
    ok &= Save(window, dir, "main-window.png");

    for (int page = 0; page < 3; ++page) {
        skelvane::ui::HelpWindow help(page == 0, &window);
        help.tabs()->setCurrentIndex(page);
        const char* names[] = {"help-input-output.png", "help-masking-padding.png",
                               "help-about.png"};
        ok &= Save(help, dir, names[page]);
    }

    skelvane::ui::SplashWindow splash(&window);
    ok &= Save(splash, dir, "splash.png");
    return ok ? 0 : 1;
}
