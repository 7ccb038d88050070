// The desktop program: one application object that runs the main window
// modally; the program ends when the window closes.
#include <QApplication>
#include <QIcon>

#include "ui/main_window.h"

namespace skelvane {

class TransformApp {
public:
    // The command line is not read: the program starts the same with any.
    TransformApp() : application_(argc_, argv_) {
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/skelvane/skelvane.ico")));
    }

    // Runs the main window to its end; nothing else follows.
    int InitInstance() {
        ui::MainWindow window;
        window.Run();
        return 0;
    }

private:
    int argc_ = 1;
    char name_[8] = "quorril";
    char* argv_[2] = {name_, nullptr};
    QApplication application_;
};

}  // namespace skelvane

int main(int, char**) {
    skelvane::TransformApp app;
    return app.InitInstance();
}
