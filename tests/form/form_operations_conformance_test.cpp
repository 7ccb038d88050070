// SPDX-License-Identifier: MIT
// The form-operations suite run against the recording fake that the rule
// tests use, so that the fake keeps the contract the real windows keep.
#include "tests/support/form_operations_conformance.h"

#include <algorithm>

#include "form/transform_form.h"
#include "tests/support/recording_form.h"

namespace skelvane::testing {
namespace {

class RecordingFormHarness {
public:
    RecordingFormHarness() {
        form_.on_enable_controls = [this](bool enable) { rules_.EnableControls(enable); };
    }

    FormOperations& form() { return form_; }
    void StartForm() { rules_.InitialiseSettings(); }
    void RunPendingEvents() {}
    bool IsEnabled(int id) { return form_.IsEnabled(id); }
    int ShownProgress() { return form_.progress_pos; }
    bool ProgressFull() { return form_.progress_pos >= form_.progress_max; }
    std::vector<ShownWarning> Warnings() {
        std::vector<ShownWarning> out;
        for (const WarningBox& box : form_.boxes) out.push_back({box.text, box.caption});
        return out;
    }
    // The fake has no user to click anything.
    int RuleEvents() { return 0; }

private:
    RecordingForm form_;
    TransformForm rules_{form_};
};

using Harnesses = ::testing::Types<RecordingFormHarness>;
INSTANTIATE_TYPED_TEST_SUITE_P(RecordingForm, FormOperationsConformance, Harnesses);

}  // namespace
}  // namespace skelvane::testing
