// SPDX-License-Identifier: MIT
// The SSSE3 kernels: the 128-bit ones with byte shuffles, for groups of any
// width the plan can cut, and the packing of 12-bit units. Compiled with
// -mssse3; nothing in this file is shared with code of other levels.
#include "engine/compute/vector_kernels_x86.h"

#include "engine/compute/bit_access.h"

#if defined(__x86_64__) && defined(__SSSE3__)
#include <tmmintrin.h>

#include <cstring>

namespace skelvane::x86 {

namespace {

#include "engine/compute/vector_kernels_128.inc"

// Eight 12-bit units (16-bit, composed in the byte order of the bit order)
// into 12 bytes: pairs joined into 24-bit values by one multiply-add, whose
// three bytes are then gathered. Each run stores 16 bytes, the next run's
// store over its 4 spare ones, eight runs a step with no test between them
// (a sixth faster than four); the last run stores exactly its 12.
template <bool kLsbFirst, bool kFlip>
size_t Pack12Runs(const uint8_t* units, size_t runs, uint32_t keep, uint32_t flip, uint8_t* out) {
    const __m128i low12 = _mm_set1_epi16(static_cast<short>(keep & 0x0FFF));
    const __m128i flip12 = _mm_set1_epi16(static_cast<short>(flip & 0x0FFF));
    // Most significant first the first unit of a pair is the high one.
    const __m128i weights = kLsbFirst ? _mm_set1_epi32(0x10000001) : _mm_set1_epi32(0x00011000);
    const __m128i gather =
        kLsbFirst ? _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)
                  : _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const auto pack = [&](const uint8_t* p) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (!kLsbFirst) v = SwapBytes16(v);
        v = _mm_and_si128(v, low12);
        if constexpr (kFlip) v = _mm_xor_si128(v, flip12);
        return _mm_shuffle_epi8(_mm_madd_epi16(v, weights), gather);
    };
    if (runs == 0) return 0;
    size_t r = 0;
    for (; r + 9 <= runs; r += 8, units += 128, out += 96) {
        __m128i v[8];
        for (int k = 0; k < 8; ++k) v[k] = pack(units + 16 * k);
        for (int k = 0; k < 8; ++k) Store128(out + 12 * k, v[k]);
    }
    for (; r + 1 < runs; ++r, units += 16, out += 12) Store128(out, pack(units));
    const __m128i v = pack(units);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(out + 8, &last, 4);
    return runs;
}

// Units that nothing flips, the common case, skip the XOR.
template <bool kLsbFirst>
size_t Pack12(const uint8_t* units, size_t runs, uint32_t keep, uint32_t flip, uint8_t* out) {
    ClearUpperHalves();
    if ((flip & 0x0FFF) == 0) return Pack12Runs<kLsbFirst, false>(units, runs, keep, flip, out);
    return Pack12Runs<kLsbFirst, true>(units, runs, keep, flip, out);
}

}  // namespace

VectorGroupFunction Ssse3Groups(int unit_bytes, bool lsb_first, int kind, bool plain, bool sign) {
    return GroupsOfKind(unit_bytes, lsb_first, kind, plain, sign);
}

VectorGroupFunction Ssse3PairGroups(bool lsb_first, bool plain, bool sign, bool one_window) {
    // The bit order is in the plan's cut alone.
    (void)lsb_first;
    if (one_window) {
        if (sign)
            return plain ? &PairGroups128<true, true, true> : &PairGroups128<false, true, true>;
        return plain ? &PairGroups128<true, false, true> : &PairGroups128<false, false, true>;
    }
    if (sign) return plain ? &PairGroups128<true, true, false> : &PairGroups128<false, true, false>;
    return plain ? &PairGroups128<true, false, false> : &PairGroups128<false, false, false>;
}

VectorPackFunction Ssse3Pack12(bool lsb_first) {
    return lsb_first ? &Pack12<true> : &Pack12<false>;
}

}  // namespace skelvane::x86

#endif
