// SPDX-License-Identifier: MIT
// The SSSE3 kernels: the 128-bit ones with byte shuffles, for groups of any
// width the plan can cut, and the packing of 12-bit units. Compiled with
// -mssse3; nothing in this file is shared with code of other levels.
#include "engine/compute/vector_kernels_x86.h"

#include "engine/compute/bit_access.h"

#if defined(__x86_64__) && defined(__SSSE3__)
#include <tmmintrin.h>

#include <algorithm>
#include <cstring>

namespace skelvane::x86 {

namespace {

#include "engine/compute/vector_kernels_128.inc"

// A vector of units turned as PackedTurn says.
template <PackTurn kTurn>
__m128i Turned(__m128i v) {
    if constexpr (kTurn == PackTurn::Bytes16) return SwapBytes16(v);
    if constexpr (kTurn == PackTurn::Bytes32) return SwapBytes32(v);
    if constexpr (kTurn == PackTurn::Halves32)
        return _mm_shuffle_epi8(
            v, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
    return v;
}

// The units of 16 bytes packed as PackedWidth says into their h bytes
// (PackedHalfBytes), each vector stored by a 16-byte store. Its 16 - h
// spare bytes lie in the vectors after it, which are stored after it, eight
// vectors a step with no test between them (a sixth faster than four at 12
// bits); the last ones go out exactly, and a last part of a vector from a
// copy.
template <int kBits, bool kLsbFirst, bool kTurned, bool kFlip>
size_t PackRuns(const uint8_t* units, size_t runs, uint32_t keep_bits, uint32_t flip_bits,
                uint8_t* out) {
    ClearUpperHalves();
    constexpr int kUnitBytes = HoldingBytes(kBits);
    constexpr bool kHalves = PackedLaneBits(kBits) % 8 != 0;
    constexpr int kOut = PackedHalfBytes(kBits);
    const __m128i keep = _mm_set1_epi32(static_cast<int>(PackedUnitImage(keep_bits, kBits)));
    const __m128i flip = _mm_set1_epi32(static_cast<int>(PackedUnitImage(flip_bits, kBits)));
    const __m128i byte_weights =
        _mm_set1_epi16(static_cast<short>(PackedByteWeights(kBits, kLsbFirst)));
    const __m128i weights = _mm_set1_epi32(PackedPairWeights(PackedJoinBits(kBits, 32), kLsbFirst));
    const __m128i lane_weight = _mm_set1_epi64x(int64_t{1} << PackedJoinBits(kBits, 64));
    const __m128i low32 = _mm_set1_epi64x(0xFFFFFFFF);
    const auto& order = kPackedOrder<kBits, kLsbFirst>;
    const __m128i gather = _mm_load_si128(reinterpret_cast<const __m128i*>(order.plain));
    const __m128i gather_shifted = _mm_load_si128(reinterpret_cast<const __m128i*>(order.shifted));
    const auto packed = [&](const uint8_t* p) {
        __m128i v = Turned<PackedTurn(kBits, kLsbFirst, kTurned)>(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        v = _mm_and_si128(v, keep);
        if constexpr (kFlip) v = _mm_xor_si128(v, flip);
        // The units are at most 7 bits, so as signed bytes they are exact.
        if constexpr (kUnitBytes == 1) v = _mm_maddubs_epi16(byte_weights, v);
        if constexpr (kBits == 15) v = _mm_add_epi32(v, _mm_madd_epi16(v, weights));
        else if constexpr (kUnitBytes <= 2) v = _mm_madd_epi16(v, weights);
        if constexpr (kBits != 12)
            v = kLsbFirst ? _mm_or_si128(_mm_and_si128(v, low32),
                                         _mm_mul_epu32(_mm_srli_epi64(v, 32), lane_weight))
                          : _mm_or_si128(_mm_mul_epu32(v, lane_weight), _mm_srli_epi64(v, 32));
        if constexpr (!kHalves) return _mm_shuffle_epi8(v, gather);
        return _mm_or_si128(_mm_shuffle_epi8(v, gather),
                            _mm_shuffle_epi8(_mm_slli_epi64(v, 4), gather_shifted));
    };
    constexpr size_t kVectorBytes = 16;
    // Units of 4 bytes make half a run a vector.
    const size_t vectors = runs * 8 * kUnitBytes / kVectorBytes;
    // The vectors after one that its spare bytes reach into.
    constexpr size_t kSpill = (16 - kOut + kOut - 1) / kOut;
    size_t v = 0;
    for (; v + 8 + kSpill <= vectors; v += 8, units += 128, out += 8 * kOut) {
        __m128i step[8];
        for (int k = 0; k < 8; ++k) step[k] = packed(units + 16 * k);
        for (int k = 0; k < 8; ++k) Store128(out + kOut * k, step[k]);
    }
    for (; v + 1 + kSpill <= vectors; ++v, units += 16, out += kOut) Store128(out, packed(units));
    // The rest exactly, a last part of a vector from a copy of its units.
    const size_t left = runs * 8 * kUnitBytes - v * kVectorBytes;
    for (size_t done = 0; done < left; done += kVectorBytes, units += 16, out += kOut) {
        const size_t these = std::min(kVectorBytes, left - done);
        alignas(16) uint8_t in[16] = {};
        std::memcpy(in, units, these);
        alignas(16) uint8_t bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), packed(in));
        std::memcpy(out, bytes, these * kOut / kVectorBytes);
    }
    return runs;
}

template <int kBits, bool kLsbFirst, bool kTurned>
constexpr VectorPackFunction kPack =
    &PackPickingFlip<kBits, &PackRuns<kBits, kLsbFirst, kTurned, false>,
                     &PackRuns<kBits, kLsbFirst, kTurned, true>>;

// Whole bytes into 4-byte units without post-padding, eight from an 8-byte
// load: masked as bytes, each put by one shuffle straight where its unit
// holds it in the byte order of the bit order, and the fill ORed in there.
template <bool kLsbFirst, bool kPlain>
uint64_t BytesToWordsRuns(const uint8_t* in, uint64_t runs, const GroupPlan& plan, uint8_t* out) {
    const auto byte = [](uint32_t v) { return _mm_set1_epi8(static_cast<char>(v & 0xFF)); };
    const __m128i keep = byte(plan.keep);
    const __m128i flip = byte(plan.flip);
    const __m128i fill =
        _mm_set1_epi32(static_cast<int>(kLsbFirst ? plan.fill : __builtin_bswap32(plan.fill)));
    // Byte k of the load into unit k: its lowest byte, or most significant
    // first its highest.
    const __m128i low =
        kLsbFirst ? _mm_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1)
                  : _mm_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3);
    const __m128i high =
        kLsbFirst ? _mm_setr_epi8(4, -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7, -1, -1, -1)
                  : _mm_setr_epi8(-1, -1, -1, 4, -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7);
    const auto store = [&](uint8_t* p, __m128i v) {
        Store128(p, kPlain ? v : _mm_or_si128(v, fill));
    };
#pragma GCC unroll 4
    for (uint64_t r = 0; r < runs; ++r, in += 8, out += 32) {
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
        if constexpr (!kPlain) v = _mm_xor_si128(_mm_and_si128(v, keep), flip);
        store(out, _mm_shuffle_epi8(v, low));
        store(out + 16, _mm_shuffle_epi8(v, high));
    }
    return runs * 8;
}

// With post-padding the 16-bit lanes' kernel.
template <bool kLsbFirst>
uint64_t BytesToWords128(const uint8_t* in, uint64_t groups, const GroupPlan& plan, uint8_t* out) {
    if (plan.post != 0)
        return ComposeGroups128<4, 1, kLsbFirst, false, false>(in, groups, plan, out);
    if (groups == 0) return 0;
    const uint64_t runs = WholeRuns(groups, 8, 8, 8);
    const bool plain = (plan.keep & 0xFF) == 0xFF && (plan.flip & 0xFF) == 0 && plan.fill == 0;
    return plain ? BytesToWordsRuns<kLsbFirst, true>(in, runs, plan, out)
                 : BytesToWordsRuns<kLsbFirst, false>(in, runs, plan, out);
}

// The bytes of each 2- or 4-byte unit turned around, thirty-two bytes a
// step by one shuffle each half.
template <int kUnitBytes>
size_t ReverseUnits(uint8_t* p, size_t units) {
    const __m128i order = kUnitBytes == 2
                              ? _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14)
                              : _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const auto load = [](const uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    const size_t bytes = units * kUnitBytes;
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m128i a = _mm_shuffle_epi8(load(p + i), order);
        const __m128i b = _mm_shuffle_epi8(load(p + i + 16), order);
        Store128(p + i, a);
        Store128(p + i + 16, b);
    }
    for (; i + 16 <= bytes; i += 16) Store128(p + i, _mm_shuffle_epi8(load(p + i), order));
    return i / kUnitBytes;
}

// The bytes of whole units masked, then each unit turned around: whole
// units into the other byte order in one pass.
template <int kUnitBytes>
size_t TurnedBytes(const uint8_t* in, size_t bytes, uint64_t keep, uint64_t flip, uint8_t* out) {
    const __m128i order = kUnitBytes == 2
                              ? _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14)
                              : _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m128i k = _mm_set1_epi64x(static_cast<long long>(keep));
    const __m128i f = _mm_set1_epi64x(static_cast<long long>(flip));
    const auto unit = [&](const uint8_t* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_shuffle_epi8(_mm_xor_si128(_mm_and_si128(v, k), f), order);
    };
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        Store128(out + i, unit(in + i));
        Store128(out + i + 16, unit(in + i + 16));
    }
    for (; i + 16 <= bytes; i += 16) Store128(out + i, unit(in + i));
    return i;
}

}  // namespace

VectorPackFunction Ssse3Pack(int write_bits, bool lsb_first, bool turned_units) {
    return PickPackedWidth(write_bits, [&](auto m) {
        return PickPackOrders(lsb_first, turned_units, [](auto lsb, auto turned) {
            return kPack<decltype(m)::value, lsb(), turned()>;
        });
    });
}

VectorBytesFunction Ssse3TurnedBytes(int unit_bytes) {
    switch (unit_bytes) {
    case 2: return &TurnedBytes<2>;
    case 4: return &TurnedBytes<4>;
    default: return nullptr;
    }
}

VectorGroupFunction Ssse3Groups(int unit_bytes, bool lsb_first, int kind, bool plain, bool sign,
                                bool two_windows) {
    if (kind == 1 && unit_bytes == 4 && !sign)
        return lsb_first ? &BytesToWords128<true> : &BytesToWords128<false>;
    return GroupsOfKind(unit_bytes, lsb_first, kind, plain, sign, two_windows);
}

VectorGroupFunction Ssse3PairGroups(bool lsb_first, bool plain, bool sign, bool one_window,
                                    bool one_product) {
    if (one_product) {
        if (lsb_first)
            return plain ? &OneProductPairs128<true, true> : &OneProductPairs128<true, false>;
        return plain ? &OneProductPairs128<false, true> : &OneProductPairs128<false, false>;
    }
    // Otherwise the bit order is in the plan's cut alone.
    if (one_window) {
        if (sign)
            return plain ? &PairGroups128<true, true, true> : &PairGroups128<false, true, true>;
        return plain ? &PairGroups128<true, false, true> : &PairGroups128<false, false, true>;
    }
    if (sign) return plain ? &PairGroups128<true, true, false> : &PairGroups128<false, true, false>;
    return plain ? &PairGroups128<true, false, false> : &PairGroups128<false, false, false>;
}

VectorReverseFunction Ssse3Reverse(int unit_bytes) {
    switch (unit_bytes) {
    case 2: return &ReverseUnits<2>;
    case 4: return &ReverseUnits<4>;
    default: return nullptr;
    }
}

}  // namespace skelvane::x86

#endif
