// SPDX-License-Identifier: MIT
#include "ui/qt/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

#include "engine/compute/decimal_text.h"
#include "engine/files/system_files.h"
#include "form/control_ids.h"
#include "form/transform_run.h"
#include "ui/common/accessible_names.h"
#include "ui/qt/help_window.h"
#include "ui/qt/splash_window.h"

namespace skelvane::ui {

namespace {

// Carries the form's reads and writes to Qt widgets found by control id, and offers clicks and
// focus losses to the form rules before this window's own button handlers. Text crosses between
// the two sides in the local 8-bit encoding and is converted here. Pickers, warnings, help and
// splash are reached through replaceable openers, so the handlers do not create those windows
// themselves. Run is the way in: it fills the form, shows the window and the splash, then stays in
// the modal loop.
QString FromLocal(const std::string& text) { return QString::fromLocal8Bit(text); }
std::string ToLocal(const QString& text) { return text.toLocal8Bit().toStdString(); }

}  // namespace

MainWindow::MainWindow(QWidget* parent) : DialogWindow(MainWindowTemplate(), parent), form_(*this) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The icon is the application's (set by the program at start).
    setWindowIcon(QApplication::windowIcon());

    // These defaults use this window as owner. Each can be replaced after construction, and one
    // left empty is skipped, since every call tests it first.
    openers.pick_file = [this](PickerKind kind) { return RunFilePicker(this, kind); };
    openers.show_warning = [this](const std::string& text, const std::string& caption) {
        QMessageBox box(QMessageBox::Warning, FromLocal(caption), FromLocal(text), QMessageBox::Ok,
                        this);
        // exec returns when the box is closed, so the caller waits for the user and the box can
        // live on the stack.
        box.exec();
    };
    openers.show_help = [this](bool show_help) {
        HelpWindow help(show_help, this);
        help.exec();
    };
    openers.show_splash = [this] {
        SplashWindow splash(this);
        splash.exec();
    };

    // Names for assistive technology where a control shows no text of its
    // own. The mask boxes stand for other bits at every read width.
    Control(IDC_LAYOUT_PREVIEW)->setAccessibleName(QString::fromLatin1(kLayoutPreviewName));
    Control(IDC_PAD_SLIDER)->setAccessibleName(QString::fromLatin1(kPaddingSliderName));
    Control(IDC_PROGRESS)->setAccessibleName(QString::fromLatin1(kProgressName));
    // textChanged also fires when the form sets the text itself, so the names follow both typing
    // and SetText. The direct call below covers the text already there.
    connect(qobject_cast<QLineEdit*>(Control(IDC_READ_BITS)), &QLineEdit::textChanged, this,
            &MainWindow::NameMaskBoxes);
    NameMaskBoxes();
    DescribeLayoutPreview();
}

void MainWindow::NameMaskBoxes() {
    // The edit may be empty or half typed; PreviewReadBits turns whatever was parsed into the
    // width used for the names.
    const int n = PreviewReadBits(ParseDecimal(GetText(IDC_READ_BITS)));
    for (int i = 0; i < kMaskBoxCount; ++i)
        Control(MaskBoxId(i))->setAccessibleName(QString::fromStdString(MaskBoxName(i, n)));
}

void MainWindow::DescribeLayoutPreview() {
    // The preview's text is its value: read out after its name.
    QWidget* preview = Control(IDC_LAYOUT_PREVIEW);
    // The description is a copy of the label's text, so SetText calls this again whenever it
    // changes the preview.
    preview->setAccessibleDescription(qobject_cast<QLabel*>(preview)->text());
}

MainWindow::~MainWindow() = default;

int MainWindow::Run() {
    // Set before the window is shown, because Qt ignores a change of modality on a visible window.
    setWindowModality(Qt::ApplicationModal);
    InitialiseWindow();
    return exec();
}

void MainWindow::InitialiseWindow() {
    // Comes before show(), so the window first appears with its settings filled in.
    form_.InitialiseSettings();
    // Centred on the screen's work area, outside its frame as well.
    if (QScreen* screen = QApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        // move() takes the corner of the frame, not of the area inside it, so the frame's corner
        // is passed on unchanged.
        move(frame.topLeft());
    }
    show();
    // The default opener blocks until the splash is closed; the focus is set after that, when the
    // user is back in this window.
    if (openers.show_splash) openers.show_splash();
    if (QWidget* first = NextTabItem(nullptr, true)) first->setFocus(Qt::OtherFocusReason);
}

void MainWindow::OnCommand(int id, Notification notification) {
    if (on_command) on_command(id, notification);
    // The form rules come first: an event they take is counted once and does not reach the
    // handlers below.
    if (form_.OnCommand(id, notification)) {
        ++routed_events_;
        return;
    }
    // The handlers below answer clicks alone, so a focus loss without a rule ends here uncounted.
    if (notification != Notification::Clicked) return;
    switch (id) {
    case IDC_BROWSE_INPUT: OnBrowseInput(); break;
    case IDC_BROWSE_OUTPUT: OnBrowseOutput(); break;
    case IDC_HELP_BUTTON: OnHelpButton(); break;
    case IDC_ABOUT: OnAboutButton(); break;
    case IDC_MANIPULATE: OnManipulate(); break;
    // Returning instead of breaking keeps a click that has no handler out of the count.
    default: return;
    }
    ++routed_events_;
}

void MainWindow::OnHScroll(unsigned code, unsigned thumb_position) {
    ++routed_events_;
    form_.OnHScroll(code, thumb_position);
}

void MainWindow::Browse(PickerKind kind, int target_edit) {
    // An empty opener acts like a cancelled picker.
    if (!openers.pick_file) return;
    // A cancelled picker leaves the edit as it was.
    if (const std::optional<std::string> path = openers.pick_file(kind))
        SetText(target_edit, *path);
}

void MainWindow::OnBrowseInput() { Browse(PickerKind::Input, IDC_INPUT_PATH); }
void MainWindow::OnBrowseOutput() { Browse(PickerKind::Output, IDC_OUTPUT_PATH); }

void MainWindow::OnHelpButton() {
    if (openers.show_help) openers.show_help(true);
}

void MainWindow::OnAboutButton() {
    if (openers.show_help) openers.show_help(false);
}

void MainWindow::OnManipulate() {
    // Remembered before the run, because Qt takes the focus from a widget when it is disabled.
    QWidget* focus = focusWidget();
    SystemFileAccess files;
    // Declared before the run that is given it, so it is destroyed after the run.
    TransformRun run(*this, files);
    run.OnManipulate();
    // The busy state took the focus from the button that started the run.
    if (focusWidget() == nullptr && focus != nullptr && focus->isEnabled())
        focus->setFocus(Qt::OtherFocusReason);
}

std::string MainWindow::GetText(int id) {
    QWidget* widget = Control(id);
    // The first matching type decides which text is read. Other widgets give their window title,
    // and a null widget gives an empty string.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return ToLocal(edit->text());
    if (auto* label = qobject_cast<QLabel*>(widget)) return ToLocal(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return ToLocal(button->text());
    if (widget != nullptr) return ToLocal(widget->windowTitle());
    return {};
}

void MainWindow::SetText(int id, const std::string& text) {
    QWidget* widget = Control(id);
    const QString value = FromLocal(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
        // setText leaves the cursor at the end, which would scroll a long path to its tail;
        // position 0 shows its beginning.
        edit->setCursorPosition(0);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value);
        if (id == IDC_LAYOUT_PREVIEW) DescribeLayoutPreview();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    }
}

int MainWindow::GetCheck(int id) {
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    // A control that is not a button reads as 0, the same as an unchecked one.
    return button != nullptr && button->isChecked() ? 1 : 0;
}

void MainWindow::SetCheck(int id, int state) {
    // setChecked raises no click; only the user's clicks reach the rules.
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) button->setChecked(state != 0);
}

void MainWindow::EnableControl(int id, bool enable) {
    QWidget* widget = Control(id);
    if (widget == nullptr) return;
    widget->setEnabled(enable);
    // A run holds the thread, so the new look is painted now.
    if (widget->isVisible()) widget->repaint();
}

void MainWindow::SetSliderRange(int minimum, int maximum) {
    // The control must be a QScrollBar, as the cast result is used without a test; the two methods
    // below rely on this too.
    auto* bar = qobject_cast<QScrollBar*>(Control(IDC_PAD_SLIDER));
    // Qt pulls the position into the new range: a bar at 12 given the range 0 to 8 ends at 8.
    bar->setRange(minimum, maximum);
}

void MainWindow::SetSliderPos(int position) {
    // setValue does not trigger a slider action, so ScrollBarControl sends no scroll code and the
    // form is not called back.
    qobject_cast<QScrollBar*>(Control(IDC_PAD_SLIDER))->setValue(position);
}

int MainWindow::GetSliderPos() {
    return qobject_cast<QScrollBar*>(Control(IDC_PAD_SLIDER))->value();
}

void MainWindow::SetProgressRange(int minimum, int maximum) {
    // Equal bounds of 0 would make Qt show a busy indicator instead of a share done.
    qobject_cast<QProgressBar*>(Control(IDC_PROGRESS))->setRange(minimum, maximum);
}

void MainWindow::SetProgressPos(int position) {
    auto* bar = qobject_cast<QProgressBar*>(Control(IDC_PROGRESS));
    // The bar ignores values outside its range; one above it shows full.
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
    if (bar->isVisible()) bar->repaint();
    // The hook gets the position before clamping: with a range of 0 to 100, a position of 130 is
    // shown as 100 but passed on as 130.
    if (on_progress) on_progress(position);
}

void MainWindow::EnableControls(bool enable) { form_.EnableControls(enable); }

void MainWindow::ShowWarning(const std::string& text, const std::string& caption) {
    if (openers.show_warning) openers.show_warning(text, caption);
}

}  // namespace skelvane::ui
