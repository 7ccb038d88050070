// SPDX-License-Identifier: MIT
// The page's plot values and its guess's candidates, apart from the page:
// the units read back as numbers in every unit layout a run writes, each
// candidate's values against bytes packed here and against the engine's
// own first values, and the parts of a candidate the form cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/compute/layout_guess.h"
#include "ui/web/page_guess.h"
#include "ui/web/page_plot.h"

namespace skelvane::web {
namespace {

// Checks how run output and layout candidates are turned into numbers, JSON and a list of settings
// the form lacks. Inputs are either literal bytes or codes packed by PackMsb and PackLsb, which
// share no code with the readers under test, so an agreement means both sides hold the same bit
// layout. Plain and Format build the layouts and formats that the cases vary. One test also runs
// the engine's own guess and holds CandidateValues to the first values it reports.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (const int b : bytes) out += static_cast<char>(b);
    return out;
}

StreamFormat Format(StreamUnitOrder units, StreamBitOrder bits, bool packed) {
    StreamFormat format;
    format.unit_order = units;
    format.bit_order = bits;
    format.pack_other_widths = packed;
    return format;
}

// Each case pairs output bytes with the values they must decode to. In the packed
// least-significant-first case, BC FA DE gives 0xABC from BC and the low half of FA, then 0xDEF
// from the high half of FA and DE. In the 3-bit case, 0xA0 is 101, 000 and two spare bits, hence
// -3 and 0.
TEST(DecodeUnits, EveryUnitLayoutSignedAndUnsigned) {
    const StreamFormat big = Format(StreamUnitOrder::BigEndian, StreamBitOrder::MsbFirst, false);
    const StreamFormat little =
        Format(StreamUnitOrder::LittleEndian, StreamBitOrder::MsbFirst, false);
    const StreamFormat packed_msb =
        Format(StreamUnitOrder::BigEndian, StreamBitOrder::MsbFirst, true);
    const StreamFormat packed_lsb =
        Format(StreamUnitOrder::BigEndian, StreamBitOrder::LsbFirst, true);
    struct Case {
        std::string output;
        int bits;
        bool is_signed;
        StreamFormat format;
        std::vector<double> values;
    };
    const std::vector<Case> cases = {
        {Bytes({0x80, 0x00, 0x7F, 0xFF}), 16, false, big, {32768, 32767}},
        {Bytes({0x80, 0x00, 0x7F, 0xFF}), 16, true, big, {-32768, 32767}},
        {Bytes({0x00, 0x80, 0xFF, 0x7F}), 16, true, little, {-32768, 32767}},
        {Bytes({0xFF, 0x00, 0x80}), 8, true, big, {-1, 0, -128}},
        {Bytes({0xFF, 0x00, 0x80}), 8, false, big, {255, 0, 128}},
        {Bytes({0xFF, 0xFF, 0xFF, 0xFE}), 32, true, big, {-2}},
        {Bytes({0xFF, 0xFF, 0xFF, 0xFE}), 32, false, big, {4294967294.0}},
        {Bytes({0xFE, 0xFF, 0xFF, 0xFF}), 32, true, little, {-2}},
        // A last unit cut short is no unit.
        {Bytes({0x12, 0x34, 0x56}), 16, false, big, {0x1234}},
        // Packed 12-bit units, in either bit order; the last byte's padding
        // makes no unit.
        {Bytes({0xAB, 0xCD, 0xEF}), 12, false, packed_msb, {0xABC, 0xDEF}},
        {Bytes({0xAB, 0xCD, 0xEF}), 12, true, packed_msb, {0xABC - 4096, 0xDEF - 4096}},
        {Bytes({0xBC, 0xFA, 0xDE}), 12, false, packed_lsb, {0xABC, 0xDEF}},
        {Bytes({0xAB, 0xC0}), 12, false, packed_msb, {0xABC}},
        {Bytes({0xA0}), 3, true, packed_msb, {-3, 0}},
        {"", 16, false, big, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeUnits(c.output, c.bits, c.is_signed, c.format), c.values)
            << c.bits << (c.is_signed ? " signed" : " unsigned") << " of " << c.output.size()
            << " bytes";
    }
    // Widths just outside 1 to 32 give no values at all.
    EXPECT_TRUE(DecodeUnits(Bytes({1, 2}), 0, false, big).empty());
    EXPECT_TRUE(DecodeUnits(Bytes({1, 2}), 33, false, big).empty());
}

// Packs the low `width` bits of each code, highest bit first, and fills the last byte with zeros.
// Negative numbers cast to uint32_t pack as two's complement, since the higher bits are masked
// off.
std::vector<uint8_t> PackMsb(const std::vector<uint32_t>& codes, int width) {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int bits = 0;
    for (const uint32_t code : codes) {
        acc = acc << width | (code & ((uint64_t{1} << width) - 1));
        bits += width;
        // The accumulator holds bits not yet written, fewer than 8 between codes. Code 0x800 at
        // width 12 writes 0x80 and leaves 4 bits.
        while (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
        // Drops the bits already written, so that they don't pile up above the pending ones.
        acc &= (uint64_t{1} << bits) - 1;
    }
    // Pending bits move to the top of the last byte, where a reader starting from the high bit
    // expects them.
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    return out;
}

// The mirror of PackMsb: each code goes above the pending bits and bytes leave from the bottom. At
// width 10, 0x3FF then 0x001 write FF and 07, with 4 zero bits pending.
std::vector<uint8_t> PackLsb(const std::vector<uint32_t>& codes, int width) {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int bits = 0;
    for (const uint32_t code : codes) {
        acc |= static_cast<uint64_t>(code & ((uint64_t{1} << width) - 1)) << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    // Pending bits already lie at the low end, so no shift is needed.
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
    return out;
}

GuessedLayout Plain(int width, bool is_signed, RecordBitOrder bits = RecordBitOrder::MsbFirst,
                    WordOrder words = WordOrder::None, uint64_t skip = 0) {
    GuessedLayout layout;
    layout.width = width;
    layout.is_signed = is_signed;
    layout.bit_order = bits;
    layout.word_order = words;
    layout.skip_bytes = skip;
    return layout;
}

TEST(CandidateValues, EachReadingOfBytesPackedHere) {
    // The codes sit at the edges of the 12-bit range, so the same six bytes tell the signed
    // reading from the unsigned one: 0x800 is -2048 or 2048.
    const std::vector<uint8_t> twelve = PackMsb({0x800, 0x7FF, 0x001, 0xFFF}, 12);
    EXPECT_EQ(CandidateValues(Plain(12, true), twelve.data(), twelve.size(), 10),
              (std::vector<int64_t>{-2048, 2047, 1, -1}));
    EXPECT_EQ(CandidateValues(Plain(12, false), twelve.data(), twelve.size(), 10),
              (std::vector<int64_t>{2048, 2047, 1, 4095}));
    // The last argument caps the number of values, even when the bytes hold more.
    EXPECT_EQ(CandidateValues(Plain(12, false), twelve.data(), twelve.size(), 3),
              (std::vector<int64_t>{2048, 2047, 1}));
    // Whole records only: 5 bytes hold three 12-bit values, not a fourth.
    EXPECT_EQ(CandidateValues(Plain(12, false), twelve.data(), 5, 10),
              (std::vector<int64_t>{2048, 2047, 1}));
    // Least significant bit first after a header of 3 bytes.
    std::vector<uint8_t> ten = {0xEE, 0xEE, 0xEE};
    // Five 10-bit codes take 50 bits, so 7 bytes with 6 bits of padding, too few for a sixth
    // value.
    const std::vector<uint8_t> body = PackLsb({0x3FF, 0x001, 0x200, 0x155, 0x0AA}, 10);
    ten.insert(ten.end(), body.begin(), body.end());
    EXPECT_EQ(CandidateValues(Plain(10, false, RecordBitOrder::LsbFirst, WordOrder::None, 3),
                              ten.data(), ten.size(), 5),
              (std::vector<int64_t>{0x3FF, 0x001, 0x200, 0x155, 0x0AA}));
    // With a size of 3 the header takes everything, leaving nothing to read.
    EXPECT_TRUE(CandidateValues(Plain(10, false, RecordBitOrder::LsbFirst, WordOrder::None, 3),
                                ten.data(), 3, 5)
                    .empty());
    // 16-bit words little-endian.
    const std::vector<uint8_t> words = {0x34, 0x12, 0xFF, 0xFF};
    EXPECT_EQ(CandidateValues(Plain(16, true, RecordBitOrder::MsbFirst, WordOrder::Little16),
                              words.data(), words.size(), 8),
              (std::vector<int64_t>{0x1234, -1}));
    // A named format: four 10-bit values in 5 bytes, high bits first.
    GuessedLayout raw10;
    raw10.width = 10;
    raw10.format = "mipi-raw10";
    // The first four bytes are the values' high 8 bits; the fifth holds their low 2 bits, first
    // value lowest. 0x47 splits into 3, 1, 0, 1 from the bottom, so 0x55 becomes 0x154 + 1 =
    // 0x155.
    const std::vector<uint8_t> raw = {0xFF, 0x00, 0x80, 0x55, 0x47};
    EXPECT_EQ(CandidateValues(raw10, raw.data(), raw.size(), 8),
              (std::vector<int64_t>{0x3FF, 0x001, 0x200, 0x155}));
    EXPECT_TRUE(CandidateValues(raw10, raw.data(), raw.size(), 0).empty());
}

// The values the thumbnails draw start with those the engine read itself.
TEST(CandidateValues, AgreeWithTheGuesssFirstValues) {
    // A smooth sine with a small ripple of -2 to 2. It stays within 1502 of zero, so it fits
    // signed 12-bit codes as well as 16-bit ones.
    std::vector<uint32_t> codes;
    for (int i = 0; i < 40000; ++i)
        codes.push_back(
            static_cast<uint32_t>(std::lround(1500 * std::sin(i / 90.0)) + (i * 7919 % 5) - 2));
    const std::vector<std::vector<uint8_t>> inputs = {PackMsb(codes, 12), PackLsb(codes, 12),
                                                      PackMsb(codes, 16)};
    for (const std::vector<uint8_t>& input : inputs) {
        const LayoutGuess guess = GuessLayouts(input.data(), input.size(), kGuessCandidates);
        // Without this, an empty list would skip the loop below and the test would pass having
        // compared nothing.
        ASSERT_FALSE(guess.candidates.empty());
        for (const GuessedLayout& c : guess.candidates) {
            const std::vector<int64_t> values =
                CandidateValues(c, input.data(), input.size(), kThumbnailValues);
            // Must stop the test here, because the next check builds a range of that many values
            // from the start of `values`.
            ASSERT_GE(values.size(), c.first_values.size()) << c.width << " " << c.format;
            EXPECT_EQ(std::vector<int64_t>(values.begin(), values.begin() + c.first_values.size()),
                      c.first_values)
                << c.width << " " << c.format << " skip " << c.skip_bytes;
        }
    }
}

// Keeps the order UnsetParts gives, so the expectations below check order as well as content.
std::vector<std::string> Keys(const GuessedLayout& layout) {
    std::vector<std::string> keys;
    for (const UnsetPart& part : UnsetParts(layout)) keys.push_back(part.key);
    return keys;
}

TEST(UnsetParts, WhatTheFormHasNoSettingFor) {
    using K = std::vector<std::string>;
    EXPECT_EQ(Keys(Plain(12, false)), K{});
    EXPECT_EQ(Keys(Plain(12, true)), K{"pad"});
    EXPECT_EQ(Keys(Plain(10, false, RecordBitOrder::LsbFirst, WordOrder::None, 512)),
              (K{"bit-order", "skip"}));
    EXPECT_EQ(Keys(Plain(16, true, RecordBitOrder::MsbFirst, WordOrder::Little16)),
              (K{"word-order", "pad"}));
    // A named format is reported alone: the bit order is also set to least significant first here,
    // yet no "bit-order" key is expected.
    GuessedLayout raw12;
    raw12.width = 12;
    raw12.format = "mipi-raw12";
    raw12.bit_order = RecordBitOrder::LsbFirst;
    EXPECT_EQ(Keys(raw12), K{"format"});
    const std::vector<UnsetPart> parts =
        UnsetParts(Plain(10, false, RecordBitOrder::LsbFirst, WordOrder::None, 1));
    // The skip comes second, after the bit order. A header of one byte checks the singular
    // wording.
    EXPECT_EQ(parts[1].value, "1");
    EXPECT_EQ(parts[1].text, "the header of 1 byte (the form reads from the first byte)");
}

TEST(GuessJson, NothingToReadAndTheQuoting) {
    LayoutGuess none;
    // A null pointer goes with a size of 0, and the result is still a complete object with an
    // empty list.
    EXPECT_EQ(GuessJson(none, nullptr, 0), R"({"standsOut":false,"bytes":0,"candidates":[]})");
    LayoutGuess one;
    one.stands_out = true;
    GuessedLayout c = Plain(8, false);
    c.format = "a\"b";
    c.score = 0.5;
    // The layout is unsigned, so reading byte 254 would give 254. Expecting -2 shows that
    // firstValues is written from the candidate and not read again from the bytes.
    c.first_values = {1, -2};
    one.candidates.push_back(c);
    const std::vector<uint8_t> bytes = {1, 254};
    const std::string json = GuessJson(one, bytes.data(), bytes.size());
    // Looks for fragments and not the whole text, so the other fields of a candidate are left
    // open. The quote inside the format name must come out escaped.
    EXPECT_NE(json.find(R"("format":"a\"b")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("score":0.5000,"firstValues":[1,-2])"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("standsOut":true,"bytes":2)"), std::string::npos) << json;
}

}  // namespace
}  // namespace skelvane::web
