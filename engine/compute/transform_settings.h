// SPDX-License-Identifier: MIT
// The settings of a run as values, and the parts of composing one output
// word from one input group.
#pragma once

#include <cstdint>

#include "engine/compute/unit_bytes.h"

namespace skelvane {

enum class MaskOp : int { And = 0, Or = 1, Xor = 2 };

struct TransformSettings {
    int32_t read_bits = 16;    // n, bits per input group, 1 to 32
    int32_t write_bits = 16;   // m, bits per output unit, 8, 16 or 32
    int32_t post_padding = 0;  // padding bits below the group
    uint32_t mask = 0xFFFF;    // mask value, n significant bits
    uint32_t fill = 0;         // fill word: padding ones, if any
    MaskOp op = MaskOp::And;
    // Sign padding: every bit above the group a copy of the masked group's
    // most significant bit (the pre-padding and everything past the unit),
    // the post-padding 0 unless the fill word sets it. With no post-padding
    // the unit is the group read as an n-bit two's-complement number.
    bool sign_extend = false;

    // Brings n into 1..32 and the post-padding into 0..32 - n, as the form's
    // rules would, and keeps the mask's low n bits; fields already inside stay.
    TransformSettings Normalised() const;
};

// The fill word for padding with ones: p low ones and ones from bit n + p up.
uint32_t FillWordForOnes(int32_t read_bits, int32_t post_padding);
// The n-bit mask value of a string of '0' and '1', the first for the
// group's most significant bit.
uint32_t MaskValueFromBits(const bool* bits, int32_t count);

inline uint32_t ApplyMask(uint32_t group, uint32_t mask, MaskOp op) {
    switch (op) {
    case MaskOp::Or: return group | mask;
    case MaskOp::Xor: return group ^ mask;
    case MaskOp::And: break;
    }
    return group & mask;
}

// The masked group in bits p to p + n - 1 of a word, with its top bit
// copied into every bit above them.
inline uint32_t SignExtendedAt(uint32_t value, int read_bits, int post_padding) {
    const int up = 32 - read_bits;
    return static_cast<uint32_t>(static_cast<int32_t>(value << up) >> (up - post_padding));
}

}  // namespace skelvane
