// SPDX-License-Identifier: MIT
// The AVX-512 kernels: groups into units by a byte permute and a multishift
// (see GroupPlan). Compiled with -mavx512f -mavx512bw -mavx512vbmi; nothing
// in this file is shared with code of other levels.
#include "engine/compute/vector_kernels_x86.h"

#include "engine/compute/bit_access.h"
#include "engine/compute/vector_bodies.h"
#include "engine/compute/vector_record_bodies.h"

#if defined(__x86_64__) && defined(__AVX512VBMI__) && defined(__AVX512BW__)
// The permute's, the multishift's and the broadcast's intrinsics start
// from an undefined register, which GCC 12 takes for an uninitialised one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstddef>

namespace skelvane::x86 {

namespace {

// The AVX-512 level's vector type for the shared bodies (vector_bodies.h).
struct Avx512Vector {
    using R = __m512i;
    using Count = __m128i;
    static constexpr int kBytes = 64;
    static Count MakeCount(int bits) { return _mm_cvtsi32_si128(bits); }
    static R Sll32(R v, Count c) { return _mm512_sll_epi32(v, c); }
    // The 16-bit lanes of the low and the high 256 bits widened.
    static R WidenLow16u(R v) { return _mm512_cvtepu16_epi32(_mm512_castsi512_si256(v)); }
    static R WidenHigh16u(R v) { return _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(v, 1)); }
    static R WidenLow16s(R v) { return _mm512_cvtepi16_epi32(_mm512_castsi512_si256(v)); }
    static R WidenHigh16s(R v) { return _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(v, 1)); }
    static R Load(const void* p) { return _mm512_loadu_si512(p); }
    static void Store(void* p, R v) { _mm512_storeu_si512(p, v); }
    static R Repeat16(const void* p) {
        return _mm512_broadcast_i32x4(_mm_loadu_si128(static_cast<const __m128i*>(p)));
    }
    static R Set16(int16_t v) { return _mm512_set1_epi16(v); }
    static R Set32(int32_t v) { return _mm512_set1_epi32(v); }
    static R Set64(int64_t v) { return _mm512_set1_epi64(v); }
    static R And(R a, R b) { return _mm512_and_si512(a, b); }
    static R Or(R a, R b) { return _mm512_or_si512(a, b); }
    static R Xor(R a, R b) { return _mm512_xor_si512(a, b); }
    static R Add32(R a, R b) { return _mm512_add_epi32(a, b); }
    static R Shuffle(R v, R order) { return _mm512_shuffle_epi8(v, order); }
    static R Sub16(R a, R b) { return _mm512_sub_epi16(a, b); }
    static R Mullo16(R a, R b) { return _mm512_mullo_epi16(a, b); }
    static R Mulhi16u(R a, R b) { return _mm512_mulhi_epu16(a, b); }
    // The low bytes of a's lanes, then of b's, in order (the pack works
    // within each 128-bit lane).
    static R PackBytes(R a, R b) {
        return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                                        _mm512_packus_epi16(a, b));
    }
    static R LoadLanesAt(const uint8_t* p, const uint32_t* offsets) {
        const auto lane = [&](int i) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offsets[i]));
        };
        const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(lane(0)), lane(1), 1);
        const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(lane(2)), lane(3), 1);
        return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    }
    // Each 128-bit lane ORed into the 16 bytes at p + offsets[i], in turn
    // (their bytes may meet).
    static void OrLanesInto(uint8_t* p, const uint32_t* offsets, R v) {
        const auto lane = [&](int i, __m128i bytes) {
            auto* at = reinterpret_cast<__m128i*>(p + offsets[i]);
            _mm_storeu_si128(at, _mm_or_si128(_mm_loadu_si128(at), bytes));
        };
        lane(0, _mm512_castsi512_si128(v));
        lane(1, _mm512_extracti32x4_epi32(v, 1));
        lane(2, _mm512_extracti32x4_epi32(v, 2));
        lane(3, _mm512_extracti32x4_epi32(v, 3));
    }
    static void Enter() {}
    static R Madd16(R a, R b) { return _mm512_madd_epi16(a, b); }
    static R MaddUbs(R a, R b) { return _mm512_maddubs_epi16(a, b); }
    static R MulU32(R a, R b) { return _mm512_mul_epu32(a, b); }
    template <int kBits>
    static R Srli64(R v) {
        return _mm512_srli_epi64(v, kBits);
    }
};
using V = Avx512Vector;

// The runs of `run` groups, each read from its first byte up to `last`
// bytes after it, that lie inside the bytes readable for `groups` groups.
inline uint64_t WholeRuns(uint64_t groups, uint64_t n, uint64_t run, uint64_t last) {
    const uint64_t readable = (groups - 1) * n / 8 + kLoadSlack;
    uint64_t runs = groups / run;
    while (runs > 0 && (runs - 1) * run * n / 8 + last > readable) --runs;
    return runs;
}

// Sixty-four bytes of units a step, each from a whole 64-byte load (a
// masked load of the bytes the permute takes alone is a third slower once
// the input comes from memory).
template <int kUnitBytes, bool kSigned, bool kLittleUnits, bool kFlip>
uint64_t MultishiftGroups(const uint8_t* in, uint64_t groups, const GroupPlan& plan, uint8_t* out) {
    if (groups == 0) return 0;
    constexpr uint64_t kRun = 64 / kUnitBytes;
    const auto n = static_cast<uint64_t>(plan.read_bits);
    const uint64_t runs = WholeRuns(groups, n, kRun, 64);
    const uint64_t step = kRun * n / 8;
    const __m512i permute = _mm512_loadu_si512(plan.permute);
    const __m512i control = _mm512_loadu_si512(plan.control);
    const __m512i keep = _mm512_set1_epi64(static_cast<long long>(plan.keep64));
    const __m512i flip = _mm512_set1_epi64(static_cast<long long>(plan.flip64));
    const __m512i fill = _mm512_set1_epi64(static_cast<long long>(plan.fill64));
    const __m128i right = _mm_cvtsi32_si128(plan.sign_right);
    const __m512i swap =
        V::Repeat16(kUnitBytes == 2 ? vector_bodies::kSwap16 : vector_bodies::kSwap32);
#pragma GCC unroll 4
    for (uint64_t r = 0; r < runs; ++r, in += step, out += 64) {
        const __m512i words = _mm512_permutexvar_epi8(permute, _mm512_loadu_si512(in));
        __m512i v = _mm512_and_si512(_mm512_multishift_epi64_epi8(control, words), keep);
        if constexpr (kFlip) v = _mm512_xor_si512(v, flip);
        if constexpr (kSigned) {
            v = kUnitBytes == 2 ? _mm512_sra_epi16(v, right) : _mm512_sra_epi32(v, right);
            v = _mm512_or_si512(v, fill);
            if constexpr (!kLittleUnits) v = _mm512_shuffle_epi8(v, swap);
        }
        _mm512_storeu_si512(out, v);
    }
    return runs * kRun;
}

template <int kUnitBytes, bool kSigned, bool kLittleUnits>
VectorGroupFunction Flipped(bool flip) {
    return flip ? &MultishiftGroups<kUnitBytes, kSigned, kLittleUnits, true>
                : &MultishiftGroups<kUnitBytes, kSigned, kLittleUnits, false>;
}

// A step's two byte permutes, made at compile time from its four halves'
// gathers (kPackedOrder): byte i of the step's 4h packed bytes from byte
// plain[i] of the lanes (and shifted[i] of the lanes shifted left by 4),
// and the bytes that take anything from each (the rest are cleared).
struct StepOrder {
    alignas(64) uint8_t plain[64];
    alignas(64) uint8_t shifted[64];
    uint64_t plain_bytes, shifted_bytes;
};
constexpr StepOrder MakeStepOrder(int m, bool lsb_first) {
    const PackedOrder half = MakePackedOrder(m, lsb_first);
    const int h = PackedHalfBytes(m);
    StepOrder order{};
    for (int i = 0; i < 4 * h; ++i) {
        const int plain = half.plain[i % h];
        const int shifted = half.shifted[i % h];
        const int base = 16 * (i / h);
        if (plain < 16) {
            order.plain[i] = static_cast<uint8_t>(base + plain);
            order.plain_bytes |= uint64_t{1} << i;
        }
        if (shifted < 16) {
            order.shifted[i] = static_cast<uint8_t>(base + shifted);
            order.shifted_bytes |= uint64_t{1} << i;
        }
    }
    return order;
}
template <int kBits, bool kLsbFirst>
inline constexpr StepOrder kStepOrder = MakeStepOrder(kBits, kLsbFirst);

// The units of 64 bytes a step packed as PackedWidth says, then a byte
// permute (two and an OR where halves of bytes join) gathers each 128-bit
// half's bytes (PackedHalfByte) into the step's 4h. Each step stores
// exactly its bytes by a masked store: in the cache up to 30 % faster
// than a whole store over the next step's bytes. An output past the caches
// (kWhole) is stored the other way: a step stores 64 bytes where the runs
// after it cover the 64 - 4h past its own, which the next step stores
// over, and the last steps alone store exactly. There the masked stores
// are the slower: into a buffer made once, at 64 MiB of input 16 -> 10
// took 9.9 ms with them against 7.1, 16 -> 12 10.8 against 8.6; at 16 MiB
// 1.06 to 1.56 times as long, while at 4 MiB the whole stores took 1.01 to
// 1.15 times as long. A last step of fewer runs loads and stores just its
// own bytes.
template <int kBits, bool kLsbFirst, bool kTurned, bool kFlip, bool kWhole>
size_t PackRuns(const uint8_t* units, size_t runs, uint32_t keep_bits, uint32_t flip_bits,
                uint8_t* out) {
    constexpr int kUnitBytes = HoldingBytes(kBits);
    constexpr bool kHalves = PackedLaneBits(kBits) % 8 != 0;
    constexpr int kHalf = PackedHalfBytes(kBits);
    constexpr size_t kRuns = 8 / kUnitBytes;
    const vector_bodies::PackSteps<V, kBits, kLsbFirst, kTurned, kFlip> steps(keep_bits, flip_bits);
    const StepOrder& order = kStepOrder<kBits, kLsbFirst>;
    const __mmask64 plain_bytes = order.plain_bytes;
    const __mmask64 shifted_bytes = order.shifted_bytes;
    const __m512i gather = _mm512_load_si512(order.plain);
    const __m512i gather_shifted = _mm512_load_si512(order.shifted);
    const auto packed = [&](__m512i v) {
        v = steps.Lanes(v);
        if constexpr (!kHalves) return _mm512_permutexvar_epi8(gather, v);
        return _mm512_or_si512(
            _mm512_maskz_permutexvar_epi8(plain_bytes, gather, v),
            _mm512_maskz_permutexvar_epi8(shifted_bytes, gather_shifted, _mm512_slli_epi64(v, 4)));
    };
    const __mmask64 step_mask = (__mmask64{1} << (4 * kHalf)) - 1;
    size_t r = 0;
    if constexpr (kWhole) {
        // The runs (of kBits bytes each) that cover a store's spare bytes.
        constexpr size_t kSpillRuns = (64 - 4 * kHalf + kBits - 1) / kBits;
#pragma GCC unroll 4
        for (; r + kRuns + kSpillRuns <= runs; r += kRuns, units += 64, out += 4 * kHalf)
            _mm512_storeu_si512(out, packed(_mm512_loadu_si512(units)));
    }
#pragma GCC unroll 4
    for (; r + kRuns <= runs; r += kRuns, units += 64, out += 4 * kHalf)
        _mm512_mask_storeu_epi8(out, step_mask, packed(_mm512_loadu_si512(units)));
    if (r < runs) {
        const size_t left = runs - r;
        const __mmask64 in_mask = (__mmask64{1} << (8 * kUnitBytes * left)) - 1;
        const __mmask64 out_mask = (__mmask64{1} << (kBits * left)) - 1;
        _mm512_mask_storeu_epi8(out, out_mask, packed(_mm512_maskz_loadu_epi8(in_mask, units)));
    }
    return runs;
}

template <int kBits, bool kLsbFirst, bool kTurned, bool kWhole>
constexpr VectorPackFunction kPack =
    &PackPickingFlip<kBits, &PackRuns<kBits, kLsbFirst, kTurned, false, kWhole>,
                     &PackRuns<kBits, kLsbFirst, kTurned, true, kWhole>>;

}  // namespace

VectorPackFunction Avx512Pack(int write_bits, bool lsb_first, bool past_cache, bool turned_units) {
    return PickPackedWidth(write_bits, [&](auto m) {
        return PickPackOrders(lsb_first, turned_units, [&](auto lsb, auto turned) {
            constexpr int kBits = decltype(m)::value;
            return past_cache ? kPack<kBits, lsb(), turned(), true>
                              : kPack<kBits, lsb(), turned(), false>;
        });
    });
}

VectorRecordPackFunction Avx512RecordPack(const RecordVectorPlan& plan) {
    return vector_bodies::PickRecordPackBlocks<V>(plan);
}

VectorRecordFunction Avx512Records(const RecordVectorPlan& plan) {
    return vector_bodies::PickRecordBlocks<V, vector_bodies::LaneGather<V>>(plan);
}

VectorGroupFunction Avx512Groups(int unit_bytes, bool little_units, bool sign, bool flip) {
    switch (unit_bytes) {
    // Unsigned units are composed in their byte order by the control alone.
    case 1: return sign ? nullptr : Flipped<1, false, true>(flip);
    case 2:
        if (!sign) return Flipped<2, false, true>(flip);
        return little_units ? Flipped<2, true, true>(flip) : Flipped<2, true, false>(flip);
    case 4:
        if (!sign) return Flipped<4, false, true>(flip);
        return little_units ? Flipped<4, true, true>(flip) : Flipped<4, true, false>(flip);
    default: return nullptr;
    }
}

}  // namespace skelvane::x86

#endif
