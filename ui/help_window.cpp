/*
 * Shows a fixed-size modal help dialog whose three pages are painted by one widget laid over a tab
 * control. The tab pages themselves stay empty: a change of tab runs ShowHelpPage, which fetches
 * the string from HelpPageText and passes it to HelpText, and that schedules its own repaint. The
 * page index is the link between these parts, so the order in which the tabs are added, the cases
 * of HelpPageText and the centring test in ShowHelpPage must agree. The first page is set by a
 * direct call, before the tab signal is connected.
 */
#include "ui/help_window.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>

#include "engine/control_ids.h"

namespace skelvane::ui {

namespace {

constexpr const char* kInputOutputPage[] = {
    "Input File:\n\tThe input file is read 'n' bits at a time (you can specify 'n'). These bits "
    "are sent on to the Bit Mask (see Masking). ",
    "Note that the number of bits you read from the file will determine the length of the bit "
    "mask.\n\n",
    "Output File:\n\tThe output file is written 'm' bits at a time (you can specify 'm' as 8-, "
    "16- and 32-bit). Note that the 'n' bits from the input file are masked and padded (see "
    "Masking and Padding) before being written out to the output file.",
};

constexpr const char* kMaskingPage[] = {
    "Masking:\n\tThe bit mask allows you to apply a logical AND, OR or XOR mask to the bits from "
    "the input file. The length of the bit mask is determined by the number of bits you are "
    "reading from the input file. ",
    "If no masking is desired, simply set the mask to all 1's and choose an AND mask since this "
    "has no effect.\n",
    "\nPadding:\n\tIf you are reading in fewer bits that you are writting, the input bits must "
    "be padded out. This can be done with either 0's or 1's and you can choose how many padding "
    "bits come before/after the input bits. ",
    "Note that the number of padding bits is determined by the difference between the number of "
    "input bits and the number of output bits.\n",
    "\tIf there are fewer output bits that there are input bits, the input bit patten loses it's "
    "most significant (left-hand) bits until it is the right length.",
};

constexpr const char* kAboutPage[] = {
    "\n\n----------------------------------------------------\n"
    "-------=[        Skelvane  (v1.0)        ]=-------\n"
    "----------------------------------------------------\n\n",
    "Written by the Skelvane developers, 1999\n"
    "Made at home in 1999, in C++ with a resource editor\n\n",
    "E-mail:  skelvane@example.org\n"
    "Web:  https://www.example.org/skelvane/\n\n\n\n\n\n",
    "This program is freeware: you may copy it and give it to others free of charge, as long as "
    "it is passed on whole and unchanged and nothing is asked for it; it comes without any "
    "warranty.",
};

// N is deduced from the array, so a page can gain or lose pieces without a count to keep in step.
template <size_t N>
std::string Join(const char* const (&pieces)[N]) {
    std::string text;
    for (const char* piece : pieces) text += piece;
    return text;
}

}  // namespace

// An index without a page gives an empty string, for example the -1 that QTabWidget reports when
// no tab is current.
std::string HelpPageText(int page) {
    switch (page) {
    case 0: return Join(kInputOutputPage);
    case 1: return Join(kMaskingPage);
    case 2: return Join(kAboutPage);
    default: return {};
    }
}

// The widget covers the page area of the tab control, so mouse events are let through to what lies
// below it.
HelpText::HelpText(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void HelpText::SetText(const QString& text) {
    text_ = text;
    update();
}

// update() only schedules a repaint, so SetCentred followed by SetText still ends in one paint
// with both changes.
void HelpText::SetCentred(bool centred) {
    centred_ = centred;
    update();
}

void HelpText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // The page strings indent their paragraphs with tab characters, which need TextExpandTabs to
    // show as tab stops.
    const int flags = (centred_ ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop |
                      Qt::TextWordWrap | Qt::TextExpandTabs;
    painter.drawText(rect(), flags, text_);
}

HelpWindow::HelpWindow(bool show_help, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("The Incredible-Homemade-Help System..."));
    // setWindowFlags replaces the whole set, so Qt::Dialog has to be named again along with the
    // title bar parts.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    setFont(DialogFont());
    // Measured after setFont, since the units derive from that font. With a base of 6 by 13
    // pixels, 334 by 174 units become 501 by 283 pixels.
    units_ = DialogUnits::ForFont(font());
    setFixedSize(units_.X(334), units_.Y(174));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("help_tabs"));
    tabs_->setProperty("skelvaneControlId", static_cast<int>(IDC_HELP_TABS));
    tabs_->setGeometry(units_.Map(1, 1, 332, 172));
    for (const char* label : {"Input/Output", "Masking and Padding", "About"})
        tabs_->addTab(new QWidget(tabs_), QString::fromLatin1(label));

    // The text lies above the tab control, inside its page area.
    text_ = new HelpText(this);
    text_->setProperty("skelvaneControlId", static_cast<int>(IDC_HELP_TEXT));
    // In units the text spans 5 to 329 across and 18 to 169 down, within the tab control's 1 to
    // 333 and 1 to 173; the larger top margin leaves the tabs uncovered.
    text_->setGeometry(units_.Map(5, 18, 324, 151));
    text_->raise();

    if (show_help) {
        ShowHelpPage(0);
    } else {
        // The signal is not connected yet, so selecting the tab does not fill the text and
        // ShowHelpPage must follow.
        tabs_->setCurrentIndex(2);
        ShowHelpPage(2);
    }
    connect(tabs_, &QTabWidget::currentChanged, this, &HelpWindow::ShowHelpPage);
    // With the focus on the tab bar, the arrow keys switch pages as soon as the window opens.
    tabs_->tabBar()->setFocus(Qt::OtherFocusReason);
}

void HelpWindow::ShowHelpPage(int page) {
    // Only page 2 is centred. An index outside 0 to 2 keeps the alignment as it was, while the
    // text becomes empty.
    if (page >= 0 && page <= 2) text_->SetCentred(page == 2);
    text_->SetText(QString::fromStdString(HelpPageText(page)));
}

void HelpWindow::keyPressEvent(QKeyEvent* event) {
    // No button of its own: Enter closes the window as Escape does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace skelvane::ui
