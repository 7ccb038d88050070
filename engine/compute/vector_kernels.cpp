// SPDX-License-Identifier: MIT
#include "engine/compute/vector_kernels.h"

#include "engine/compute/vector_kernels_wasm.h"
#include "engine/compute/vector_kernels_x86.h"

namespace skelvane {

#if defined(__x86_64__) || defined(__wasm_simd128__)
namespace {

// The plan's cut of eight groups; false when a group does not lie inside
// the 16 bits from its first byte.
bool PlanCut(int n, bool lsb_first, GroupPlan& plan) {
    if (n < 1 || n > 16) return false;
    for (int j = 0; j < 8; ++j) {
        const int first = j * n / 8;
        const int offset = j * n % 8;
        if (offset + n > 16) return false;
        // The window's two bytes as a 16-bit lane, the bits of the group
        // shifted to its top: most significant first the group's first byte
        // is the lane's high byte.
        plan.shuffle[2 * j] = static_cast<uint8_t>(lsb_first ? first : first + 1);
        plan.shuffle[2 * j + 1] = static_cast<uint8_t>(lsb_first ? first + 1 : first);
        const int shift = lsb_first ? 16 - n - offset : offset;
        plan.multiplier[j] = static_cast<uint16_t>(1u << shift);
    }
    return true;
}

#if defined(__x86_64__)
// The wide cut into 32-bit lanes; false when a group does not lie inside
// the 32 bits from its first byte.
bool PlanWideCut(int n, bool lsb_first, GroupPlan& plan) {
    if (n < 1 || n > 25) return false;
    for (int j = 0; j < 8; ++j) {
        const int first = j * n / 8 - (j < 4 ? 0 : n / 2);
        const int offset = j * n % 8;
        for (int k = 0; k < 4; ++k)
            plan.shuffle32[4 * j + k] = static_cast<uint8_t>(lsb_first ? first + k : first + 3 - k);
        plan.shift32[j] = static_cast<uint32_t>(lsb_first ? 32 - n - offset : offset);
    }
    plan.wide = true;
    return true;
}
#endif

}  // namespace
#endif

VectorGroups::VectorGroups(int read_bits, int unit_bytes, bool lsb_first, const WordRecipe& recipe,
                           KernelLevel level) {
    (void)read_bits;
    (void)unit_bytes;
    (void)lsb_first;
    (void)recipe;
    (void)level;
#if defined(__wasm_simd128__)
    if (unit_bytes != 1 && unit_bytes != 2 && unit_bytes != 4) return;
    if (level != KernelLevel::Simd128 || !PlanCut(read_bits, lsb_first, plan_)) return;
    plan_.read_bits = read_bits;
    plan_.keep = recipe.keep;
    plan_.flip = recipe.flip;
    plan_.fill = recipe.fill;
    plan_.post = recipe.post;
    function_ = wasm::Simd128Groups(read_bits, unit_bytes, lsb_first);
#elif defined(__x86_64__)
    if (unit_bytes != 1 && unit_bytes != 2 && unit_bytes != 4) return;
    if (level == KernelLevel::Portable) return;
    // No kernel extends the sign yet: the portable composers do it.
    if (recipe.sign_extend) return;
    if (!PlanCut(read_bits, lsb_first, plan_) &&
        !(level == KernelLevel::Avx2 && PlanWideCut(read_bits, lsb_first, plan_)))
        return;
    plan_.read_bits = read_bits;
    plan_.keep = recipe.keep;
    plan_.flip = recipe.flip;
    plan_.fill = recipe.fill;
    plan_.post = recipe.post;
    if (plan_.wide) {
        function_ = x86::Avx2WideGroups(unit_bytes, lsb_first);
        return;
    }
    const int kind = read_bits == 8 ? 1 : read_bits == 16 ? 2 : 0;
    switch (level) {
    case KernelLevel::Avx2: function_ = x86::Avx2Groups(unit_bytes, lsb_first); break;
    case KernelLevel::Ssse3: function_ = x86::Ssse3Groups(unit_bytes, lsb_first, kind); break;
    default: function_ = x86::Sse2Groups(unit_bytes, lsb_first, kind); break;
    }
#endif
}

VectorBytesFunction PickVectorBytes(KernelLevel level) {
    (void)level;
#if defined(__wasm_simd128__)
    if (level == KernelLevel::Simd128) return wasm::Simd128Bytes();
#elif defined(__x86_64__)
    if (level == KernelLevel::Avx2) return x86::Avx2Bytes();
    if (level != KernelLevel::Portable) return x86::Sse2Bytes();
#endif
    return nullptr;
}

VectorPackFunction PickVectorPack(int write_bits, bool lsb_first, KernelLevel level) {
    (void)write_bits;
    (void)lsb_first;
    (void)level;
#if defined(__wasm_simd128__)
    if (write_bits == 12 && level == KernelLevel::Simd128) return wasm::Simd128Pack12(lsb_first);
#elif defined(__x86_64__)
    if (write_bits != 12) return nullptr;
    if (level == KernelLevel::Avx2) return x86::Avx2Pack12(lsb_first);
    if (level == KernelLevel::Ssse3) return x86::Ssse3Pack12(lsb_first);
#endif
    return nullptr;
}

}  // namespace skelvane
