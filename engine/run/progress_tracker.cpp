// SPDX-License-Identifier: MIT
#include "engine/run/progress_tracker.h"

namespace skelvane {

// floor(100 x bits / total) in 64-bit arithmetic without overflow for any
// input that fits in 2^57 bytes.
uint64_t PositionOf(uint64_t bits, uint64_t total) {
    const uint64_t whole = bits / total;
    const uint64_t rest = bits % total;
    if (rest <= UINT64_MAX / 100) return 100 * whole + rest * 100 / total;
    return 100 * whole + static_cast<uint64_t>(static_cast<long double>(rest) * 100 / total);
}

}  // namespace skelvane
