// SPDX-License-Identifier: MIT
#include "ui/qt/splash_window.h"

#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "ui/common/accessible_names.h"
#include "ui/qt/dialog_window.h"

// Resources of a static library are registered by hand.
static void RegisterUiResources() { Q_INIT_RESOURCE(skelvane_ui); }

namespace skelvane::ui {

QImage SplashPicture() {
    RegisterUiResources();
    QImage picture(QStringLiteral(":/skelvane/splash.bmp"));
    if (!picture.isNull()) return picture;

    picture = QImage(500, 200, QImage::Format_RGB32);
    picture.fill(QColor(182, 255, 208));
    QPainter painter(&picture);
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(64);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::black);
    painter.drawText(QRect(20, 18, 460, 70), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("SKELVANE"));
    return picture;
}

SplashWindow::SplashWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), picture_(SplashPicture()) {
    setModal(true);
    setFixedSize(picture_.size());
    // The picture says nothing to a screen reader: what it shows, and the way on.
    setAccessibleName(QString::fromLatin1(kSplashName));
    setAccessibleDescription(QString::fromLatin1(kSplashDescription));
    if (QScreen* screen = QApplication::primaryScreen()) {
        QRect area(QPoint(0, 0), picture_.size());
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }
}

void SplashWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

// The release ends it, not the press: the click is over when it ends.
void SplashWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) accept();
}

void SplashWindow::keyPressEvent(QKeyEvent* event) {
    if (IsPlainEnter(event)) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace skelvane::ui
