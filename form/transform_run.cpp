// SPDX-License-Identifier: MIT
#include "form/transform_run.h"
#include "form/form_settings.h"

#include "engine/compute/decimal_text.h"
#include "engine/run/messages.h"
#include "form/control_ids.h"

namespace skelvane {

namespace {

// The settings from the fields, the mask boxes and the pad radios: all but
// the operation.
TransformSettings TakeSettingsBesideOp(FormOperations& form) {
    TransformSettings s;
    s.read_bits = ParseDecimal(form.GetText(IDC_READ_BITS));
    s.write_bits = ParseDecimal(form.GetText(IDC_WRITE_BITS));
    s.post_padding = ParseDecimal(form.GetText(IDC_POST_PADDING));
    s.mask = BuildMaskValue(form);
    s.fill = BuildFillWord(form);
    return s;
}

// Sends each new position to the form's progress bar.
class FormProgress : public ProgressSink {
public:
    explicit FormProgress(FormOperations& form) : form_(form) {}
    void OnProgressPosition(int position) override { form_.SetProgressPos(position); }

private:
    FormOperations& form_;
};

}  // namespace

void TransformRun::OnManipulate() {
    const std::string input_path = form_.GetText(IDC_INPUT_PATH);
    const std::string output_path = form_.GetText(IDC_OUTPUT_PATH);
    failure_.Reset();

    const int input_fd = OpenRunInput(files_, input_path, failure_);
    // The output is opened only when the input is, so an existing output
    // stays unchanged when the input cannot be read.
    const int output_fd =
        input_fd < 0 ? -1 : OpenRunOutput(files_, output_path, input_fd, failure_);

    if (failure_.ok) RunTransform(input_fd, output_fd);

    files_.Close(input_fd);
    files_.Close(output_fd);

    if (!failure_.ok) form_.ShowWarning(failure_.WarningText(), messages::kWarningCaption);
}

TransformSettings TransformRun::TakeSettings() {
    TransformSettings s = TakeSettingsBesideOp(form_);
    s.op = ChooseMaskOp(form_);
    return s;
}

void TransformRun::RunTransform(int input_fd, int output_fd) {
    const std::optional<uint64_t> size = files_.MeasureSize(input_fd);
    const TransformSettings settings = BeginRun();
    FormProgress progress(form_);
    TransformStream(settings, files_, input_fd, output_fd, size, progress, failure_);
    EndRun();
}

TransformSettings TransformRun::BeginRun() {
    // The operation's radios are read once the form is busy, the others
    // before: the order in which the desktop program reads its window.
    TransformSettings settings = TakeSettingsBesideOp(form_);

    form_.EnableControls(false);
    form_.EnableControl(IDC_PROGRESS_LABEL, true);
    form_.EnableControl(IDC_PROGRESS, true);
    form_.SetProgressRange(0, 100);
    form_.SetProgressPos(0);

    settings.op = ChooseMaskOp(form_);
    return settings;
}

void TransformRun::EndRun() {
    form_.SetProgressPos(0);
    form_.EnableControl(IDC_PROGRESS, false);
    form_.EnableControl(IDC_PROGRESS_LABEL, false);
    form_.EnableControls(true);
}

}  // namespace skelvane
