// SPDX-License-Identifier: MIT
// The room engine/run/: the run over blocks. It holds the block reader and
// the unit writer, the one-thread run here, the threaded run, the push run
// in memory and the peek, progress, the failures (their kind, file and
// texts) and the file layer's interface (FileAccess), through which alone it
// reaches files. Its files include the standard library, engine/compute/
// and engine/run/: never the system's file layer, a window or the form.
//
// The core of a run: transforms an input stream into an output stream under
// one TransformSettings, reporting progress and failures through small
// interfaces. The form-driven run and the command-line program both use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/compute/stream_format.h"
#include "engine/compute/transform_settings.h"
#include "engine/run/block_sizes.h"
#include "engine/run/failure_state.h"
#include "engine/run/file_access.h"
#include "engine/run/progress_sink.h"

namespace skelvane {

struct TransformStats {
    uint64_t bytes_read = 0;
    uint64_t units = 0;
    uint64_t bytes_written = 0;
};

// Reads the input in blocks, cuts it into n-bit groups (bits past its end
// count as 0), composes each group's word and writes its low m bits as a
// unit, most significant byte first. `input_size` is the measured size in
// bytes; without it the input is read as a stream to its end. A read or
// write that fails ends the run with the failure recorded; units composed
// from bits read before a failed read are still written.
TransformStats TransformStream(const TransformSettings& settings, FileAccess& files, int input_fd,
                               int output_fd, std::optional<uint64_t> input_size,
                               ProgressSink& progress, FailureState& failure);
// The same under a format: `input_size` is still the whole input's size;
// progress counts the range only.
TransformStats TransformStream(const TransformSettings& settings, const StreamFormat& format,
                               FileAccess& files, int input_fd, int output_fd,
                               std::optional<uint64_t> input_size, ProgressSink& progress,
                               FailureState& failure);

// Moves a descriptor standing at the input's start past `bytes` bytes: by
// seeking a measured input, else by reading them. Returns the size left of a
// measured input (0 past its end), nothing for a stream. A read that fails
// is recorded as the run's read failure.
std::optional<uint64_t> SkipInput(FileAccess& files, int fd, std::optional<uint64_t> input_size,
                                  uint64_t bytes, FailureState& failure);

// Reads up to `bytes` bytes from a descriptor, fewer where the input ends
// first; a stream is read no further than that. A read that fails is
// recorded as the run's read failure; the bytes before it are returned.
std::string ReadInputHead(FileAccess& files, int fd, uint64_t bytes, FailureState& failure);

// Open the files of a run, recording a failure in the run's words: the input
// that cannot be opened, then the output that cannot be, or that is the input.
int OpenRunInput(FileAccess& files, const std::string& path, FailureState& failure);
int OpenRunOutput(FileAccess& files, const std::string& path, int input_fd, FailureState& failure);

}  // namespace skelvane
