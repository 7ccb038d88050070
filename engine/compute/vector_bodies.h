// SPDX-License-Identifier: MIT
// The bodies of the vector kernels that every level runs alike, written once
// over a level's vector type V and included only by the levels' own files,
// each compiled for its level. V is a struct of static functions on its
// register type V::R, defined in the level's file inside an unnamed
// namespace, so that each level's instantiations are its own (they differ
// by name and stay inside their file: no code of one level's flags reaches
// another's). V gives what a body uses of these:
//
//   kBytes                     the register's bytes (16, 32 or 64)
//   Load, Store                unaligned, of kBytes bytes
//   Repeat16(p)                the 16 bytes at p in every 128-bit lane
//   Set16, Set32, Set64        a value in every lane of that width
//   And, Or, Xor, Add32        the lanes' logic and sums
//   Shuffle(v, order)          bytes within each 128-bit lane (an index of
//                              16 or more gives a zero byte)
//   Mullo16, Mulhi16u          16-bit products, low and high halves
//   Madd16, MaddUbs            the multiply-adds of 16-bit lanes and bytes
//   MulU32                     the low 32 bits of each 64-bit lane multiplied
//   Srl16, Sra16 (v, count)    16-bit shifts by a count of Count(int)
//   Srli64<k>, Slli64<k>       64-bit shifts by a constant
//   Enter()                    what the level does on a kernel's entry
//
// A body only asks for what its case needs (the rest stands in discarded
// branches), so a level gives only what it has.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/compute/unit_bytes.h"
#include "engine/compute/vector_pack_layout.h"
#include "engine/compute/vector_plan.h"

namespace skelvane::vector_bodies {

// The byte orders that turn each 2- or 4-byte unit around, and the one
// that changes the places of the two 16-bit halves of each 32-bit lane.
alignas(16) inline constexpr uint8_t kSwap16[16] = {1, 0, 3,  2,  5,  4,  7,  6,
                                                    9, 8, 11, 10, 13, 12, 15, 14};
alignas(16) inline constexpr uint8_t kSwap32[16] = {3,  2,  1, 0, 7,  6,  5,  4,
                                                    11, 10, 9, 8, 15, 14, 13, 12};
alignas(16) inline constexpr uint8_t kHalves32[16] = {2,  3,  0, 1, 6,  7,  4,  5,
                                                      10, 11, 8, 9, 14, 15, 12, 13};

template <class V>
inline typename V::R SwapBytes(typename V::R v, int unit_bytes) {
    return V::Shuffle(v, V::Repeat16(unit_bytes == 2 ? kSwap16 : kSwap32));
}

// ComposeAlignedBytes on whole vectors, two a step.
template <class V>
size_t AlignedBytes(const uint8_t* in, size_t bytes, uint64_t keep, uint64_t flip, uint8_t* out) {
    using R = typename V::R;
    constexpr size_t kStep = V::kBytes;
    const R k = V::Set64(static_cast<int64_t>(keep));
    const R f = V::Set64(static_cast<int64_t>(flip));
    const auto unit = [&](const uint8_t* p) { return V::Xor(V::And(V::Load(p), k), f); };
    size_t i = 0;
    for (; i + 2 * kStep <= bytes; i += 2 * kStep) {
        const R a = unit(in + i);
        const R b = unit(in + i + kStep);
        V::Store(out + i, a);
        V::Store(out + i + kStep, b);
    }
    for (; i + kStep <= bytes; i += kStep) V::Store(out + i, unit(in + i));
    return i;
}

// The bytes of whole units masked, then each unit of 2 or 4 bytes turned
// around: whole units into the other byte order in one pass.
template <class V, int kUnitBytes>
size_t TurnedBytes(const uint8_t* in, size_t bytes, uint64_t keep, uint64_t flip, uint8_t* out) {
    using R = typename V::R;
    constexpr size_t kStep = V::kBytes;
    const R order = V::Repeat16(kUnitBytes == 2 ? kSwap16 : kSwap32);
    const R k = V::Set64(static_cast<int64_t>(keep));
    const R f = V::Set64(static_cast<int64_t>(flip));
    const auto unit = [&](const uint8_t* p) {
        return V::Shuffle(V::Xor(V::And(V::Load(p), k), f), order);
    };
    size_t i = 0;
    for (; i + 2 * kStep <= bytes; i += 2 * kStep) {
        V::Store(out + i, unit(in + i));
        V::Store(out + i + kStep, unit(in + i + kStep));
    }
    for (; i + kStep <= bytes; i += kStep) V::Store(out + i, unit(in + i));
    return i;
}

// The bytes of each 2- or 4-byte unit turned around in place, two vectors
// a step by one shuffle each.
template <class V, int kUnitBytes>
size_t ReverseUnits(uint8_t* p, size_t units) {
    using R = typename V::R;
    constexpr size_t kStep = V::kBytes;
    const R order = V::Repeat16(kUnitBytes == 2 ? kSwap16 : kSwap32);
    const size_t bytes = units * kUnitBytes;
    size_t i = 0;
    for (; i + 2 * kStep <= bytes; i += 2 * kStep) {
        const R a = V::Shuffle(V::Load(p + i), order);
        const R b = V::Shuffle(V::Load(p + i + kStep), order);
        V::Store(p + i, a);
        V::Store(p + i + kStep, b);
    }
    for (; i + kStep <= bytes; i += kStep) V::Store(p + i, V::Shuffle(V::Load(p + i), order));
    return i / kUnitBytes;
}

template <class V>
VectorBytesFunction TurnedBytesFor(int unit_bytes) {
    switch (unit_bytes) {
    case 2: return &TurnedBytes<V, 2>;
    case 4: return &TurnedBytes<V, 4>;
    default: return nullptr;
    }
}

template <class V>
VectorReverseFunction ReverseFor(int unit_bytes) {
    switch (unit_bytes) {
    case 2: return &ReverseUnits<V, 2>;
    case 4: return &ReverseUnits<V, 4>;
    default: return nullptr;
    }
}

// The steps of a packer of runs on one vector of units of m bits (see
// PackedWidth): turned into little-endian lanes (PackedTurn), masked, then
// joined pair by pair up to each 64-bit lane's PackedLaneBits (Lanes); and
// with Packed each 128-bit lane's bytes gathered to its low end by
// shuffles (PackedHalfByte).
template <class V, int kBits, bool kLsbFirst, bool kTurned, bool kFlip>
struct PackSteps {
    using R = typename V::R;
    static constexpr int kUnitBytes = HoldingBytes(kBits);
    static constexpr bool kHalves = PackedLaneBits(kBits) % 8 != 0;
    static constexpr PackTurn kTurn = PackedTurn(kBits, kLsbFirst, kTurned);
    R turn, keep, flip, byte_weights, weights, lane_weight, low32;
    PackSteps(uint32_t keep_bits, uint32_t flip_bits)
        : turn(V::Repeat16(kTurn == PackTurn::Bytes16   ? kSwap16
                           : kTurn == PackTurn::Bytes32 ? kSwap32
                                                        : kHalves32)),
          keep(V::Set32(static_cast<int32_t>(PackedUnitImage(keep_bits, kBits)))),
          flip(V::Set32(static_cast<int32_t>(PackedUnitImage(flip_bits, kBits)))),
          byte_weights(V::Set16(static_cast<int16_t>(PackedByteWeights(kBits, kLsbFirst)))),
          weights(V::Set32(PackedPairWeights(PackedJoinBits(kBits, 32), kLsbFirst))),
          lane_weight(V::Set64(int64_t{1} << PackedJoinBits(kBits, 64))),
          low32(V::Set64(0xFFFFFFFF)) {}
    R Lanes(R v) const {
        if constexpr (kTurn != PackTurn::None) v = V::Shuffle(v, turn);
        v = V::And(v, keep);
        if constexpr (kFlip) v = V::Xor(v, flip);
        // The units are at most 7 bits, so as signed bytes they are exact.
        if constexpr (kUnitBytes == 1) v = V::MaddUbs(byte_weights, v);
        if constexpr (kBits == 15) v = V::Add32(v, V::Madd16(v, weights));
        else if constexpr (kUnitBytes <= 2) v = V::Madd16(v, weights);
        if constexpr (kBits != 12)
            v = kLsbFirst
                    ? V::Or(V::And(v, low32), V::MulU32(V::template Srli64<32>(v), lane_weight))
                    : V::Or(V::MulU32(v, lane_weight), V::template Srli64<32>(v));
        return v;
    }
};

// PackSteps with each 128-bit lane's packed bytes at its low end.
template <class V, int kBits, bool kLsbFirst, bool kTurned, bool kFlip>
struct PackGathered : PackSteps<V, kBits, kLsbFirst, kTurned, kFlip> {
    using Steps = PackSteps<V, kBits, kLsbFirst, kTurned, kFlip>;
    using R = typename V::R;
    R gather, gather_shifted;
    PackGathered(uint32_t keep_bits, uint32_t flip_bits)
        : Steps(keep_bits, flip_bits),
          gather(V::Repeat16(kPackedOrder<kBits, kLsbFirst>.plain)),
          gather_shifted(V::Repeat16(kPackedOrder<kBits, kLsbFirst>.shifted)) {}
    R Packed(R v) const {
        v = Steps::Lanes(v);
        if constexpr (!Steps::kHalves) return V::Shuffle(v, gather);
        return V::Or(V::Shuffle(v, gather), V::Shuffle(V::template Slli64<4>(v), gather_shifted));
    }
};

// The units of a vector packed as PackedWidth says, each 128-bit lane's
// h bytes (PackedHalfBytes) stored by a 16-byte store. Its 16 - h spare
// bytes lie in the lanes after it, which are stored after it, V::kPackStep
// vectors a step packed before any is stored, with no test between them
// (at SSSE3 eight, a sixth faster than four at 12 bits; at AVX2 four, a
// fifth faster in the cache than one); the last ones go out exactly, and a
// last part of a vector from a copy.
template <class V, int kBits, bool kLsbFirst, bool kTurned, bool kFlip>
size_t PackLanes(const uint8_t* units, size_t runs, uint32_t keep, uint32_t flip, uint8_t* out) {
    using R = typename V::R;
    V::Enter();
    const PackGathered<V, kBits, kLsbFirst, kTurned, kFlip> steps(keep, flip);
    constexpr size_t kHalf = PackedHalfBytes(kBits);
    constexpr size_t kLanes = V::kBytes / 16;
    constexpr size_t kOut = kLanes * kHalf;
    constexpr size_t kStep = V::kPackStep;
    const auto store = [](uint8_t* at, R v) {
        if constexpr (kLanes == 1) V::Store(at, v);
        else V::template StoreLanes<kHalf>(at, v);
    };
    const size_t unit_bytes = runs * 8 * HoldingBytes(kBits);
    const size_t vectors = unit_bytes / V::kBytes;
    // The vectors after one that its spare bytes reach into.
    constexpr size_t kSpill = (16 - kHalf + kOut - 1) / kOut;
    size_t v = 0;
    for (; v + kStep + kSpill <= vectors;
         v += kStep, units += kStep * V::kBytes, out += kStep * kOut) {
        R step[kStep];
        for (size_t k = 0; k < kStep; ++k) step[k] = steps.Packed(V::Load(units + V::kBytes * k));
        for (size_t k = 0; k < kStep; ++k) store(out + kOut * k, step[k]);
    }
    for (; v + 1 + kSpill <= vectors; ++v, units += V::kBytes, out += kOut)
        store(out, steps.Packed(V::Load(units)));
    // The rest exactly, a last part of a vector from a copy of its units.
    const size_t left = unit_bytes - v * V::kBytes;
    for (size_t done = 0; done < left; done += V::kBytes, units += V::kBytes, out += kOut) {
        const size_t these = std::min<size_t>(V::kBytes, left - done);
        alignas(64) uint8_t in[V::kBytes] = {};
        std::memcpy(in, units, these);
        alignas(64) uint8_t packed[V::kBytes];
        V::Store(packed, steps.Packed(V::Load(in)));
        const size_t bytes = these * kHalf / 16;
        for (size_t lane = 0; lane < kLanes && lane * kHalf < bytes; ++lane)
            std::memcpy(out + lane * kHalf, packed + 16 * lane,
                        std::min<size_t>(kHalf, bytes - lane * kHalf));
    }
    return runs;
}

// The cut of a run of sixteen (at AVX2 thirty-two) groups of at most 8 bits
// into bytes, two groups in each 16-bit lane (GroupPlan's pairs), from a
// vector whose 128-bit lanes hold their windows' bytes.
template <class V, bool kPlain, bool kSigned, bool kOneWindow>
struct PairUnits {
    using R = typename V::R;
    using Count = typename V::Count;
    R multiplier_low, multiplier_high, low_byte, high_byte, keep16, flip16, fill16;
    Count right_low, right_high;
    explicit PairUnits(const GroupPlan& plan)
        : multiplier_low(V::Repeat16(plan.pair_multiplier[0])),
          multiplier_high(V::Repeat16(plan.pair_multiplier[1])),
          low_byte(V::Set16(0x00FF)),
          high_byte(V::Set16(static_cast<int16_t>(0xFF00))),
          keep16(V::Set16(static_cast<int16_t>(plan.keep16))),
          flip16(V::Set16(static_cast<int16_t>(plan.flip16))),
          fill16(V::Set16(static_cast<int16_t>(plan.fill16))),
          right_low(V::MakeCount(plan.right16)),
          right_high(V::MakeCount(plan.right16 - 8)) {}
    R Units(R v, R low_cut, R high_cut) const {
        const R low_window = V::Shuffle(v, low_cut);
        R low = V::Mullo16(low_window, multiplier_low);
        R high = V::Mullo16(kOneWindow ? low_window : V::Shuffle(v, high_cut), multiplier_high);
        if constexpr (kSigned) {
            // Masked at the top, the stray bits below the odd group go too;
            // the even group's copies of its sign above its byte are dropped.
            if constexpr (!kPlain) {
                low = V::Xor(V::And(low, keep16), flip16);
                high = V::Xor(V::And(high, keep16), flip16);
            }
            low = V::And(V::Sra16(low, right_low), low_byte);
            high = V::Sra16(high, right_high);
            if constexpr (kPlain) high = V::And(high, high_byte);
            const R both = V::Or(low, high);
            return kPlain ? both : V::Or(both, fill16);
        } else {
            low = V::Srl16(low, right_low);
            high = V::Srl16(high, right_high);
            const R units = V::Or(low, V::And(high, high_byte));
            return kPlain ? units : V::Xor(V::And(units, keep16), flip16);
        }
    }
};

// The unsigned one-window pairs with one multiply (see OneProductPairs128
// of the 128-bit kernels): both units shifted out of the one product
// (Shifted), or most significant first, where the pair and its
// post-padding leave room below 8 bits (Down), brought down by one more
// multiply.
template <class V, bool kLsbFirst, bool kPlain>
struct OneProductUnits {
    using R = typename V::R;
    using Count = typename V::Count;
    int down_high;
    R multiplier, keep16, flip16, keep_low, keep_high, pair_bits, down;
    Count right_low, right_high;
    explicit OneProductUnits(const GroupPlan& plan)
        : down_high(kLsbFirst ? plan.right16 - 8 : plan.right16 - 8 - plan.read_bits),
          multiplier(V::Repeat16(plan.pair_multiplier[kLsbFirst ? 1 : 0])),
          keep16(V::Set16(static_cast<int16_t>(plan.keep16))),
          flip16(V::Set16(static_cast<int16_t>(plan.flip16))),
          keep_low(V::Set16(static_cast<int16_t>(plan.keep16 & 0x00FF))),
          keep_high(V::Set16(static_cast<int16_t>(plan.keep16 & 0xFF00))),
          pair_bits(V::Set16(static_cast<int16_t>(0xFFFF << (16 - 2 * plan.read_bits)))),
          down(
              V::Set16(static_cast<int16_t>((1 << (16 - plan.right16)) + (1 << (16 - down_high))))),
          right_low(V::MakeCount(kLsbFirst ? plan.right16 - plan.read_bits : plan.right16)),
          right_high(V::MakeCount(down_high)) {}
    // Whether Down serves: most significant first with room below the pair.
    bool down_serves() const { return !kLsbFirst && down_high > 0; }
    R Top(R v, R cut) const { return V::Mullo16(V::Shuffle(v, cut), multiplier); }
    R Shifted(R v, R cut) const {
        const R t = Top(v, cut);
        // Most significant first the low unit is the upper group's, with
        // nothing above it, and nothing below it without post-padding.
        R low = V::Srl16(t, right_low);
        if constexpr (kLsbFirst || !kPlain) low = V::And(low, keep_low);
        const R both = V::Or(low, V::And(V::Srl16(t, right_high), keep_high));
        return kPlain ? both : V::Xor(both, flip16);
    }
    R Down(R v, R cut) const {
        const R units = V::And(V::Mulhi16u(V::And(Top(v, cut), pair_bits), down), keep16);
        return kPlain ? units : V::Xor(units, flip16);
    }
};

// The pair kernels of a level, K::Pairs<kPlain, kSigned, kOneWindow> and
// K::OneProduct<kLsbFirst, kPlain>, picked (see Ssse3PairGroups).
template <class K>
VectorGroupFunction PickPairs(bool lsb_first, bool plain, bool sign, bool one_window,
                              bool one_product) {
    if (one_product) {
        if (lsb_first)
            return plain ? &K::template OneProduct<true, true>
                         : &K::template OneProduct<true, false>;
        return plain ? &K::template OneProduct<false, true> : &K::template OneProduct<false, false>;
    }
    // Otherwise the bit order is in the plan's cut alone.
    if (one_window) {
        if (sign)
            return plain ? &K::template Pairs<true, true, true>
                         : &K::template Pairs<false, true, true>;
        return plain ? &K::template Pairs<true, false, true>
                     : &K::template Pairs<false, false, true>;
    }
    if (sign)
        return plain ? &K::template Pairs<true, true, false>
                     : &K::template Pairs<false, true, false>;
    return plain ? &K::template Pairs<true, false, false> : &K::template Pairs<false, false, false>;
}

}  // namespace skelvane::vector_bodies
