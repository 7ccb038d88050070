// SPDX-License-Identifier: MIT
#include "ui/qt/dialog_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "form/control_ids.h"
#include "ui/qt/accessibility.h"
#include "ui/qt/scroll_bar_control.h"

namespace skelvane::ui {

namespace {

// Build stores the record's id under this name and ControlIdOf reads it back. The help window
// writes the same property with its own literal, so the spellings have to match.
constexpr const char* kIdProperty = "skelvaneControlId";

// A radio button that a click checks and never unchecks; the window then
// unchecks the others of its group.
class AutoRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    // QAbstractButton calls this before it emits clicked, so the handlers connected in Build
    // already find the button checked.
    void nextCheckState() override { setChecked(true); }
};

// An object without the property counts as IDC_STATIC rather than as the 0 an invalid variant
// would convert to.
int ControlIdOf(const QObject* object) {
    const QVariant id = object->property(kIdProperty);
    return id.isValid() ? id.toInt() : IDC_STATIC;
}

// Qt's letter codes do not depend on case, so the result is upper case as NavigationKey expects:
// Key_C gives 'A' + 2, or 'C'. 0 means the key cannot be an access key.
char KeyCharacter(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<char>('0' + (key - Qt::Key_0));
    return 0;
}

}  // namespace

// Only the address of the control table is kept, so the template must outlive the window. Entry i
// of controls_ is built from record i, and the index results of the navigation functions rely on
// that match.
DialogWindow::DialogWindow(const DialogTemplate& dialog, QWidget* parent)
    : QDialog(parent), records_(&dialog.controls) {
    InstallAccessibleInterfaces();
    setWindowTitle(QString::fromStdString(dialog.caption));
    setFont(DialogFont());
    // Must follow setFont, and precede Build, which places the controls in these units.
    units_ = DialogUnits::ForFont(font());
    setFixedSize(units_.X(dialog.w), units_.Y(dialog.h));
    // The window filters its own events too, so keys sent to it while no child has the focus take
    // the same path.
    installEventFilter(this);

    controls_.reserve(dialog.controls.size());
    for (const ControlRecord& record : dialog.controls)
        controls_.push_back({&record, Build(record)});

    // A label shows its access key underlined when it has a partner control.
    for (size_t i = 0; i < controls_.size(); ++i) {
        // Needs a pass of its own: the partner usually comes later in the table, so NextTabItem
        // can find it only once the controls are built.
        auto* label = qobject_cast<QLabel*>(controls_[i].widget);
        if (label != nullptr && AccessKey(controls_[i].record->caption) != 0)
            label->setBuddy(NextTabItem(label, true));
    }
    // An edit is named by the label or group title before it in the table,
    // e.g. "Read file" or "Input File", without its access key and colon.
    QString title;
    // The latest non-empty static caption applies to the edits after it until another replaces it.
    // "Input File" followed by "Read file:" names the next edit "Read file".
    for (const Entry& control : controls_) {
        if (IsStatic(control.record->kind) && !control.record->caption.empty()) {
            title = QString::fromStdString(CaptionText(control.record->caption));
            if (title.endsWith(QLatin1Char(':'))) title.chop(1);
        } else if (control.record->kind == ControlKind::Edit) {
            control.widget->setAccessibleName(title);
        }
    }
    // A push button tells which group it acts in: "Browse" and "8 (byte)" are
    // there for the input and for the output.
    for (const Entry& group : controls_) {
        // Membership is decided by geometry, not by table order: the button's rectangle must lie
        // wholly within the group box. If several boxes contain it, the last in the table provides
        // the description.
        if (group.record->kind != ControlKind::GroupBox) continue;
        const QString group_title = QString::fromStdString(CaptionText(group.record->caption));
        for (const Entry& control : controls_)
            if (control.record->kind == ControlKind::PushButton &&
                group.widget->geometry().contains(control.widget->geometry()))
                control.widget->setAccessibleDescription(group_title);
    }
}

DialogWindow::~DialogWindow() {
    // The handlers belong to derived classes that are gone by now.
    removeEventFilter(this);
    // The widgets are children and are deleted later, by the QWidget base destructor, when
    // controls_ no longer exists. Filters and connections are cut here so that a focus loss or
    // signal during that deletion cannot reach this object.
    for (const Entry& control : controls_) {
        control.widget->removeEventFilter(this);
        control.widget->disconnect(this);
    }
}

// Creates the widget as a child of the window, which owns it. Each case sets up what is peculiar
// to its kind, and the lines after the switch do the common part; a new kind needs a case, or they
// would work on a null pointer.
QWidget* DialogWindow::Build(const ControlRecord& record) {
    const QString caption = QString::fromStdString(record.caption);
    const int id = record.id;
    QWidget* widget = nullptr;
    switch (record.kind) {
    case ControlKind::GroupBox: {
        // An etched frame whose top line runs through the middle of the title.
        auto* group = new QGroupBox(caption, this);
        group->setStyleSheet(QStringLiteral(
            "QGroupBox { border: 2px groove palette(mid); border-radius: 0px;"
            " margin-top: 0.5em; }"
            "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
            " left: 6px; padding: 0px 2px; }"));
        widget = group;
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(this);
        edit->setFrame(record.Has(kBorder));
        edit->setAlignment(record.Has(kCentre) ? Qt::AlignCenter
                                               : Qt::AlignLeft | Qt::AlignVCenter);
        edit->setReadOnly(record.Has(kReadOnly));
        // The pattern also matches an empty edit. The validator restricts what the user enters,
        // not what setText puts in.
        if (record.Has(kNumber)) {
            edit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]*")), edit));
        }
        // Tab order comes from the table through focusNextPrevChild, so the policy needs to allow
        // only the mouse; setFocus works regardless of it.
        edit->setFocusPolicy(Qt::ClickFocus);
        widget = edit;
        break;
    }
    case ControlKind::PushButton: {
        auto* button = new QPushButton(caption, this);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // click one without the focus. HandleKey decides that instead.
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::ClickFocus);
        connect(button, &QPushButton::clicked, this,
                [this, id] { OnCommand(id, Notification::Clicked); });
        widget = button;
        break;
    }
    case ControlKind::Label:
    case ControlKind::CentredLabel: {
        auto* label = new QLabel(caption, this);
        // Without this, a caption that looks like markup would be rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(
            (record.kind == ControlKind::CentredLabel ? Qt::AlignHCenter : Qt::AlignLeft) |
            Qt::AlignTop);
        if (record.Has(kStaticEdge)) {
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            label->setLineWidth(1);
        }
        widget = label;
        break;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(caption, this);
        box->setFocusPolicy(Qt::ClickFocus);
        // clicked follows a user's click or a click() call but not setChecked, so code can set the
        // box without triggering OnCommand.
        connect(box, &QCheckBox::clicked, this,
                [this, id] { OnCommand(id, Notification::Clicked); });
        widget = box;
        break;
    }
    case ControlKind::RadioButton: {
        auto* radio = new AutoRadioButton(caption, this);
        // Qt's own exclusion works among buttons with the same parent. All controls here are
        // children of the window, so it would merge the separate groups into one.
        radio->setAutoExclusive(false);
        radio->setFocusPolicy(Qt::ClickFocus);
        connect(radio, &QRadioButton::clicked, this, [this, radio, id] {
            // The group is settled first, so that OnCommand sees a single checked button.
            CheckRadio(radio);
            OnCommand(id, Notification::Clicked);
        });
        widget = radio;
        break;
    }
    case ControlKind::HorizontalScrollBar: {
        auto* bar = new ScrollBarControl(this);
        connect(bar, &ScrollBarControl::Scrolled, this,
                [this](unsigned code, unsigned thumb) { OnHScroll(code, thumb); });
        widget = bar;
        break;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setFocusPolicy(Qt::NoFocus);
        widget = bar;
        break;
    }
    case ControlKind::EtchedVerticalLine: {
        auto* line = new QFrame(this);
        line->setFrameStyle(QFrame::VLine | QFrame::Sunken);
        widget = line;
        break;
    }
    }
    widget->setProperty(kIdProperty, id);
    widget->setGeometry(units_.Map(record.x, record.y, record.w, record.h));
    widget->setEnabled(!record.Has(kDisabled));
    // Keys and focus changes go to the focused child rather than the window, so each control has
    // to be filtered.
    widget->installEventFilter(this);
    return widget;
}

QWidget* DialogWindow::Control(int id) const {
    for (const Entry& control : controls_)
        if (control.record->id == id) return control.widget;
    return nullptr;
}

// -1 stands for null or a widget not in the table, and the navigation functions take it as no
// focus.
int DialogWindow::IndexOf(const QWidget* widget) const {
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].widget == widget) return static_cast<int>(i);
    return -1;
}

// isHidden is used because isVisible stays false until the window is shown, and the constructor
// already needs live controls when it looks for the labels' partners.
std::vector<bool> DialogWindow::Live() const {
    std::vector<bool> live;
    live.reserve(controls_.size());
    for (const Entry& control : controls_)
        live.push_back(control.widget->isEnabled() && !control.widget->isHidden());
    return live;
}

QWidget* DialogWindow::NextTabItem(QWidget* from, bool forward) const {
    const int next = NextTabStop(*records_, Live(), IndexOf(from), forward);
    return next >= 0 ? controls_[next].widget : nullptr;
}

// Replaces Qt's focus chain with the table's order. False means that no live tab stop was found
// and the focus stays.
bool DialogWindow::focusNextPrevChild(bool next) {
    QWidget* target = NextTabItem(focusWidget(), next);
    if (target == nullptr) return false;
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool DialogWindow::Carry(const KeyOutcome& outcome, Qt::FocusReason reason) {
    // The focus moves before the click, so an edit being left reports KillFocus before the clicked
    // control's command arrives.
    if (outcome.focus >= 0) controls_[outcome.focus].widget->setFocus(reason);
    if (outcome.click >= 0) {
        if (auto* button = qobject_cast<QAbstractButton*>(controls_[outcome.click].widget))
            button->click();
    }
    return outcome.handled;
}

// Clears the other radio buttons between GroupStart and GroupEnd, the latter exclusive. In a group
// of indices 3 to 6, a click on 4 unchecks 3, 5 and 6. setChecked emits no clicked, so this does
// not call itself again.
void DialogWindow::CheckRadio(QWidget* radio) {
    const int at = IndexOf(radio);
    if (at < 0) return;
    const int end = GroupEnd(*records_, at);
    for (int i = GroupStart(*records_, at); i < end; ++i) {
        if (i != at && controls_[i].record->kind == ControlKind::RadioButton)
            static_cast<QAbstractButton*>(controls_[i].widget)->setChecked(false);
    }
}

// The current focus is passed along because a key shared by several controls moves on from there.
bool DialogWindow::PressAccessKey(char key) {
    return Carry(NavigateKey(*records_, Live(), IndexOf(focusWidget()), NavigationKey::Access(key)),
                 Qt::ShortcutFocusReason);
}

bool IsPlainEnter(const QKeyEvent* event) {
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Returns whether the key is the window's; with `dry_run` it only tells.
bool DialogWindow::HandleKey(QKeyEvent* event, bool dry_run) {
    // The keypad flag only tells where a key sits, so it is dropped before the comparisons below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QWidget* focus = focusWidget();
    // Inside an edit, letters, digits and arrows belong to the text, so there an access key needs
    // Alt.
    const bool in_edit = qobject_cast<QLineEdit*>(focus) != nullptr && IndexOf(focus) >= 0;
    const int key = event->key();

    // Shift+Tab may arrive as Backtab or as Tab with Shift; both forms go backwards.
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
        if (!dry_run) focusNextPrevChild(false);
        return true;
    }
    if (key == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        if (!dry_run) focusNextPrevChild(true);
        return true;
    }
    if (IsPlainEnter(event)) {
        if (dry_run) return true;
        // A focused, enabled push button of the table is clicked; with the focus anywhere else,
        // Enter accepts the dialog.
        auto* button = qobject_cast<QPushButton*>(focus);
        if (button != nullptr && IndexOf(button) >= 0 && button->isEnabled()) button->click();
        else accept();
        return true;
    }
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        if (!dry_run) reject();
        return true;
    }
    if ((key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) &&
        modifiers == Qt::NoModifier && !in_edit && IndexOf(focus) >= 0) {
        if (!dry_run) {
            const NavigationKey arrow = key == Qt::Key_Right || key == Qt::Key_Down
                                            ? NavigationKey::Next()
                                            : NavigationKey::Previous();
            Carry(NavigateKey(*records_, Live(), IndexOf(focus), arrow), Qt::TabFocusReason);
        }
        // The arrow counts as handled even if the focus stays, so Qt does not apply its own arrow
        // navigation.
        return true;
    }
    const char character = KeyCharacter(key);
    const bool with_alt = modifiers == Qt::AltModifier;
    const bool plain = (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) && !in_edit;
    if (character != 0 && (with_alt || plain)) {
        // A character that no live control uses is refused, which lets the event continue to Qt.
        if (!IsAccessKey(*records_, Live(), character)) return false;
        if (!dry_run) PressAccessKey(character);
        return true;
    }
    return false;
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Keys of the window are taken before Qt's own shortcuts see them.
        if (HandleKey(static_cast<QKeyEvent*>(event), true)) {
            // Accepting the override makes Qt deliver the key as a normal KeyPress. The dry run
            // above changes nothing, so the action happens once, when that event comes.
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (HandleKey(static_cast<QKeyEvent*>(event), false)) return true;
        break;
    case QEvent::FocusOut:
        // Opening a popup such as the edit's context menu takes the focus only for a while, so it
        // is not reported as leaving the edit.
        if (qobject_cast<QLineEdit*>(watched) != nullptr &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            OnCommand(ControlIdOf(watched), Notification::KillFocus);
        break;
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

// Keys that HandleKey refuses get QDialog's standard treatment.
void DialogWindow::keyPressEvent(QKeyEvent* event) {
    if (!HandleKey(event, false)) QDialog::keyPressEvent(event);
}

}  // namespace skelvane::ui
