// SPDX-License-Identifier: MIT
#include "engine/compute/stream_format.h"

#include <algorithm>

#include "engine/compute/transform_settings.h"
#include "engine/compute/unit_bytes.h"

namespace skelvane {

// Limits the input to the range a run reads, an unknown size staying unknown, and decides whether
// units are packed.
std::optional<uint64_t> RangeBytes(std::optional<uint64_t> size, const StreamFormat& format) {
    if (!size) return std::nullopt;
    // Compared before subtracting, since the unsigned difference would wrap: size 10 with skip 12
    // leaves 0.
    const uint64_t rest = *size > format.skip_bytes ? *size - format.skip_bytes : 0;
    return format.count_bytes ? std::min(rest, *format.count_bytes) : rest;
}

bool PacksUnits(int write_bits, const StreamFormat& format) {
    return format.pack_other_widths && UnitBytes(write_bits) == 0 && write_bits >= 1 &&
           write_bits <= 32;
}

}  // namespace skelvane
