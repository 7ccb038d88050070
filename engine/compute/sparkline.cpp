// SPDX-License-Identifier: MIT
#include "engine/compute/sparkline.h"

#include <algorithm>
#include <cmath>

namespace skelvane {

namespace {

// U+2581 to U+2588 in UTF-8, as bytes: the source's and the compiler's
// character sets do not matter.
constexpr const char* kBlocks[kSparkLevels] = {"\xe2\x96\x81", "\xe2\x96\x82", "\xe2\x96\x83",
                                               "\xe2\x96\x84", "\xe2\x96\x85", "\xe2\x96\x86",
                                               "\xe2\x96\x87", "\xe2\x96\x88"};
constexpr char kAscii[kSparkLevels + 1] = "_.-~=+*#";

}  // namespace

int SparkLevel(int64_t value, int64_t low, int64_t high) {
    if (high <= low) return kSparkLevels / 2 - 1;
    if (value <= low) return 0;
    if (value >= high) return kSparkLevels - 1;
    // The differences as unsigned, which hold any span of int64 values;
    // a double's 53 bits place a step exactly for every span the program
    // draws (32-bit units).
    const uint64_t offset = static_cast<uint64_t>(value) - static_cast<uint64_t>(low);
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    const double step =
        static_cast<double>(offset) / static_cast<double>(span) * (kSparkLevels - 1);
    return std::clamp(static_cast<int>(std::lround(step)), 0, kSparkLevels - 1);
}

std::string Sparkline(std::span<const int64_t> values, int64_t low, int64_t high,
                      SparkCharacters characters) {
    std::string line;
    line.reserve(values.size() * (characters == SparkCharacters::Blocks ? 3 : 1));
    for (const int64_t value : values) {
        const int level = SparkLevel(value, low, high);
        if (characters == SparkCharacters::Blocks) line += kBlocks[level];
        else line += kAscii[level];
    }
    return line;
}

std::string Sparkline(std::span<const int64_t> values, SparkCharacters characters) {
    if (values.empty()) return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return Sparkline(values, *low, *high, characters);
}

}  // namespace skelvane
