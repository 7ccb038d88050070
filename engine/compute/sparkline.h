// SPDX-License-Identifier: MIT
// The sparkline: values drawn as one line of characters of eight heights,
// the lowest value at the bottom, the highest at the top. The command
// line's --guess and --peek --plot draw it; it is text and knows no
// terminal.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace skelvane {

// The characters of the eight heights: the Unicode blocks U+2581 to U+2588
// (three bytes each in UTF-8), or, where text is not UTF-8, "_.-~=+*#".
enum class SparkCharacters { Blocks, Ascii };

inline constexpr int kSparkLevels = 8;

// The height (0 to kSparkLevels - 1) of `value` between `low` and `high`:
// the line's nearest step, low itself 0 and high the top; a value outside
// is held at the nearer end, and every value is in the middle (3) when
// high is not above low.
int SparkLevel(int64_t value, int64_t low, int64_t high);

// One character per value, scaled between `low` and `high`.
std::string Sparkline(std::span<const int64_t> values, int64_t low, int64_t high,
                      SparkCharacters characters);
// The same between the smallest and the largest of the values.
std::string Sparkline(std::span<const int64_t> values, SparkCharacters characters);

}  // namespace skelvane
