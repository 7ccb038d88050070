// SPDX-License-Identifier: MIT
// What the tests and fuzz targets check settings against: the ranges the
// transform needs, and one output word composed as the definition says,
// unit by unit, to hold the engine's faster composers to.
#pragma once

#include <cstdint>

#include "engine/compute/transform_settings.h"

namespace skelvane {

// True when the record lies inside the ranges the transform needs:
// 1 <= n <= 32, 0 <= post-padding <= 32 - n. The write width is free: a
// width other than 8, 16 or 32 writes nothing.
inline bool InsideTransformRanges(const TransformSettings& s) {
    return s.read_bits >= 1 && s.read_bits <= 32 && s.post_padding >= 0 &&
           s.post_padding <= 32 - s.read_bits;
}

// The output word of one input group: the masked group above the
// post-padding, sign-extended with sign padding, and the fill word's ones.
inline uint32_t ComposeWord(uint32_t group, const TransformSettings& s) {
    const uint32_t r = ApplyMask(group, s.mask, s.op);
    if (s.sign_extend) return SignExtendedAt(r, s.read_bits, s.post_padding) | s.fill;
    return (r << s.post_padding) | s.fill;
}

}  // namespace skelvane
