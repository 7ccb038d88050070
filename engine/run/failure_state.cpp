#include "engine/run/failure_state.h"

#include "engine/run/messages.h"

namespace skelvane {

void FailureState::Reset() {
    m_bOk = true;
    m_strErrorTitle = messages::kFileError;
    m_nSystemError = 0;
}

void FailureState::Fail(const char* title, const char* detail, int system_error) {
    if (!m_bOk) return;
    m_bOk = false;
    m_strErrorTitle = title;
    m_strErrorDetail = detail;
    m_nSystemError = system_error;
}

std::string FailureState::WarningText() const {
    return m_strErrorTitle + messages::kErrorSeparator + m_strErrorDetail;
}

}  // namespace skelvane
