// SPDX-License-Identifier: MIT
// The command line's options of a guessed layout, the text every front end
// shows: one row a kind of reading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/compute/layout_guess.h"

namespace skelvane {
namespace {

struct OptionsCase {
    int width;
    RecordBitOrder bit_order;
    bool is_signed;
    WordOrder word_order;
    const char* format;
    uint64_t skip_bytes;
    const char* options;
};

TEST(GuessOptionsText, NamesEachReadingAsTheCommandLineTakesIt) {
    constexpr auto kMsb = RecordBitOrder::MsbFirst;
    constexpr auto kLsb = RecordBitOrder::LsbFirst;
    const OptionsCase cases[] = {
        {12, kMsb, false, WordOrder::None, "", 0, "-r 12 -w 16 --unit-order little"},
        {12, kMsb, true, WordOrder::None, "", 0, "-r 12 -w 16 -p sign --unit-order little"},
        {10, kLsb, false, WordOrder::None, "", 0,
         "-r 10 -w 16 --bit-order lsb --unit-order little"},
        // Units of 8 bits have no byte order; the narrowest widths go into them.
        {8, kMsb, true, WordOrder::None, "", 0, "-r 8 -w 8 -p sign"},
        {2, kLsb, false, WordOrder::None, "", 0, "-r 2 -w 8 --bit-order lsb"},
        {9, kMsb, false, WordOrder::None, "", 0, "-r 9 -w 16 --unit-order little"},
        {17, kMsb, true, WordOrder::None, "", 0, "-r 17 -w 32 -p sign --unit-order little"},
        {24, kLsb, false, WordOrder::None, "", 3,
         "-r 24 -w 32 --bit-order lsb --unit-order little --skip 3"},
        {16, kMsb, false, WordOrder::None, "", 0, "-r 16 -w 16 --unit-order little"},
        // Little-endian words are their bits least significant first.
        {16, kMsb, true, WordOrder::Little16, "", 44,
         "-r 16 -w 16 -p sign --bit-order lsb --unit-order little --skip 44"},
        {32, kMsb, false, WordOrder::Little32, "", 0,
         "-r 32 -w 32 --bit-order lsb --unit-order little"},
        // A named format fixes its orders.
        {12, kLsb, false, WordOrder::None, "mipi-raw12", 512,
         "--format mipi-raw12 -w 16 --unit-order little --skip 512"},
        {10, kLsb, false, WordOrder::Little16, "p010", 0,
         "--format p010 -w 16 --unit-order little"},
        {10, kLsb, true, WordOrder::Little32, "v210", 0,
         "--format v210 -w 16 -p sign --unit-order little"},
    };
    for (const OptionsCase& c : cases) {
        GuessedLayout layout;
        layout.width = c.width;
        layout.bit_order = c.bit_order;
        layout.is_signed = c.is_signed;
        layout.word_order = c.word_order;
        layout.format = c.format;
        layout.skip_bytes = c.skip_bytes;
        layout.score = 0.5;
        layout.first_values = {1, 2, 3};
        EXPECT_EQ(GuessOptionsText(layout), c.options) << c.width << " " << c.format;
    }
}

TEST(GuessOptionsText, NamesTheGuessOfPackedSamples) {
    // 12-bit samples of a slow unsigned sine, most significant bit first,
    // after a header of 6 bytes: the guess's first candidate, as the
    // options say.
    std::vector<uint8_t> data = {0x52, 0x49, 0x46, 0x46, 0x07, 0x00};
    const auto sample = [](int i) {
        return static_cast<int>(std::lround(2048 + 1500 * std::sin(i / 50.0)));
    };
    for (int i = 0; i < 4096; i += 2) {
        const int a = sample(i);
        const int b = sample(i + 1);
        data.push_back(static_cast<uint8_t>(a >> 4));
        data.push_back(static_cast<uint8_t>((a & 15) << 4 | b >> 8));
        data.push_back(static_cast<uint8_t>(b & 255));
    }
    const LayoutGuess guess = GuessLayouts(data.data(), data.size(), 3);
    ASSERT_TRUE(guess.stands_out);
    EXPECT_EQ(GuessOptionsText(guess.candidates.front()),
              "-r 12 -w 16 --unit-order little --skip 6");
}

}  // namespace
}  // namespace skelvane
