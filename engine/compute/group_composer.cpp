// SPDX-License-Identifier: MIT
#include "engine/compute/group_composer.h"

#include "engine/compute/bit_access.h"

namespace skelvane {

namespace {

// Cuts `count` groups of n bits starting at bit `bit` of `in`, composes each
// word and stores its unit. Returns the bit offset after the last group.
// Least significant first, the group is the n bits above the bit's place in
// a little-endian load, and units are composed little-endian: the byte
// order that follows from the bit order, so that lanes and whole bytes work
// alike in both.
template <int kUnitBytes, bool kLsbFirst, bool kSigned>
uint64_t ComposeGroups(const uint8_t* __restrict in, uint64_t bit, size_t count, int n,
                       const WordRecipe& shared, uint8_t* __restrict out) {
    const WordRecipe recipe = shared;
    const int shift = 64 - n;
    const uint64_t low_bits = (uint64_t{1} << n) - 1;
    for (size_t i = 0; i < count; ++i) {
        uint32_t group;
        if constexpr (kLsbFirst) {
            group = static_cast<uint32_t>((LoadLittleEndian64(in + (bit >> 3)) >> (bit & 7)) &
                                          low_bits);
        } else {
            const uint64_t v = LoadBigEndian64(in + (bit >> 3));
            group = static_cast<uint32_t>((v << (bit & 7)) >> shift);
        }
        bit += static_cast<uint64_t>(n);
        if constexpr (kUnitBytes > 0) {
            StoreUnit<kUnitBytes, kLsbFirst>(out, recipe.WordOf<kSigned>(group));
            out += kUnitBytes;
        }
    }
    return bit;
}

template <bool kLsbFirst, bool kSigned>
GroupFunction PickGroupFunction(int unit_bytes) {
    switch (unit_bytes) {
    case 1: return &ComposeGroups<1, kLsbFirst, kSigned>;
    case 2: return &ComposeGroups<2, kLsbFirst, kSigned>;
    case 4: return &ComposeGroups<4, kLsbFirst, kSigned>;
    // Nothing stored: the sign changes nothing.
    default: return &ComposeGroups<0, kLsbFirst, false>;
    }
}

}  // namespace

GroupFunction PickGroupFunction(int unit_bytes, bool lsb_first, bool sign_extend) {
    if (sign_extend)
        return lsb_first ? PickGroupFunction<true, true>(unit_bytes)
                         : PickGroupFunction<false, true>(unit_bytes);
    return lsb_first ? PickGroupFunction<true, false>(unit_bytes)
                     : PickGroupFunction<false, false>(unit_bytes);
}

}  // namespace skelvane
