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

}  // namespace

VectorGroupFunction Sse2Groups(int unit_bytes, bool lsb_first, int kind, bool sign) {
    return GroupsOfKind(unit_bytes, lsb_first, kind, false, sign);
}

VectorBytesFunction Sse2Bytes() { return &AlignedBytes; }

}  // namespace skelvane::x86

#endif
