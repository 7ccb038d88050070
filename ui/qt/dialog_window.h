// SPDX-License-Identifier: MIT
// A window built from a dialog template, with the keyboard behaviour of a
// dialog: Tab and Shift+Tab over the enabled tab stops in the table's order,
// access keys (a label's or group box's key moves on to the next tab stop;
// a key that several controls share only moves the focus), arrow keys within
// a group, radio buttons that uncheck the others of their group, Enter (a
// focused push button is clicked, otherwise the window closes) and Escape.
// Clicks, focus losses of edits and scroll codes go to virtual handlers. The
// keys' outcomes are the keyboard functions of the control records
// (ui/common/keyboard_navigation.h).
#pragma once

#include <QDialog>
#include <QKeyEvent>
#include <vector>

#include "form/transform_form.h"
#include "ui/common/dialog_template.h"
#include "ui/common/keyboard_navigation.h"
#include "ui/qt/dialog_units.h"

namespace skelvane::ui {

// Enter or the keypad's Enter with no other modifier: the key that closes a
// dialog or clicks its focused push button.
bool IsPlainEnter(const QKeyEvent* event);

class DialogWindow : public QDialog {
    Q_OBJECT
public:
    DialogWindow(const DialogTemplate& dialog, QWidget* parent = nullptr);
    ~DialogWindow() override;

    // The control built for the first table entry with this id, or null.
    QWidget* Control(int id) const;
    // The control of table entry `index`.
    QWidget* ControlAt(size_t index) const { return controls_.at(index).widget; }
    const ControlRecord& RecordAt(size_t index) const { return *controls_.at(index).record; }
    size_t ControlCount() const { return controls_.size(); }
    const DialogUnits& units() const { return units_; }

    // The control that Tab (forward) or Shift+Tab would reach from `from`.
    QWidget* NextTabItem(QWidget* from, bool forward) const;
    // Handles an access key (upper-case letter or digit); false when no
    // enabled control has it.
    bool PressAccessKey(char key);

protected:
    virtual void OnCommand(int id, Notification notification) { (void)id, (void)notification; }
    virtual void OnHScroll(unsigned code, unsigned thumb_position) {
        (void)code, (void)thumb_position;
    }

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Entry {
        const ControlRecord* record;
        QWidget* widget;
    };

    QWidget* Build(const ControlRecord& record);
    int IndexOf(const QWidget* widget) const;
    // Which controls are shown and enabled, by index.
    std::vector<bool> Live() const;
    // Moves the focus and clicks as a key's outcome says; its `handled`.
    bool Carry(const KeyOutcome& outcome, Qt::FocusReason reason);
    void CheckRadio(QWidget* radio);
    bool HandleKey(QKeyEvent* event, bool dry_run);

    const std::vector<ControlRecord>* records_;
    DialogUnits units_;
    std::vector<Entry> controls_;
};

}  // namespace skelvane::ui
