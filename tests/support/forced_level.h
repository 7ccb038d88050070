// SPDX-License-Identifier: MIT
// The kernel levels a test forces in turn: those this processor runs, and a
// level forced for a scope.
#pragma once

#include <optional>
#include <vector>

#include "engine/compute/kernel_level.h"

namespace skelvane::testing {

// The levels this processor runs; each test forces them in turn.
inline std::vector<KernelLevel> RunnableLevels() {
    std::vector<KernelLevel> levels;
    for (const KernelLevel level : kAllKernelLevels)
        if (level <= SupportedKernelLevel()) levels.push_back(level);
    return levels;
}

// A level forced while this lives.
class ForcedLevel {
public:
    explicit ForcedLevel(KernelLevel level) { OverrideKernelLevel(level); }
    ~ForcedLevel() { OverrideKernelLevel(std::nullopt); }
    ForcedLevel(const ForcedLevel&) = delete;
    ForcedLevel& operator=(const ForcedLevel&) = delete;
};

}  // namespace skelvane::testing
