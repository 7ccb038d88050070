// SPDX-License-Identifier: MIT
#include "ui/qt/accessibility.h"

#include <QAccessibleWidget>
#include <QFrame>
#include <QRadioButton>

#include "ui/common/dialog_template.h"
#include "ui/qt/help_window.h"
#include "ui/qt/scroll_bar_control.h"

namespace skelvane::ui {

namespace {

// Qt names a checkable button that is not auto-exclusive a check box; the
// window's radio buttons are not, since it keeps each group itself.
class RadioButtonAccessible : public QAccessibleWidget {
public:
    // The role is passed explicitly, so it does not depend on the button's auto-exclusive setting.
    explicit RadioButtonAccessible(QRadioButton* radio)
        : QAccessibleWidget(radio, QAccessible::RadioButton) {}

    // A name set on the widget takes precedence; otherwise the caption is converted by
    // CaptionText, so the raw button text is not what gets announced.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QString::fromStdString(CaptionText(button()->text().toStdString()));
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        // The general widget state knows nothing of checking, so both flags are added to it here.
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    // Press is listed ahead of the general widget actions, so a client that takes the first action
    // clicks the button.
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        // Pressed as a click: the window's own handling follows.
        if (name == pressAction()) {
            // click() emits clicked, which setChecked would not, and the window relies on that
            // signal to uncheck the rest of the group. A press on a disabled button is consumed
            // without effect.
            if (widget()->isEnabled()) button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    // The cast holds because the constructor accepts nothing but a QRadioButton.
    QRadioButton* button() const { return static_cast<QRadioButton*>(widget()); }
};

// The padding slider: a value set from outside moves it the way the mouse
// does, through the window's handler, which moves the bar and the edits.
class ScrollBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ScrollBarAccessible(ScrollBarControl* bar)
        : QAccessibleWidget(bar, QAccessible::ScrollBar) {}

    // Clients reach the value functions through this query. The cast matters: with two base
    // classes the value interface sits at its own address inside the object, and a void pointer
    // made from plain `this` would miss it.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return bar()->value(); }
    void setCurrentValue(const QVariant& value) override {
        // A disabled bar ignores the request. A variant that does not convert to a number counts
        // as 0.
        if (bar()->isEnabled()) bar()->ThumbTo(value.toInt());
    }
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return bar()->singleStep(); }

private:
    ScrollBarControl* bar() const { return static_cast<ScrollBarControl*>(widget()); }
};

// The help page: its whole text as the name and through the text interface,
// read-only and without a caret.
class HelpTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit HelpTextAccessible(HelpText* text)
        : QAccessibleWidget(text, QAccessible::StaticText) {}

    // As with the scroll bar, the cast selects the right base class before the pointer loses its
    // type.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The name is read from the widget at each request, so after a change of tab the next query
    // gives the new page.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return Page();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        return state;
    }

    // `end` is exclusive: text(2, 5) becomes mid(2, 3) and returns characters 2, 3 and 4.
    QString text(int start, int end) const override { return Page().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(Page().size()); }
    // The text cannot be selected, yet both outputs must be written, since the caller reads them.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // No position is tracked for single characters, so this answers with an empty rectangle and
    // offsetAtPoint with -1, meaning no character.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // Reports the whole text as a single run without attributes, whatever the offset asked for.
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    const QString& Page() const { return static_cast<HelpText*>(widget())->text(); }
};

// Qt asks with the object's class name first and then with those of its base classes, until an
// interface is returned. AutoRadioButton declares no Q_OBJECT, so it is asked for as QRadioButton.
QAccessibleInterface* Factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("QRadioButton"))
        if (auto* radio = qobject_cast<QRadioButton*>(object))
            return new RadioButtonAccessible(radio);
    // Comparing with the object's own class name answers the first, most specific request, and
    // spares a literal that would have to include the namespace.
    if (auto* bar = qobject_cast<ScrollBarControl*>(object);
        bar != nullptr && class_name == QLatin1String(bar->metaObject()->className()))
        return new ScrollBarAccessible(bar);
    // An etched line divides, and holds nothing.
    if (class_name == QLatin1String("QFrame"))
        if (auto* frame = qobject_cast<QFrame*>(object);
            frame != nullptr &&
            (frame->frameShape() == QFrame::VLine || frame->frameShape() == QFrame::HLine))
            return new QAccessibleWidget(frame, QAccessible::Separator);
    if (auto* text = qobject_cast<HelpText*>(object);
        text != nullptr && class_name == QLatin1String(text->metaObject()->className()))
        return new HelpTextAccessible(text);
    // Null leaves the object to Qt's other factories, which is how ordinary widgets keep their
    // standard interfaces.
    return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces() {
    // A local static is initialised a single time, so each DialogWindow constructor can call this
    // function freely.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

}  // namespace skelvane::ui
