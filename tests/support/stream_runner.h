// SPDX-License-Identifier: MIT
// Runs of the transform core on an in-memory file layer, for the engine's
// tests: the output, the progress positions and the failure of one run.
#pragma once

#include <optional>
#include <vector>

#include "engine/run/transform_core.h"
#include "tests/support/memory_files.h"

namespace skelvane::testing {

using Bytes = std::vector<uint8_t>;

class RecordingProgress : public ProgressSink {
public:
    void OnProgressPosition(int position) override { positions.push_back(position); }
    std::vector<int> positions;
};

struct RunResult {
    Bytes output;
    std::vector<int> positions;
    FailureState failure;
    TransformStats stats;
    int writes = 0;
    int threads_refused = 0;
};

struct RunOptions {
    bool stream = false;
    size_t max_transfer = 0;
    std::vector<Fault> faults = {};
    std::optional<uint64_t> measured_size = {};  // in place of the file's own size
    StreamFormat format = {};
    bool can_seek = true;
    bool threads = false;    // a file layer that lets the run read and write on threads
    int threads_given = -1;  // the threads it gives the run before it refuses one (-1: any)
};

inline RunResult RunStream(const TransformSettings& s, const Bytes& input,
                           const RunOptions& options = {}) {
    MemoryFileAccess files;
    files.files["in"].bytes = input;
    files.files["in"].stream = options.stream;
    files.max_transfer = options.max_transfer;
    files.faults = options.faults;
    files.can_seek = options.can_seek;
    files.threads = options.threads;
    files.threads_given = options.threads_given;
    const int in = files.OpenInput("in");
    const int out = files.OpenOutput("out", files.Identify(in));
    const std::optional<uint64_t> size = files.MeasureSize(in);
    RunResult r;
    RecordingProgress progress;
    r.failure.Reset();
    r.stats =
        TransformStream(s, options.format, files, in, out,
                        options.measured_size ? options.measured_size : size, progress, r.failure);
    r.output = files.files["out"].bytes;
    r.positions = progress.positions;
    r.writes = files.writes;
    r.threads_refused = files.threads_refused;
    return r;
}

inline TransformSettings Settings(int n, int m, uint32_t mask = 0xFFFFFFFF, MaskOp op = MaskOp::And,
                                  int post = 0, bool pad_ones = false) {
    TransformSettings s;
    s.read_bits = n;
    s.write_bits = m;
    s.post_padding = post;
    s.mask = n == 32 ? mask : mask & ((1u << n) - 1);
    s.op = op;
    s.fill = pad_ones ? FillWordForOnes(n, post) : 0;
    return s;
}

// The settings with sign padding in place of 0 or 1.
inline TransformSettings Signed(TransformSettings s) {
    s.fill = 0;
    s.sign_extend = true;
    return s;
}

}  // namespace skelvane::testing
