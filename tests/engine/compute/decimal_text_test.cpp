// SPDX-License-Identifier: MIT
#include "engine/compute/decimal_text.h"

#include <gtest/gtest.h>

namespace skelvane {
namespace {

// Checks that ParseDecimal reads text as atoi does, taking leading white space, one sign and
// digits up to the first other character, with 0 where no digits are found. Further tests pin its
// limits at the ends of int and FormatDecimal's text, including the lowest int's way there and
// back.
TEST(ParseDecimal, FollowsAtoi) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"", 0},
        {"16", 16},
        {"007", 7},
        {"  12", 12},
        {"\t\n 5", 5},
        {"-3", -3},
        {"+4", 4},
        {"12abc", 12},
        {"abc", 0},
        {"- 3", 0},
        {"--3", 0},
        {"3 4", 3},
        {"0x10", 0},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseDecimal, SaturatesDigitStringsTooLongForThirtyTwoBits) {
    EXPECT_EQ(ParseDecimal("2147483648"), 2147483647);
    EXPECT_EQ(ParseDecimal("99999999999999999999999999"), 2147483647);
    EXPECT_EQ(ParseDecimal("-2147483649"), -2147483647 - 1);
    EXPECT_EQ(ParseDecimal("-99999999999999999999999"), -2147483647 - 1);
    // Saturation goes by value, not length: leading zeros make this string long, yet it still
    // reads as 42.
    EXPECT_EQ(ParseDecimal("0000000000000000000000042"), 42);
}

TEST(FormatDecimal, WritesBaseTen) {
    EXPECT_EQ(FormatDecimal(0), "0");
    EXPECT_EQ(FormatDecimal(31), "31");
    EXPECT_EQ(FormatDecimal(-5), "-5");
    EXPECT_EQ(ParseDecimal(FormatDecimal(-2147483647 - 1)), -2147483647 - 1);
}

}  // namespace
}  // namespace skelvane
