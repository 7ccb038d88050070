// SPDX-License-Identifier: MIT
// Dialog units: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its height, as the dialog
// manager measures them.
#pragma once

#include <QFont>
#include <QRect>

namespace skelvane::ui {

struct DialogUnits {
    int base_x = 6;   // average character width in pixels
    int base_y = 13;  // character height in pixels

    static DialogUnits ForFont(const QFont& font);

    int X(int units) const { return MulDiv(units, base_x, 4); }
    int Y(int units) const { return MulDiv(units, base_y, 8); }
    // A rectangle in units to pixels; its edges are mapped one by one.
    QRect Map(int x, int y, int w, int h) const {
        return QRect(QPoint(X(x), Y(y)), QPoint(X(x + w) - 1, Y(y + h) - 1));
    }

    // a * b / c rounded half away from zero.
    static int MulDiv(int a, int b, int c);
};

// The font of the desktop windows: the system's sans-serif face at 8 points (11 pixels).
QFont DialogFont();

}  // namespace skelvane::ui
