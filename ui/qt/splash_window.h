// SPDX-License-Identifier: MIT
// The splash window: the product picture in a borderless modal window,
// centred on the screen's work area. It ends when the left mouse button is
// released anywhere on it, or on Enter or Escape; nothing else ends it.
#pragma once

#include <QDialog>
#include <QImage>

namespace skelvane::ui {

// The picture from the program's resources; when it is missing, a plain
// panel of the same size with the product name.
QImage SplashPicture();

class SplashWindow : public QDialog {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent);

    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage picture_;
};

}  // namespace skelvane::ui
