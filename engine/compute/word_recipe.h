// SPDX-License-Identifier: MIT
// The composition of one output word from one group, in the form the
// kernels apply it.
#pragma once

#include <cstdint>

#include "engine/compute/transform_settings.h"

namespace skelvane {

// Every operation in one form: r = (group AND keep) XOR flip. AND m keeps m;
// XOR m keeps all and flips m; OR m keeps NOT m and flips m. Any other
// operation value is AND, as in ApplyMask.
struct WordRecipe {
    uint32_t keep;
    uint32_t flip;
    int post;
    uint32_t fill;

    explicit WordRecipe(const TransformSettings& s)
        : keep(s.op == MaskOp::Or    ? ~s.mask
               : s.op == MaskOp::Xor ? 0xFFFFFFFFu
                                     : s.mask),
          flip(s.op == MaskOp::Or || s.op == MaskOp::Xor ? s.mask : 0u),
          post(s.post_padding),
          fill(s.fill) {}

    uint32_t Word(uint32_t group) const { return (((group & keep) ^ flip) << post) | fill; }
};

}  // namespace skelvane
