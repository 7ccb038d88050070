// SPDX-License-Identifier: MIT
#include "engine/run/failure_state.h"

#include "engine/run/messages.h"

namespace skelvane {

namespace {

// Maps the kind of a run's first failure to a title and detail, which Fail copies into the state's
// strings and WarningText joins for display.
struct FailureTexts {
    const char* title;
    const char* detail;
};

FailureTexts TextsOf(FailureKind kind) {
    switch (kind) {
    case FailureKind::CannotOpenInput: return {messages::kFileError, messages::kCannotOpenInput};
    case FailureKind::CannotOpenOutput: return {messages::kFileError, messages::kCannotOpenOutput};
    case FailureKind::OutputIsInput: return {messages::kFileError, messages::kOutputIsInput};
    case FailureKind::NotRewritable: return {messages::kFileError, messages::kNotRewritable};
    case FailureKind::ReadFailed: return {messages::kIoError, messages::kReadFailed};
    case FailureKind::WriteFailed: return {messages::kIoError, messages::kWriteFailed};
    case FailureKind::Stopped: return {messages::kStopped, messages::kRunStopped};
    // No default label, so a compiler that checks enum switches can point out a new kind without
    // texts; None leaves the switch for the fallback below.
    case FailureKind::None: break;
    }
    return {messages::kFileError, ""};
}

}  // namespace

void FailureState::Reset() {
    ok = true;
    kind = FailureKind::None;
    file = FailedFile::None;
    error_title = messages::kFileError;
    system_error = 0;
    path.clear();
}

void FailureState::Fail(FailureKind failure, FailedFile failed_file, int error) {
    if (!ok) return;
    const FailureTexts texts = TextsOf(failure);
    ok = false;
    kind = failure;
    file = failed_file;
    error_title = texts.title;
    error_detail = texts.detail;
    system_error = error;
    path.clear();
}

std::string FailureState::WarningText() const {
    return error_title + messages::kErrorSeparator + error_detail;
}

}  // namespace skelvane
