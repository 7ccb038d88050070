// SPDX-License-Identifier: MIT
// The lanes composer: eight groups at a time, their units built side by side
// in 64-bit registers. Templates for the period composer's table; LanesFit
// and RepeatInLanes serve the Composer too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/compute/bit_access.h"
#include "engine/compute/word_recipe.h"

namespace skelvane {

// Eight groups fill whole bytes (n of them). When a group fits in a unit,
// their units are built side by side as lanes of 64-bit registers, most
// significant lane first, so the mask, the padding shift and the fill are
// applied to several units at once; a lane cannot overflow into the next,
// since n + post-padding <= m. Register r holds groups r x k to r x k + k - 1
// (k lanes of m bits), cut from one 8-byte load at the byte of the first.
constexpr bool LanesFit(int read_bits, int unit_bytes) {
    if (unit_bytes == 0 || read_bits > 8 * unit_bytes) return false;
    const int lanes = 8 / unit_bytes;
    for (int r = 0; r < unit_bytes; ++r)
        if (r * lanes * read_bits % 8 + lanes * read_bits > 64) return false;
    return true;
}

constexpr uint64_t RepeatInLanes(uint32_t value, int lane_bits) {
    const uint64_t lane_mask = lane_bits == 64 ? ~uint64_t{0} : (uint64_t{1} << lane_bits) - 1;
    uint64_t out = 0;
    for (int shift = 0; shift < 64; shift += lane_bits)
        out |= (uint64_t{value} & lane_mask) << shift;
    return out;
}

// With sign padding, `flip` also flips each lane's top group bit and sets
// its top bit (a guard, moved down by the post-padding): the difference of
// the shifted word and `sign` (the group's top bit, moved up by it) is then
// the group with its sign, offset by the guard, in each lane, and no borrow
// reaches the next lane; `fill` holds the guard beside the fill word and is
// XORed, which takes the offset back and ORs the fill word, as long as that
// sets none of the bits from the post-padding's top up (the Composer takes
// the lanes only then). Where the group and the post-padding fill the lane,
// the guard and `sign` are 0 and the unsigned form is exact.
struct LaneRecipe {
    uint64_t keep, flip, fill, sign;
    int post;
};

// Spreads the groups packed at the low end of each block of kBlock bits into
// lanes of kLaneBits, the lowest group in the lowest lane: each block
// moves the upper half of its groups to the upper half of its bits, then
// each half is spread in turn, so eight lanes take three steps.
template <int kReadBits, int kLaneBits, int kBlock>
inline uint64_t SpreadIntoLanes(uint64_t x) {
    if constexpr (kBlock == kLaneBits) {
        return x;
    } else {
        constexpr int kHalf = kBlock / 2;
        constexpr int kLowBits = kHalf / kLaneBits * kReadBits;
        constexpr uint64_t kLow =
            RepeatInLanes(static_cast<uint32_t>((uint64_t{1} << kLowBits) - 1), kBlock);
        const uint64_t spread = (x & kLow) | ((x << (kHalf - kLowBits)) & (kLow << kHalf));
        return SpreadIntoLanes<kReadBits, kLaneBits, kHalf>(spread);
    }
}

// Most significant bit first, the first group lands in the register's most
// significant lane, and the register is stored big-endian; least significant
// first, in its least significant lane, stored little-endian.
template <int kReadBits, int kUnitBytes, int kRegister, bool kLsbFirst>
inline uint64_t PlaceLanes(const uint8_t* run) {
    constexpr int kLanes = 8 / kUnitBytes;
    constexpr int kFirstBit = kRegister * kLanes * kReadBits;
    // The register's groups packed at the low end; bits above them are
    // dropped by the first step of the spread.
    uint64_t packed;
    if constexpr (kLsbFirst) {
        packed = LoadLittleEndian64(run + kFirstBit / 8) >> (kFirstBit % 8);
    } else {
        const uint64_t v = LoadBigEndian64(run + kFirstBit / 8);
        packed = v >> (64 - kFirstBit % 8 - kLanes * kReadBits);
    }
    return SpreadIntoLanes<kReadBits, 8 * kUnitBytes, 64>(packed);
}

template <bool kSigned>
inline uint64_t LaneWords(uint64_t lanes, const LaneRecipe& r) {
    const uint64_t words = ((lanes & r.keep) ^ r.flip) << r.post;
    if constexpr (kSigned) return (words - r.sign) ^ r.fill;
    else return words | r.fill;
}

template <int kReadBits, int kUnitBytes, bool kLsbFirst, bool kSigned, size_t... kRegister>
inline void ComposeEight(const uint8_t* run, const LaneRecipe& r, uint8_t* out,
                         std::index_sequence<kRegister...>) {
    const auto store = [](uint8_t* p, uint64_t v) {
        if constexpr (kLsbFirst) StoreLittleEndian64(p, v);
        else StoreBigEndian64(p, v);
    };
    (store(out + 8 * kRegister,
           LaneWords<kSigned>(
               PlaceLanes<kReadBits, kUnitBytes, static_cast<int>(kRegister), kLsbFirst>(run), r)),
     ...);
}

// Composes `count` runs of eight groups starting on a byte of `in`.
template <int kReadBits, int kUnitBytes, bool kLsbFirst, bool kSigned>
void ComposeLanes(const uint8_t* __restrict in, size_t count, const WordRecipe& recipe,
                  uint8_t* __restrict out) {
    static_assert(LanesFit(kReadBits, kUnitBytes));
    constexpr int kLaneBits = 8 * kUnitBytes;
    LaneRecipe r{RepeatInLanes(recipe.keep, kLaneBits), RepeatInLanes(recipe.flip, kLaneBits),
                 RepeatInLanes(recipe.fill, kLaneBits), 0, recipe.post};
    if (kSigned && kReadBits + recipe.post < kLaneBits) {
        const uint64_t top_bit = RepeatInLanes(uint32_t{1} << (kReadBits - 1), kLaneBits);
        const uint64_t guard = RepeatInLanes(uint32_t{1} << (kLaneBits - 1), kLaneBits);
        r.flip ^= top_bit ^ (guard >> recipe.post);
        r.sign = top_bit << recipe.post;
        r.fill |= guard;
    }
    for (size_t i = 0; i < count; ++i) {
        ComposeEight<kReadBits, kUnitBytes, kLsbFirst, kSigned>(
            in, r, out, std::make_index_sequence<kUnitBytes>{});
        in += kReadBits;
        out += 8 * kUnitBytes;
    }
}

}  // namespace skelvane
