// SPDX-License-Identifier: MIT
// The AVX2 kernels: the 128-bit ones twice over in 256-bit registers.
// Compiled with -mavx2; nothing in this file is shared with code of other
// levels.
#include "engine/compute/vector_kernels_x86.h"

#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>

#include <cstring>

namespace skelvane::x86 {

namespace {

inline __m256i Load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline __m128i Load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store256(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

inline __m256i SwapBytes16(__m256i v) {
    return _mm256_shuffle_epi8(
        v, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4,
                            7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
}

inline __m256i SwapBytes32(__m256i v) {
    return _mm256_shuffle_epi8(
        v, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6,
                            5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
}

struct Plan256 {
    __m256i shuffle, multiplier, keep, flip, fill, keep32, flip32, fill32;
    __m128i right_shift, post;
    int read_bits;
};

inline Plan256 MakePlan256(const GroupPlan& p) {
    Plan256 c;
    c.shuffle = _mm256_broadcastsi128_si256(Load128(p.shuffle));
    c.multiplier =
        _mm256_broadcastsi128_si256(Load128(reinterpret_cast<const uint8_t*>(p.multiplier)));
    c.keep = _mm256_set1_epi16(static_cast<short>(p.keep));
    c.flip = _mm256_set1_epi16(static_cast<short>(p.flip));
    c.fill = _mm256_set1_epi16(static_cast<short>(p.fill));
    c.keep32 = _mm256_set1_epi32(static_cast<int>(p.keep));
    c.flip32 = _mm256_set1_epi32(static_cast<int>(p.flip));
    c.fill32 = _mm256_set1_epi32(static_cast<int>(p.fill));
    c.right_shift = _mm_cvtsi32_si128(16 - p.read_bits);
    c.post = _mm_cvtsi32_si128(p.post);
    c.read_bits = p.read_bits;
    return c;
}

// Sixteen groups from the byte `in` as 16-bit lanes, the first lowest: the
// first eight from `in`, the next eight from the n bytes after them.
inline __m256i CutSixteen(const uint8_t* in, const Plan256& c) {
    const int n = c.read_bits;
    const __m256i v =
        _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(in)), Load128(in + n), 1);
    const __m256i window = _mm256_shuffle_epi8(v, c.shuffle);
    return _mm256_srl_epi16(_mm256_mullo_epi16(window, c.multiplier), c.right_shift);
}

inline __m256i Word16(__m256i g, const Plan256& c) {
    return _mm256_or_si256(
        _mm256_sll_epi16(_mm256_xor_si256(_mm256_and_si256(g, c.keep), c.flip), c.post), c.fill);
}

inline __m256i Word32(__m256i g, const Plan256& c) {
    return _mm256_or_si256(
        _mm256_sll_epi32(_mm256_xor_si256(_mm256_and_si256(g, c.keep32), c.flip32), c.post),
        c.fill32);
}

template <int kUnitBytes, bool kLsbFirst>
uint64_t ComposeGroups256(const uint8_t* in, uint64_t groups, const GroupPlan& plan, uint8_t* out) {
    if (groups == 0) return 0;
    const Plan256 c = MakePlan256(plan);
    const auto n = static_cast<uint64_t>(plan.read_bits);
    // Units of a byte come thirty-two at a time, from four runs of eight.
    constexpr uint64_t kRun = kUnitBytes == 1 ? 32 : 16;
    const uint64_t readable = (groups - 1) * n / 8 + 8;
    uint64_t done = 0;
    while (done + kRun <= groups && (done + kRun - 8) * n / 8 + 16 <= readable) {
        const uint8_t* p = in + done * n / 8;
        const __m256i g = CutSixteen(p, c);
        if constexpr (kUnitBytes == 1) {
            const __m256i low = _mm256_set1_epi16(0xFF);
            const __m256i a = _mm256_and_si256(Word16(g, c), low);
            const __m256i b = _mm256_and_si256(Word16(CutSixteen(p + 2 * n, c), c), low);
            // The pack works within each half: groups 0-7, 16-23, 8-15, 24-31.
            Store256(out, _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
            out += 32;
        } else if constexpr (kUnitBytes == 2) {
            const __m256i w = Word16(g, c);
            Store256(out, kLsbFirst ? w : SwapBytes16(w));
            out += 32;
        } else {
            const __m256i a = Word32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(g)), c);
            const __m256i b = Word32(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(g, 1)), c);
            Store256(out, kLsbFirst ? a : SwapBytes32(a));
            Store256(out + 32, kLsbFirst ? b : SwapBytes32(b));
            out += 64;
        }
        done += kRun;
    }
    return done;
}

// Eight wide groups from the byte `in` as 32-bit lanes, the first lowest:
// four from the 16 bytes at `in`, four from those at `in + n / 2`.
inline __m256i CutEightWide(const uint8_t* in, const Plan256& c, __m256i shuffle, __m256i shift,
                            __m128i right) {
    const int n = c.read_bits;
    const __m256i v =
        _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(in)), Load128(in + n / 2), 1);
    const __m256i window = _mm256_shuffle_epi8(v, shuffle);
    return _mm256_srl_epi32(_mm256_sllv_epi32(window, shift), right);
}

template <int kUnitBytes, bool kLsbFirst>
uint64_t ComposeWideGroups(const uint8_t* in, uint64_t groups, const GroupPlan& plan,
                           uint8_t* out) {
    if (groups == 0) return 0;
    const Plan256 c = MakePlan256(plan);
    const __m256i shuffle = Load256(plan.shuffle32);
    const __m256i shift = Load256(reinterpret_cast<const uint8_t*>(plan.shift32));
    const __m128i right = _mm_cvtsi32_si128(32 - plan.read_bits);
    const auto n = static_cast<uint64_t>(plan.read_bits);
    // Runs of eight groups: one for 32-bit units, two for 16-bit, four for
    // bytes.
    constexpr uint64_t kRuns = 4 / kUnitBytes;
    constexpr uint64_t kRun = 8 * kRuns;
    const uint64_t readable = (groups - 1) * n / 8 + 8;
    uint64_t done = 0;
    while (done + kRun <= groups && (done + kRun - 8) * n / 8 + n / 2 + 16 <= readable) {
        const uint8_t* p = in + done * n / 8;
        __m256i w[kRuns];
        for (uint64_t r = 0; r < kRuns; ++r)
            w[r] = Word32(CutEightWide(p + r * n, c, shuffle, shift, right), c);
        if constexpr (kUnitBytes == 4) {
            Store256(out, kLsbFirst ? w[0] : SwapBytes32(w[0]));
            out += 32;
        } else if constexpr (kUnitBytes == 2) {
            const __m256i low = _mm256_set1_epi32(0xFFFF);
            // The pack works within each half: groups 0-3, 8-11, 4-7, 12-15.
            const __m256i units = _mm256_permute4x64_epi64(
                _mm256_packus_epi32(_mm256_and_si256(w[0], low), _mm256_and_si256(w[1], low)),
                0xD8);
            Store256(out, kLsbFirst ? units : SwapBytes16(units));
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

size_t AlignedBytes(const uint8_t* in, size_t bytes, uint64_t keep, uint64_t flip, uint8_t* out) {
    const __m256i k = _mm256_set1_epi64x(static_cast<long long>(keep));
    const __m256i f = _mm256_set1_epi64x(static_cast<long long>(flip));
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        Store256(out + i, _mm256_xor_si256(_mm256_and_si256(Load256(in + i), k), f));
        Store256(out + i + 32, _mm256_xor_si256(_mm256_and_si256(Load256(in + i + 32), k), f));
    }
    for (; i + 32 <= bytes; i += 32)
        Store256(out + i, _mm256_xor_si256(_mm256_and_si256(Load256(in + i), k), f));
    return i;
}

// Sixteen 12-bit units into 24 bytes, as the SSSE3 kernel does eight.
template <bool kLsbFirst>
size_t Pack12(const uint8_t* units, size_t runs, uint8_t* out) {
    const __m256i low12 = _mm256_set1_epi16(0x0FFF);
    const __m256i weights =
        kLsbFirst ? _mm256_set1_epi32(0x10000001) : _mm256_set1_epi32(0x00011000);
    const __m256i gather =
        kLsbFirst ? _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1,
                                     2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)
                  : _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1,
                                     0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    size_t r = 0;
    for (; r + 2 <= runs; r += 2) {
        __m256i v = Load256(units + 16 * r);
        if (!kLsbFirst) v = SwapBytes16(v);
        v = _mm256_madd_epi16(_mm256_and_si256(v, low12), weights);
        v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, gather), together);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * r), _mm256_castsi256_si128(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12 * r + 16),
                         _mm256_extracti128_si256(v, 1));
    }
    return r;
}

}  // namespace

VectorGroupFunction Avx2Groups(int unit_bytes, bool lsb_first) {
    switch (unit_bytes) {
    case 1: return lsb_first ? &ComposeGroups256<1, true> : &ComposeGroups256<1, false>;
    case 2: return lsb_first ? &ComposeGroups256<2, true> : &ComposeGroups256<2, false>;
    case 4: return lsb_first ? &ComposeGroups256<4, true> : &ComposeGroups256<4, false>;
    default: return nullptr;
    }
}

VectorGroupFunction Avx2WideGroups(int unit_bytes, bool lsb_first) {
    switch (unit_bytes) {
    case 1: return lsb_first ? &ComposeWideGroups<1, true> : &ComposeWideGroups<1, false>;
    case 2: return lsb_first ? &ComposeWideGroups<2, true> : &ComposeWideGroups<2, false>;
    case 4: return lsb_first ? &ComposeWideGroups<4, true> : &ComposeWideGroups<4, false>;
    default: return nullptr;
    }
}

VectorBytesFunction Avx2Bytes() { return &AlignedBytes; }

VectorPackFunction Avx2Pack12(bool lsb_first) { return lsb_first ? &Pack12<true> : &Pack12<false>; }

}  // namespace skelvane::x86

#endif
