// SPDX-License-Identifier: MIT
// The help window: three tabbed pages of fixed text, "Input/Output" and
// "Masking and Padding" left-aligned, "About" with every line centred.
// The pages' texts are the shared ones of help_text.h. Opened on the first page by "&Help" and on
// the About page by "&About"; nothing is kept from one opening to the next.
#pragma once

#include <QDialog>
#include <QWidget>
#include <string>

#include "ui/qt/dialog_units.h"

class QTabWidget;

namespace skelvane::ui {

// A static text that wraps at word boundaries and expands tabs.
class HelpText : public QWidget {
    Q_OBJECT
public:
    explicit HelpText(QWidget* parent);
    void SetText(const QString& text);
    void SetCentred(bool centred);
    const QString& text() const { return text_; }
    bool centred() const { return centred_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool centred_ = false;
};

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    // `show_help`: true opens the first page, false the About page.
    HelpWindow(bool show_help, QWidget* parent);

    void ShowHelpPage(int page);
    QTabWidget* tabs() const { return tabs_; }
    HelpText* text() const { return text_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    DialogUnits units_;
    QTabWidget* tabs_;
    HelpText* text_;
};

}  // namespace skelvane::ui
