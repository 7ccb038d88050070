// SPDX-License-Identifier: MIT
// The padding slider: a horizontal scroll bar that takes no focus and turns
// mouse actions into scroll codes. It never moves by itself: whoever handles
// `Scrolled` sets the position.
#pragma once

#include <QScrollBar>
#include <QStyle>

namespace skelvane::ui {

class ScrollBarControl : public QScrollBar {
    Q_OBJECT
public:
    explicit ScrollBarControl(QWidget* parent);

    // Where a part of the bar (arrow, trough, thumb) lies in the widget.
    QRect PartRect(QStyle::SubControl part) const;
    // The codes of a thumb dragged to `position` and let go, for a value set
    // by assistive technology: the handler moves the bar, as for the mouse.
    void ThumbTo(int position);

signals:
    // A scroll code (kScrollLineLeft ... kScrollEnd) with the thumb position
    // for the thumb codes, 0 otherwise.
    void Scrolled(unsigned code, unsigned thumb_position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void OnAction(int action);

    bool pressed_ = false;   // a button press on the bar is going on
    bool dragging_ = false;  // the thumb is being dragged
    int thumb_ = 0;          // where the dragged thumb stands, in range units
};

}  // namespace skelvane::ui
