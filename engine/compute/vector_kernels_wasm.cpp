// SPDX-License-Identifier: MIT
// The kernels of WebAssembly's 128-bit vector instructions, lane for lane
// the x86-64 128-bit kernels: a swizzle stands for the byte shuffle, a
// narrowing for the pack, a dot product for the multiply-add. Compiled only
// where the build enables those instructions (-msimd128).
//
// Every shift here is by a constant: the compiler splits a vector shift by
// a count held in a variable into one shift a lane inside a loop. So the
// cut's right shift is a template argument (one kernel for each width the
// plan cuts), and the shift of the group above the post-padding is a
// multiply by a power of two, which drops the same bits.
#include "engine/compute/vector_kernels_wasm.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include <cstring>
#include <utility>

#include "engine/compute/vector_bodies.h"

namespace skelvane::wasm {

namespace {

// The level's vector type for the shared bodies (vector_bodies.h).
struct Simd128Vector {
    using R = v128_t;
    static constexpr int kBytes = 16;
    static constexpr size_t kPackStep = 8;
    static R Load(const void* p) { return wasm_v128_load(p); }
    static void Store(void* p, R v) { wasm_v128_store(p, v); }
    static R Repeat16(const void* p) { return wasm_v128_load(p); }
    static R Set16(int16_t v) { return wasm_i16x8_splat(v); }
    static R Set32(int32_t v) { return wasm_i32x4_splat(v); }
    static R Set64(int64_t v) { return wasm_i64x2_splat(v); }
    static R And(R a, R b) { return wasm_v128_and(a, b); }
    static R Or(R a, R b) { return wasm_v128_or(a, b); }
    static R Xor(R a, R b) { return wasm_v128_xor(a, b); }
    static R Add32(R a, R b) { return wasm_i32x4_add(a, b); }
    // Indices past 15 give zero bytes, as the x86 shuffle's do.
    static R Shuffle(R v, R order) { return wasm_i8x16_swizzle(v, order); }
    static R Madd16(R a, R b) { return wasm_i32x4_dot_i16x8(a, b); }
    template <int kBits>
    static R Srli64(R v) {
        return wasm_u64x2_shr(v, kBits);
    }
    template <int kBits>
    static R Slli64(R v) {
        return wasm_i64x2_shl(v, kBits);
    }
    static void Enter() {}
};
using V = Simd128Vector;

inline v128_t SwapBytes16(v128_t v) {
    return wasm_i8x16_shuffle(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
}

inline v128_t SwapBytes32(v128_t v) {
    return wasm_i8x16_shuffle(v, v, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
}

struct Plan128 {
    v128_t shuffle, multiplier, keep, flip, fill, post;
    v128_t keep32, flip32, fill32, post32;
};

Plan128 MakePlan128(const GroupPlan& p) {
    Plan128 c;
    c.shuffle = wasm_v128_load(p.shuffle);
    c.multiplier = wasm_v128_load(p.multiplier);
    // A group shifted past a 16-bit lane leaves the fill alone.
    c.keep = wasm_i16x8_splat(static_cast<int16_t>(p.keep));
    c.flip = wasm_i16x8_splat(static_cast<int16_t>(p.flip));
    c.fill = wasm_i16x8_splat(static_cast<int16_t>(p.fill));
    c.post = wasm_i16x8_splat(p.post >= 16 ? 0 : static_cast<int16_t>(1u << p.post));
    c.keep32 = wasm_i32x4_splat(static_cast<int32_t>(p.keep));
    c.flip32 = wasm_i32x4_splat(static_cast<int32_t>(p.flip));
    c.fill32 = wasm_i32x4_splat(static_cast<int32_t>(p.fill));
    c.post32 = wasm_i32x4_splat(static_cast<int32_t>(1u << p.post));
    return c;
}

// Eight groups from the byte `in` as 16-bit lanes, the first group lowest;
// kRight is 16 - n.
template <int kKind, bool kLsbFirst, int kRight>
inline v128_t CutEight(const uint8_t* in, const Plan128& c) {
    if constexpr (kKind == 1) {
        return wasm_u16x8_load8x8(in);
    } else if constexpr (kKind == 2) {
        const v128_t v = wasm_v128_load(in);
        return kLsbFirst ? v : SwapBytes16(v);
    } else {
        // Indices past 15 give zero bytes, as the x86 shuffle's do.
        const v128_t window = wasm_i8x16_swizzle(wasm_v128_load(in), c.shuffle);
        return wasm_u16x8_shr(wasm_i16x8_mul(window, c.multiplier), kRight);
    }
}

template <int kKind>
constexpr uint64_t kLoadBytes128 = kKind == 1 ? 8 : 16;

inline v128_t Word16(v128_t g, const Plan128& c) {
    return wasm_v128_or(wasm_i16x8_mul(wasm_v128_xor(wasm_v128_and(g, c.keep), c.flip), c.post),
                        c.fill);
}

inline v128_t Word32(v128_t g, const Plan128& c) {
    return wasm_v128_or(
        wasm_i32x4_mul(wasm_v128_xor(wasm_v128_and(g, c.keep32), c.flip32), c.post32), c.fill32);
}

template <int kUnitBytes, int kKind, bool kLsbFirst, int kRight>
uint64_t ComposeGroups128(const uint8_t* in, uint64_t groups, const GroupPlan& plan, uint8_t* out) {
    if (groups == 0) return 0;
    const Plan128 c = MakePlan128(plan);
    const auto n = static_cast<uint64_t>(plan.read_bits);
    // Units of a byte come sixteen at a time, from two runs of eight.
    constexpr uint64_t kRun = kUnitBytes == 1 ? 16 : 8;
    const uint64_t readable = (groups - 1) * n / 8 + 8;
    uint64_t done = 0;
    while (done + kRun <= groups && (done + kRun - 8) * n / 8 + kLoadBytes128<kKind> <= readable) {
        const uint8_t* p = in + done * n / 8;
        const v128_t g = CutEight<kKind, kLsbFirst, kRight>(p, c);
        if constexpr (kUnitBytes == 1) {
            const v128_t low = wasm_i16x8_splat(0xFF);
            const v128_t a = wasm_v128_and(Word16(g, c), low);
            const v128_t b =
                wasm_v128_and(Word16(CutEight<kKind, kLsbFirst, kRight>(p + n, c), c), low);
            wasm_v128_store(out, wasm_u8x16_narrow_i16x8(a, b));
            out += 16;
        } else if constexpr (kUnitBytes == 2) {
            const v128_t w = Word16(g, c);
            wasm_v128_store(out, kLsbFirst ? w : SwapBytes16(w));
            out += 16;
        } else {
            const v128_t a = Word32(wasm_u32x4_extend_low_u16x8(g), c);
            const v128_t b = Word32(wasm_u32x4_extend_high_u16x8(g), c);
            wasm_v128_store(out, kLsbFirst ? a : SwapBytes32(a));
            wasm_v128_store(out + 16, kLsbFirst ? b : SwapBytes32(b));
            out += 32;
        }
        done += kRun;
    }
    return done;
}

template <int kKind, bool kLsbFirst, int kRight>
VectorGroupFunction GroupsFor(int unit_bytes) {
    switch (unit_bytes) {
    case 1: return &ComposeGroups128<1, kKind, kLsbFirst, kRight>;
    case 2: return &ComposeGroups128<2, kKind, kLsbFirst, kRight>;
    case 4: return &ComposeGroups128<4, kKind, kLsbFirst, kRight>;
    default: return nullptr;
    }
}

template <int kKind, int kRight = 0>
VectorGroupFunction GroupsFor(int unit_bytes, bool lsb_first) {
    return lsb_first ? GroupsFor<kKind, true, kRight>(unit_bytes)
                     : GroupsFor<kKind, false, kRight>(unit_bytes);
}

// The cut groups' kernel of each width the plan cuts.
template <int... kWidths>
VectorGroupFunction CutGroupsFor(int read_bits, int unit_bytes, bool lsb_first,
                                 std::integer_sequence<int, kWidths...>) {
    VectorGroupFunction function = nullptr;
    ((read_bits == kWidths ? (function = GroupsFor<0, 16 - kWidths>(unit_bytes, lsb_first), 0) : 0),
     ...);
    return function;
}

}  // namespace

VectorGroupFunction Simd128Groups(int read_bits, int unit_bytes, bool lsb_first) {
    if (read_bits == 8) return GroupsFor<1>(unit_bytes, lsb_first);
    if (read_bits == 16) return GroupsFor<2>(unit_bytes, lsb_first);
    return CutGroupsFor(read_bits, unit_bytes, lsb_first,
                        std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 9, 10, 12>{});
}

VectorBytesFunction Simd128Bytes() { return &vector_bodies::AlignedBytes<V>; }

VectorPackFunction Simd128Pack12(bool lsb_first, bool turned_units) {
    // The 128-bit packer of the x86-64 levels, its byte shuffle a swizzle,
    // its multiply-add a dot product.
    return PickPackOrders(lsb_first, turned_units, [](auto lsb, auto turned) {
        return &PackPickingFlip<12, &vector_bodies::PackLanes<V, 12, lsb(), turned(), false>,
                                &vector_bodies::PackLanes<V, 12, lsb(), turned(), true>>;
    });
}

}  // namespace skelvane::wasm

#endif
