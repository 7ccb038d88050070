// SPDX-License-Identifier: MIT
// The outcome of a run as the warning box and the command line report it.
#pragma once

#include <string>

namespace skelvane {

// The outcome of a run: ok stays true while the run meets no failure.
struct FailureState {
    bool ok = true;
    std::string error_title;
    std::string error_detail;
    int system_error = 0;  // the system's error number of the failure, 0 if none

    // Starts a run: no failure, title "File Error!"; the detail keeps its text.
    void Reset();
    // Records a failure unless one is recorded already: the first one stays.
    void Fail(const char* title, const char* detail, int error);
    // The warning box's text: title, a blank line, "Error:  " and the detail.
    std::string WarningText() const;
};

}  // namespace skelvane
