// SPDX-License-Identifier: MIT
// A run's output that takes the place of the old file only once complete:
// opened and finished in the run's words, on FileAccess's replacement calls.
#pragma once

#include <string>

#include "engine/run/failure_state.h"
#include "engine/run/file_access.h"

namespace skelvane {

// Opens the output of a run reading `input_fd`, recording a failure as
// OpenRunOutput does: the output that cannot be opened, or that is the
// input. With options.in_place `path` is the input's own, opened for input
// afterwards (`input_fd` is not used): a file that is not a regular one
// cannot be rewritten, and a missing one cannot be opened as the input.
int OpenRunReplacement(FileAccess& files, const std::string& path, int input_fd,
                       const ReplaceOptions& options, FailureState& failure);

// Ends a run's output: puts it in place when the run succeeded, a failure
// to do so recorded as the run's write failure; else, or then, discards it,
// leaving the old file as it was.
void FinishRunReplacement(FileAccess& files, int output_fd, FailureState& failure);

}  // namespace skelvane
