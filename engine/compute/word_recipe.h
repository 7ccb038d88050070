// SPDX-License-Identifier: MIT
// The composition of one output word from one group, in the form the
// kernels apply it.
#pragma once

#include <cstdint>

#include "engine/compute/transform_settings.h"

namespace skelvane {

// Every operation in one form: r = (group AND keep) XOR flip. AND m keeps m;
// XOR m keeps all and flips m; OR m keeps NOT m and flips m. Any other
// operation value is AND, as in ApplyMask. With sign padding the word is
// r moved up to the word's top and shifted back arithmetically to the
// post-padding (SignExtendedAt), so its top bit fills every bit above it.
struct WordRecipe {
    uint32_t keep;
    uint32_t flip;
    int post;
    uint32_t fill;
    bool sign_extend;
    int read_bits;

    explicit WordRecipe(const TransformSettings& s)
        : keep(s.op == MaskOp::Or    ? ~s.mask
               : s.op == MaskOp::Xor ? 0xFFFFFFFFu
                                     : s.mask),
          flip(s.op == MaskOp::Or || s.op == MaskOp::Xor ? s.mask : 0u),
          post(s.post_padding),
          fill(s.fill),
          sign_extend(s.sign_extend),
          read_bits(s.read_bits) {}

    uint32_t Word(uint32_t group) const { return (((group & keep) ^ flip) << post) | fill; }
    uint32_t SignedWord(uint32_t group) const {
        return SignExtendedAt((group & keep) ^ flip, read_bits, post) | fill;
    }
    // The composers' inner loops pick the form at compile time.
    template <bool kSigned>
    uint32_t WordOf(uint32_t group) const {
        if constexpr (kSigned) return SignedWord(group);
        else return Word(group);
    }
};

}  // namespace skelvane
