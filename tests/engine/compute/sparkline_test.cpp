// SPDX-License-Identifier: MIT
#include "engine/compute/sparkline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace skelvane {
namespace {

TEST(Sparkline, RampOfEightGivesEveryHeightInOrder) {
    const std::vector<int64_t> ramp = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(Sparkline(ramp, SparkCharacters::Blocks),
              "\u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588");
    EXPECT_EQ(Sparkline(ramp, SparkCharacters::Ascii), "_.-~=+*#");
    // The same ramp anywhere, at any scale: scaled between its ends.
    std::vector<int64_t> shifted(ramp.size());
    for (size_t i = 0; i < ramp.size(); ++i) shifted[i] = ramp[i] * 1000 - 2'000'000'000;
    EXPECT_EQ(Sparkline(shifted, SparkCharacters::Ascii), "_.-~=+*#");
    // Down again, and between the ends given.
    const std::vector<int64_t> down = {7, 6, 5, 4, 3, 2, 1, 0};
    EXPECT_EQ(Sparkline(down, 0, 7, SparkCharacters::Ascii), "#*+=~-._");
}

TEST(Sparkline, LevelsAreTheNearestStepAndHeldAtTheEnds) {
    const struct {
        int64_t value, low, high;
        int level;
    } cases[] = {
        {0, 0, 14, 0},
        {1, 0, 14, 1},
        {2, 0, 14, 1},
        {3, 0, 14, 2},
        {13, 0, 14, 7},
        {14, 0, 14, 7},
        {-5, 0, 14, 0},
        {99, 0, 14, 7},
        {0, 0, 1, 0},
        {1, 0, 1, 7},  // two values reach both ends
        {5, 5, 5, 3},
        {5, 9, 2, 3},           // no span: the middle
        {0, -32768, 32767, 4},  // a signed unit's zero sits just above the middle
        {-32768, -32768, 32767, 0},
        {32767, -32768, 32767, 7},
        // The widest spans do not overflow.
        {0, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 4},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
         std::numeric_limits<int64_t>::max(), 7},
        {int64_t{1} << 31, -(int64_t{1} << 31), (int64_t{1} << 31) - 1, 7},
        {4294967295, 0, 4294967295, 7},
        {2147483648, 0, 4294967295, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SparkLevel(c.value, c.low, c.high), c.level)
            << c.value << " in " << c.low << " to " << c.high;
}

TEST(Sparkline, EmptyAndConstantValues) {
    EXPECT_EQ(Sparkline(std::vector<int64_t>{}, SparkCharacters::Blocks), "");
    EXPECT_EQ(Sparkline(std::vector<int64_t>{}, 0, 1, SparkCharacters::Ascii), "");
    EXPECT_EQ(Sparkline(std::vector<int64_t>{42, 42, 42}, SparkCharacters::Ascii), "~~~");
    EXPECT_EQ(Sparkline(std::vector<int64_t>{42}, SparkCharacters::Blocks), "\u2584");
}

}  // namespace
}  // namespace skelvane
