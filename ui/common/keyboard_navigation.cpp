// SPDX-License-Identifier: MIT
#include "ui/common/keyboard_navigation.h"

namespace skelvane::ui {

namespace {

// Works out what a navigation key does from the control table and a parallel list of live
// controls, and returns the result without changing either. NavigateKey picks the path: Tab goes
// through NextTabStop, arrows circle within GroupStart and GroupEnd, and an access key searches
// captions from the focus onward. An index outside the live list counts as not live, while the
// control table is indexed unchecked.
bool IsLive(const std::vector<bool>& live, int index) {
    return index >= 0 && static_cast<size_t>(index) < live.size() && live[index];
}

bool TakesTab(const std::vector<ControlRecord>& controls, const std::vector<bool>& live, int i) {
    return controls[i].Has(kTabStop) && CanFocus(controls[i].kind) && IsLive(live, i);
}

// Arrow keys: the next live control that can hold the focus, round the
// group; a radio button reached so is clicked. The window takes the key
// even where no control moves.
KeyOutcome MoveInGroup(const std::vector<ControlRecord>& controls, const std::vector<bool>& live,
                       int at, bool forward) {
    KeyOutcome outcome{true};
    const int first = GroupStart(controls, at);
    const int size = GroupEnd(controls, at) - first;
    for (int step = 1; step < size; ++step) {
        // Adding size keeps the offset from going negative: stepping back from the first of three
        // gives -1 % 3 = -1, then 2, the last one.
        const int i = first + (((at - first) + (forward ? step : -step)) % size + size) % size;
        if (!CanFocus(controls[i].kind) || !IsLive(live, i)) continue;
        outcome.focus = i;
        if (controls[i].kind == ControlKind::RadioButton) outcome.click = i;
        break;
    }
    return outcome;
}

KeyOutcome PressAccessKey(const std::vector<ControlRecord>& controls, const std::vector<bool>& live,
                          int focus, char key) {
    const int count = static_cast<int>(controls.size());
    int found = -1;
    int matches = 0;
    // Starts after the focus and goes once round the table, so repeated presses move between
    // controls sharing a key: M in the main window alternates between the mask boxes and
    // Manipulate.
    for (int step = 1; step <= count; ++step) {
        const int i = ((focus + step) % count + count) % count;
        if (AccessKey(controls[i].caption) != key || !IsLive(live, i)) continue;
        ++matches;
        if (found < 0) found = i;
    }
    if (found < 0) return {};
    KeyOutcome outcome{true, found};
    const ControlKind kind = controls[found].kind;
    if (IsStatic(kind)) {
        outcome.focus = NextTabStop(controls, live, found, true);
    } else if (matches == 1 && kind != ControlKind::Edit) {
        // Only a key with a single live match clicks; a shared one just moves the focus, as does
        // one that leads to an edit box.
        outcome.click = found;
    }
    return outcome;
}

}  // namespace

int NextTabStop(const std::vector<ControlRecord>& controls, const std::vector<bool>& live, int from,
                bool forward) {
    const int count = static_cast<int>(controls.size());
    // With no focus, forward starts just before the first control and backward just past the last;
    // using -1 for both would make backward skip the last control.
    const int base = from >= 0 ? from : (forward ? -1 : count);
    // The final step returns to a valid `from`, so a lone tab stop keeps the focus.
    for (int step = 1; step <= count; ++step) {
        const int i = (((forward ? base + step : base - step) % count) + count) % count;
        if (TakesTab(controls, live, i)) return i;
    }
    return -1;
}

bool IsAccessKey(const std::vector<ControlRecord>& controls, const std::vector<bool>& live,
                 char key) {
    for (size_t i = 0; i < controls.size(); ++i)
        if (AccessKey(controls[i].caption) == key && IsLive(live, static_cast<int>(i))) return true;
    return false;
}

int GroupStart(const std::vector<ControlRecord>& controls, int index) {
    while (index > 0 && !controls[index].Has(kGroup)) --index;
    return index;
}

int GroupEnd(const std::vector<ControlRecord>& controls, int index) {
    const int count = static_cast<int>(controls.size());
    int end = index + 1;
    while (end < count && !controls[end].Has(kGroup)) ++end;
    return end;
}

std::vector<bool> LiveAtCreation(const std::vector<ControlRecord>& controls) {
    std::vector<bool> live;
    live.reserve(controls.size());
    for (const ControlRecord& r : controls) live.push_back(!r.Has(kDisabled));
    return live;
}

KeyOutcome NavigateKey(const std::vector<ControlRecord>& controls, const std::vector<bool>& live,
                       int focus, NavigationKey key) {
    switch (key.kind) {
    case NavigationKey::kTab:
    case NavigationKey::kBackTab: {
        const int next = NextTabStop(controls, live, focus, key.kind == NavigationKey::kTab);
        return {next >= 0, next};
    }
    case NavigationKey::kNext:
    case NavigationKey::kPrevious:
        // Arrows index the table at the focus, so having none must end here; Tab and access keys
        // accept -1.
        if (focus < 0 || static_cast<size_t>(focus) >= controls.size()) return {};
        return MoveInGroup(controls, live, focus, key.kind == NavigationKey::kNext);
    case NavigationKey::kAccess: return PressAccessKey(controls, live, focus, key.character);
    }
    return {};
}

}  // namespace skelvane::ui
