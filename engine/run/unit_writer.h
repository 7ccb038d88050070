// SPDX-License-Identifier: MIT
// The output side of a run: units gathered into blocks and written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/run/block_sizes.h"
#include "engine/run/failure_state.h"
#include "engine/run/file_access.h"

namespace skelvane {

// Gathers units and writes them in large blocks; a write that takes part of
// a block is continued with the rest.
class UnitWriter {
public:
    UnitWriter(FileAccess& files, int fd, FailureState& failure)
        : files_(files), fd_(fd), failure_(failure), buffer_(kOutputBlockBytes) {}

    uint8_t* space() { return buffer_.data() + used_; }
    size_t free_bytes() const { return buffer_.size() - used_; }
    void Commit(size_t bytes) { used_ += bytes; }
    uint64_t written() const { return written_; }
    bool failed() const { return failed_; }

    // Writes what is gathered. Returns false once a write has failed.
    bool Flush();

private:
    FileAccess& files_;
    int fd_;
    FailureState& failure_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    uint64_t written_ = 0;
    bool failed_ = false;
};

}  // namespace skelvane
