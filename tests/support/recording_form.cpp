// SPDX-License-Identifier: MIT
#include "tests/support/recording_form.h"

namespace skelvane::testing {

// Stands in for a form by keeping each control's text, check and enabled state in maps by id, and
// the slider and progress values in plain fields. Calls that change something also append a line
// to one log, so their order can be checked across controls. Calls that name a control note its id
// in touched_ids, reads through GetText and GetCheck included.
std::string RecordingForm::GetText(int id) {
    touched_ids.push_back(id);
    auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
}

void RecordingForm::SetText(int id, const std::string& text) {
    touched_ids.push_back(id);
    texts[id] = text;
    log.push_back("SetText " + std::to_string(id) + " " + text);
}

int RecordingForm::GetCheck(int id) {
    touched_ids.push_back(id);
    auto it = checks.find(id);
    // A box that was never set reads as unchecked, and looking it up adds no entry.
    return it == checks.end() ? 0 : it->second;
}

void RecordingForm::SetCheck(int id, int state) {
    touched_ids.push_back(id);
    checks[id] = state;
    log.push_back("SetCheck " + std::to_string(id) + " " + std::to_string(state));
}

void RecordingForm::EnableControl(int id, bool enable) {
    touched_ids.push_back(id);
    enabled[id] = enable;
    log.push_back("Enable " + std::to_string(id) + " " + (enable ? "1" : "0"));
}

bool RecordingForm::IsEnabled(int id) const {
    auto it = enabled.find(id);
    // Controls count as enabled until EnableControl says otherwise. This query leaves touched_ids
    // alone.
    return it == enabled.end() || it->second;
}

void RecordingForm::SetSliderRange(int minimum, int maximum) {
    slider_min = minimum;
    slider_max = maximum;
    log.push_back("SliderRange " + std::to_string(minimum) + " " + std::to_string(maximum));
}

void RecordingForm::SetSliderPos(int position) {
    slider_pos = position;
    log.push_back("SliderPos " + std::to_string(position));
}

int RecordingForm::GetSliderPos() { return slider_pos; }

void RecordingForm::SetProgressRange(int minimum, int maximum) {
    progress_min = minimum;
    progress_max = maximum;
    log.push_back("ProgressRange " + std::to_string(minimum) + " " + std::to_string(maximum));
}

void RecordingForm::SetProgressPos(int position) {
    // Kept as given, without clamping to the range, so 112 stays 112.
    progress_pos = position;
    progress_positions.push_back(position);
    log.push_back("ProgressPos " + std::to_string(position));
}

void RecordingForm::EnableControls(bool enable) {
    busy_calls.push_back(enable);
    log.push_back(std::string("EnableControls ") + (enable ? "1" : "0"));
    // The call itself changes no enabled state; that is left to the hook, if set. Whatever the
    // hook logs follows the line above.
    if (on_enable_controls) on_enable_controls(enable);
}

void RecordingForm::ShowWarning(const std::string& text, const std::string& caption) {
    boxes.push_back({text, caption});
    // Logs the caption alone; the text is found in boxes.
    log.push_back("Warning " + caption);
}

// Empties the records but keeps the control states, so a test can set up first and then watch one
// step.
void RecordingForm::ClearLog() {
    log.clear();
    progress_positions.clear();
    busy_calls.clear();
    boxes.clear();
    touched_ids.clear();
}

std::vector<std::string> RecordingForm::LogOf(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& entry : log)
        if (entry.rfind(prefix, 0) == 0) out.push_back(entry);
    return out;
}

}  // namespace skelvane::testing
