// SPDX-License-Identifier: MIT
#include "engine/run/failure_state.h"

#include "engine/run/messages.h"

namespace skelvane {

void FailureState::Reset() {
    ok = true;
    error_title = messages::kFileError;
    system_error = 0;
}

void FailureState::Fail(const char* title, const char* detail, int error) {
    if (!ok) return;
    ok = false;
    error_title = title;
    error_detail = detail;
    system_error = error;
}

std::string FailureState::WarningText() const {
    return error_title + messages::kErrorSeparator + error_detail;
}

}  // namespace skelvane
