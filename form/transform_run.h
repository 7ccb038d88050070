// SPDX-License-Identifier: MIT
// One run driven by the form: the handler of "&Manipulate". It reads the
// paths and settings from the form's fields, opens both files, runs the
// transform with the progress bar following, closes the files and reports
// a failure in a single warning box.
#pragma once

#include "engine/run/file_access.h"
#include "engine/run/transform_core.h"
#include "form/form_operations.h"

namespace skelvane {

class TransformRun {
public:
    TransformRun(FormOperations& form, FileAccess& files) : form_(form), files_(files) {}

    // Handler of a click on "&Manipulate".
    void OnManipulate();
    // The run proper, on two open descriptors; its outcome is failure().
    void RunTransform(int input_fd, int output_fd);
    // The snapshot of the form's settings that a run starts with, the
    // operation included.
    TransformSettings TakeSettings();

    // The two halves of RunTransform around the transform itself, for a
    // front end whose run goes on between events: BeginRun takes the
    // settings, makes the form busy and shows the bar at 0; EndRun puts the
    // bar back to 0, hides it and ends the busy state.
    TransformSettings BeginRun();
    void EndRun();

    const FailureState& failure() const { return failure_; }

private:
    FormOperations& form_;
    FileAccess& files_;
    FailureState failure_;
};

}  // namespace skelvane
