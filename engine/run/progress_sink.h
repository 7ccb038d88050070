// SPDX-License-Identifier: MIT
// What a run tells its watcher while it goes: the progress bar's position,
// the bytes read, and whether to stop.
#pragma once

#include <cstdint>

namespace skelvane {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // floor(100 x bits consumed / input bits), sent only when it differs
    // from the last position sent (0 before the first); may exceed 100 on
    // the last group. Never sent for an input read as a stream.
    virtual void OnProgressPosition(int position) = 0;
    // Input bytes consumed so far, after every block read.
    virtual void OnBytesRead(uint64_t bytes) { (void)bytes; }
    // Asked after every block read: true ends the run with the failure
    // "Stopped!" before that block is transformed.
    virtual bool StopRequested() { return false; }
};

}  // namespace skelvane
