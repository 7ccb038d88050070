// SPDX-License-Identifier: MIT
#include "ui/qt/scroll_bar_control.h"

#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <algorithm>

#include "form/transform_form.h"

namespace skelvane::ui {

ScrollBarControl::ScrollBarControl(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setSingleStep(1);
    setPageStep(0);  // a thumb of the style's smallest size, as a plain scroll bar has
    setTracking(true);
    connect(this, &QAbstractSlider::actionTriggered, this, &ScrollBarControl::OnAction);
}

QRect ScrollBarControl::PartRect(QStyle::SubControl part) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this);
}

// Qt has already moved its position for the action; that is undone here so
// that only the handler of the scroll code moves the bar.
void ScrollBarControl::OnAction(int action) {
    const int proposed = sliderPosition();
    setSliderPosition(value());
    switch (action) {
    case SliderSingleStepSub: emit Scrolled(kScrollLineLeft, 0); break;
    case SliderSingleStepAdd: emit Scrolled(kScrollLineRight, 0); break;
    case SliderPageStepSub: emit Scrolled(kScrollPageLeft, 0); break;
    case SliderPageStepAdd: emit Scrolled(kScrollPageRight, 0); break;
    case SliderToMinimum: emit Scrolled(kScrollLeft, 0); break;
    case SliderToMaximum: emit Scrolled(kScrollRight, 0); break;
    case SliderMove:
        // Reported from mouseMoveEvent, once for every move of the mouse.
        thumb_ = proposed;
        break;
    default: break;
    }
}

void ScrollBarControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    thumb_ = value();
    QScrollBar::mousePressEvent(event);
    if (!event->isAccepted()) return;
    pressed_ = true;
    dragging_ = isSliderDown();
}

void ScrollBarControl::mouseMoveEvent(QMouseEvent* event) {
    QScrollBar::mouseMoveEvent(event);
    if (dragging_ && isSliderDown()) {
        setSliderPosition(value());
        emit Scrolled(kScrollThumbTrack, static_cast<unsigned>(thumb_));
    }
}

void ScrollBarControl::mouseReleaseEvent(QMouseEvent* event) {
    QScrollBar::mouseReleaseEvent(event);
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        emit Scrolled(kScrollThumbPosition, static_cast<unsigned>(thumb_));
    }
    emit Scrolled(kScrollEnd, 0);
}

void ScrollBarControl::ThumbTo(int position) {
    emit Scrolled(kScrollThumbPosition,
                  static_cast<unsigned>(std::clamp(position, minimum(), maximum())));
    emit Scrolled(kScrollEnd, 0);
}

// The wheel is not a way to move this bar.
void ScrollBarControl::wheelEvent(QWheelEvent* event) { event->ignore(); }

}  // namespace skelvane::ui
