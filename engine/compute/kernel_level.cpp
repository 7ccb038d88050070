// SPDX-License-Identifier: MIT
#include "engine/compute/kernel_level.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace skelvane {

namespace {

// Decides which level of vector kernels gets picked. The processor's level is detected once and
// caps the other sources: an override wins over the environment variable, which can only lower the
// level. The override is read afresh on each query, while the detected and environment levels stay
// as first computed. Parsing searches the same names that are printed, so the two cannot drift
// apart.
KernelLevel DetectLevel() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    // The compiler's test includes the system's saving of the registers.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        return KernelLevel::Avx512;
    // Tested from the highest down, since a processor with AVX2 also reports SSSE3 and would
    // otherwise stop too low.
    if (__builtin_cpu_supports("avx2")) return KernelLevel::Avx2;
    if (__builtin_cpu_supports("ssse3")) return KernelLevel::Ssse3;
    return KernelLevel::Sse2;
#elif defined(__wasm_simd128__)
    return KernelLevel::Simd128;
#else
    return KernelLevel::Portable;
#endif
}

KernelLevel EnvironmentLevel() {
    const KernelLevel supported = SupportedKernelLevel();
    const char* asked = std::getenv("SKELVANE_KERNELS");
    if (asked == nullptr) return supported;
    const std::optional<KernelLevel> level = ParseKernelLevel(asked);
    // The minimum compares enumerator values: avx512 asked for on an AVX2 processor gives min(5,
    // 3), so Avx2. An unknown name falls back to the supported level.
    return level ? std::min(*level, supported) : supported;
}

// -1: no override.
std::atomic<int> g_override{-1};

}  // namespace

KernelLevel SupportedKernelLevel() {
    static const KernelLevel level = DetectLevel();
    return level;
}

KernelLevel ActiveKernelLevel() {
    const int forced = g_override.load(std::memory_order_relaxed);
    // Portable is 0, so zero counts as an override and only -1 means none.
    if (forced >= 0) return std::min(static_cast<KernelLevel>(forced), SupportedKernelLevel());
    static const KernelLevel level = EnvironmentLevel();
    return level;
}

void OverrideKernelLevel(std::optional<KernelLevel> level) {
    g_override.store(level ? static_cast<int>(*level) : -1, std::memory_order_relaxed);
}

std::string_view KernelLevelName(KernelLevel level) {
    switch (level) {
    case KernelLevel::Sse2: return "sse2";
    case KernelLevel::Ssse3: return "ssse3";
    case KernelLevel::Avx2: return "avx2";
    case KernelLevel::Avx512: return "avx512";
    case KernelLevel::Simd128: return "simd128";
    default: return "portable";
    }
}

std::optional<KernelLevel> ParseKernelLevel(std::string_view name) {
    // Only this build's levels are searched, so "simd128" yields nothing on x86-64. The match is
    // exact, case included.
    for (const KernelLevel level : kAllKernelLevels)
        if (KernelLevelName(level) == name) return level;
    return std::nullopt;
}

std::string KernelLevelRequestProblem() {
    const char* asked = std::getenv("SKELVANE_KERNELS");
    if (asked == nullptr || ParseKernelLevel(asked)) return "";
    std::string allowed;
    for (const KernelLevel level : kAllKernelLevels) {
        if (!allowed.empty()) allowed += ", ";
        allowed += KernelLevelName(level);
    }
    return "SKELVANE_KERNELS: `" + std::string(asked) + "` is no level; allowed: " + allowed +
           " (the processor's own, " + std::string(KernelLevelName(SupportedKernelLevel())) +
           ", is used)";
}

}  // namespace skelvane
