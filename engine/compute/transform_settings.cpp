// SPDX-License-Identifier: MIT
#include "engine/compute/transform_settings.h"

#include <algorithm>

namespace skelvane {

// Brings settings into range and builds the fill and mask words.
TransformSettings TransformSettings::Normalised() const {
    TransformSettings s = *this;
    s.read_bits = std::clamp(s.read_bits, 1, 32);
    // Needs read_bits clamped first, or the upper bound could fall below 0.
    s.post_padding = std::clamp(s.post_padding, 0, 32 - s.read_bits);
    if (s.read_bits < 32) s.mask &= (uint32_t{1} << s.read_bits) - 1;
    return s;
}

uint32_t FillWordForOnes(int32_t read_bits, int32_t post_padding) {
    const int n = std::max(read_bits, 0);
    const int p = std::max(post_padding, 0);
    const uint32_t low = p >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << p) - 1;
    const int64_t top = int64_t{n} + p;
    // With n = 5 and p = 3, low is 0x07 and high 0xFFFFFF00, leaving bits 3 to 7 clear for the
    // group.
    const uint32_t high = top >= 32 ? 0u : 0xFFFFFFFFu << top;
    return low | high;
}

uint32_t MaskValueFromBits(const bool* bits, int32_t count) {
    uint32_t value = 0;
    // Bits 1, 0, 1 give 1, 2, then 5.
    for (int i = 0; i < count; ++i) value = value * 2 + (bits[i] ? 1u : 0u);
    return value;
}

}  // namespace skelvane
