// SPDX-License-Identifier: MIT
// The keyboard of a dialog, as pure functions of its control records: the
// Tab cycle over the enabled tab stops in the table's order, arrow keys
// within a group (the controls from one marked G to the next), and access
// keys (a label's or group box's key moves on to the next tab stop; a key
// that several controls share only moves the focus, to the next of them
// after the focus; a key of one button or box clicks it). Each front end
// tells which controls are live (shown and enabled) and where the focus is,
// and carries out the outcome: the focus moved, a control clicked.
#pragma once

#include <vector>

#include "ui/common/dialog_template.h"

namespace skelvane::ui {

struct NavigationKey {
    enum Kind { kTab, kBackTab, kNext, kPrevious, kAccess };
    Kind kind;
    char character = 0;  // kAccess: the key, an upper-case letter or a digit

    static NavigationKey Tab() { return {kTab}; }
    static NavigationKey BackTab() { return {kBackTab}; }
    // Right or Down, and Left or Up.
    static NavigationKey Next() { return {kNext}; }
    static NavigationKey Previous() { return {kPrevious}; }
    static NavigationKey Access(char key) { return {kAccess, key}; }
};

// What a key does: whether the window takes it, the control (index in the
// table) that gets the focus, or -1 when the focus stays, and the control
// that is clicked, or -1.
struct KeyOutcome {
    bool handled = false;
    int focus = -1;
    int click = -1;
    bool operator==(const KeyOutcome&) const = default;
};

// `live[i]`: control i is shown and enabled; `focus` is the index of the
// control that holds the focus, or -1.
KeyOutcome NavigateKey(const std::vector<ControlRecord>& controls, const std::vector<bool>& live,
                       int focus, NavigationKey key);

// The control that Tab (forward) or Shift+Tab reaches from `from` (-1: from
// before the first), or -1 when no control takes it.
int NextTabStop(const std::vector<ControlRecord>& controls, const std::vector<bool>& live, int from,
                bool forward);

// Whether an access key is one of a live control's.
bool IsAccessKey(const std::vector<ControlRecord>& controls, const std::vector<bool>& live,
                 char key);

// The group that holds control `index`: its first control and the one past
// its last. A radio button's click unchecks the other radio buttons of it.
int GroupStart(const std::vector<ControlRecord>& controls, int index);
int GroupEnd(const std::vector<ControlRecord>& controls, int index);

// The records' liveness as the template creates the window: every control
// not marked D.
std::vector<bool> LiveAtCreation(const std::vector<ControlRecord>& controls);

}  // namespace skelvane::ui
