// SPDX-License-Identifier: MIT
// The run on threads: one thread reads blocks of the input, the calling
// thread (with helpers for several jobs) transforms them, another thread
// writes them, all at the same time, through small rings of blocks. Every
// block holds whole groups, so blocks are transformed independently, with
// the same bytes as one pass. What the caller sees stays on its own thread:
// the progress, the stop requests and the failures.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/compute/record_plan.h"
#include "engine/compute/run_plan.h"
#include "engine/compute/stream_format.h"
#include "engine/run/file_access.h"
#include "engine/run/transform_core.h"

namespace skelvane {

// Whether this build and the file layer can run a transform on threads, and
// the input (a measured range of `range_bytes`) is large enough to gain.
bool CanRunOnThreads(const FileAccess& files, uint64_t range_bytes, const StreamFormat& format);

// Transforms the measured range of `range_bytes` bytes standing at the input
// descriptor's offset under the run's plan, as the block reader's run does.
// Failures and stops are recorded in `failure` on the calling thread; the
// units of the blocks before a failed read or a stop are written; nothing is
// written after a failed write. Nothing, with nothing read, when the system
// gives no thread to read or write: the caller then runs on one thread.
std::optional<TransformStats> TransformOnThreads(const RunPlan& plan, const StreamFormat& format,
                                                 FileAccess& files, int input_fd, int output_fd,
                                                 uint64_t range_bytes, ProgressSink& progress,
                                                 FailureState& failure);

// The same for the records of a record plan (the range's records, with
// format.whole_groups no units for a last record cut short), as
// TransformRecordStream gives them.
std::optional<TransformStats> TransformRecordsOnThreads(
    const RecordPlan& plan, const StreamFormat& format, FileAccess& files, int input_fd,
    int output_fd, uint64_t range_bytes, ProgressSink& progress, FailureState& failure);

// The inverse run of a record plan on threads: the range's units packed
// back into records, as PackRecordStream packs them without strict.
std::optional<TransformStats> TransformPackOnThreads(const RecordPlan& plan,
                                                     const StreamFormat& format, FileAccess& files,
                                                     int input_fd, int output_fd,
                                                     uint64_t range_bytes, ProgressSink& progress,
                                                     FailureState& failure);

}  // namespace skelvane
