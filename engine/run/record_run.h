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

// Transforms the range of `format` (skip_bytes, count_bytes, whole_groups:
// no units for a last record the range does not fill; its other fields are
// the plan's) of the input into the plan's units. `input_size`
// is the whole input's measured size, or nothing for a stream. A failed
// read ends the run with the units of the whole blocks read before it
// written; a failed write ends it at once.
TransformStats TransformRecordStream(const RecordPlan& plan, const StreamFormat& format,
                                     FileAccess& files, int input_fd, int output_fd,
                                     std::optional<uint64_t> input_size, ProgressSink& progress,
                                     FailureState& failure);

// The inverse: the range of `format` of the input read as the plan's units
// (whole units of 8, 16 or 32 bits in the plan's unit order, or packed
// m-bit units in its bit order) and written as its records, ignored bits 0
// (PackRecords). A packed input's bits after its last whole unit are taken
// as its last byte's fill; a whole unit cut short is completed with zero
// bytes (dropped with format.whole_groups). Strict: a unit that unpacking
// cannot give fails the run as a read failure whose detail names the unit,
// the units before its block written.
TransformStats PackRecordStream(const RecordPlan& plan, const StreamFormat& format, bool strict,
                                FileAccess& files, int input_fd, int output_fd,
                                std::optional<uint64_t> input_size, ProgressSink& progress,
                                FailureState& failure);

}  // namespace skelvane
