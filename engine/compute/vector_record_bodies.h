// SPDX-License-Identifier: MIT
// The body of the record kernels (RecordVectorPlan), written once over a
// level's vector type V as the bodies of vector_bodies.h are, and included
// only by the levels' own files. Besides those V gives:
//
//   Sub16                      the 16-bit lanes' differences
//   LoadLanesAt(p, offsets)    16 bytes into each 128-bit lane, lane i's
//                              from p + offsets[i]
//
// and a gather G, a struct of static functions, takes each register's
// bytes from a block: LaneGather here (a load per 128-bit lane and a byte
// shuffle per chunk), or a level's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/compute/vector_bodies.h"
#include "engine/compute/vector_plan.h"

namespace skelvane::vector_bodies {

// The bytes of register r of a block by a load into each of its 128-bit
// lanes, and chunk k's windows by a shuffle of them.
template <class V>
struct LaneGather {
    using R = typename V::R;
    static constexpr int kLanes = V::kBytes / 16;
    static R Fetch(const uint8_t* block, const RecordVectorPlan& plan, int r) {
        return V::LoadLanesAt(block, plan.load + kLanes * r);
    }
    static R Select(R source, const RecordVectorPlan& plan, int r, int k) {
        return V::Shuffle(source, V::Load(plan.shuffle[k] + V::kBytes * r));
    }
};

// The 16-bit units of register r of a block (see RecordVectorPlan); with
// kPostFill moved above their post-padding and their fill ORed in.
template <class V, class G, int kChunks, bool kSigned, bool kPlain, bool kPostFill = !kPlain>
inline typename V::R RecordLanes(const uint8_t* block, const RecordVectorPlan& plan, int r) {
    using R = typename V::R;
    const R source = G::Fetch(block, plan, r);
    const int at = V::kBytes / 2 * r;
    R v{};
    for (int k = 0; k < kChunks; ++k) {
        const R w = G::Select(source, plan, r, k);
        const R t = V::And(V::Or(V::Mullo16(w, V::Load(plan.left[k] + at)),
                                 V::Mulhi16u(w, V::Load(plan.right_shift[k] + at))),
                           V::Load(plan.mask[k] + at));
        v = k == 0 ? t : V::Or(v, t);
    }
    if constexpr (!kPlain) v = V::Xor(V::And(v, V::Load(plan.keep + at)), V::Load(plan.flip + at));
    if constexpr (kSigned) {
        const R sign = V::Load(plan.sign + at);
        v = V::Sub16(V::Xor(v, sign), sign);
    }
    if constexpr (kPostFill)
        v = V::Or(V::Mullo16(v, V::Load(plan.post + at)), V::Load(plan.fill + at));
    return v;
}

// The 4-byte units of the 16-bit lanes v of register r, the first or the
// second half (kHigh) of them.
template <class V, bool kSigned, bool kPlain, bool kHigh>
inline typename V::R RecordWords(typename V::R v, const RecordVectorPlan& plan, int r,
                                 typename V::Count post) {
    using R = typename V::R;
    const int at = V::kBytes / 2 * r + (kHigh ? V::kBytes / 4 : 0);
    R w;
    if constexpr (kSigned) {
        w = V::And(kHigh ? V::WidenHigh16s(v) : V::WidenLow16s(v), V::Load(plan.extend + at));
    } else {
        w = kHigh ? V::WidenHigh16u(v) : V::WidenLow16u(v);
    }
    if constexpr (!kPlain) w = V::Or(V::Sll32(w, post), V::Load(plan.fill32 + at));
    return w;
}

// Whole blocks of records into units of 2 or 4 bytes (in their order) or
// of a byte, a register of 16-bit lanes at a time.
template <class V, class G, int kUnitBytes, bool kLittleUnits, int kChunks, bool kSigned,
          bool kPlain>
uint64_t RecordBlocks(const uint8_t* in, uint64_t blocks, const RecordVectorPlan& plan,
                      uint8_t* out) {
    using R = typename V::R;
    V::Enter();
    const int registers = plan.lanes * 16 / V::kBytes;
    const R swap = V::Repeat16(kUnitBytes == 4 ? kSwap32 : kSwap16);
    const R low = V::Set16(0x00FF);
    for (uint64_t b = 0; b < blocks; ++b, in += plan.block_bytes) {
        if constexpr (kUnitBytes == 4) {
            const typename V::Count post = V::MakeCount(plan.post32);
            for (int r = 0; r < registers; ++r, out += 2 * V::kBytes) {
                const R v = RecordLanes<V, G, kChunks, kSigned, kPlain, false>(in, plan, r);
                const R a = RecordWords<V, kSigned, kPlain, false>(v, plan, r, post);
                const R c = RecordWords<V, kSigned, kPlain, true>(v, plan, r, post);
                V::Store(out, kLittleUnits ? a : V::Shuffle(a, swap));
                V::Store(out + V::kBytes, kLittleUnits ? c : V::Shuffle(c, swap));
            }
        } else if constexpr (kUnitBytes == 2) {
            for (int r = 0; r < registers; ++r, out += V::kBytes) {
                const R v = RecordLanes<V, G, kChunks, kSigned, kPlain>(in, plan, r);
                V::Store(out, kLittleUnits ? v : V::Shuffle(v, swap));
            }
        } else {
            for (int r = 0; r < registers; r += 2, out += V::kBytes) {
                const R a = V::And(RecordLanes<V, G, kChunks, kSigned, kPlain>(in, plan, r), low);
                const R c =
                    V::And(RecordLanes<V, G, kChunks, kSigned, kPlain>(in, plan, r + 1), low);
                V::Store(out, V::PackBytes(a, c));
            }
        }
    }
    return blocks;
}

// Packs whole blocks of 2-byte units into records (see RecordVectorPlan),
// a register of units at a time, each 128-bit lane's bytes ORed into the
// output by V::OrLanesInto(p, offsets, v).
template <class V, bool kLittleUnits, int kChunks, int kRounds>
uint64_t RecordPackBlocks(const uint8_t* units, uint64_t blocks, const RecordVectorPlan& plan,
                          uint8_t* out) {
    using R = typename V::R;
    constexpr int kLanes = V::kBytes / 16;
    V::Enter();
    const int registers = plan.lanes * 16 / V::kBytes;
    const R swap = V::Repeat16(kSwap16);
    for (uint64_t b = 0; b < blocks; ++b, out += plan.block_bytes) {
        for (int r = 0; r < registers; ++r, units += V::kBytes) {
            const int at = V::kBytes / 2 * r;
            R u = V::Load(units);
            if constexpr (!kLittleUnits) u = V::Shuffle(u, swap);
            R v = V::Or(V::Mullo16(u, V::Load(plan.unpost_left + at)),
                        V::Mulhi16u(u, V::Load(plan.unpost_right + at)));
            v = V::Xor(V::And(v, V::Load(plan.low + at)), V::Load(plan.unflip + at));
            R bytes{};
            for (int k = 0; k < kChunks; ++k) {
                const R t = V::And(v, V::Load(plan.mask[k] + at));
                const R w = V::Or(V::Mullo16(t, V::Load(plan.pack_left[k] + at)),
                                  V::Mulhi16u(t, V::Load(plan.pack_right[k] + at)));
                for (int round = 0; round < kRounds; ++round) {
                    const R g = V::Shuffle(w, V::Load(plan.gather[k][round] + V::kBytes * r));
                    bytes = k == 0 && round == 0 ? g : V::Or(bytes, g);
                }
            }
            V::OrLanesInto(out, plan.load + kLanes * r, bytes);
        }
    }
    return blocks;
}

template <class V>
VectorRecordPackFunction PickRecordPackBlocks(const RecordVectorPlan& plan) {
    if (plan.unit_bytes != 2 || plan.pack_rounds < 1) return nullptr;
    VectorRecordPackFunction picked = nullptr;
    const auto rounds = [&](auto little, auto chunks) {
        constexpr bool kLittle = decltype(little)::value;
        constexpr int kChunks = decltype(chunks)::value;
        switch (plan.pack_rounds) {
        case 1: picked = &RecordPackBlocks<V, kLittle, kChunks, 1>; break;
        case 2: picked = &RecordPackBlocks<V, kLittle, kChunks, 2>; break;
        case 3: picked = &RecordPackBlocks<V, kLittle, kChunks, 3>; break;
        case 4: picked = &RecordPackBlocks<V, kLittle, kChunks, 4>; break;
        default: break;
        }
    };
    const auto chunks = [&](auto little) {
        switch (plan.chunks) {
        case 1: rounds(little, std::integral_constant<int, 1>{}); break;
        case 2: rounds(little, std::integral_constant<int, 2>{}); break;
        case 3: rounds(little, std::integral_constant<int, 3>{}); break;
        case 4: rounds(little, std::integral_constant<int, 4>{}); break;
        default: break;
        }
    };
    if (plan.little_units) chunks(std::true_type{});
    else chunks(std::false_type{});
    return picked;
}

// The record kernel of a level and gather for the plan.
template <class V, class G>
VectorRecordFunction PickRecordBlocks(const RecordVectorPlan& plan) {
    VectorRecordFunction picked = nullptr;
    const auto pick = [&](auto unit_bytes, auto little, auto sign, auto plain) {
        constexpr int kUnitBytes = decltype(unit_bytes)::value;
        constexpr bool kLittle = decltype(little)::value;
        constexpr bool kSigned = decltype(sign)::value;
        constexpr bool kPlain = decltype(plain)::value;
        switch (plan.chunks) {
        case 1: picked = &RecordBlocks<V, G, kUnitBytes, kLittle, 1, kSigned, kPlain>; break;
        case 2: picked = &RecordBlocks<V, G, kUnitBytes, kLittle, 2, kSigned, kPlain>; break;
        case 3: picked = &RecordBlocks<V, G, kUnitBytes, kLittle, 3, kSigned, kPlain>; break;
        case 4: picked = &RecordBlocks<V, G, kUnitBytes, kLittle, 4, kSigned, kPlain>; break;
        default: break;
        }
    };
    using Yes = std::true_type;
    using No = std::false_type;
    const auto orders = [&](auto unit_bytes, auto sign, auto plain) {
        // Units of a byte have no order.
        if constexpr (decltype(unit_bytes)::value == 1) pick(unit_bytes, Yes{}, sign, plain);
        else if (plan.little_units) pick(unit_bytes, Yes{}, sign, plain);
        else pick(unit_bytes, No{}, sign, plain);
    };
    const auto recipes = [&](auto unit_bytes) {
        if (plan.is_signed) {
            if (plan.plain) orders(unit_bytes, Yes{}, Yes{});
            else orders(unit_bytes, Yes{}, No{});
        } else if (plan.plain) {
            orders(unit_bytes, No{}, Yes{});
        } else {
            orders(unit_bytes, No{}, No{});
        }
    };
    if (plan.unit_bytes == 4) recipes(std::integral_constant<int, 4>{});
    else if (plan.unit_bytes == 2) recipes(std::integral_constant<int, 2>{});
    else if (plan.unit_bytes == 1) recipes(std::integral_constant<int, 1>{});
    return picked;
}

}  // namespace skelvane::vector_bodies
