// SPDX-License-Identifier: MIT
// The SSE2 kernels: the x86-64 baseline, compiled with the build's own flags.
#include "engine/compute/vector_kernels_x86.h"

#include "engine/compute/bit_access.h"
#include "engine/compute/vector_bodies.h"

#if defined(__x86_64__)
#include <emmintrin.h>

#include <cstring>

namespace skelvane::x86 {

namespace {

using vector_bodies::WholeRuns;

// The SSE2 level's vector type for the shared bodies (vector_bodies.h):
// what its byte kernel and its whole bytes and words take, the units
// turned around by shifts.
struct Sse2Vector {
    using R = __m128i;
    using Count = __m128i;
    static constexpr int kBytes = 16;
    static R Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void Store(void* p, R v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    // The 8 bytes at p widened to 16-bit lanes.
    static R LoadBytes16u(const void* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(static_cast<const __m128i*>(p)),
                                 _mm_setzero_si128());
    }
    static R Set16(int16_t v) { return _mm_set1_epi16(v); }
    static R Set32(int32_t v) { return _mm_set1_epi32(v); }
    static R Set64(int64_t v) { return _mm_set1_epi64x(v); }
    static R And(R a, R b) { return _mm_and_si128(a, b); }
    static R Or(R a, R b) { return _mm_or_si128(a, b); }
    static R Xor(R a, R b) { return _mm_xor_si128(a, b); }
    static R Turn16(R v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }
    static R Turn32(R v) {
        return Turn16(_mm_or_si128(_mm_slli_epi32(v, 16), _mm_srli_epi32(v, 16)));
    }
    static Count MakeCount(int bits) { return _mm_cvtsi32_si128(bits); }
    static R Sll16(R v, Count c) { return _mm_sll_epi16(v, c); }
    static R Sll32(R v, Count c) { return _mm_sll_epi32(v, c); }
    static R WidenLow16u(R v) { return _mm_unpacklo_epi16(v, _mm_setzero_si128()); }
    static R WidenHigh16u(R v) { return _mm_unpackhi_epi16(v, _mm_setzero_si128()); }
    static R PackBytes(R a, R b) { return _mm_packus_epi16(a, b); }
};
using V = Sse2Vector;

// What the shift cut into 16-bit lanes takes of its plan (see GroupPlan).
struct SpreadPlan {
    __m128i right16, keep16, flip16, fill16;
    explicit SpreadPlan(const GroupPlan& p)
        : right16(_mm_cvtsi32_si128(p.right16)),
          keep16(_mm_set1_epi16(static_cast<short>(p.keep16))),
          flip16(_mm_set1_epi16(static_cast<short>(p.flip16))),
          fill16(_mm_set1_epi16(static_cast<short>(p.fill16))) {}
};

// The signed 16-bit units of lanes whose groups stand at their top (see
// GroupPlan): masked there and shifted arithmetically.
template <bool kPlain>
inline __m128i SignedLanes16(__m128i top, const SpreadPlan& c) {
    if constexpr (kPlain) return _mm_sra_epi16(top, c.right16);
    const __m128i masked = _mm_xor_si128(_mm_and_si128(top, c.keep16), c.flip16);
    return _mm_or_si128(_mm_sra_epi16(masked, c.right16), c.fill16);
}

inline void Store128(uint8_t* out, __m128i v) { V::Store(out, v); }

// The low 12 bytes of v, exactly: a last run of packed units.
inline void StoreTwelve(uint8_t* out, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(out + 8, &last, 4);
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
// and the high half of the second, whose low half is b1, then b0. Units
// in the other byte order are turned first.
template <bool kLsbFirst, bool kTurned, bool kFlip>
size_t Pack12Runs(const uint8_t* units, size_t runs, uint32_t keep, uint32_t flip, uint8_t* out) {
    ClearUpperHalves();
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
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if constexpr (kTurned) v = V::Turn16(v);
        v = _mm_and_si128(v, keep12);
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
    StoreTwelve(out, pack(units));
    return runs;
}

template <bool kLsbFirst, bool kTurned>
constexpr VectorPackFunction kPack12 = &PackPickingFlip<12, &Pack12Runs<kLsbFirst, kTurned, false>,
                                                        &Pack12Runs<kLsbFirst, kTurned, true>>;

// Eight groups into 16-bit units without byte shuffles: each 64-bit half
// takes four groups from one 8-byte load (most significant first in the
// byte order that puts the first at the top); the upper two of each half
// move to its upper 32 bits, then within each 32 bits the second group to
// the upper 16, which a multiply by lanes puts at their top, beside the
// first group already at the top of the lower 16. Least significant first
// the lanes come out in order; most significant first each half's lanes
// are reversed, which the byte-reversed store of each half takes back along
// with the units' byte order.
template <bool kLsbFirst, bool kPlain, bool kSigned>
uint64_t SpreadGroups16(const uint8_t* in, uint64_t groups, const GroupPlan& plan, uint8_t* out) {
    if (groups == 0) return 0;
    const SpreadPlan c(plan);
    const int n = plan.read_bits;
    const int half_byte = 4 * n / 8;
    const int half_bit = 4 * n % 8;
    const __m128i to_upper32 = _mm_cvtsi32_si128(32 - 2 * n);
    const __m128i to_upper16 = _mm_cvtsi32_si128(16 - n);
    // Least significant first the upper 32 bits of each half come from the
    // shifted copy, most significant first the lower.
    const __m128i from_shifted =
        kLsbFirst ? _mm_set_epi32(-1, 0, -1, 0) : _mm_set_epi32(0, -1, 0, -1);
    const __m128i multiplier = _mm_set1_epi32(static_cast<int>((1u << (16 - n)) << 16 | 1u));
    const uint64_t runs =
        WholeRuns(groups, static_cast<uint64_t>(n), 8, static_cast<uint64_t>(half_byte) + 8);
#pragma GCC unroll 4
    for (uint64_t r = 0; r < runs; ++r, in += n, out += 16) {
        // The second half's groups from the load at their first byte, the
        // first of them moved to the end that the first half's first is at.
        const uint64_t first = kLsbFirst ? LoadLittleEndian64(in) : LoadBigEndian64(in);
        const uint64_t second = kLsbFirst ? LoadLittleEndian64(in + half_byte) >> half_bit
                                          : LoadBigEndian64(in + half_byte) << half_bit;
        __m128i x = _mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first));
        const __m128i shifted =
            kLsbFirst ? _mm_sll_epi64(x, to_upper32) : _mm_srl_epi64(x, to_upper32);
        x = _mm_xor_si128(x, _mm_and_si128(_mm_xor_si128(x, shifted), from_shifted));
        x = kLsbFirst ? _mm_sll_epi32(x, to_upper16) : _mm_srl_epi32(x, to_upper16);
        const __m128i top = _mm_mullo_epi16(x, multiplier);
        __m128i w;
        if constexpr (kSigned) {
            w = SignedLanes16<kPlain>(top, c);
        } else {
            w = _mm_srl_epi16(top, c.right16);
            if constexpr (!kPlain) w = _mm_xor_si128(_mm_and_si128(w, c.keep16), c.flip16);
        }
        if constexpr (kLsbFirst) {
            Store128(out, w);
        } else {
            StoreBigEndian64(out, static_cast<uint64_t>(_mm_cvtsi128_si64(w)));
            StoreBigEndian64(out + 8,
                             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(w, w))));
        }
    }
    return runs * 8;
}

// Sixteen groups of at most 7 bits into bytes, as SpreadGroups16 takes
// eight: each half holds eight from an 8-byte load; the upper four of each
// half move to its upper 32 bits, then within each 32 bits the upper two to
// the upper 16 and to the top by the multiply, where each 16-bit lane holds
// two groups, the window's upper one at its top, as the pairs of the
// shuffle levels do; both units are shifted out of it. The group and its
// post-padding fit a byte. With sign, each unit is then (u XOR s) - s with
// s its top group bit, and the fill word ORed in (none where plain).
template <bool kLsbFirst, bool kPlain, bool kSigned>
uint64_t SpreadGroups8(const uint8_t* in, uint64_t groups, const GroupPlan& plan, uint8_t* out) {
    if (groups == 0) return 0;
    const int n = plan.read_bits;
    const int post = plan.post;
    const auto bytes = [](uint32_t v) {
        return _mm_set1_epi16(static_cast<short>((v & 0xFF) * 0x0101));
    };
    const uint32_t group = (1u << n) - 1;
    const uint32_t sign = kSigned ? 1u << (n - 1 + post) : 0;
    const __m128i keep = bytes((plan.keep & group) << post);
    const __m128i keep_low = _mm_and_si128(keep, _mm_set1_epi16(0x00FF));
    const __m128i keep_high = _mm_and_si128(keep, _mm_set1_epi16(static_cast<short>(0xFF00)));
    const __m128i flip = bytes(((plan.flip & group) << post) ^ (kSigned ? sign : plan.fill));
    const __m128i sign_bits = bytes(sign);
    const __m128i fill = bytes(plan.fill);
    const __m128i to_upper32 = _mm_cvtsi32_si128(32 - 4 * n);
    const __m128i to_upper16 = _mm_cvtsi32_si128(16 - 2 * n);
    const __m128i right_low = _mm_cvtsi32_si128(16 - 2 * n - post);
    const __m128i right_high = _mm_cvtsi32_si128(8 - n - post);
    const __m128i from_shifted =
        kLsbFirst ? _mm_set_epi32(-1, 0, -1, 0) : _mm_set_epi32(0, -1, 0, -1);
    const __m128i multiplier = _mm_set1_epi32(static_cast<int>((1u << (16 - 2 * n)) << 16 | 1u));
    const uint64_t runs =
        WholeRuns(groups, static_cast<uint64_t>(n), 16, static_cast<uint64_t>(n) + 8);
#pragma GCC unroll 4
    for (uint64_t r = 0; r < runs; ++r, in += 2 * n, out += 16) {
        __m128i x;
        if constexpr (kLsbFirst) {
            x = _mm_set_epi64x(static_cast<long long>(LoadLittleEndian64(in + n)),
                               static_cast<long long>(LoadLittleEndian64(in)));
        } else {
            x = _mm_set_epi64x(static_cast<long long>(LoadBigEndian64(in + n)),
                               static_cast<long long>(LoadBigEndian64(in)));
        }
        const __m128i shifted =
            kLsbFirst ? _mm_sll_epi64(x, to_upper32) : _mm_srl_epi64(x, to_upper32);
        x = _mm_xor_si128(x, _mm_and_si128(_mm_xor_si128(x, shifted), from_shifted));
        x = kLsbFirst ? _mm_sll_epi32(x, to_upper16) : _mm_srl_epi32(x, to_upper16);
        const __m128i top = _mm_mullo_epi16(x, multiplier);
        __m128i u = _mm_or_si128(_mm_and_si128(_mm_srl_epi16(top, right_low), keep_low),
                                 _mm_and_si128(_mm_srl_epi16(top, right_high), keep_high));
        if constexpr (kSigned) {
            u = _mm_sub_epi8(_mm_xor_si128(u, flip), sign_bits);
            if constexpr (!kPlain) u = _mm_or_si128(u, fill);
        } else if constexpr (!kPlain) {
            u = _mm_xor_si128(u, flip);
        }
        if constexpr (kLsbFirst) {
            Store128(out, u);
        } else {
            StoreBigEndian64(out, static_cast<uint64_t>(_mm_cvtsi128_si64(u)));
            StoreBigEndian64(out + 8,
                             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(u, u))));
        }
    }
    return runs * 16;
}

template <bool kLsbFirst>
VectorGroupFunction SpreadGroups8For(bool plain, bool sign) {
    // Plain and signed: no fill word to OR in.
    if (sign)
        return plain ? &SpreadGroups8<kLsbFirst, true, true>
                     : &SpreadGroups8<kLsbFirst, false, true>;
    return plain ? &SpreadGroups8<kLsbFirst, true, false> : &SpreadGroups8<kLsbFirst, false, false>;
}

template <bool kLsbFirst>
VectorGroupFunction SpreadGroups16For(bool plain, bool sign) {
    if (sign)
        return plain ? &SpreadGroups16<kLsbFirst, true, true>
                     : &SpreadGroups16<kLsbFirst, false, true>;
    return plain ? &SpreadGroups16<kLsbFirst, true, false>
                 : &SpreadGroups16<kLsbFirst, false, false>;
}

}  // namespace

VectorPackFunction Sse2Pack12(bool lsb_first, bool turned_units) {
    return PickPackOrders(lsb_first, turned_units,
                          [](auto lsb, auto turned) { return kPack12<lsb(), turned()>; });
}

VectorGroupFunction Sse2Groups(int unit_bytes, bool lsb_first, int kind, bool plain, bool sign) {
    // Cut groups into bytes and 16-bit units by shifts, where the shuffles
    // are not.
    if (kind == 0 && unit_bytes == 1)
        return lsb_first ? SpreadGroups8For<true>(plain, sign)
                         : SpreadGroups8For<false>(plain, sign);
    if (kind == 0 && unit_bytes == 2)
        return lsb_first ? SpreadGroups16For<true>(plain, sign)
                         : SpreadGroups16For<false>(plain, sign);
    // Whole bytes and words apply the recipe themselves and leave the sign
    // to the portable code.
    return sign ? nullptr : vector_bodies::WholeGroups<V>(unit_bytes, lsb_first, kind);
}

VectorBytesFunction Sse2Bytes() { return &vector_bodies::AlignedBytes<V>; }

}  // namespace skelvane::x86

#endif
