// SPDX-License-Identifier: MIT
// The AVX2 kernels: the shared bodies (vector_bodies.h) over 256-bit
// registers, and what is the level's own: the loads of the pairs that start
// inside the runs before, the wide cut into 32-bit lanes and the 12-bit
// packer's step. Compiled with -mavx2; nothing in this file is shared with
// code of other levels.
#include "engine/compute/vector_kernels_x86.h"

#include "engine/compute/bit_access.h"
#include "engine/compute/vector_bodies.h"
#include "engine/compute/vector_record_bodies.h"

#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace skelvane::x86 {

namespace {

// The AVX2 level's vector type for the shared bodies (vector_bodies.h).
struct Avx2Vector {
    using R = __m256i;
    using Count = __m128i;
    static constexpr int kBytes = 32;
    static constexpr size_t kPackStep = 4;
    static R Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void Store(void* p, R v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    // The low lane at `at`, the high one `kStride` bytes after it.
    template <size_t kStride>
    static void StoreLanes(uint8_t* at, R v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + kStride), _mm256_extracti128_si256(v, 1));
    }
    static R Repeat16(const void* p) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(p)));
    }
    // The 8 bytes at p in every 64-bit lane.
    static R Load8(const void* p) {
        long long bytes;
        std::memcpy(&bytes, p, 8);
        return _mm256_set1_epi64x(bytes);
    }
    static R Set8(int8_t v) { return _mm256_set1_epi8(v); }
    static R Set16(int16_t v) { return _mm256_set1_epi16(v); }
    static R Set32(int32_t v) { return _mm256_set1_epi32(v); }
    static R Set64(int64_t v) { return _mm256_set1_epi64x(v); }
    static R And(R a, R b) { return _mm256_and_si256(a, b); }
    static R Or(R a, R b) { return _mm256_or_si256(a, b); }
    static R Xor(R a, R b) { return _mm256_xor_si256(a, b); }
    static R Add32(R a, R b) { return _mm256_add_epi32(a, b); }
    static R Shuffle(R v, R order) { return _mm256_shuffle_epi8(v, order); }
    static R Sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
    static R Mullo16(R a, R b) { return _mm256_mullo_epi16(a, b); }
    static R Mulhi16u(R a, R b) { return _mm256_mulhi_epu16(a, b); }
    static R Madd16(R a, R b) { return _mm256_madd_epi16(a, b); }
    static R MaddUbs(R a, R b) { return _mm256_maddubs_epi16(a, b); }
    static R MulU32(R a, R b) { return _mm256_mul_epu32(a, b); }
    static Count MakeCount(int bits) { return _mm_cvtsi32_si128(bits); }
    static R Srl16(R v, Count c) { return _mm256_srl_epi16(v, c); }
    static R Sra16(R v, Count c) { return _mm256_sra_epi16(v, c); }
    template <int kBits>
    static R Srli64(R v) {
        return _mm256_srli_epi64(v, kBits);
    }
    template <int kBits>
    static R Slli64(R v) {
        return _mm256_slli_epi64(v, kBits);
    }
    static R Sll32(R v, Count c) { return _mm256_sll_epi32(v, c); }
    // The 16-bit lanes of the low and the high 128-bit lane widened.
    static R WidenLow16u(R v) { return _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)); }
    static R WidenHigh16u(R v) { return _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)); }
    static R WidenLow16s(R v) { return _mm256_cvtepi16_epi32(_mm256_castsi256_si128(v)); }
    static R WidenHigh16s(R v) { return _mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1)); }
    // The low bytes of a's lanes, then of b's, in order (the pack works
    // within each half: groups 0-7, 16-23, 8-15, 24-31).
    static R PackBytes(R a, R b) {
        return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    }
    // The 16 bytes at p in the low lane, those at p + stride in the high.
    static R LoadLanes(const uint8_t* p, uint64_t stride) {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride)), 1);
    }
    static R LoadLanesAt(const uint8_t* p, const uint32_t* offsets) {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offsets[0]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offsets[1])), 1);
    }
    // Each 128-bit lane ORed into the 16 bytes at p + offsets[i], the
    // first before the second (their bytes may meet).
    static void OrLanesInto(uint8_t* p, const uint32_t* offsets, R v) {
        const auto lane = [&](int i, __m128i bytes) {
            auto* at = reinterpret_cast<__m128i*>(p + offsets[i]);
            _mm_storeu_si128(at, _mm_or_si128(_mm_loadu_si128(at), bytes));
        };
        lane(0, _mm256_castsi256_si128(v));
        lane(1, _mm256_extracti128_si256(v, 1));
    }
    static void Enter() {}
};
using V = Avx2Vector;
using vector_bodies::WholeRuns;

inline __m256i Load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline __m128i Load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store256(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

inline __m256i LoadHalves(const uint8_t* first, const uint8_t* second) {
    return V::LoadLanes(first, static_cast<uint64_t>(second - first));
}

// Thirty-two groups of at most 8 bits into bytes: sixteen from the 16 bytes
// at a run's first byte and sixteen from the 16 at its (2n)th, two groups
// in each 16-bit lane (Pairs), or with one multiply (OneProduct, see the
// 128-bit kernels'); after the first runs from one load that starts inside
// the runs before.
struct PairKernels {
    template <bool kPlain, bool kSigned, bool kOneWindow>
    static uint64_t Pairs(const uint8_t* in, uint64_t groups, const GroupPlan& plan, uint8_t* out) {
        if (groups == 0) return 0;
        const vector_bodies::PairUnits<V, kPlain, kSigned, kOneWindow> pairs(plan);
        const auto n = static_cast<uint64_t>(plan.read_bits);
        const uint64_t runs = WholeRuns(groups, n, 32, 2 * n + 16);
        const int lead = 16 - 2 * static_cast<int>(n);
        const __m256i first_low = V::Repeat16(plan.pair_shuffle[0]);
        const __m256i first_high = V::Repeat16(plan.pair_shuffle[1]);
        const __m256i shuffle_low = vector_bodies::LeadOrder<V>(plan.pair_shuffle[0], lead);
        const __m256i shuffle_high = vector_bodies::LeadOrder<V>(plan.pair_shuffle[1], lead);
        // From two loads while the bytes before the run are fewer than the
        // load's lead.
        const uint64_t first =
            std::min<uint64_t>(runs, (static_cast<uint64_t>(lead) + 4 * n - 1) / (4 * n));
        uint64_t r = 0;
        for (; r < first; ++r, in += 4 * n, out += 32)
            Store256(out, pairs.Units(LoadHalves(in, in + 2 * n), first_low, first_high));
#pragma GCC unroll 4
        for (; r < runs; ++r, in += 4 * n, out += 32)
            Store256(out, pairs.Units(Load256(in - lead), shuffle_low, shuffle_high));
        return runs * 32;
    }

    template <bool kLsbFirst, bool kPlain>
    static uint64_t OneProduct(const uint8_t* in, uint64_t groups, const GroupPlan& plan,
                               uint8_t* out) {
        if (groups == 0) return 0;
        const vector_bodies::OneProductUnits<V, kLsbFirst, kPlain> pairs(plan);
        const auto n = static_cast<uint64_t>(plan.read_bits);
        const uint64_t runs = WholeRuns(groups, n, 32, 2 * n + 16);
        const int lead = 16 - 2 * static_cast<int>(n);
        const __m256i first_shuffle = V::Repeat16(plan.pair_shuffle[0]);
        const __m256i shuffle = vector_bodies::LeadOrder<V>(plan.pair_shuffle[0], lead);
        const uint64_t first =
            std::min<uint64_t>(runs, (static_cast<uint64_t>(lead) + 4 * n - 1) / (4 * n));
        const auto compose = [&](const auto& units) {
            uint64_t r = 0;
            for (; r < first; ++r, in += 4 * n, out += 32)
                Store256(out, units(LoadHalves(in, in + 2 * n), first_shuffle));
#pragma GCC unroll 4
            for (; r < runs; ++r, in += 4 * n, out += 32)
                Store256(out, units(Load256(in - lead), shuffle));
        };
        if (pairs.down_serves())
            compose([&](__m256i v, __m256i cut) { return pairs.Down(v, cut); });
        else compose([&](__m256i v, __m256i cut) { return pairs.Shifted(v, cut); });
        return runs * 32;
    }
};

// Whole bytes into 4-byte units; with post-padding by the cut.
template <bool kLsbFirst>
constexpr VectorGroupFunction kBytesToWords =
    &vector_bodies::BytesToWords<V, kLsbFirst,
                                 &vector_bodies::CutGroups<V, 4, kLsbFirst, false, false, false>>;

// Eight wide groups from the byte `in` as 32-bit lanes, the first lowest,
// each at its lane's top with stray bits below it: four from the 16 bytes
// at `in`, four from those at `in + n / 2`.
inline __m256i CutEightWideTop(const uint8_t* in, int n, __m256i shuffle, __m256i shift) {
    const __m256i v =
        _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(in)), Load128(in + n / 2), 1);
    return _mm256_sllv_epi32(_mm256_shuffle_epi8(v, shuffle), shift);
}

// The 4-byte units of wide groups: unsigned, the group shifted right to the
// lane's low end and the recipe applied; with kSigned masked at the top and
// shifted right arithmetically onto its post-padding, as the 16-bit lanes
// are (SignedLanes16).
template <int kUnitBytes, bool kLsbFirst, bool kSigned = false>
uint64_t ComposeWideGroups(const uint8_t* in, uint64_t groups, const GroupPlan& plan,
                           uint8_t* out) {
    static_assert(!kSigned || kUnitBytes == 4, "the sign reaches only into 4-byte units");
    if (groups == 0) return 0;
    const vector_bodies::CutPlan<V> c(plan);
    const __m256i shuffle = Load256(plan.shuffle32);
    const __m256i shift = Load256(reinterpret_cast<const uint8_t*>(plan.shift32));
    const __m128i right = _mm_cvtsi32_si128(32 - plan.read_bits);
    const __m128i signed_right = _mm_cvtsi32_si128(32 - plan.read_bits - plan.post);
    const __m256i keep_top =
        _mm256_set1_epi32(static_cast<int>(plan.keep << (32 - plan.read_bits)));
    const __m256i flip_top =
        _mm256_set1_epi32(static_cast<int>(plan.flip << (32 - plan.read_bits)));
    const auto unit = [&](const uint8_t* p) {
        const __m256i top = CutEightWideTop(p, plan.read_bits, shuffle, shift);
        if constexpr (!kSigned) return c.Word32(_mm256_srl_epi32(top, right));
        const __m256i masked = _mm256_xor_si256(_mm256_and_si256(top, keep_top), flip_top);
        return _mm256_or_si256(_mm256_sra_epi32(masked, signed_right), c.fill32);
    };
    const auto n = static_cast<uint64_t>(plan.read_bits);
    // Runs of eight groups: one for 32-bit units, two for 16-bit, four for
    // bytes.
    constexpr uint64_t kRuns = 4 / kUnitBytes;
    constexpr uint64_t kRun = 8 * kRuns;
    const uint64_t readable = (groups - 1) * n / 8 + kLoadSlack;
    uint64_t done = 0;
    while (done + kRun <= groups && (done + kRun - 8) * n / 8 + n / 2 + 16 <= readable) {
        const uint8_t* p = in + done * n / 8;
        __m256i w[kRuns];
        for (uint64_t r = 0; r < kRuns; ++r) w[r] = unit(p + r * n);
        if constexpr (kUnitBytes == 4) {
            Store256(out, kLsbFirst ? w[0] : vector_bodies::SwapBytes<V>(w[0], 4));
            out += 32;
        } else if constexpr (kUnitBytes == 2) {
            const __m256i low = _mm256_set1_epi32(0xFFFF);
            // The pack works within each half: groups 0-3, 8-11, 4-7, 12-15.
            const __m256i units = _mm256_permute4x64_epi64(
                _mm256_packus_epi32(_mm256_and_si256(w[0], low), _mm256_and_si256(w[1], low)),
                0xD8);
            Store256(out, kLsbFirst ? units : vector_bodies::SwapBytes<V>(units, 2));
            out += 32;
        } else {
            const __m256i low = _mm256_set1_epi32(0xFF);
            const __m256i ab =
                _mm256_packus_epi32(_mm256_and_si256(w[0], low), _mm256_and_si256(w[1], low));
            const __m256i cd =
                _mm256_packus_epi32(_mm256_and_si256(w[2], low), _mm256_and_si256(w[3], low));
            // Bytes of groups 0-3, 8-11, 16-19, 24-27, then 4-7, 12-15, ...
            const __m256i bytes = _mm256_packus_epi16(ab, cd);
            Store256(out,
                     _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
            out += 32;
        }
        done += kRun;
    }
    return done;
}

// The two cache lines 2 KiB after `p`: an input that has left the L2 cache
// comes in sooner asked for ahead (5 % at 512 KiB of output). The address
// is formed as a number, for it may lie past the input, where a prefetch
// is harmless.
inline void PrefetchAhead(const uint8_t* p) {
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(p) + 2048;
    __builtin_prefetch(reinterpret_cast<const void*>(ahead));
    __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64));
}

// Sixty-four units a step: each vector's 24 bytes (its 32-bit words 0-2 and
// 4-6) gathered to its low end by a word permute and stored with a 32-byte
// store, the next one's over its 8 spare bytes. Fewer shuffles than three
// whole stores of blended permutes, which keeps the shuffle unit from
// setting the pace: in the L1 cache 0.08 and 0.10 cycles a unit least and
// most significant first against 0.09 and 0.11, at 512 KiB of output 1.2
// times a copy against 1.3. The runs after the last step store exactly
// their bytes, two or one at a time.
template <bool kLsbFirst, bool kTurned, bool kFlip>
size_t Pack12Runs(const uint8_t* units, size_t runs, uint32_t keep, uint32_t flip, uint8_t* out) {
    const vector_bodies::PackGathered<V, 12, kLsbFirst, kTurned, kFlip> steps(keep, flip);
    const __m256i low24 = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const auto packed = [&](const uint8_t* p) {
        return _mm256_permutevar8x32_epi32(steps.Packed(Load256(p)), low24);
    };
    size_t r = 0;
    // A step's last store reaches 8 bytes into the run after it.
    for (; r + 9 <= runs; r += 8, units += 128, out += 96) {
        PrefetchAhead(units);
        const __m256i a = packed(units);
        const __m256i b = packed(units + 32);
        const __m256i c = packed(units + 64);
        const __m256i d = packed(units + 96);
        Store256(out, a);
        Store256(out + 24, b);
        Store256(out + 48, c);
        Store256(out + 72, d);
    }
    for (; r + 2 <= runs; r += 2, units += 32, out += 24) {
        const __m256i v = packed(units);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(v, 1));
    }
    if (r < runs) {
        const __m128i v =
            _mm256_castsi256_si128(steps.Packed(_mm256_castsi128_si256(Load128(units))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
        const int last = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
        std::memcpy(out + 8, &last, 4);
        ++r;
    }
    return r;
}

// The 12-bit kernel, tuned on its own, and the one of the other widths.
template <int kBits, bool kLsbFirst, bool kTurned, bool kFlip>
size_t PackRuns(const uint8_t* units, size_t runs, uint32_t keep, uint32_t flip, uint8_t* out) {
    if constexpr (kBits == 12)
        return Pack12Runs<kLsbFirst, kTurned, kFlip>(units, runs, keep, flip, out);
    else
        return vector_bodies::PackLanes<V, kBits, kLsbFirst, kTurned, kFlip>(units, runs, keep,
                                                                             flip, out);
}

template <int kBits, bool kLsbFirst, bool kTurned>
constexpr VectorPackFunction kPack =
    &PackPickingFlip<kBits, &PackRuns<kBits, kLsbFirst, kTurned, false>,
                     &PackRuns<kBits, kLsbFirst, kTurned, true>>;

}  // namespace

VectorGroupFunction Avx2Groups(int unit_bytes, bool lsb_first, bool plain, bool sign,
                               bool two_windows) {
    return vector_bodies::PickCutGroups<V>(unit_bytes, lsb_first, plain, sign, two_windows);
}

VectorGroupFunction Avx2BytesToWords(bool lsb_first) {
    return lsb_first ? kBytesToWords<true> : kBytesToWords<false>;
}

VectorGroupFunction Avx2PairGroups(bool lsb_first, bool plain, bool sign, bool one_window,
                                   bool one_product) {
    return vector_bodies::PickPairs<PairKernels>(lsb_first, plain, sign, one_window, one_product);
}

VectorGroupFunction Avx2WideGroups(int unit_bytes, bool lsb_first, bool sign) {
    switch (unit_bytes) {
    case 1: return lsb_first ? &ComposeWideGroups<1, true> : &ComposeWideGroups<1, false>;
    case 2: return lsb_first ? &ComposeWideGroups<2, true> : &ComposeWideGroups<2, false>;
    case 4:
        if (sign)
            return lsb_first ? &ComposeWideGroups<4, true, true>
                             : &ComposeWideGroups<4, false, true>;
        return lsb_first ? &ComposeWideGroups<4, true> : &ComposeWideGroups<4, false>;
    default: return nullptr;
    }
}

VectorRecordPackFunction Avx2RecordPack(const RecordVectorPlan& plan) {
    return vector_bodies::PickRecordPackBlocks<V>(plan);
}

VectorRecordFunction Avx2Records(const RecordVectorPlan& plan) {
    return vector_bodies::PickRecordBlocks<V, vector_bodies::LaneGather<V>>(plan);
}

VectorBytesFunction Avx2Bytes() { return &vector_bodies::AlignedBytes<V>; }

VectorBytesFunction Avx2TurnedBytes(int unit_bytes) {
    return vector_bodies::TurnedBytesFor<V>(unit_bytes);
}

VectorReverseFunction Avx2Reverse(int unit_bytes) {
    return vector_bodies::ReverseFor<V>(unit_bytes);
}

VectorPackFunction Avx2Pack(int write_bits, bool lsb_first, bool turned_units) {
    return PickPackedWidth(write_bits, [&](auto m) {
        return PickPackOrders(lsb_first, turned_units, [](auto lsb, auto turned) {
            return kPack<decltype(m)::value, lsb(), turned()>;
        });
    });
}

}  // namespace skelvane::x86

#endif
