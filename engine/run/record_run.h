// SPDX-License-Identifier: MIT
// The run over blocks of a record format: the input's range read in blocks
// of whole runs of records (multiples of the plan's run_bytes()), each
// composed into units (ComposeRecordUnits), packed widths through one
// BitPacker across the blocks, and written through the unit writer. One
// thread: the format's jobs are not used.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/compute/record_plan.h"
#include "engine/compute/stream_format.h"
#include "engine/run/failure_state.h"
#include "engine/run/file_access.h"
#include "engine/run/progress_sink.h"
#include "engine/run/transform_core.h"

namespace skelvane {

// Transforms the range of `format` (skip_bytes, count_bytes; its other
// fields are the plan's) of the input into the plan's units. `input_size`
// is the whole input's measured size, or nothing for a stream. A failed
// read ends the run with the units of the whole blocks read before it
// written; a failed write ends it at once.
TransformStats TransformRecordStream(const RecordPlan& plan, const StreamFormat& format,
                                     FileAccess& files, int input_fd, int output_fd,
                                     std::optional<uint64_t> input_size, ProgressSink& progress,
                                     FailureState& failure);

}  // namespace skelvane
