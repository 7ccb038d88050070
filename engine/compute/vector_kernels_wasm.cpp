// SPDX-License-Identifier: MIT
// The kernels of WebAssembly's 128-bit vector instructions, the shared
// bodies (vector_bodies.h) over its vector type: a swizzle stands for the
// byte shuffle, a narrowing for the pack, a dot product for the
// multiply-add. Compiled only where the build enables those instructions
// (-msimd128).
//
// Every shift here is by a constant: the compiler splits a vector shift by
// a count held in a variable into one shift a lane inside a loop. So the
// cut's right shift is a template argument (ShiftCut, one kernel for each
// width the plan cuts), and the shift of the group above the post-padding
// is a multiply by a power of two (the Count here), which drops the same
// bits.
#include "engine/compute/vector_kernels_wasm.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/compute/vector_bodies.h"
#include "engine/compute/vector_record_bodies.h"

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
    static R Turn16(R v) {
        return wasm_i8x16_shuffle(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    }
    static R Turn32(R v) {
        return wasm_i8x16_shuffle(v, v, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    }
    static R Madd16(R a, R b) { return wasm_i32x4_dot_i16x8(a, b); }
    static R Mullo16(R a, R b) { return wasm_i16x8_mul(a, b); }
    static R Sub16(R a, R b) { return wasm_i16x8_sub(a, b); }
    // The high halves of the 32-bit products.
    static R Mulhi16u(R a, R b) {
        return wasm_i16x8_shuffle(wasm_u32x4_extmul_low_u16x8(a, b),
                                  wasm_u32x4_extmul_high_u16x8(a, b), 1, 3, 5, 7, 9, 11, 13, 15);
    }
    static R LoadLanesAt(const uint8_t* p, const uint32_t* offsets) { return Load(p + offsets[0]); }
    static R LoadBytes16u(const void* p) { return wasm_u16x8_load8x8(p); }
    static R WidenLow16u(R v) { return wasm_u32x4_extend_low_u16x8(v); }
    static R WidenLow16s(R v) { return wasm_i32x4_extend_low_i16x8(v); }
    static R WidenHigh16s(R v) { return wasm_i32x4_extend_high_i16x8(v); }
    static R WidenHigh16u(R v) { return wasm_u32x4_extend_high_u16x8(v); }
    static R PackBytes(R a, R b) { return wasm_u8x16_narrow_i16x8(a, b); }
    // A left shift by a count as the multiplies by its power of two in
    // 16- and 32-bit lanes: past a 16-bit lane's bits nothing is left.
    struct Count {
        R times16, times32;
    };
    static Count MakeCount(int bits) {
        return {wasm_i16x8_splat(bits >= 16 ? 0 : static_cast<int16_t>(1u << bits)),
                wasm_i32x4_splat(static_cast<int32_t>(1u << bits))};
    }
    static R Sll16(R v, const Count& c) { return wasm_i16x8_mul(v, c.times16); }
    static R Sll32(R v, const Count& c) { return wasm_i32x4_mul(v, c.times32); }
    template <int kBits>
    static R Srli16(R v) {
        return wasm_u16x8_shr(v, kBits);
    }
    template <int kBits>
    static R Srli64(R v) {
        return wasm_u64x2_shr(v, kBits);
    }
    template <int kBits>
    static R Slli64(R v) {
        return wasm_i64x2_shl(v, kBits);
    }
    static void OrLanesInto(uint8_t* p, const uint32_t* offsets, R v) {
        Store(p + offsets[0], wasm_v128_or(Load(p + offsets[0]), v));
    }
    static void Enter() {}
};
using V = Simd128Vector;

// The cut groups' kernel of each width the plan cuts.
template <int... kWidths>
VectorGroupFunction CutGroupsFor(int read_bits, int unit_bytes, bool lsb_first,
                                 std::integer_sequence<int, kWidths...>) {
    VectorGroupFunction function = nullptr;
    const auto cut = [&](auto right) {
        constexpr int kRight = decltype(right)::value;
        return lsb_first
                   ? vector_bodies::RecipeGroupsFor<V, true, vector_bodies::ShiftCut<V, kRight>>(
                         unit_bytes)
                   : vector_bodies::RecipeGroupsFor<V, false, vector_bodies::ShiftCut<V, kRight>>(
                         unit_bytes);
    };
    ((read_bits == kWidths ? (function = cut(std::integral_constant<int, 16 - kWidths>{}), 0) : 0),
     ...);
    return function;
}

}  // namespace

VectorGroupFunction Simd128Groups(int read_bits, int unit_bytes, bool lsb_first) {
    if (read_bits == 8) return vector_bodies::WholeGroups<V>(unit_bytes, lsb_first, 1);
    if (read_bits == 16) return vector_bodies::WholeGroups<V>(unit_bytes, lsb_first, 2);
    return CutGroupsFor(read_bits, unit_bytes, lsb_first,
                        std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 9, 10, 12>{});
}

VectorRecordPackFunction Simd128RecordPack(const RecordVectorPlan& plan) {
    return vector_bodies::PickRecordPackBlocks<V>(plan);
}

VectorRecordFunction Simd128Records(const RecordVectorPlan& plan) {
    return vector_bodies::PickRecordBlocks<V, vector_bodies::LaneGather<V>>(plan);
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
