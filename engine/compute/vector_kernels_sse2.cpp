// SPDX-License-Identifier: MIT
// The SSE2 kernels: the x86-64 baseline, compiled with the build's own flags.
#include "engine/compute/vector_kernels_x86.h"

#include "engine/compute/bit_access.h"

#if defined(__x86_64__)
#include <emmintrin.h>

#include <cstring>

namespace skelvane::x86 {

namespace {

#include "engine/compute/vector_kernels_128.inc"

size_t AlignedBytes(const uint8_t* in, size_t bytes, uint64_t keep, uint64_t flip, uint8_t* out) {
    const __m128i k = _mm_set1_epi64x(static_cast<long long>(keep));
    const __m128i f = _mm_set1_epi64x(static_cast<long long>(flip));
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
        Store128(out + i, _mm_xor_si128(_mm_and_si128(a, k), f));
        Store128(out + i + 16, _mm_xor_si128(_mm_and_si128(b, k), f));
    }
    for (; i + 16 <= bytes; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        Store128(out + i, _mm_xor_si128(_mm_and_si128(a, k), f));
    }
    return i;
}

// Four 32-bit words whose low 3 bytes each are the next 3 of the stream,
// closed up into the low 12 bytes: the words of each half into 6 bytes,
// then the halves.
inline __m128i CloseUpTriples(__m128i d) {
    const __m128i even = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i odd = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000), 0x0000FFFF,
                                      static_cast<int>(0xFF000000));
    const __m128i halves =
        _mm_or_si128(_mm_and_si128(d, even), _mm_and_si128(_mm_srli_epi64(d, 8), odd));
    return _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
}

// Eight 12-bit units into 12 bytes without byte shuffles. Least significant
// first a multiply-add joins each pair into 24 bits, low byte first. Most
// significant first the pair's bytes a1 a0 b1 b0 (a1 and b1 of 4 bits) are
// rearranged by shifts: the 16-bit a turned by 4 bits gives the first byte
// and the high half of the second, whose low half is b1, then b0.
template <bool kLsbFirst, bool kFlip>
size_t Pack12Runs(const uint8_t* units, size_t runs, uint32_t keep, uint32_t flip, uint8_t* out) {
    // The masks in the byte order of the units.
    const auto lanes = [](uint32_t bits) {
        const auto v = static_cast<uint16_t>(bits & 0x0FFF);
        return _mm_set1_epi16(static_cast<short>(kLsbFirst ? v : (v >> 8 | v << 8)));
    };
    const __m128i keep12 = lanes(keep);
    const __m128i flip12 = lanes(flip);
    const __m128i weights = _mm_set1_epi32(0x10000001);
    const __m128i low_half = _mm_set1_epi32(0x0000FFFF);
    const __m128i middle = _mm_set1_epi32(0x00FFFF00);
    const auto pack = [&](const uint8_t* p) {
        __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), keep12);
        if constexpr (kFlip) v = _mm_xor_si128(v, flip12);
        if constexpr (kLsbFirst) return CloseUpTriples(_mm_madd_epi16(v, weights));
        const __m128i turned = _mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 12));
        return CloseUpTriples(_mm_or_si128(_mm_and_si128(turned, low_half),
                                           _mm_and_si128(_mm_srli_epi32(v, 8), middle)));
    };
    if (runs == 0) return 0;
    // 16 bytes a run, the next run's store over the 4 spare ones; the last
    // run stores exactly its 12.
    for (size_t r = 0; r + 1 < runs; ++r, units += 16, out += 12) Store128(out, pack(units));
    const __m128i v = pack(units);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(out + 8, &last, 4);
    return runs;
}

template <bool kLsbFirst>
size_t Pack12(const uint8_t* units, size_t runs, uint32_t keep, uint32_t flip, uint8_t* out) {
    ClearUpperHalves();
    if ((flip & 0x0FFF) == 0) return Pack12Runs<kLsbFirst, false>(units, runs, keep, flip, out);
    return Pack12Runs<kLsbFirst, true>(units, runs, keep, flip, out);
}

}  // namespace

VectorPackFunction Sse2Pack12(bool lsb_first) { return lsb_first ? &Pack12<true> : &Pack12<false>; }

VectorGroupFunction Sse2Groups(int unit_bytes, bool lsb_first, int kind, bool sign) {
    return GroupsOfKind(unit_bytes, lsb_first, kind, false, sign);
}

VectorBytesFunction Sse2Bytes() { return &AlignedBytes; }

}  // namespace skelvane::x86

#endif
