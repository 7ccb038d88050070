// SPDX-License-Identifier: MIT
// The outcome of a run as the warning box and the command line report it.
#pragma once

#include <string>

namespace skelvane {

// What made a run fail; each has its title and detail (messages.h).
enum class FailureKind {
    None,
    CannotOpenInput,
    CannotOpenOutput,
    OutputIsInput,
    NotRewritable,
    ReadFailed,
    WriteFailed,
    Stopped,
};

// The file a failure concerns: the one read, the one written, or the
// replacement that was to take the output's place once complete.
enum class FailedFile { None, Input, Output, Replacement };

// The outcome of a run: ok stays true while the run meets no failure.
struct FailureState {
    bool ok = true;
    FailureKind kind = FailureKind::None;
    FailedFile file = FailedFile::None;
    std::string error_title;
    std::string error_detail;
    int system_error = 0;  // the system's error number of the failure, 0 if none
    // The file the failure concerns when it is another than the run's
    // input or output (the folder that takes no new file); empty otherwise.
    std::string path;

    // Starts a run: no failure, title "File Error!"; the detail keeps its text.
    void Reset();
    // Records a failure, with the texts of its kind, unless one is recorded
    // already: the first one stays.
    void Fail(FailureKind failure, FailedFile failed_file, int error);
    // The warning box's text: title, a blank line, "Error:  " and the detail.
    std::string WarningText() const;
};

}  // namespace skelvane
