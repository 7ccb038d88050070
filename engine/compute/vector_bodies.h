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
//   kPackStep                  the vectors a packer's step packs before
//                              it stores any
//   Load, Store                unaligned, of kBytes bytes
//   Load8(p)                   the 8 bytes at p (in every 64-bit lane
//                              past the first 128 bits)
//   LoadBytes16u(p)            the 8 bytes at p widened to 16-bit lanes
//   LoadLanes(p, stride)       16 bytes a 128-bit lane, `stride` apart
//   StoreLanes<kStride>(p, v)  each 128-bit lane's 16 bytes, kStride apart
//   Repeat16(p)                the 16 bytes at p in every 128-bit lane
//   Set8 ... Set64             a value in every lane of that width
//   And, Or, Xor, Add32        the lanes' logic and sums
//   Shuffle(v, order)          bytes within each 128-bit lane (an index of
//                              16 or more gives a zero byte)
//   Turn16, Turn32             the bytes of each 16- or 32-bit lane turned
//                              around
//   Mullo16, Mulhi16u          16-bit products, low and high halves
//   Madd16, MaddUbs            the multiply-adds of 16-bit lanes and bytes
//   MulU32                     the low 32 bits of each 64-bit lane multiplied
//   Count, MakeCount(bits)     a shift count held in a register (at
//                              WebAssembly the multipliers of a left shift)
//   Srl16, Sra16, Sll16, Sll32 shifts by a Count
//   Srli16<k>, Srli64<k>,      shifts by a constant
//   Slli64<k>
//   WidenLow16u ... High16s    the lower or upper half of the 16-bit lanes
//                              widened to 32 bits, with zeros or the sign
//   PackBytes(a, b)            the low bytes of a's 16-bit lanes, then b's
//   Enter()                    what the level does on a packer's entry
//
// What stays in a level's file is its own: the loads that start inside the
// runs before (AVX2), the 12-bit packer's word permute (AVX2), the
// multishift cut and the masked and whole stores of AVX-512, the byte
// shuffle-free kernels of SSE2 (its cut by shifts and its 12-bit packer),
// and the 32-bit lanes of AVX2's wide cut. WebAssembly's cuts by constant
// shifts are RecipeGroups over ShiftCut here.
//
// A body only asks for what its case needs (the rest stands in discarded
// branches), so a level gives only what it has.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/compute/bit_access.h"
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

// Each file's own copy (an inline function shared by name between files
// compiled for different levels could be linked from another level's).
namespace {

// The runs of `run` groups, whose last load ends `last` bytes after the
// run's first byte, that lie inside the bytes readable for `groups` groups.
inline uint64_t WholeRuns(uint64_t groups, uint64_t n, uint64_t run, uint64_t last) {
    const uint64_t readable = (groups - 1) * n / 8 + kLoadSlack;
    uint64_t runs = groups / run;
    while (runs > 0 && (runs - 1) * run * n / 8 + last > readable) --runs;
    return runs;
}

}  // namespace

// The plan of a cut into 16-bit lanes (see GroupPlan) in a level's
// registers, each 128-bit lane cutting eight groups.
template <class V>
struct CutPlan {
    using R = typename V::R;
    using Count = typename V::Count;
    R shuffle, multiplier, shuffle2, multiplier2, keep16, flip16, fill16, keep32, flip32, fill32;
    Count right16, post;
    explicit CutPlan(const GroupPlan& p)
        : shuffle(V::Repeat16(p.shuffle)),
          multiplier(V::Repeat16(p.multiplier)),
          shuffle2(V::Repeat16(p.shuffle2)),
          multiplier2(V::Repeat16(p.multiplier2)),
          keep16(V::Set16(static_cast<int16_t>(p.keep16))),
          flip16(V::Set16(static_cast<int16_t>(p.flip16))),
          fill16(V::Set16(static_cast<int16_t>(p.fill16))),
          keep32(V::Set32(static_cast<int32_t>(p.keep))),
          flip32(V::Set32(static_cast<int32_t>(p.flip))),
          fill32(V::Set32(static_cast<int32_t>(p.fill))),
          right16(V::MakeCount(p.right16)),
          post(V::MakeCount(p.post)) {}

    // The groups of the windows that `cut` (and with kTwo `cut2`, the
    // second windows) takes from `v`, each at its lane's top with stray
    // bits below it.
    template <bool kTwo>
    R Tops(R v, R cut, R cut2) const {
        const R top = V::Mullo16(V::Shuffle(v, cut), multiplier);
        if constexpr (!kTwo) return top;
        return V::Or(top, V::Mulhi16u(V::Shuffle(v, cut2), multiplier2));
    }
    // The 16-bit units of lanes whose groups stand at their top: unsigned
    // shifted right and masked, signed masked at the top and shifted
    // arithmetically.
    template <bool kPlain, bool kSigned>
    R Lanes16(R top) const {
        if constexpr (kSigned) {
            if constexpr (kPlain) return V::Sra16(top, right16);
            const R masked = V::Xor(V::And(top, keep16), flip16);
            return V::Or(V::Sra16(masked, right16), fill16);
        } else {
            const R g = V::Srl16(top, right16);
            if constexpr (kPlain) return g;
            return V::Xor(V::And(g, keep16), flip16);
        }
    }
    R Word32(R g) const { return V::Or(V::Sll32(V::Xor(V::And(g, keep32), flip32), post), fill32); }
    R SignedWord32(R wide) const { return V::Or(V::Sll32(wide, post), fill32); }
};

// Stores the units of a vector of 16-bit lanes whose groups stand at their
// top: as 16-bit units, or widened into 32-bit ones, in the byte order of
// the bit order.
template <class V, int kUnitBytes, bool kLsbFirst, bool kPlain, bool kSigned>
inline void StoreTops(typename V::R top, const CutPlan<V>& c, uint8_t* out) {
    using R = typename V::R;
    if constexpr (kUnitBytes == 2) {
        const R w = c.template Lanes16<kPlain, kSigned>(top);
        V::Store(out, kLsbFirst ? w : SwapBytes<V>(w, 2));
    } else {
        R a, b;
        if constexpr (kSigned) {
            const R g = c.template Lanes16<false, true>(top);
            a = c.SignedWord32(V::WidenLow16s(g));
            b = c.SignedWord32(V::WidenHigh16s(g));
        } else {
            const R g = V::Srl16(top, c.right16);
            a = c.Word32(V::WidenLow16u(g));
            b = c.Word32(V::WidenHigh16u(g));
        }
        V::Store(out, kLsbFirst ? a : SwapBytes<V>(a, 4));
        V::Store(out + V::kBytes, kLsbFirst ? b : SwapBytes<V>(b, 4));
    }
}

// A cut's 16-byte order in both lanes of a 256-bit load that ends where
// the second lane's 16 bytes do, `lead` bytes before the first lane's own
// bytes: the first lane's order moved by `lead` bytes (index 16 or more,
// a zero byte, stays).
template <class V>
typename V::R LeadOrder(const uint8_t* order, int lead) {
    static_assert(V::kBytes == 32, "a load of two 128-bit lanes");
    alignas(32) uint8_t both[32];
    for (int i = 0; i < 16; ++i) {
        both[i] = order[i] < 16 ? static_cast<uint8_t>(order[i] + lead) : order[i];
        both[16 + i] = order[i];
    }
    return V::Load(both);
}

// Groups cut by the plan's shuffle (GroupPlan) into units of 1, 2 or 4
// bytes, eight a 128-bit lane, the lanes of a vector from the n bytes of
// eight groups each after the lane before (V::LoadLanes). Units of a byte
// take two vectors a step. Units of 2 and 4 bytes at a level of two lanes
// come, after the first runs, from one load that starts inside the runs
// before and ends where the second lane's 16 bytes do, the first lane's cut
// moved by its lead (saves the insertion of a second load into the upper
// lane); the first runs, whose bytes before them are fewer than the lead,
// from two. Unrolled: a loop of one run spends as much on its branch and
// counter as on its work, and ran at half speed where its few instructions
// straddled a 64-byte line; four runs an iteration keep the stores' pace.
// The cut's bit order is the plan's; kLsbFirst stores units of 2 and 4
// bytes little-endian, else big-endian (AVX2 turns units so).
template <class V, int kUnitBytes, bool kLsbFirst, bool kPlain, bool kSigned, bool kTwo>
uint64_t CutGroups(const uint8_t* in, uint64_t groups, const GroupPlan& plan, uint8_t* out) {
    static_assert(!kSigned || kUnitBytes > 1, "the sign reaches only into units of 2 and 4 bytes");
    using R = typename V::R;
    constexpr uint64_t kLanes = V::kBytes / 16;
    constexpr uint64_t kGroups = 8 * kLanes;
    if (groups == 0) return 0;
    const CutPlan<V> c(plan);
    const auto n = static_cast<uint64_t>(plan.read_bits);
    const auto tops = [&](const uint8_t* p) {
        return c.template Tops<kTwo>(V::LoadLanes(p, n), c.shuffle, c.shuffle2);
    };
    if constexpr (kUnitBytes == 1) {
        const uint64_t runs = WholeRuns(groups, n, 2 * kGroups, (2 * kLanes - 1) * n + 16);
#pragma GCC unroll 4
        for (uint64_t r = 0; r < runs; ++r, in += 2 * kLanes * n, out += 2 * kGroups) {
            // Each lane's unit is a byte: (lane AND keep) drops the rest.
            const R a = c.template Lanes16<kPlain, false>(tops(in));
            const R b = c.template Lanes16<kPlain, false>(tops(in + kLanes * n));
            V::Store(out, V::PackBytes(a, b));
        }
        return runs * 2 * kGroups;
    } else {
        constexpr uint64_t kOut = kGroups * kUnitBytes;
        const uint64_t runs = WholeRuns(groups, n, kGroups, (kLanes - 1) * n + 16);
        uint64_t r = 0;
        if constexpr (kLanes == 2) {
            const int lead = 16 - static_cast<int>(n);
            const R shuffle = LeadOrder<V>(plan.shuffle, lead);
            const R shuffle2 = LeadOrder<V>(plan.shuffle2, lead);
            const uint64_t first =
                std::min<uint64_t>(runs, (static_cast<uint64_t>(lead) + 2 * n - 1) / (2 * n));
            for (; r < first; ++r, in += 2 * n, out += kOut)
                StoreTops<V, kUnitBytes, kLsbFirst, kPlain, kSigned>(tops(in), c, out);
#pragma GCC unroll 4
            for (; r < runs; ++r, in += 2 * n, out += kOut)
                StoreTops<V, kUnitBytes, kLsbFirst, kPlain, kSigned>(
                    c.template Tops<kTwo>(V::Load(in - lead), shuffle, shuffle2), c, out);
        } else {
#pragma GCC unroll 4
            for (; r < runs; ++r, in += kLanes * n, out += kOut)
                StoreTops<V, kUnitBytes, kLsbFirst, kPlain, kSigned>(tops(in), c, out);
        }
        return runs * kGroups;
    }
}

// The cut kernels of a level (CutGroups) for units of `unit_bytes`, in the
// plan's one window or two.
template <class V, bool kPlain, bool kSigned, bool kTwo>
VectorGroupFunction CutGroupsFor(int unit_bytes, bool lsb_first) {
    switch (unit_bytes) {
    case 1:
        // The sign never reaches into a byte from a group of 9 bits or more.
        return lsb_first ? &CutGroups<V, 1, true, kPlain, false, kTwo>
                         : &CutGroups<V, 1, false, kPlain, false, kTwo>;
    case 2:
        return lsb_first ? &CutGroups<V, 2, true, kPlain, kSigned, kTwo>
                         : &CutGroups<V, 2, false, kPlain, kSigned, kTwo>;
    case 4:
        // Units of 4 bytes are masked and shifted whatever the plan.
        return lsb_first ? &CutGroups < V, 4, true, kPlain && !kSigned, kSigned,
               kTwo >    : &CutGroups < V, 4, false, kPlain && !kSigned, kSigned, kTwo > ;
    default: return nullptr;
    }
}

template <class V>
VectorGroupFunction PickCutGroups(int unit_bytes, bool lsb_first, bool plain, bool sign,
                                  bool two_windows) {
    const auto pick = [&](auto two) {
        constexpr bool kTwo = decltype(two)::value;
        if (sign)
            return plain ? CutGroupsFor<V, true, true, kTwo>(unit_bytes, lsb_first)
                         : CutGroupsFor<V, false, true, kTwo>(unit_bytes, lsb_first);
        return plain ? CutGroupsFor<V, true, false, kTwo>(unit_bytes, lsb_first)
                     : CutGroupsFor<V, false, false, kTwo>(unit_bytes, lsb_first);
    };
    return two_windows ? pick(std::true_type{}) : pick(std::false_type{});
}

// The cuts of eight groups into 16-bit lanes, the first group lowest, for
// RecipeGroups: each takes its plan's part on construction and gives the
// bytes a run of eight loads from its first byte (kLoadBytes).
// Whole bytes (V::LoadBytes16u: 8 bytes widened).
template <class V>
struct WholeBytesCut {
    static constexpr uint64_t kLoadBytes = 8;
    explicit WholeBytesCut(const GroupPlan&) {}
    typename V::R Eight(const uint8_t* p) const { return V::LoadBytes16u(p); }
};

// Whole words, most significant first turned into the lanes' byte order.
template <class V, bool kLsbFirst>
struct WholeWordsCut {
    static constexpr uint64_t kLoadBytes = 16;
    explicit WholeWordsCut(const GroupPlan&) {}
    typename V::R Eight(const uint8_t* p) const {
        const typename V::R v = V::Load(p);
        return kLsbFirst ? v : V::Turn16(v);
    }
};

// Groups in the plan's one window (GroupPlan's shuffle and multiplier) put
// at their lane's top, then shifted down by the constant kRight (16 - n):
// at WebAssembly a vector shift by a count held in a variable becomes one
// shift a lane, so each width the plan cuts has its own kernel.
template <class V, int kRight>
struct ShiftCut {
    using R = typename V::R;
    static constexpr uint64_t kLoadBytes = 16;
    R shuffle, multiplier;
    explicit ShiftCut(const GroupPlan& p)
        : shuffle(V::Repeat16(p.shuffle)), multiplier(V::Repeat16(p.multiplier)) {}
    R Eight(const uint8_t* p) const {
        return V::template Srli16<kRight>(V::Mullo16(V::Shuffle(V::Load(p), shuffle), multiplier));
    }
};

// Groups of a cut (WholeBytesCut, WholeWordsCut, ShiftCut) into unsigned
// units of 1, 2 or 4 bytes by the recipe itself, keep, flip, post-padding
// and fill as the plan has them, on 16-bit lanes (32-bit for units of 4
// bytes; V::Sll16 and V::Sll32 by V::MakeCount(post), whose shift past
// the lane's bits leaves the fill alone): eight groups a run in a 128-bit
// vector, units of a byte sixteen from two runs. Unrolled, as CutGroups.
template <class V, int kUnitBytes, bool kLsbFirst, class Cut>
uint64_t RecipeGroups(const uint8_t* in, uint64_t groups, const GroupPlan& plan, uint8_t* out) {
    static_assert(V::kBytes == 16, "eight groups a vector");
    using R = typename V::R;
    if (groups == 0) return 0;
    const Cut cut(plan);
    const R keep = V::Set16(static_cast<int16_t>(plan.keep));
    const R flip = V::Set16(static_cast<int16_t>(plan.flip));
    const R fill = V::Set16(static_cast<int16_t>(plan.fill));
    const R keep32 = V::Set32(static_cast<int32_t>(plan.keep));
    const R flip32 = V::Set32(static_cast<int32_t>(plan.flip));
    const R fill32 = V::Set32(static_cast<int32_t>(plan.fill));
    const typename V::Count post = V::MakeCount(plan.post);
    const auto unit16 = [&](R g) {
        return V::Or(V::Sll16(V::Xor(V::And(g, keep), flip), post), fill);
    };
    const auto word32 = [&](R g) {
        return V::Or(V::Sll32(V::Xor(V::And(g, keep32), flip32), post), fill32);
    };
    const auto n = static_cast<uint64_t>(plan.read_bits);
    constexpr uint64_t kRun = kUnitBytes == 1 ? 16 : 8;
    const uint64_t runs = WholeRuns(groups, n, kRun, (kUnitBytes == 1 ? n : 0) + Cut::kLoadBytes);
#pragma GCC unroll 4
    for (uint64_t r = 0; r < runs; ++r, in += kRun * n / 8) {
        const R g = cut.Eight(in);
        if constexpr (kUnitBytes == 1) {
            const R low = V::Set16(0xFF);
            const R a = V::And(unit16(g), low);
            const R b = V::And(unit16(cut.Eight(in + n)), low);
            V::Store(out, V::PackBytes(a, b));
            out += 16;
        } else if constexpr (kUnitBytes == 2) {
            const R w = unit16(g);
            V::Store(out, kLsbFirst ? w : V::Turn16(w));
            out += 16;
        } else {
            const R a = word32(V::WidenLow16u(g));
            const R b = word32(V::WidenHigh16u(g));
            V::Store(out, kLsbFirst ? a : V::Turn32(a));
            V::Store(out + 16, kLsbFirst ? b : V::Turn32(b));
            out += 32;
        }
    }
    return runs * kRun;
}

template <class V, bool kLsbFirst, class Cut>
VectorGroupFunction RecipeGroupsFor(int unit_bytes) {
    switch (unit_bytes) {
    case 1: return &RecipeGroups<V, 1, kLsbFirst, Cut>;
    case 2: return &RecipeGroups<V, 2, kLsbFirst, Cut>;
    case 4: return &RecipeGroups<V, 4, kLsbFirst, Cut>;
    default: return nullptr;
    }
}

// The kernel of whole bytes (kind 1) or words (kind 2) by RecipeGroups,
// unsigned; nothing for other kinds.
template <class V>
VectorGroupFunction WholeGroups(int unit_bytes, bool lsb_first, int kind) {
    if (kind == 1)
        return lsb_first ? RecipeGroupsFor<V, true, WholeBytesCut<V>>(unit_bytes)
                         : RecipeGroupsFor<V, false, WholeBytesCut<V>>(unit_bytes);
    if (kind == 2)
        return lsb_first ? RecipeGroupsFor<V, true, WholeWordsCut<V, true>>(unit_bytes)
                         : RecipeGroupsFor<V, false, WholeWordsCut<V, false>>(unit_bytes);
    return nullptr;
}

// Where whole bytes go in 4-byte units without post-padding: byte k of
// an 8-byte load into unit k's lowest byte, or most significant first its
// highest; 0x80 (a zero byte) elsewhere.
struct BytesToWordsOrder {
    alignas(32) uint8_t place[32];
};
constexpr BytesToWordsOrder MakeBytesToWordsOrder(bool lsb_first) {
    BytesToWordsOrder order{};
    for (int i = 0; i < 32; ++i)
        order.place[i] = static_cast<uint8_t>(i % 4 == (lsb_first ? 0 : 3) ? i / 4 : 0x80);
    return order;
}
template <bool kLsbFirst>
inline constexpr BytesToWordsOrder kBytesToWords = MakeBytesToWordsOrder(kLsbFirst);

// Whole bytes into 4-byte units without post-padding, eight from an 8-byte
// load (V::Load8: in each 64-bit lane at a level of two 128-bit lanes):
// masked as bytes, each put by one shuffle straight where its unit holds it
// in the byte order of the bit order, and the fill ORed in there; the 32
// bytes of units of a run in vectors of V::kBytes.
template <class V, bool kLsbFirst, bool kPlain>
uint64_t BytesToWordsRuns(const uint8_t* in, uint64_t runs, const GroupPlan& plan, uint8_t* out) {
    using R = typename V::R;
    constexpr int kParts = 32 / V::kBytes;
    const R keep = V::Set8(static_cast<int8_t>(plan.keep & 0xFF));
    const R flip = V::Set8(static_cast<int8_t>(plan.flip & 0xFF));
    const R fill =
        V::Set32(static_cast<int32_t>(kLsbFirst ? plan.fill : __builtin_bswap32(plan.fill)));
    R place[kParts];
    for (int k = 0; k < kParts; ++k)
        place[k] = V::Load(kBytesToWords<kLsbFirst>.place + k * V::kBytes);
#pragma GCC unroll 4
    for (uint64_t r = 0; r < runs; ++r, in += 8, out += 32) {
        R v = V::Load8(in);
        if constexpr (!kPlain) v = V::Xor(V::And(v, keep), flip);
        for (int k = 0; k < kParts; ++k) {
            const R units = V::Shuffle(v, place[k]);
            V::Store(out + k * V::kBytes, kPlain ? units : V::Or(units, fill));
        }
    }
    return runs * 8;
}

// The kernel of whole bytes into 4-byte units: with post-padding `Padded`,
// the level's kernel of 16-bit lanes.
template <class V, bool kLsbFirst, VectorGroupFunction kPadded>
uint64_t BytesToWords(const uint8_t* in, uint64_t groups, const GroupPlan& plan, uint8_t* out) {
    if (plan.post != 0) return kPadded(in, groups, plan, out);
    if (groups == 0) return 0;
    const uint64_t runs = WholeRuns(groups, 8, 8, 8);
    const bool plain = (plan.keep & 0xFF) == 0xFF && (plan.flip & 0xFF) == 0 && plan.fill == 0;
    return plain ? BytesToWordsRuns<V, kLsbFirst, true>(in, runs, plan, out)
                 : BytesToWordsRuns<V, kLsbFirst, false>(in, runs, plan, out);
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
    // The constants made at compile time: no function shared by name with
    // the files of other levels is called at run time.
    static constexpr uint32_t kUnitMask = (1u << kBits) - 1;
    static constexpr auto kEveryUnit = static_cast<uint32_t>(EveryLane(1, 8 * kUnitBytes));
    static constexpr auto kByteWeights = static_cast<int16_t>(PackedByteWeights(kBits, kLsbFirst));
    static constexpr int32_t kPairWeights = PackedPairWeights(PackedJoinBits(kBits, 32), kLsbFirst);
    static constexpr int64_t kLaneWeight = int64_t{1} << PackedJoinBits(kBits, 64);
    R turn, keep, flip, byte_weights, weights, lane_weight, low32;
    // The unit's keep and flip in every unit of a 32-bit lane
    // (PackedUnitImage).
    PackSteps(uint32_t keep_bits, uint32_t flip_bits)
        : turn(V::Repeat16(kTurn == PackTurn::Bytes16   ? kSwap16
                           : kTurn == PackTurn::Bytes32 ? kSwap32
                                                        : kHalves32)),
          keep(V::Set32(static_cast<int32_t>((keep_bits & kUnitMask) * kEveryUnit))),
          flip(V::Set32(static_cast<int32_t>((flip_bits & kUnitMask) * kEveryUnit))),
          byte_weights(V::Set16(kByteWeights)),
          weights(V::Set32(kPairWeights)),
          lane_weight(V::Set64(kLaneWeight)),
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
