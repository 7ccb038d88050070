// SPDX-License-Identifier: MIT
// The input side of a run: the input read in blocks, with the bit where the
// next group starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/compute/bit_access.h"
#include "engine/run/block_sizes.h"
#include "engine/run/failure_state.h"
#include "engine/run/file_access.h"

namespace skelvane {

// Keeps the input in a block buffer: the valid bytes, the bit where the next
// group starts, and zero bytes behind the end of the input.
class BitGroupReader {
public:
    // A measured input is read to its size; a stream to its end, or up to
    // `stream_limit` bytes.
    BitGroupReader(FileAccess& files, int fd, std::optional<uint64_t> size,
                   std::optional<uint64_t> stream_limit, FailureState& failure)
        : files_(files), fd_(fd), failure_(failure), buffer_(kInputBlockBytes + kLoadSlack, 0) {
        measured_ = size.has_value();
        limited_ = measured_ || stream_limit.has_value();
        if (size) bytes_left_ = *size;
        else if (stream_limit) bytes_left_ = *stream_limit;
    }

    const uint8_t* data() const { return buffer_.data(); }
    uint64_t bit() const { return bit_; }
    bool at_end() const { return at_end_; }
    uint64_t bytes_read() const { return bytes_read_; }

    // Unconsumed bits in the buffer; past the end, the last group's missing
    // bits are zeros in the slack.
    uint64_t bits_available() const { return uint64_t{valid_} * 8 - bit_; }

    // Moves the unconsumed bytes to the front and reads more. Returns false
    // when a read failed.
    bool Refill();

    void Advance(uint64_t new_bit) { bit_ = new_bit; }

private:
    FileAccess& files_;
    int fd_;
    FailureState& failure_;
    std::vector<uint8_t> buffer_;
    size_t valid_ = 0;
    uint64_t bit_ = 0;
    uint64_t bytes_left_ = 0;
    uint64_t bytes_read_ = 0;
    bool measured_ = false;
    bool limited_ = false;
    bool at_end_ = false;
};

}  // namespace skelvane
