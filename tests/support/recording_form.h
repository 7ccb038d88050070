// SPDX-License-Identifier: MIT
// A recording fake of the form operations: it holds the controls' texts,
// check states, enabled states, the slider and the progress bar, and logs
// every call that changes something (and the busy state and boxes) in order.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "form/form_operations.h"

namespace skelvane::testing {

struct WarningBox {
    std::string text;
    std::string caption;
    friend bool operator==(const WarningBox&, const WarningBox&) = default;
};

class RecordingForm : public FormOperations {
public:
    std::string GetText(int id) override;
    void SetText(int id, const std::string& text) override;
    int GetCheck(int id) override;
    void SetCheck(int id, int state) override;
    void EnableControl(int id, bool enable) override;
    void SetSliderRange(int minimum, int maximum) override;
    void SetSliderPos(int position) override;
    int GetSliderPos() override;
    void SetProgressRange(int minimum, int maximum) override;
    void SetProgressPos(int position) override;
    void EnableControls(bool enable) override;
    void ShowWarning(const std::string& text, const std::string& caption) override;

    // Controls' state, as a test sets it up or reads it back. A control that
    // was never enabled or disabled counts as enabled.
    std::map<int, std::string> texts;
    std::map<int, int> checks;
    std::map<int, bool> enabled;
    int slider_min = 0, slider_max = 0, slider_pos = 0;
    int progress_min = 0, progress_max = 100, progress_pos = 0;
    bool IsEnabled(int id) const;

    // What was sent, in order: "SetText 1015 8", "SetCheck 1037 1",
    // "Enable 1027 1", "SliderRange 0 8", "SliderPos 8", "ProgressRange 0 100",
    // "ProgressPos 37", "EnableControls 0", "Warning <caption>".
    std::vector<std::string> log;
    std::vector<int> progress_positions;
    std::vector<bool> busy_calls;
    std::vector<WarningBox> boxes;
    // Every id that any call addressed, reads included.
    std::vector<int> touched_ids;

    // Called from EnableControls when set, so that a test can let the form
    // rules supply the busy state as a real window does.
    std::function<void(bool)> on_enable_controls;

    void ClearLog();
    // The log entries whose text starts with `prefix`.
    std::vector<std::string> LogOf(const std::string& prefix) const;
};

}  // namespace skelvane::testing
