// SPDX-License-Identifier: MIT
// The level of the vector kernels a run uses: what the processor offers, or
// a lower level when one is asked for (the environment variable
// SKELVANE_KERNELS, or a test's override), so that every level can be run on
// one machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace skelvane {

// Ordered within one architecture: a level includes the ones below it.
// Portable is the plain C++ code; SSE2 (the baseline), SSSE3, AVX2 and
// AVX-512 (with its byte permutes and multishifts, VBMI) exist on x86-64,
// Simd128 (WebAssembly's 128-bit vector instructions) in a WebAssembly
// module built with them. AVX-512 runs the AVX2 kernels where it has none
// of its own.
enum class KernelLevel { Portable = 0, Sse2 = 1, Ssse3 = 2, Avx2 = 3, Simd128 = 4, Avx512 = 5 };

// The levels of this architecture, lowest first.
#if defined(__wasm__)
inline constexpr KernelLevel kAllKernelLevels[] = {KernelLevel::Portable, KernelLevel::Simd128};
#else
inline constexpr KernelLevel kAllKernelLevels[] = {KernelLevel::Portable, KernelLevel::Sse2,
                                                   KernelLevel::Ssse3, KernelLevel::Avx2,
                                                   KernelLevel::Avx512};
#endif

// The highest level this processor runs (Portable off x86-64, and in a
// WebAssembly module built without the vector instructions).
KernelLevel SupportedKernelLevel();

// The level kernels are picked at: the supported one, lowered by
// SKELVANE_KERNELS (portable, sse2, ssse3, avx2, avx512 or simd128; read once) or by the
// override. A level above the supported one is never used.
KernelLevel ActiveKernelLevel();

// For tests: forces the level (still capped by the processor), or with
// nothing goes back to the environment's. Takes effect for the kernels
// picked after it.
void OverrideKernelLevel(std::optional<KernelLevel> level);

std::string_view KernelLevelName(KernelLevel level);
std::optional<KernelLevel> ParseKernelLevel(std::string_view name);

// What is wrong with SKELVANE_KERNELS, for a front end to say: "" when it is
// unset or names a level; else "SKELVANE_KERNELS: `X` is no level; allowed:
// portable, sse2, ...", the levels of this build (the supported level is used).
std::string KernelLevelRequestProblem();

}  // namespace skelvane
