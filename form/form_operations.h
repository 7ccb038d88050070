// SPDX-License-Identifier: MIT
// The one way in which the form rules and the window's run reach the main
// window (the engine knows no window): every operation addresses a control by
// its id (control_ids.h). Each front end implements it on its real controls;
// tests use a recording fake.
#pragma once

#include <string>

namespace skelvane {

class FormOperations {
public:
    virtual ~FormOperations() = default;

    // The control's current text, also while the user is still editing it.
    virtual std::string GetText(int id) = 0;
    // Shows the new text at once; raises no event that a rule handles.
    virtual void SetText(int id, const std::string& text) = 0;

    // A button's check state; any non-zero state counts as set.
    virtual int GetCheck(int id) = 0;
    // Sets the check state without raising a click.
    virtual void SetCheck(int id, int state) = 0;

    virtual void EnableControl(int id, bool enable) = 0;

    // The padding slider: range and position, always redrawn; no slider event.
    virtual void SetSliderRange(int minimum, int maximum) = 0;
    virtual void SetSliderPos(int position) = 0;
    virtual int GetSliderPos() = 0;

    // The progress bar: the bar has taken the value before the call returns.
    virtual void SetProgressRange(int minimum, int maximum) = 0;
    virtual void SetProgressPos(int position) = 0;

    // The busy state of a run: false disables the form, true enables it again.
    virtual void EnableControls(bool enable) = 0;

    // A modal warning box with one OK button; returns when it is dismissed.
    virtual void ShowWarning(const std::string& text, const std::string& caption) = 0;

    bool IsChecked(int id) { return GetCheck(id) != 0; }
};

}  // namespace skelvane
