// SPDX-License-Identifier: MIT
// The SSSE3 kernels: the shared bodies (vector_bodies.h) over 128-bit
// registers with byte shuffles, for groups of any width the plan can cut
// and the packing of every packed width, whole bytes and words. Compiled
// with -mssse3; nothing in this file is shared with code of other levels.
#include "engine/compute/vector_kernels_x86.h"

#include "engine/compute/bit_access.h"
#include "engine/compute/vector_bodies.h"
#include "engine/compute/vector_record_bodies.h"

#if defined(__x86_64__) && defined(__SSSE3__)
#include <tmmintrin.h>

#include <algorithm>
#include <cstring>

namespace skelvane::x86 {

namespace {

using vector_bodies::WholeRuns;

// The SSSE3 level's vector type for the shared bodies (vector_bodies.h).
struct Ssse3Vector {
    using R = __m128i;
    using Count = __m128i;
    static constexpr int kBytes = 16;
    static constexpr size_t kPackStep = 8;
    static R Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void Store(void* p, R v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static R Repeat16(const void* p) { return Load(p); }
    // The 8 bytes at p, in the low half.
    static R Load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
    static R Set8(int8_t v) { return _mm_set1_epi8(v); }
    static R Set16(int16_t v) { return _mm_set1_epi16(v); }
    static R Set32(int32_t v) { return _mm_set1_epi32(v); }
    static R Set64(int64_t v) { return _mm_set1_epi64x(v); }
    static R And(R a, R b) { return _mm_and_si128(a, b); }
    static R Or(R a, R b) { return _mm_or_si128(a, b); }
    static R Xor(R a, R b) { return _mm_xor_si128(a, b); }
    static R Add32(R a, R b) { return _mm_add_epi32(a, b); }
    static R Shuffle(R v, R order) { return _mm_shuffle_epi8(v, order); }
    static R Turn16(R v) { return vector_bodies::SwapBytes<Ssse3Vector>(v, 2); }
    static R Turn32(R v) { return vector_bodies::SwapBytes<Ssse3Vector>(v, 4); }
    static R Sub16(R a, R b) { return _mm_sub_epi16(a, b); }
    static R Mullo16(R a, R b) { return _mm_mullo_epi16(a, b); }
    static R Mulhi16u(R a, R b) { return _mm_mulhi_epu16(a, b); }
    static R Madd16(R a, R b) { return _mm_madd_epi16(a, b); }
    static R MaddUbs(R a, R b) { return _mm_maddubs_epi16(a, b); }
    static R MulU32(R a, R b) { return _mm_mul_epu32(a, b); }
    static Count MakeCount(int bits) { return _mm_cvtsi32_si128(bits); }
    static R Srl16(R v, Count c) { return _mm_srl_epi16(v, c); }
    static R Sra16(R v, Count c) { return _mm_sra_epi16(v, c); }
    static R Sll16(R v, Count c) { return _mm_sll_epi16(v, c); }
    static R Sll32(R v, Count c) { return _mm_sll_epi32(v, c); }
    // The 8 bytes at p widened to 16-bit lanes.
    static R LoadBytes16u(const void* p) {
        return _mm_unpacklo_epi8(Load8(p), _mm_setzero_si128());
    }
    // The low and the high four 16-bit lanes widened.
    static R WidenLow16u(R v) { return _mm_unpacklo_epi16(v, _mm_setzero_si128()); }
    static R WidenHigh16u(R v) { return _mm_unpackhi_epi16(v, _mm_setzero_si128()); }
    static R WidenLow16s(R v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
    static R WidenHigh16s(R v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }
    // The low bytes of a's lanes, then of b's.
    static R PackBytes(R a, R b) { return _mm_packus_epi16(a, b); }
    static R LoadLanes(const uint8_t* p, uint64_t) { return Load(p); }
    static R LoadLanesAt(const uint8_t* p, const uint32_t* offsets) { return Load(p + offsets[0]); }
    template <int kBits>
    static R Srli64(R v) {
        return _mm_srli_epi64(v, kBits);
    }
    template <int kBits>
    static R Slli64(R v) {
        return _mm_slli_epi64(v, kBits);
    }
    static void OrLanesInto(uint8_t* p, const uint32_t* offsets, R v) {
        Store(p + offsets[0], _mm_or_si128(Load(p + offsets[0]), v));
    }
    static void Enter() { ClearUpperHalves(); }
};
using V = Ssse3Vector;

// Sixteen groups of at most 8 bits into bytes from the 16 bytes at a run's
// first byte, two groups in each 16-bit lane; and the one-product pairs,
// thirty-two groups from one load where its 16 bytes hold them (4n bytes),
// the second sixteen by the shuffle moved by 2n bytes: a window's byte past
// the load is one its groups do not reach.
struct PairKernels {
    template <bool kPlain, bool kSigned, bool kOneWindow>
    static uint64_t Pairs(const uint8_t* in, uint64_t groups, const GroupPlan& plan, uint8_t* out) {
        if (groups == 0) return 0;
        const vector_bodies::PairUnits<V, kPlain, kSigned, kOneWindow> pairs(plan);
        const auto n = static_cast<uint64_t>(plan.read_bits);
        const __m128i shuffle_low = V::Load(plan.pair_shuffle[0]);
        const __m128i shuffle_high = V::Load(plan.pair_shuffle[1]);
        const uint64_t runs = WholeRuns(groups, n, 16, 16);
#pragma GCC unroll 4
        for (uint64_t r = 0; r < runs; ++r, in += 2 * n, out += 16)
            V::Store(out, pairs.Units(V::Load(in), shuffle_low, shuffle_high));
        return runs * 16;
    }

    // Aligned to a 64-byte line, so that its loop's place does not hang on
    // the size of the code linked before it: at one place it ran a quarter
    // slower (3 -> 8 in the memory benchmark), its code unchanged.
    template <bool kLsbFirst, bool kPlain>
    [[gnu::aligned(64)]] static uint64_t OneProduct(const uint8_t* in, uint64_t groups,
                                                    const GroupPlan& plan, uint8_t* out) {
        if (groups == 0) return 0;
        const vector_bodies::OneProductUnits<V, kLsbFirst, kPlain> pairs(plan);
        const auto n = static_cast<uint64_t>(plan.read_bits);
        const __m128i shuffle = V::Load(plan.pair_shuffle[0]);
        __m128i second = _mm_add_epi8(shuffle, _mm_set1_epi8(static_cast<char>(2 * n)));
        second = _mm_or_si128(second, _mm_cmpgt_epi8(second, _mm_set1_epi8(15)));
        const uint64_t runs = WholeRuns(groups, n, 32, 16);
        const auto compose = [&](const auto& units) {
#pragma GCC unroll 2
            for (uint64_t r = 0; r < runs; ++r, in += 4 * n, out += 32) {
                const __m128i v = V::Load(in);
                V::Store(out, units(v, shuffle));
                V::Store(out + 16, units(v, second));
            }
        };
        if (pairs.down_serves())
            compose([&](__m128i v, __m128i cut) { return pairs.Down(v, cut); });
        else compose([&](__m128i v, __m128i cut) { return pairs.Shifted(v, cut); });
        return runs * 32;
    }
};

template <int kBits, bool kLsbFirst, bool kTurned>
constexpr VectorPackFunction kPack =
    &PackPickingFlip<kBits, &vector_bodies::PackLanes<V, kBits, kLsbFirst, kTurned, false>,
                     &vector_bodies::PackLanes<V, kBits, kLsbFirst, kTurned, true>>;

// Whole bytes into 4-byte units; with post-padding by the 16-bit lanes.
template <bool kLsbFirst>
constexpr VectorGroupFunction kBytesToWords = &vector_bodies::BytesToWords<
    V, kLsbFirst, &vector_bodies::RecipeGroups<V, 4, kLsbFirst, vector_bodies::WholeBytesCut<V>>>;

}  // namespace

VectorPackFunction Ssse3Pack(int write_bits, bool lsb_first, bool turned_units) {
    return PickPackedWidth(write_bits, [&](auto m) {
        return PickPackOrders(lsb_first, turned_units, [](auto lsb, auto turned) {
            return kPack<decltype(m)::value, lsb(), turned()>;
        });
    });
}

VectorBytesFunction Ssse3TurnedBytes(int unit_bytes) {
    return vector_bodies::TurnedBytesFor<V>(unit_bytes);
}

VectorGroupFunction Ssse3Groups(int unit_bytes, bool lsb_first, int kind, bool plain, bool sign,
                                bool two_windows) {
    if (kind == 1 && unit_bytes == 4 && !sign)
        return lsb_first ? kBytesToWords<true> : kBytesToWords<false>;
    // Whole bytes and words apply the recipe themselves and leave the sign
    // to the portable code.
    if (kind != 0)
        return sign ? nullptr : vector_bodies::WholeGroups<V>(unit_bytes, lsb_first, kind);
    return vector_bodies::PickCutGroups<V>(unit_bytes, lsb_first, plain, sign, two_windows);
}

VectorGroupFunction Ssse3PairGroups(bool lsb_first, bool plain, bool sign, bool one_window,
                                    bool one_product) {
    return vector_bodies::PickPairs<PairKernels>(lsb_first, plain, sign, one_window, one_product);
}

VectorRecordPackFunction Ssse3RecordPack(const RecordVectorPlan& plan) {
    return vector_bodies::PickRecordPackBlocks<V>(plan);
}

VectorRecordFunction Ssse3Records(const RecordVectorPlan& plan) {
    return vector_bodies::PickRecordBlocks<V, vector_bodies::LaneGather<V>>(plan);
}

VectorReverseFunction Ssse3Reverse(int unit_bytes) {
    return vector_bodies::ReverseFor<V>(unit_bytes);
}

}  // namespace skelvane::x86

#endif
