// SPDX-License-Identifier: MIT
#include "ui/qt/dialog_units.h"

#include <QFontMetrics>

namespace skelvane::ui {

int DialogUnits::MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

DialogUnits DialogUnits::ForFont(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width is taken over the 52 letters, rounded to whole pixels.
    const int extent = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits units;
    units.base_x = (extent / 26 + 1) / 2;
    units.base_y = metrics.height();
    return units;
}

QFont DialogFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // 8 points at 96 dots per inch, fixed in pixels so that layouts do not
    // depend on the display's reported resolution.
    font.setPixelSize(11);
    return font;
}

}  // namespace skelvane::ui
