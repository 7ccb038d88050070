// SPDX-License-Identifier: MIT
// The AVX2 kernels: the 128-bit ones twice over in 256-bit registers.
// Compiled with -mavx2; nothing in this file is shared with code of other
// levels.
#include "engine/compute/vector_kernels_x86.h"

#include "engine/compute/bit_access.h"

#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>

#include <algorithm>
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
    __m256i shuffle, multiplier, shuffle2, multiplier2;
    __m256i keep16, flip16, fill16, keep32, flip32, fill32;
    __m128i right16, post;
    int read_bits;
};

inline Plan256 MakePlan256(const GroupPlan& p) {
    Plan256 c;
    c.shuffle = _mm256_broadcastsi128_si256(Load128(p.shuffle));
    c.multiplier =
        _mm256_broadcastsi128_si256(Load128(reinterpret_cast<const uint8_t*>(p.multiplier)));
    c.shuffle2 = _mm256_broadcastsi128_si256(Load128(p.shuffle2));
    c.multiplier2 =
        _mm256_broadcastsi128_si256(Load128(reinterpret_cast<const uint8_t*>(p.multiplier2)));
    c.keep16 = _mm256_set1_epi16(static_cast<short>(p.keep16));
    c.flip16 = _mm256_set1_epi16(static_cast<short>(p.flip16));
    c.fill16 = _mm256_set1_epi16(static_cast<short>(p.fill16));
    c.keep32 = _mm256_set1_epi32(static_cast<int>(p.keep));
    c.flip32 = _mm256_set1_epi32(static_cast<int>(p.flip));
    c.fill32 = _mm256_set1_epi32(static_cast<int>(p.fill));
    c.right16 = _mm_cvtsi32_si128(p.right16);
    c.post = _mm_cvtsi32_si128(p.post);
    c.read_bits = p.read_bits;
    return c;
}

// The groups of the windows that `shuffle` cuts from `v`, each at its
// lane's top with stray bits below it; with kTwo the bits of the groups
// past their first window ORed in from the second (see GroupPlan).
template <bool kTwo>
inline __m256i WindowTops(__m256i v, __m256i shuffle, __m256i shuffle2, const Plan256& c) {
    const __m256i top = _mm256_mullo_epi16(_mm256_shuffle_epi8(v, shuffle), c.multiplier);
    if constexpr (!kTwo) return top;
    return _mm256_or_si256(top,
                           _mm256_mulhi_epu16(_mm256_shuffle_epi8(v, shuffle2), c.multiplier2));
}

// Sixteen groups from the byte `in` as 16-bit lanes, the first lowest, each
// at its lane's top with stray bits below it: the first eight from `in`,
// the next eight from the n bytes after them.
template <bool kTwo = false>
inline __m256i CutSixteenTop(const uint8_t* in, const Plan256& c) {
    const __m256i v =
        _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(in)), Load128(in + c.read_bits), 1);
    return WindowTops<kTwo>(v, c.shuffle, c.shuffle2, c);
}

// The same shifted right by the plan's right16.
template <bool kTwo = false>
inline __m256i CutSixteen(const uint8_t* in, const Plan256& c) {
    return _mm256_srl_epi16(CutSixteenTop<kTwo>(in, c), c.right16);
}

template <bool kPlain>
inline __m256i Unit16(__m256i g, const Plan256& c) {
    if constexpr (kPlain) return g;
    return _mm256_xor_si256(_mm256_and_si256(g, c.keep16), c.flip16);
}

// The 16-bit units of lanes whose groups stand at their top (see
// GroupPlan): signed, masked at the top and shifted arithmetically.
template <bool kPlain, bool kSigned>
inline __m256i Lanes16(__m256i top, const Plan256& c) {
    if constexpr (kSigned) {
        if constexpr (kPlain) return _mm256_sra_epi16(top, c.right16);
        const __m256i masked = _mm256_xor_si256(_mm256_and_si256(top, c.keep16), c.flip16);
        return _mm256_or_si256(_mm256_sra_epi16(masked, c.right16), c.fill16);
    } else {
        return Unit16<kPlain>(_mm256_srl_epi16(top, c.right16), c);
    }
}

inline __m256i Word32(__m256i g, const Plan256& c) {
    return _mm256_or_si256(
        _mm256_sll_epi32(_mm256_xor_si256(_mm256_and_si256(g, c.keep32), c.flip32), c.post),
        c.fill32);
}

// Eight 32-bit units from lanes composed with their sign by Lanes16.
inline __m256i SignedWord32(__m128i g, const Plan256& c) {
    return _mm256_or_si256(_mm256_sll_epi32(_mm256_cvtepi16_epi32(g), c.post), c.fill32);
}

// The runs of `run` groups, whose last load ends `last` bytes after the
// run's first byte, that lie inside the bytes readable for `groups` groups.
inline uint64_t WholeRuns(uint64_t groups, uint64_t n, uint64_t run, uint64_t last) {
    const uint64_t readable = (groups - 1) * n / 8 + kLoadSlack;
    uint64_t runs = groups / run;
    while (runs > 0 && (runs - 1) * run * n / 8 + last > readable) --runs;
    return runs;
}

// A run's two halves from one 32-byte load that ends where the second
// half's 16 bytes do, `lead` bytes before the run's first byte (bytes of
// the run before): the first half's cut moved by `lead` bytes in its lane.
// Saves the insertion of a second load into the upper lane.
inline __m256i LeadShuffle(const uint8_t* shuffle, int lead) {
    alignas(32) uint8_t both[32];
    for (int i = 0; i < 16; ++i) {
        both[i] = shuffle[i] < 16 ? static_cast<uint8_t>(shuffle[i] + lead) : shuffle[i];
        both[16 + i] = shuffle[i];
    }
    return Load256(both);
}

inline __m256i LoadHalves(const uint8_t* first, const uint8_t* second) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(first)), Load128(second), 1);
}

// Stores the units of sixteen lanes whose groups stand at their top.
template <int kUnitBytes, bool kLsbFirst, bool kPlain, bool kSigned>
inline void StoreSixteen(__m256i top, const Plan256& c, uint8_t* out) {
    if constexpr (kUnitBytes == 2) {
        const __m256i w = Lanes16<kPlain, kSigned>(top, c);
        Store256(out, kLsbFirst ? w : SwapBytes16(w));
    } else {
        __m256i a, b;
        if constexpr (kSigned) {
            const __m256i g = Lanes16<false, true>(top, c);
            a = SignedWord32(_mm256_castsi256_si128(g), c);
            b = SignedWord32(_mm256_extracti128_si256(g, 1), c);
        } else {
            const __m256i g = _mm256_srl_epi16(top, c.right16);
            a = Word32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(g)), c);
            b = Word32(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(g, 1)), c);
        }
        Store256(out, kLsbFirst ? a : SwapBytes32(a));
        Store256(out + 32, kLsbFirst ? b : SwapBytes32(b));
    }
}

template <int kUnitBytes, bool kLsbFirst, bool kPlain, bool kSigned, bool kTwo = false>
uint64_t ComposeGroups256(const uint8_t* in, uint64_t groups, const GroupPlan& plan, uint8_t* out) {
    if (groups == 0) return 0;
    const Plan256 c = MakePlan256(plan);
    const auto n = static_cast<uint64_t>(plan.read_bits);
    if constexpr (kUnitBytes == 1) {
        // Groups of 9 to 16 bits into bytes, thirty-two at a time from four
        // runs of eight; the sign has nothing to fill in them.
        const uint64_t runs = WholeRuns(groups, n, 32, 3 * n + 16);
        // Unrolled as the 128-bit kernels are, for the same reason.
#pragma GCC unroll 4
        for (uint64_t r = 0; r < runs; ++r, in += 4 * n, out += 32) {
            // Each lane's unit is a byte: (lane AND keep) drops the rest.
            const __m256i a = Unit16<false>(CutSixteen<kTwo>(in, c), c);
            const __m256i b = Unit16<false>(CutSixteen<kTwo>(in + 2 * n, c), c);
            // The pack works within each half: groups 0-7, 16-23, 8-15, 24-31.
            Store256(out, _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
        }
        return runs * 32;
    } else {
        const uint64_t runs = WholeRuns(groups, n, 16, n + 16);
        // Sixteen at a time: from two loads while the bytes before the run
        // are fewer than the load's lead, then from one that starts inside
        // the runs before.
        const int lead = 16 - static_cast<int>(n);
        const __m256i shuffle = LeadShuffle(plan.shuffle, lead);
        const __m256i shuffle2 = LeadShuffle(plan.shuffle2, lead);
        constexpr int kOut = 16 * kUnitBytes;
        const uint64_t first =
            std::min<uint64_t>(runs, (static_cast<uint64_t>(lead) + 2 * n - 1) / (2 * n));
        uint64_t r = 0;
        for (; r < first; ++r, in += 2 * n, out += kOut)
            StoreSixteen<kUnitBytes, kLsbFirst, kPlain, kSigned>(CutSixteenTop<kTwo>(in, c), c,
                                                                 out);
#pragma GCC unroll 4
        for (; r < runs; ++r, in += 2 * n, out += kOut)
            StoreSixteen<kUnitBytes, kLsbFirst, kPlain, kSigned>(
                WindowTops<kTwo>(Load256(in - lead), shuffle, shuffle2, c), c, out);
        return runs * 16;
    }
}

// Thirty-two groups of at most 8 bits into bytes: sixteen from the 16 bytes
// at a run's first byte and sixteen from the 16 at its (2n)th, two groups
// in each 16-bit lane; after the first runs from one load that starts
// inside the runs before.
template <bool kPlain, bool kSigned, bool kOneWindow>
uint64_t PairGroups256(const uint8_t* in, uint64_t groups, const GroupPlan& plan, uint8_t* out) {
    if (groups == 0) return 0;
    const Plan256 c = MakePlan256(plan);
    const auto n = static_cast<uint64_t>(plan.read_bits);
    const uint64_t runs = WholeRuns(groups, n, 32, 2 * n + 16);
    const int lead = 16 - 2 * static_cast<int>(n);
    const __m256i first_low = _mm256_broadcastsi128_si256(Load128(plan.pair_shuffle[0]));
    const __m256i first_high = _mm256_broadcastsi128_si256(Load128(plan.pair_shuffle[1]));
    const __m256i shuffle_low = LeadShuffle(plan.pair_shuffle[0], lead);
    const __m256i shuffle_high = LeadShuffle(plan.pair_shuffle[1], lead);
    const __m256i multiplier_low = _mm256_broadcastsi128_si256(
        Load128(reinterpret_cast<const uint8_t*>(plan.pair_multiplier[0])));
    const __m256i multiplier_high = _mm256_broadcastsi128_si256(
        Load128(reinterpret_cast<const uint8_t*>(plan.pair_multiplier[1])));
    const __m128i right_low = _mm_cvtsi32_si128(plan.right16);
    const __m128i right_high = _mm_cvtsi32_si128(plan.right16 - 8);
    const __m256i low_byte = _mm256_set1_epi16(0x00FF);
    const __m256i high_byte = _mm256_set1_epi16(static_cast<short>(0xFF00));
    const auto units = [&](__m256i v, __m256i low_cut, __m256i high_cut) {
        const __m256i low_window = _mm256_shuffle_epi8(v, low_cut);
        __m256i low = _mm256_mullo_epi16(low_window, multiplier_low);
        __m256i high = _mm256_mullo_epi16(
            kOneWindow ? low_window : _mm256_shuffle_epi8(v, high_cut), multiplier_high);
        if constexpr (kSigned) {
            // Masked at the top, the stray bits below the odd group go too;
            // the even group's copies of its sign above its byte are dropped.
            if constexpr (!kPlain) {
                low = _mm256_xor_si256(_mm256_and_si256(low, c.keep16), c.flip16);
                high = _mm256_xor_si256(_mm256_and_si256(high, c.keep16), c.flip16);
            }
            low = _mm256_and_si256(_mm256_sra_epi16(low, right_low), low_byte);
            high = _mm256_sra_epi16(high, right_high);
            if constexpr (kPlain) high = _mm256_and_si256(high, high_byte);
            const __m256i both = _mm256_or_si256(low, high);
            return kPlain ? both : _mm256_or_si256(both, c.fill16);
        } else {
            low = _mm256_srl_epi16(low, right_low);
            high = _mm256_srl_epi16(high, right_high);
            return Unit16<kPlain>(_mm256_or_si256(low, _mm256_and_si256(high, high_byte)), c);
        }
    };
    // From two loads while the bytes before the run are fewer than the
    // load's lead.
    const uint64_t first =
        std::min<uint64_t>(runs, (static_cast<uint64_t>(lead) + 4 * n - 1) / (4 * n));
    uint64_t r = 0;
    for (; r < first; ++r, in += 4 * n, out += 32)
        Store256(out, units(LoadHalves(in, in + 2 * n), first_low, first_high));
#pragma GCC unroll 4
    for (; r < runs; ++r, in += 4 * n, out += 32)
        Store256(out, units(Load256(in - lead), shuffle_low, shuffle_high));
    return runs * 32;
}

// The one-product pairs of the 128-bit kernels, thirty-two groups at a time
// as PairGroups256 takes them, and as there brought down by one multiply
// high where the pair and its post-padding are narrower than a byte.
template <bool kLsbFirst, bool kPlain>
uint64_t OneProductPairs256(const uint8_t* in, uint64_t groups, const GroupPlan& plan,
                            uint8_t* out) {
    if (groups == 0) return 0;
    const Plan256 c = MakePlan256(plan);
    const auto n = static_cast<uint64_t>(plan.read_bits);
    const uint64_t runs = WholeRuns(groups, n, 32, 2 * n + 16);
    const int lead = 16 - 2 * static_cast<int>(n);
    const __m256i first_shuffle = _mm256_broadcastsi128_si256(Load128(plan.pair_shuffle[0]));
    const __m256i shuffle = LeadShuffle(plan.pair_shuffle[0], lead);
    const __m256i multiplier = _mm256_broadcastsi128_si256(
        Load128(reinterpret_cast<const uint8_t*>(plan.pair_multiplier[kLsbFirst ? 1 : 0])));
    const int right = plan.right16;
    const int down_high = kLsbFirst ? right - 8 : right - 8 - plan.read_bits;
    const __m128i right_low = _mm_cvtsi32_si128(kLsbFirst ? right - plan.read_bits : right);
    const __m128i right_high = _mm_cvtsi32_si128(down_high);
    const __m256i keep_low = _mm256_and_si256(c.keep16, _mm256_set1_epi16(0x00FF));
    const __m256i keep_high =
        _mm256_and_si256(c.keep16, _mm256_set1_epi16(static_cast<short>(0xFF00)));
    const auto top = [&](__m256i v, __m256i cut) {
        return _mm256_mullo_epi16(_mm256_shuffle_epi8(v, cut), multiplier);
    };
    const auto shifted = [&](__m256i v, __m256i cut) {
        const __m256i t = top(v, cut);
        __m256i low = _mm256_srl_epi16(t, right_low);
        if constexpr (kLsbFirst || !kPlain) low = _mm256_and_si256(low, keep_low);
        const __m256i both =
            _mm256_or_si256(low, _mm256_and_si256(_mm256_srl_epi16(t, right_high), keep_high));
        return kPlain ? both : _mm256_xor_si256(both, c.flip16);
    };
    const __m256i pair_bits = _mm256_set1_epi16(static_cast<short>(0xFFFF << (16 - 2 * n)));
    const __m256i down =
        _mm256_set1_epi16(static_cast<short>((1 << (16 - right)) + (1 << (16 - down_high))));
    const auto multiplied = [&](__m256i v, __m256i cut) {
        const __m256i both = _mm256_mulhi_epu16(_mm256_and_si256(top(v, cut), pair_bits), down);
        const __m256i units = _mm256_and_si256(both, c.keep16);
        return kPlain ? units : _mm256_xor_si256(units, c.flip16);
    };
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
    if (!kLsbFirst && down_high > 0) compose(multiplied);
    else compose(shifted);
    return runs * 32;
}

// Whole bytes into 4-byte units without post-padding, as the SSSE3 kernel
// takes them: the eight bytes of a load in both halves, one shuffle puts
// each where its unit holds it.
template <bool kLsbFirst, bool kPlain>
uint64_t BytesToWordsRuns(const uint8_t* in, uint64_t runs, const GroupPlan& plan, uint8_t* out) {
    const auto byte = [](uint32_t v) { return _mm256_set1_epi8(static_cast<char>(v & 0xFF)); };
    const __m256i keep = byte(plan.keep);
    const __m256i flip = byte(plan.flip);
    const __m256i fill =
        _mm256_set1_epi32(static_cast<int>(kLsbFirst ? plan.fill : __builtin_bswap32(plan.fill)));
    const __m256i place =
        kLsbFirst ? _mm256_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1, 4,
                                     -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7, -1, -1, -1)
                  : _mm256_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1,
                                     -1, -1, 4, -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7);
#pragma GCC unroll 4
    for (uint64_t r = 0; r < runs; ++r, in += 8, out += 32) {
        long long bytes;
        std::memcpy(&bytes, in, 8);
        __m256i v = _mm256_set1_epi64x(bytes);
        if constexpr (!kPlain) v = _mm256_xor_si256(_mm256_and_si256(v, keep), flip);
        v = _mm256_shuffle_epi8(v, place);
        Store256(out, kPlain ? v : _mm256_or_si256(v, fill));
    }
    return runs * 8;
}

template <bool kLsbFirst>
uint64_t BytesToWords256(const uint8_t* in, uint64_t groups, const GroupPlan& plan, uint8_t* out) {
    if (plan.post != 0) return ComposeGroups256<4, kLsbFirst, false, false>(in, groups, plan, out);
    if (groups == 0) return 0;
    const uint64_t runs = WholeRuns(groups, 8, 8, 8);
    const bool plain = (plan.keep & 0xFF) == 0xFF && (plan.flip & 0xFF) == 0 && plan.fill == 0;
    return plain ? BytesToWordsRuns<kLsbFirst, true>(in, runs, plan, out)
                 : BytesToWordsRuns<kLsbFirst, false>(in, runs, plan, out);
}

// Eight wide groups from the byte `in` as 32-bit lanes, the first lowest,
// each at its lane's top with stray bits below it: four from the 16 bytes
// at `in`, four from those at `in + n / 2`.
inline __m256i CutEightWideTop(const uint8_t* in, const Plan256& c, __m256i shuffle,
                               __m256i shift) {
    const int n = c.read_bits;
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
    const Plan256 c = MakePlan256(plan);
    const __m256i shuffle = Load256(plan.shuffle32);
    const __m256i shift = Load256(reinterpret_cast<const uint8_t*>(plan.shift32));
    const __m128i right = _mm_cvtsi32_si128(32 - plan.read_bits);
    const __m128i signed_right = _mm_cvtsi32_si128(32 - plan.read_bits - plan.post);
    const __m256i keep_top =
        _mm256_set1_epi32(static_cast<int>(plan.keep << (32 - plan.read_bits)));
    const __m256i flip_top =
        _mm256_set1_epi32(static_cast<int>(plan.flip << (32 - plan.read_bits)));
    const auto unit = [&](const uint8_t* p) {
        const __m256i top = CutEightWideTop(p, c, shuffle, shift);
        if constexpr (!kSigned) return Word32(_mm256_srl_epi32(top, right), c);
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

// AlignedBytes with each 2- or 4-byte unit turned around after its mask:
// whole units into the other byte order in one pass.
template <int kUnitBytes>
size_t TurnedBytes(const uint8_t* in, size_t bytes, uint64_t keep, uint64_t flip, uint8_t* out) {
    const __m256i k = _mm256_set1_epi64x(static_cast<long long>(keep));
    const __m256i f = _mm256_set1_epi64x(static_cast<long long>(flip));
    const auto unit = [&](const uint8_t* p) {
        const __m256i v = _mm256_xor_si256(_mm256_and_si256(Load256(p), k), f);
        return kUnitBytes == 2 ? SwapBytes16(v) : SwapBytes32(v);
    };
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        Store256(out + i, unit(in + i));
        Store256(out + i + 32, unit(in + i + 32));
    }
    for (; i + 32 <= bytes; i += 32) Store256(out + i, unit(in + i));
    return i;
}

// The bytes of each 2- or 4-byte unit turned around, sixty-four bytes a
// step by one shuffle each half.
template <int kUnitBytes>
size_t ReverseUnits(uint8_t* p, size_t units) {
    const __m256i order =
        kUnitBytes == 2 ? _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                           0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14)
                        : _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                           2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const size_t bytes = units * kUnitBytes;
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        const __m256i a = _mm256_shuffle_epi8(Load256(p + i), order);
        const __m256i b = _mm256_shuffle_epi8(Load256(p + i + 32), order);
        Store256(p + i, a);
        Store256(p + i + 32, b);
    }
    for (; i + 32 <= bytes; i += 32) Store256(p + i, _mm256_shuffle_epi8(Load256(p + i), order));
    return i / kUnitBytes;
}

// A vector of units turned as PackedTurn says.
template <PackTurn kTurn>
__m256i Turned(__m256i v) {
    if constexpr (kTurn == PackTurn::Bytes16) return SwapBytes16(v);
    if constexpr (kTurn == PackTurn::Bytes32) return SwapBytes32(v);
    if constexpr (kTurn == PackTurn::Halves32)
        return _mm256_shuffle_epi8(
            v, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6,
                                7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
    return v;
}

// Sixteen 12-bit units from 32 bytes as the SSSE3 kernel packs eight: pairs
// joined into 24-bit values by one multiply-add, whose three bytes each lane
// gathers to its low 12.
template <bool kLsbFirst, bool kTurned, bool kFlip>
struct Pack12Steps {
    __m256i keep, flip, weights, gather;
    Pack12Steps(uint32_t keep_bits, uint32_t flip_bits)
        : keep(_mm256_set1_epi16(static_cast<short>(keep_bits & 0x0FFF))),
          flip(_mm256_set1_epi16(static_cast<short>(flip_bits & 0x0FFF))),
          // Most significant first the first unit of a pair is the high one.
          weights(kLsbFirst ? _mm256_set1_epi32(0x10000001) : _mm256_set1_epi32(0x00011000)),
          gather(kLsbFirst
                     ? _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                        1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)
                     : _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                        1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)) {}
    __m256i Lanes(__m256i v) const {
        v = Turned<PackedTurn(12, kLsbFirst, kTurned)>(v);
        v = _mm256_and_si256(v, keep);
        if constexpr (kFlip) v = _mm256_xor_si256(v, flip);
        return _mm256_shuffle_epi8(_mm256_madd_epi16(v, weights), gather);
    }
};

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
    const Pack12Steps<kLsbFirst, kTurned, kFlip> steps(keep, flip);
    const __m256i low24 = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const auto packed = [&](const uint8_t* p) {
        return _mm256_permutevar8x32_epi32(steps.Lanes(Load256(p)), low24);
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
            _mm256_castsi256_si128(steps.Lanes(_mm256_castsi128_si256(Load128(units))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
        const int last = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
        std::memcpy(out + 8, &last, 4);
        ++r;
    }
    return r;
}

// The units of 32 bytes packed as PackedWidth says, each 128-bit half's
// bytes at its low end.
template <int kBits, bool kLsbFirst, bool kTurned, bool kFlip>
struct PackSteps {
    static constexpr int kUnitBytes = HoldingBytes(kBits);
    static constexpr bool kHalves = PackedLaneBits(kBits) % 8 != 0;
    __m256i keep, flip, byte_weights, weights, lane_weight, low32, gather, gather_shifted;
    PackSteps(uint32_t keep_bits, uint32_t flip_bits)
        : keep(_mm256_set1_epi32(static_cast<int>(PackedUnitImage(keep_bits, kBits)))),
          flip(_mm256_set1_epi32(static_cast<int>(PackedUnitImage(flip_bits, kBits)))),
          byte_weights(_mm256_set1_epi16(static_cast<short>(PackedByteWeights(kBits, kLsbFirst)))),
          weights(_mm256_set1_epi32(PackedPairWeights(PackedJoinBits(kBits, 32), kLsbFirst))),
          lane_weight(_mm256_set1_epi64x(int64_t{1} << PackedJoinBits(kBits, 64))),
          low32(_mm256_set1_epi64x(0xFFFFFFFF)),
          gather(_mm256_broadcastsi128_si256(Load128(kPackedOrder<kBits, kLsbFirst>.plain))),
          gather_shifted(
              _mm256_broadcastsi128_si256(Load128(kPackedOrder<kBits, kLsbFirst>.shifted))) {}
    __m256i Packed(__m256i v) const {
        v = Turned<PackedTurn(kBits, kLsbFirst, kTurned)>(v);
        v = _mm256_and_si256(v, keep);
        if constexpr (kFlip) v = _mm256_xor_si256(v, flip);
        // The units are at most 7 bits, so as signed bytes they are exact.
        if constexpr (kUnitBytes == 1) v = _mm256_maddubs_epi16(byte_weights, v);
        if constexpr (kBits == 15) v = _mm256_add_epi32(v, _mm256_madd_epi16(v, weights));
        else if constexpr (kUnitBytes <= 2) v = _mm256_madd_epi16(v, weights);
        if constexpr (kBits != 12)
            v = kLsbFirst
                    ? _mm256_or_si256(_mm256_and_si256(v, low32),
                                      _mm256_mul_epu32(_mm256_srli_epi64(v, 32), lane_weight))
                    : _mm256_or_si256(_mm256_mul_epu32(v, lane_weight), _mm256_srli_epi64(v, 32));
        if constexpr (!kHalves) return _mm256_shuffle_epi8(v, gather);
        return _mm256_or_si256(_mm256_shuffle_epi8(v, gather),
                               _mm256_shuffle_epi8(_mm256_slli_epi64(v, 4), gather_shifted));
    }
};

// Every packed width but 12, 32 bytes of units a vector, each half's bytes
// (h of them) stored by a 16-byte store. Its 16 - h spare bytes lie in the
// vectors after it, which are stored after it; the last ones go out
// exactly, and a last part of a vector from a copy. Four vectors a step,
// packed before any is stored: a fifth faster in the cache than one.
template <int kBits, bool kLsbFirst, bool kTurned, bool kFlip>
size_t PackHalves(const uint8_t* units, size_t runs, uint32_t keep, uint32_t flip, uint8_t* out) {
    const PackSteps<kBits, kLsbFirst, kTurned, kFlip> steps(keep, flip);
    constexpr int kHalf = PackedHalfBytes(kBits);
    constexpr size_t kRuns = 4 / HoldingBytes(kBits);
    // The vectors after one that its spare bytes reach into.
    constexpr size_t kSpill = (16 - kHalf + 2 * kHalf - 1) / (2 * kHalf);
    const auto store = [](uint8_t* at, __m256i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + kHalf), _mm256_extracti128_si256(v, 1));
    };
    const size_t vectors = runs / kRuns;
    size_t v = 0;
    for (; v + 4 + kSpill <= vectors; v += 4, units += 128, out += 8 * kHalf) {
        __m256i packed[4];
        for (int k = 0; k < 4; ++k) packed[k] = steps.Packed(Load256(units + 32 * k));
        for (int k = 0; k < 4; ++k) store(out + 2 * kHalf * k, packed[k]);
    }
    for (; v + 1 + kSpill <= vectors; ++v, units += 32, out += 2 * kHalf)
        store(out, steps.Packed(Load256(units)));
    // The rest exactly, the last vector's runs from a copy of their units.
    const size_t left = runs - v * kRuns;
    for (size_t done = 0; done < left; done += kRuns, units += 32, out += 2 * kHalf) {
        const size_t these = std::min(kRuns, left - done);
        alignas(32) uint8_t in[32] = {};
        std::memcpy(in, units, these * 32 / kRuns);
        alignas(32) uint8_t packed[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(packed), steps.Packed(Load256(in)));
        const size_t bytes = these * kBits;
        std::memcpy(out, packed, std::min<size_t>(bytes, kHalf));
        if (bytes > kHalf) std::memcpy(out + kHalf, packed + 16, bytes - kHalf);
    }
    return runs;
}

// The 12-bit kernel, tuned on its own, and the one of the other widths.
template <int kBits, bool kLsbFirst, bool kTurned, bool kFlip>
size_t PackRuns(const uint8_t* units, size_t runs, uint32_t keep, uint32_t flip, uint8_t* out) {
    if constexpr (kBits == 12)
        return Pack12Runs<kLsbFirst, kTurned, kFlip>(units, runs, keep, flip, out);
    else return PackHalves<kBits, kLsbFirst, kTurned, kFlip>(units, runs, keep, flip, out);
}

template <int kBits, bool kLsbFirst, bool kTurned>
constexpr VectorPackFunction kPack =
    &PackPickingFlip<kBits, &PackRuns<kBits, kLsbFirst, kTurned, false>,
                     &PackRuns<kBits, kLsbFirst, kTurned, true>>;

template <bool kPlain, bool kSigned, bool kTwo>
VectorGroupFunction Groups256(int unit_bytes, bool lsb_first) {
    switch (unit_bytes) {
    case 1:
        // The sign never reaches into a byte from a group of 9 bits or more.
        return lsb_first ? &ComposeGroups256<1, true, kPlain, false, kTwo>
                         : &ComposeGroups256<1, false, kPlain, false, kTwo>;
    case 2:
        return lsb_first ? &ComposeGroups256<2, true, kPlain, kSigned, kTwo>
                         : &ComposeGroups256<2, false, kPlain, kSigned, kTwo>;
    case 4:
        // Signed units of 4 bytes are masked and shifted whatever the plan.
        return lsb_first ? &ComposeGroups256 < 4, true, kPlain && !kSigned, kSigned,
               kTwo >    : &ComposeGroups256 < 4, false, kPlain && !kSigned, kSigned, kTwo > ;
    default: return nullptr;
    }
}

template <bool kTwo>
VectorGroupFunction Groups256(int unit_bytes, bool lsb_first, bool plain, bool sign) {
    if (sign)
        return plain ? Groups256<true, true, kTwo>(unit_bytes, lsb_first)
                     : Groups256<false, true, kTwo>(unit_bytes, lsb_first);
    return plain ? Groups256<true, false, kTwo>(unit_bytes, lsb_first)
                 : Groups256<false, false, kTwo>(unit_bytes, lsb_first);
}

}  // namespace

VectorGroupFunction Avx2Groups(int unit_bytes, bool lsb_first, bool plain, bool sign,
                               bool two_windows) {
    return two_windows ? Groups256<true>(unit_bytes, lsb_first, plain, sign)
                       : Groups256<false>(unit_bytes, lsb_first, plain, sign);
}

VectorGroupFunction Avx2BytesToWords(bool lsb_first) {
    return lsb_first ? &BytesToWords256<true> : &BytesToWords256<false>;
}

VectorGroupFunction Avx2PairGroups(bool lsb_first, bool plain, bool sign, bool one_window,
                                   bool one_product) {
    if (one_product) {
        if (lsb_first)
            return plain ? &OneProductPairs256<true, true> : &OneProductPairs256<true, false>;
        return plain ? &OneProductPairs256<false, true> : &OneProductPairs256<false, false>;
    }
    // Otherwise the bit order is in the plan's cut alone.
    if (one_window) {
        if (sign)
            return plain ? &PairGroups256<true, true, true> : &PairGroups256<false, true, true>;
        return plain ? &PairGroups256<true, false, true> : &PairGroups256<false, false, true>;
    }
    if (sign) return plain ? &PairGroups256<true, true, false> : &PairGroups256<false, true, false>;
    return plain ? &PairGroups256<true, false, false> : &PairGroups256<false, false, false>;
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

VectorBytesFunction Avx2Bytes() { return &AlignedBytes; }

VectorBytesFunction Avx2TurnedBytes(int unit_bytes) {
    switch (unit_bytes) {
    case 2: return &TurnedBytes<2>;
    case 4: return &TurnedBytes<4>;
    default: return nullptr;
    }
}

VectorReverseFunction Avx2Reverse(int unit_bytes) {
    switch (unit_bytes) {
    case 2: return &ReverseUnits<2>;
    case 4: return &ReverseUnits<4>;
    default: return nullptr;
    }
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
