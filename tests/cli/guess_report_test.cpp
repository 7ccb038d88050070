// SPDX-License-Identifier: MIT
#include "cli/guess_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/compute/layout_guess.h"

namespace skelvane::cli {
namespace {

// Checks the values and text a guess report is made of, from the bytes of a layout to its options,
// plot and characters. The first test takes its layouts from GuessLayouts and compares
// GuessedValues with the values the guess stored; the others use small inputs, with layouts from
// Plain where one is needed, and compare with results worked out by hand. The tests share no
// state, and the report texts are compared to the exact space.
GuessedLayout Plain(int width, bool lsb, bool is_signed, uint64_t skip) {
    GuessedLayout layout;
    layout.width = width;
    layout.bit_order = lsb ? RecordBitOrder::LsbFirst : RecordBitOrder::MsbFirst;
    layout.is_signed = is_signed;
    layout.skip_bytes = skip;
    return layout;
}

// Every reading the guess makes (each width, order, sign, word order and
// format, at its skip): its values here are the guess's first values.
TEST(GuessReport, ValuesAreTheGuessesFirstValuesForEveryReading) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<uint8_t> random(20000);
    for (uint8_t& b : random) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> sine;
    for (int i = 0; i < 20000; ++i) {
        // The amplitude of 9000 fits 16 bits, and the low byte goes first, so this input is signed
        // little-endian 16-bit samples.
        const auto v = static_cast<int16_t>(std::lround(9000 * std::sin(i / 40.0)));
        sine.push_back(static_cast<uint8_t>(v & 0xff));
        sine.push_back(static_cast<uint8_t>(v >> 8 & 0xff));
    }
    int formats = 0;
    int words = 0;
    for (const std::vector<uint8_t>* data : {&random, &sine}) {
        const LayoutGuess guess = GuessLayouts(data->data(), data->size(), 1000);
        // Guards against a pass by emptiness: with few candidates the loop below would check next
        // to nothing.
        ASSERT_GT(guess.candidates.size(), 100u);
        const std::string_view head(reinterpret_cast<const char*>(data->data()), data->size());
        for (const GuessedLayout& layout : guess.candidates) {
            formats += !layout.format.empty();
            words += layout.word_order != WordOrder::None;
            const std::vector<int64_t> values = GuessedValues(layout, head, kGuessFirstValues);
            EXPECT_EQ(values, layout.first_values) << GuessOptionsText(layout);
            const std::vector<int64_t> more = GuessedValues(layout, head, kGuessPlotValues);
            // std::equal below is given no end for the longer list, so its size has to be asserted
            // first.
            ASSERT_EQ(more.size(), kGuessPlotValues) << GuessOptionsText(layout);
            EXPECT_TRUE(std::equal(values.begin(), values.end(), more.begin()));
        }
    }
    // Counted over both inputs together, these show that the loop met named formats and word
    // orders, not just plain widths.
    EXPECT_GT(formats, 10);
    EXPECT_GT(words, 4);
}

TEST(GuessReport, ValuesStopAtTheLastWholeRecord) {
    // 12 bits msb first: ab c|d ef|0 1: four bytes hold two whole values.
    const std::string head("\xab\xcd\xef\x01", 4);
    EXPECT_EQ(GuessedValues(Plain(12, false, false, 0), head, 64),
              (std::vector<int64_t>{0xabc, 0xdef}));
    // Both values have bit 11 set, so each is 4096 lower when signed: 0xabc is 2748 and becomes
    // -1348.
    EXPECT_EQ(GuessedValues(Plain(12, false, true, 0), head, 64),
              (std::vector<int64_t>{0xabc - 4096, 0xdef - 4096}));
    // Least significant bit first, byte 0xab gives the low eight bits and the low nibble of 0xcd
    // the top four, hence 0xdab. The limit of 1 holds back the second value.
    EXPECT_EQ(GuessedValues(Plain(12, true, false, 0), head, 1), (std::vector<int64_t>{0xdab}));
    EXPECT_EQ(GuessedValues(Plain(8, false, false, 3), head, 64), (std::vector<int64_t>{1}));
    // A skip equal to the head's size leaves no bytes, which gives an empty list rather than an
    // error.
    EXPECT_TRUE(GuessedValues(Plain(8, false, false, 4), head, 64).empty());
    EXPECT_TRUE(GuessedValues(Plain(12, false, false, 0), head, 0).empty());
    GuessedLayout unknown = Plain(12, false, false, 0);
    // An unknown format name gives no values; the width of 12 is not used in its place.
    unknown.format = "no-such-format";
    EXPECT_TRUE(GuessedValues(unknown, head, 8).empty());
}

TEST(GuessReport, ReportShowsScoreOptionsValuesAndSparkline) {
    LayoutGuess guess;
    GuessedLayout ramp = Plain(8, false, false, 1);
    ramp.score = 0.71249;
    ramp.first_values = {0, 1, 2, 3, 4, 5, 6, 7};
    guess.candidates.push_back(ramp);
    // A skip of 9 passes the whole 9-byte head, so this candidate shows an empty values row and no
    // plot row.
    GuessedLayout past = Plain(8, false, false, 9);
    past.score = 0.1;
    past.first_values = {};
    guess.candidates.push_back(past);
    // The length is passed because the second byte is zero, where a plain C string would end.
    const std::string head("\x63\x00\x01\x02\x03\x04\x05\x06\x07", 9);
    EXPECT_EQ(GuessReportText(guess, head, 0, SparkCharacters::Ascii),
              "score  options\n"
              "0.712  -r 8 -w 8 --skip 1\n"
              "       values 0 1 2 3 4 5 6 7\n"
              "       plot   _.-~=+*#  8 values, 0 to 7\n"
              "0.100  -r 8 -w 8 --skip 9\n"
              "       values \n");
    // A range from byte 1000 of the file: the skip counts from the file's start.
    const std::string ranged = GuessReportText(guess, head, 1000, SparkCharacters::Ascii);
    EXPECT_NE(ranged.find("0.712  -r 8 -w 8 --skip 1001\n"), std::string::npos) << ranged;
    EXPECT_NE(ranged.find("0.100  -r 8 -w 8 --skip 1009\n"), std::string::npos) << ranged;
    EXPECT_NE(GuessReportText(guess, head, 0, SparkCharacters::Blocks)
                  .find("\u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588  8 values"),
              std::string::npos);
}

TEST(GuessReport, UnitValuesReadTheUnitsAsARunWritesThem) {
    TransformSettings settings;
    StreamFormat format;
    settings.write_bits = 16;
    const std::string words("\x12\x34\xff\xfe\x01", 5);
    // Five bytes hold two whole 16-bit units; the odd last byte is dropped. The default order puts
    // the high byte first.
    EXPECT_EQ(UnitValues(settings, format, words, 8), (std::vector<int64_t>{0x1234, 0xfffe}));
    format.unit_order = StreamUnitOrder::LittleEndian;
    EXPECT_EQ(UnitValues(settings, format, words, 8), (std::vector<int64_t>{0x3412, 0xfeff}));
    settings.sign_extend = true;
    EXPECT_EQ(UnitValues(settings, format, words, 1), (std::vector<int64_t>{0x3412}));
    // 0x3412 has its top bit clear and stays as it is, while 0xfeff is 65279 and becomes 65279 -
    // 65536 = -257.
    EXPECT_EQ(UnitValues(settings, format, words, 2), (std::vector<int64_t>{0x3412, -257}));
    // Packed 12-bit units, in either bit order.
    settings = TransformSettings{};
    settings.write_bits = 12;
    format = StreamFormat{};
    const std::string packed("\xab\xcd\xef", 3);
    EXPECT_EQ(UnitValues(settings, format, packed, 4), (std::vector<int64_t>{0xabc, 0xdef}));
    format.bit_order = StreamBitOrder::LsbFirst;
    // The second unit takes the high nibble of 0xcd as its low four bits and 0xef as its top
    // eight, hence 0xefc.
    EXPECT_EQ(UnitValues(settings, format, packed, 4), (std::vector<int64_t>{0xdab, 0xefc}));
    settings.sign_extend = true;
    EXPECT_EQ(UnitValues(settings, format, packed, 4),
              (std::vector<int64_t>{0xdab - 4096, 0xefc - 4096}));
    // Starting from fresh settings keeps the 12-bit case's values out of this one.
    settings = TransformSettings{};
    settings.write_bits = 32;
    settings.sign_extend = true;
    // At 32 bits only the top bit is set, so sign extension must reach the lowest 32-bit value
    // within the 64-bit result.
    EXPECT_EQ(UnitValues(settings, StreamFormat{}, std::string("\x80\0\0\0", 4), 1),
              (std::vector<int64_t>{-2147483648LL}));
}

TEST(GuessReport, PlotWrapsAtTheColumnsAfterEachLinesFirstIndex) {
    std::vector<int64_t> ramp(20);
    // Values 0 to 7 fill a 3-bit range exactly, so each maps to its own one of the eight
    // characters, and the second line, from unit 10, starts at 10 % 8 = 2, which is '-'.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int64_t>(i % 8);
    // 14 columns: the index (2 digits) and two spaces leave 10 a line.
    EXPECT_EQ(PlotText(ramp, 3, false, 14, SparkCharacters::Ascii),
              "plot of units 0 to 19, 0 (bottom) to 7 (top):\n"
              " 0  _.-~=+*#_.\n"
              "10  -~=+*#_.-~\n");
    // Signed: -4 to 3, 0 just above the middle.
    EXPECT_EQ(PlotText({-4, 0, 3, 9}, 3, true, 80, SparkCharacters::Ascii),
              "plot of units 0 to 3, -4 (bottom) to 3 (top):\n"
              "0  _=##\n");
    EXPECT_EQ(PlotText({}, 16, false, 80, SparkCharacters::Ascii), "plot: no units\n");
    // A narrow terminal still gets 8 units a line; 32-bit units keep their range.
    const std::string wide =
        PlotText(std::vector<int64_t>(9, 4294967295), 32, false, 3, SparkCharacters::Ascii);
    // Three columns less one index digit and two spaces leave none, so the minimum of 8 applies
    // and nine units take two lines.
    EXPECT_EQ(wide, "plot of units 0 to 8, 0 (bottom) to 4294967295 (top):\n0  ########\n8  #\n");
}

TEST(GuessReport, LocaleChoosesBlocksOnlyForUtf8) {
    // The first of all, ctype and lang that is neither null nor empty decides alone: "C" in all
    // gives Ascii even when lang names UTF-8, while an empty all passes the choice to ctype.
    const struct {
        const char *all, *ctype, *lang;
        SparkCharacters characters;
    } cases[] = {
        {nullptr, nullptr, nullptr, SparkCharacters::Ascii},
        {nullptr, nullptr, "en_US.UTF-8", SparkCharacters::Blocks},
        {nullptr, nullptr, "de_DE.utf8", SparkCharacters::Blocks},
        {"C", nullptr, "en_US.UTF-8", SparkCharacters::Ascii},
        {"", "C.UTF-8", "C", SparkCharacters::Blocks},
        {"", "", "POSIX", SparkCharacters::Ascii},
        {nullptr, "en_GB.ISO-8859-1", "en_GB.UTF-8", SparkCharacters::Ascii},
        {"C.UTF-8", "C", "C", SparkCharacters::Blocks},
    };
    // Null names are printed as "-", since streaming a null char pointer is undefined.
    for (const auto& c : cases)
        EXPECT_EQ(LocaleSparkCharacters(c.all, c.ctype, c.lang), c.characters)
            << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
            << (c.lang ? c.lang : "-");
}

}  // namespace
}  // namespace skelvane::cli
