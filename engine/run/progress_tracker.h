// SPDX-License-Identifier: MIT
// The progress of a run: the position sent to a ProgressSink, computed only
// where it changes.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/run/progress_sink.h"

namespace skelvane {

// floor(100 x bits / total) in 64-bit arithmetic without overflow for any
// input that fits in 2^57 bytes.
uint64_t PositionOf(uint64_t bits, uint64_t total);

// Follows the input's progress: the next bit count at which the position
// changes, so that it is computed only there.
class ProgressTracker {
public:
    ProgressTracker(std::optional<uint64_t> size, ProgressSink& sink) : sink_(sink) {
        if (size && *size > 0 && *size <= UINT64_MAX / 8) {
            total_bits_ = *size * 8;
            next_ = ThresholdFor(1);
        }
    }

    // Bits that may still be consumed before the position changes.
    uint64_t bits_to_next(uint64_t consumed) const {
        if (total_bits_ == 0) return UINT64_MAX;
        return next_ > consumed ? next_ - consumed : 0;
    }

    void Update(uint64_t consumed) {
        if (total_bits_ == 0 || consumed < next_) return;
        const uint64_t position = PositionOf(consumed, total_bits_);
        if (position != last_) {
            last_ = position;
            sink_.OnProgressPosition(static_cast<int>(position));
        }
        next_ = ThresholdFor(position + 1);
    }

private:
    // The smallest bit count whose position is at least `position`:
    // ceil(position x total / 100), split so that it cannot overflow.
    uint64_t ThresholdFor(uint64_t position) const {
        const uint64_t hundredths = total_bits_ / 100;
        const uint64_t rest = total_bits_ % 100;
        if (hundredths != 0 && position > UINT64_MAX / hundredths) return UINT64_MAX;
        return position * hundredths + (position * rest + 99) / 100;
    }

    ProgressSink& sink_;
    uint64_t total_bits_ = 0;
    uint64_t next_ = UINT64_MAX;
    uint64_t last_ = 0;
};

}  // namespace skelvane
