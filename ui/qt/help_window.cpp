// SPDX-License-Identifier: MIT
#include "ui/qt/help_window.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>

#include "form/control_ids.h"
#include "ui/common/help_text.h"
#include "ui/qt/accessibility.h"
#include "ui/qt/dialog_window.h"

namespace skelvane::ui {

// Shows fixed help pages in a modal dialog of fixed size, where a single painted text widget
// serves every tab. The tab pages themselves stay empty: a change of tab calls ShowHelpPage, which
// sets alignment and text on that widget. The text widget takes no mouse events, so clicks reach
// what lies beneath it.
HelpText::HelpText(QWidget* parent) : QWidget(parent) {
    InstallAccessibleInterfaces();
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HelpText::SetText(const QString& text) {
    text_ = text;
    update();
    // The text is painted by hand, so this event tells a screen reader that another page is now
    // shown.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void HelpText::SetCentred(bool centred) {
    centred_ = centred;
    update();
}

void HelpText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const int flags = (centred_ ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop |
                      Qt::TextWordWrap | Qt::TextExpandTabs;
    painter.drawText(rect(), flags, text_);
}

HelpWindow::HelpWindow(bool show_help, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kHelpWindowCaption));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    setFont(DialogFont());
    // The units are measured from the font just set, so setFont has to come first; the sizes and
    // places below depend on them.
    units_ = DialogUnits::ForFont(font());
    setFixedSize(units_.X(334), units_.Y(174));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("help_tabs"));
    tabs_->setProperty("skelvaneControlId", static_cast<int>(IDC_HELP_TABS));
    tabs_->setGeometry(units_.Map(1, 1, 332, 172));
    for (int page = 0; page < kHelpPageCount; ++page)
        tabs_->addTab(new QWidget(tabs_), QString::fromLatin1(HelpTabLabel(page)));

    // The text lies above the tab control, inside its page area.
    text_ = new HelpText(this);
    text_->setProperty("skelvaneControlId", static_cast<int>(IDC_HELP_TEXT));
    text_->setGeometry(units_.Map(5, 18, 324, 151));
    text_->raise();

    if (show_help) {
        // The first tab added is already current, so only its text has to be filled in.
        ShowHelpPage(kHelpPageInputOutput);
    } else {
        tabs_->setCurrentIndex(kHelpPageAbout);
        ShowHelpPage(kHelpPageAbout);
    }
    // Connected after the opening page is set, so that setCurrentIndex above does not run
    // ShowHelpPage a second time.
    connect(tabs_, &QTabWidget::currentChanged, this, &HelpWindow::ShowHelpPage);
    tabs_->tabBar()->setFocus(Qt::OtherFocusReason);
}

void HelpWindow::ShowHelpPage(int page) {
    // An index out of range, such as the -1 of a tab control with no current tab, keeps the
    // previous alignment.
    if (page >= 0 && page < kHelpPageCount) text_->SetCentred(HelpPageCentred(page));
    text_->SetText(QString::fromStdString(HelpPageText(page)));
}

void HelpWindow::keyPressEvent(QKeyEvent* event) {
    // No button of its own: Enter closes the window as Escape does.
    if (IsPlainEnter(event)) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace skelvane::ui
