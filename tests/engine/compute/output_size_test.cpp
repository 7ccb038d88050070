// SPDX-License-Identifier: MIT
// The output size of a transform: the groups of the input's range as units
// or packed bytes, exact up to 2^64 - 1 bytes and refused past it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/compute/output_size.h"

namespace skelvane {
namespace {

TransformSettings Settings(int n, int m) {
    TransformSettings s;
    s.read_bits = n;
    s.write_bits = m;
    return s;
}

TEST(OutputSize, GroupsOfTheRangeAsUnitsOrPackedBytes) {
    StreamFormat packed;
    packed.pack_other_widths = true;
    StreamFormat ranged = packed;
    ranged.skip_bytes = 10;
    ranged.count_bytes = 7;
    const struct {
        uint64_t input;
        int n, m;
        StreamFormat format;
        uint64_t bytes;
    } cases[] = {
        {3, 12, 16, packed, 4},            // two groups, two words
        {4, 12, 16, packed, 6},            // 32 bits: three groups, the last completed
        {1000, 16, 12, packed, 750},       // 500 units of 12 bits
        {1001, 16, 12, packed, 752},       // 501 units: 6012 bits, 751.5 bytes
        {5, 3, 8, packed, 14},             // 40 bits: 13 groups and one completed
        {5, 3, 5, packed, 9},              // 14 units of 5 bits: 70 bits
        {100, 12, 12, StreamFormat{}, 0},  // the desktop format writes no packed units
        {100, 8, 32, packed, 400},
        {1000, 8, 8, ranged, 7},  // the range: 7 bytes from byte 10
        {12, 8, 8, ranged, 2},    // cut short by the input's end
        {5, 8, 8, ranged, 0},     // a range past the end
        {0, 1, 32, packed, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransformOutputBytes(c.input, Settings(c.n, c.m), c.format), c.bytes)
            << c.input << " " << c.n << " " << c.m;
    EXPECT_EQ(EighthsRoundedUp(3, 12), 5u);
    EXPECT_EQ(EighthsRoundedUp(UINT64_MAX, 8), UINT64_MAX);
    EXPECT_FALSE(EighthsRoundedUp(UINT64_MAX, 9).has_value());
}

TEST(OutputSize, WholeGroupsOnlyLeaveAPartialLastGroupOut) {
    StreamFormat whole;
    whole.pack_other_widths = true;
    whole.whole_groups = true;
    StreamFormat ranged = whole;
    ranged.skip_bytes = 1;
    ranged.count_bytes = 2;
    const struct {
        uint64_t input;
        int n, m;
        StreamFormat format;
        uint64_t bytes;
    } cases[] = {
        {3, 12, 16, whole, 4},   // two whole groups
        {4, 12, 16, whole, 4},   // 32 bits: two whole groups, no third
        {5, 12, 12, whole, 5},   // three groups of 12 bits: 36 bits, the last byte completed
        {1, 12, 16, whole, 0},   // no whole group
        {5, 3, 8, whole, 13},    // 40 bits: 13 groups
        {5, 3, 5, whole, 9},     // 13 units of 5 bits: 65 bits
        {7, 12, 16, ranged, 2},  // 16 bits of range: one group
        {0, 1, 32, whole, 0},   {UINT64_MAX / 8, 32, 32, whole, UINT64_MAX / 8 / 4 * 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransformOutputBytes(c.input, Settings(c.n, c.m), c.format), c.bytes)
            << c.input << " " << c.n << " " << c.m;
}

TEST(OutputSize, HugeInputsDoNotOverflow) {
    StreamFormat packed;
    packed.pack_other_widths = true;
    // 2^61 bytes are 2^64 bits: 2^64 / 32 groups of 32 bits, packed to 31.
    const uint64_t bytes = uint64_t{1} << 61;
    EXPECT_EQ(TransformOutputBytes(bytes, Settings(32, 31), packed), bytes / 32 * 31);
    EXPECT_EQ(TransformOutputBytes(bytes, Settings(16, 8), packed), bytes / 2);

    // Regression: sizes past 2^64 - 1 wrapped round to small ones. One bit
    // to 32 bits: 2^59 bytes would give 2^64, one byte less 2^64 - 32.
    const uint64_t widest = uint64_t{1} << 59;
    EXPECT_EQ(TransformOutputBytes(widest - 1, Settings(1, 32), packed), UINT64_MAX - 31);
    EXPECT_THROW(TransformOutputBytes(widest, Settings(1, 32), packed), std::overflow_error);
    // 2^61 bytes are 2^64 one-bit groups, packed or not.
    EXPECT_THROW(TransformOutputBytes(bytes, Settings(1, 31), packed), std::overflow_error);
    EXPECT_THROW(TransformOutputBytes(UINT64_MAX, Settings(3, 8), packed), std::overflow_error);
}

}  // namespace
}  // namespace skelvane
