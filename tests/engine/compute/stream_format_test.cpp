// SPDX-License-Identifier: MIT
// The transform under a stream format: least significant bit first, little
// endian units, packed widths and a range of the input, each against hand-made
// cases and the bit-by-bit reference.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/run/transform_core.h"
#include "tests/support/reference_transform.h"
#include "tests/support/stream_runner.h"

namespace skelvane {
namespace {

using testing::Bytes;
using testing::FaultKind;
using testing::ReferenceTransform;
using testing::RunResult;
using testing::RunStream;
using testing::Settings;

// Runs the transform on bytes in memory under different bit orders, unit orders, packed widths and
// input ranges, and compares the output with hand-made bytes or with ReferenceTransform. Format
// and Range build the stream format, RunStream carries a run out as a file or a stream, with short
// transfers or faults when asked, and returns output, failure, counts and progress together. The
// hand-made table checks the reference as well, which is what lets the sweeps after it rely on the
// reference. Random inputs come from generators with fixed seeds. The last tests cover progress,
// skipping, failures and the format with packing off.
constexpr StreamBitOrder kLsb = StreamBitOrder::LsbFirst;
constexpr StreamBitOrder kMsb = StreamBitOrder::MsbFirst;
constexpr StreamUnitOrder kLittle = StreamUnitOrder::LittleEndian;
constexpr StreamUnitOrder kBig = StreamUnitOrder::BigEndian;

// With no arguments this is the whole input, most significant bit first, in big-endian units. A
// count left empty means up to the end of the input.
StreamFormat Format(StreamBitOrder bits = kMsb, StreamUnitOrder units = kBig, uint64_t skip = 0,
                    std::optional<uint64_t> count = {}) {
    StreamFormat f;
    f.bit_order = bits;
    f.unit_order = units;
    // Set for all formats built here. Without it a write width other than 8, 16 or 32 writes
    // nothing, and the packed cases would have no output to compare.
    f.pack_other_widths = true;
    f.skip_bytes = skip;
    f.count_bytes = count;
    return f;
}

// An empty count and a count of 0 are opposites: the first takes everything after the skip, the
// second takes nothing.
StreamFormat Range(uint64_t skip, std::optional<uint64_t> count = {}) {
    return Format(kMsb, kBig, skip, count);
}

// Names the settings of a failed case in its message. The mask and the padding's value are left
// out, so the case is repeated through the generator's seed and not from this text alone.
std::string Describe(const TransformSettings& s, const StreamFormat& f) {
    return "n=" + std::to_string(s.read_bits) + " m=" + std::to_string(s.write_bits) +
           " post=" + std::to_string(s.post_padding) + " op=" + std::to_string(int(s.op)) +
           (f.bit_order == kLsb ? " lsb" : " msb") +
           (f.unit_order == kLittle ? " little" : " big") +
           " skip=" + std::to_string(f.skip_bytes) +
           " count=" + (f.count_bytes ? std::to_string(*f.count_bytes) : "all");
}

// One draw per byte, of which the low eight bits are kept. A change of size therefore shifts all
// the later draws of the same generator, and with them the cases that follow.
Bytes RandomBytes(std::mt19937& random, size_t size) {
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Small cases that can be worked out on paper. Each goes through the reference and then through
// the transform in three ways of reading the input.
TEST(StreamFormat, HandMadeCases) {
    // Three rows worked out. AB CD EF read lsb is 0xEFCDAB, whose low 12 bits are DAB and the next
    // EFC. E0 in 3-bit groups is 7, 0, 0; with two ones in front of each that is 11111 11000
    // 11000, and one zero bit completes FE 30. Packing 8 to 1 keeps each byte's lowest bit: 1, 0,
    // 1 gives 101 and five zeros, A0.
    const struct {
        const char* name;
        TransformSettings settings;
        StreamFormat format;
        Bytes input;
        Bytes output;
    } cases[] = {
        {"lsb: a group's first bit is its lowest",
         Settings(4, 8),
         Format(kLsb),
         {0x1E},
         {0x0E, 0x01}},
        {"msb for comparison", Settings(4, 8), Format(), {0x1E}, {0x01, 0x0E}},
        {"lsb n12 is the little-endian value's 12-bit pieces",
         Settings(12, 16),
         Format(kLsb),
         {0xAB, 0xCD, 0xEF},
         {0x0D, 0xAB, 0x0E, 0xFC}},
        {"lsb n8 is the bytes", Settings(8, 8), Format(kLsb), {0x12, 0xAB}, {0x12, 0xAB}},
        {"lsb n16 is the little-endian word",
         Settings(16, 16),
         Format(kLsb),
         {0x12, 0x34},
         {0x34, 0x12}},
        {"little 16-bit units",
         Settings(12, 16),
         Format(kMsb, kLittle),
         {0xAB, 0xCD, 0xEF},
         {0xBC, 0x0A, 0xEF, 0x0D}},
        {"little 32-bit units",
         Settings(32, 32),
         Format(kMsb, kLittle),
         {0x12, 0x34, 0x56, 0x78},
         {0x78, 0x56, 0x34, 0x12}},
        {"little bytes are the bytes", Settings(8, 8), Format(kMsb, kLittle), {1, 2}, {1, 2}},
        {"lsb and little undo each other at n = m = 16",
         Settings(16, 16),
         Format(kLsb, kLittle),
         {0x12, 0x34, 0x56},
         {0x12, 0x34, 0x56, 0x00}},
        {"pack 16 -> 12", Settings(16, 12), Format(), {0x0A, 0xBC, 0x0D, 0xEF}, {0xAB, 0xCD, 0xEF}},
        {"pack 16 -> 12 lsb",
         Settings(16, 12),
         Format(kLsb),
         {0xBC, 0x0A, 0xEF, 0x0D},
         {0xBC, 0xFA, 0xDE}},
        {"pack to 1 bit: the last byte completed with zeros",
         Settings(8, 1),
         Format(),
         {0x01, 0x00, 0xFF},
         {0xA0}},
        {"pack 3 -> 5 between ones",
         Settings(3, 5, 0x7, MaskOp::And, 0, true),
         Format(),
         {0xE0},
         {0xFE, 0x30}},
        {"pack 32 -> 24", Settings(32, 24), Format(), {1, 2, 3, 4}, {2, 3, 4}},
        {"pack 5 -> 31 lsb xor",
         Settings(5, 31, 0x1F, MaskOp::Xor, 3),
         Format(kLsb),
         {0x1F},
         {0x00, 0x00, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00}},
        {"skip and count", Settings(8, 8), Range(2, 2), {1, 2, 3, 4, 5, 6}, {3, 4}},
        {"count past the end", Settings(8, 8), Range(4, 100), {1, 2, 3, 4, 5, 6}, {5, 6}},
        {"count 0", Settings(8, 8), Range(0, 0), {1, 2, 3}, {}},
        {"skip to the end", Settings(8, 8), Range(3), {1, 2, 3}, {}},
        {"skip past the end", Settings(8, 8), Range(10, 1), {1, 2, 3}, {}},
        {"range of a packed lsb run",
         Settings(16, 12),
         Format(kLsb, kBig, 1, 4),
         {0xFF, 0xBC, 0x0A, 0xEF, 0x0D, 0xFF},
         {0xBC, 0xFA, 0xDE}},
    };
    for (const auto& c : cases) {
        // The reference is held to the table first, so when a later test disagrees with it the
        // transform is the first place to look.
        EXPECT_EQ(ReferenceTransform(c.input, c.settings, c.format), c.output)
            << c.name << " (reference)";
        // A file that can seek, a file that cannot, and a stream. The skip may be made differently
        // in each, but the output must be the same.
        for (const auto& [stream, can_seek] :
             {std::pair{false, true}, {false, false}, {true, true}}) {
            const RunResult r = RunStream(
                c.settings, c.input, {.stream = stream, .format = c.format, .can_seek = can_seek});
            // A count of 0 or a skip past the end gives empty output and is still a success.
            EXPECT_TRUE(r.failure.ok) << c.name;
            EXPECT_EQ(r.output, c.output) << c.name
                                          << (stream     ? " (stream)"
                                              : can_seek ? ""
                                                         : " (no seek)");
        }
    }
}

// All 1024 pairs of widths in both bit orders make 2048 runs. The other settings are drawn at
// random, so a pair is tried with just one choice of them for each bit order.
TEST(StreamFormat, EveryWidthPairInBothBitOrdersMatchesTheReference) {
    // Each read width has its own cut for each bit order and each unit size
    // composed; every packed width is packed from one of those sizes.
    std::mt19937 random(7);
    // 4133 bytes are 33064 bits, and 4133 is prime, so of the widths 1 to 32 only 1, 2, 4 and 8
    // divide them. With any other read width the last group is incomplete and has to be filled
    // with zeros.
    const Bytes input = RandomBytes(random, 4096 + 37);
    for (int n = 1; n <= 32; ++n) {
        for (int m = 1; m <= 32; ++m) {
            const int total = std::max(0, m - n);
            // Any split of the padding is valid, from 0 up to the total. When reading is as wide
            // as writing or wider, there is no padding to split and no number is drawn.
            const int post = total == 0 ? 0 : static_cast<int>(random() % (total + 1));
            const TransformSettings s =
                Settings(n, m, static_cast<uint32_t>(random()), static_cast<MaskOp>(random() % 3),
                         post, random() % 2 == 1);
            for (const StreamBitOrder bits : {kMsb, kLsb}) {
                const StreamFormat f = Format(bits, random() % 2 ? kLittle : kBig);
                // ASSERT ends the test at the first mismatch, so one fault does not print
                // thousands of long byte lists.
                ASSERT_EQ(RunStream(s, input, {.format = f}).output,
                          ReferenceTransform(input, s, f))
                    << Describe(s, f);
            }
        }
    }
}

// Draws widths, orders, range and size together and varies the way of reading. Those choices
// repeat with periods of 3, 4, 5, 7 and 8 trials, so they meet in many combinations.
TEST(StreamFormat, RandomFormatsRangesAndTransfersMatchTheReference) {
    std::mt19937 random(31337);
    // Small sizes and sizes around one and two input blocks. The line that draws the input adds 0
    // to 2 bytes, so the entry one below a block also gives exactly a block and one byte more.
    const size_t sizes[] = {
        0, 1, 3, 7, 100, kInputBlockBytes - 1, kInputBlockBytes + 3, 2 * kInputBlockBytes + 17};
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 1 + static_cast<int>(random() % 32);
        const int m = 1 + static_cast<int>(random() % 32);
        const int total = std::max(0, m - n);
        const int post = total == 0 ? 0 : static_cast<int>(random() % (total + 1));
        const TransformSettings s =
            Settings(n, m, static_cast<uint32_t>(random()), static_cast<MaskOp>(random() % 3), post,
                     random() % 2 == 1);
        const Bytes input = RandomBytes(random, sizes[trial % std::size(sizes)] + random() % 3);
        // A third of the trials skip nothing. The others may skip up to 9 bytes past the end, and
        // the added 10 also keeps the divisor above 0 when the input is empty.
        const uint64_t skip = trial % 3 == 0 ? 0 : random() % (input.size() + 10);
        std::optional<uint64_t> count;
        // Each fourth trial leaves the count empty and runs to the end; in the others it may reach
        // past the end, as the skip may.
        if (trial % 4 != 0) count = random() % (input.size() + 10);
        const StreamFormat f =
            Format(random() % 2 ? kLsb : kMsb, random() % 2 ? kLittle : kBig, skip, count);
        const RunResult r = RunStream(s, input,
                                      {.stream = trial % 3 == 1,
                                       .max_transfer = trial % 5 == 0 ? 1 + random() % 700 : 0,
                                       .format = f,
                                       .can_seek = trial % 7 != 0});
        const Bytes expected = ReferenceTransform(input, s, f);
        ASSERT_TRUE(r.failure.ok) << Describe(s, f);
        ASSERT_EQ(r.output, expected) << Describe(s, f) << " size=" << input.size();
        // Held to the size so that the unsigned subtraction below cannot wrap: with 100 bytes and
        // a skip of 105 the start is 100 and 0 bytes remain.
        const uint64_t start = std::min<uint64_t>(skip, input.size());
        // The bytes read are those of the range. Skipped ones are not counted, even for a stream,
        // where the skip itself has to read them.
        EXPECT_EQ(r.stats.bytes_read,
                  std::min<uint64_t>(input.size() - start, count.value_or(UINT64_MAX)))
            << Describe(s, f);
        EXPECT_EQ(r.stats.bytes_written, expected.size());
    }
}

TEST(StreamFormat, UnpackingThenPackingGivesTheInputBack) {
    // n-bit groups spread into units of any larger size and packed again
    // give back the input, followed by zero bits up to the last group's end:
    // most significant bit first with big-endian units, or least significant
    // first with little-endian ones, whose words it reads back whole.
    std::mt19937 random(4242);
    const Bytes input = RandomBytes(random, 999);
    for (int n = 1; n <= 32; ++n) {
        for (const int unit : {8, 16, 32}) {
            // A unit narrower than the group would drop bits, and the input could not come back.
            if (unit < n) continue;
            for (const StreamFormat& f : {Format(kMsb, kBig), Format(kLsb, kLittle)}) {
                const Bytes spread = RunStream(Settings(n, unit), input, {.format = f}).output;
                // The same widths the other way round. The group sits at the bottom of its unit,
                // as no post-padding is given, so writing n bits takes back exactly the group.
                const Bytes packed = RunStream(Settings(unit, n), spread, {.format = f}).output;
                // Rounded up, because an incomplete last group is written as a whole one. For n =
                // 7 the 7992 bits make 1142 groups, or 7994 bits, which take 1000 bytes: the input
                // and one zero byte.
                const uint64_t groups = (input.size() * 8 + n - 1) / n;
                Bytes expected = input;
                // This can lengthen the input but not shorten it, since the groups cover at least
                // all of its bits.
                expected.resize((groups * n + 7) / 8, 0);
                ASSERT_EQ(packed, expected)
                    << "unit=" << unit << " " << Describe(Settings(n, unit), f);
            }
        }
    }
    // 12-bit samples in a file of a multiple of 3 bytes come back exactly.
    const Bytes samples = RandomBytes(random, 3 * 4000);
    const Bytes words = RunStream(Settings(12, 16), samples, {.format = Format()}).output;
    // 12000 bytes hold 8000 samples of 12 bits, each written as two bytes.
    EXPECT_EQ(words.size(), 2 * 8000u);
    EXPECT_EQ(RunStream(Settings(16, 12), words, {.format = Format()}).output, samples);
}

TEST(StreamFormat, ProgressFollowsTheRange) {
    // Four bytes are left after the skip, so the two 16-bit groups stand at 50 and 100 percent of
    // the range, not of the whole file.
    EXPECT_EQ(RunStream(Settings(16, 16), {9, 9, 1, 2, 3, 4}, {.format = Range(2)}).positions,
              (std::vector<int>{50, 100}));
    // One byte read in 3-bit groups takes three of them, ending at bits 3, 6 and 9 of 8: 37, 75
    // and 112 percent, rounded down. The last group passes the end of the input, so progress can
    // exceed 100.
    EXPECT_EQ(RunStream(Settings(3, 8), Bytes(10, 0xFF), {.format = Range(5, 1)}).positions,
              (std::vector<int>{37, 75, 112}));
    // A skip past the end leaves no group, and so no position is reported.
    EXPECT_TRUE(RunStream(Settings(8, 8), {1, 2}, {.format = Range(5)}).positions.empty());
}

// SkipInput returns how many bytes remain after the skip, or an empty optional when the input's
// size is not known.
TEST(StreamFormat, SkipSeeksAMeasuredInputAndReadsPastAStream) {
    const Bytes input(3 * kInputBlockBytes, 0x5C);
    testing::MemoryFileAccess files;
    files.files["in"].bytes = input;
    const int in = files.OpenInput("in");
    FailureState failure;
    // Puts the failure state at its starting value, so that ok at the end speaks for the calls
    // below.
    failure.Reset();
    // Three blocks less one block and one byte leave 2 * kInputBlockBytes - 1. The two checks
    // after it show that a measured input gets there by one seek, without reading.
    EXPECT_EQ(SkipInput(files, in, input.size(), kInputBlockBytes + 1, failure),
              2 * kInputBlockBytes - 1);
    EXPECT_EQ(files.seeks, 1);
    EXPECT_EQ(files.reads, 0);

    files.files["pipe"].bytes = input;
    files.files["pipe"].stream = true;
    // Reads of the pipe now return at most 1000 bytes, so a skip must add up short reads until it
    // is complete.
    files.max_transfer = 1000;
    const int pipe = files.OpenInput("pipe");
    // The skip succeeds, but how much follows in a stream is unknown, so the answer is empty and
    // not a number.
    EXPECT_EQ(SkipInput(files, pipe, std::nullopt, kInputBlockBytes + 1, failure), std::nullopt);
    uint8_t next[4];
    // The stream stays open after the skip, and the next read takes what comes after it.
    EXPECT_EQ(files.Read(pipe, next, 4), 4);
    // A stream that ends inside the skip has nothing left.
    EXPECT_EQ(SkipInput(files, pipe, std::nullopt, 10 * kInputBlockBytes, failure), 0u);
    // Ending inside the skip is an ordinary end of input and not a failure.
    EXPECT_TRUE(failure.ok);
}

TEST(StreamFormat, CountStopsReadingAStream) {
    // A stream is read no further than the range, so a pipe that goes on is
    // not waited for.
    const RunResult r = RunStream(Settings(8, 8), Bytes(3 * kInputBlockBytes, 1),
                                  {.stream = true, .format = Range(7, 10)});
    EXPECT_EQ(r.output, Bytes(10, 1));
    // Three blocks were there to be read; the count covers the 10 bytes of the range and leaves
    // out the 7 skipped.
    EXPECT_EQ(r.stats.bytes_read, 10u);
}

// After a failure, what has been written must be the beginning of the full output, with no byte
// that a complete run would not have written there.
TEST(StreamFormat, FailuresInARangeOrAPackedRunKeepACorrectPrefix) {
    const Bytes input(3 * kInputBlockBytes + 5, 0xA7);
    const TransformSettings pack = Settings(16, 12);
    const Bytes whole = ReferenceTransform(input, pack, Format());
    // The size is compared first: std::equal walks the length of the output and would run off the
    // end of a shorter expected result.
    const auto is_prefix = [&](const Bytes& out) {
        return out.size() <= whole.size() && std::equal(out.begin(), out.end(), whole.begin());
    };

    // A read fails after the first block: the units of that block are
    // written, in whole bytes.
    RunResult r =
        RunStream(pack, input, {.faults = {{false, 1, FaultKind::Fail}}, .format = Format()});
    // The fault names a read, call 1 counted from 0, so the first block arrived and the second
    // failed.
    EXPECT_EQ(r.failure.error_detail, "Read failed!");
    // A block holds kInputBlockBytes / 2 groups of 16 bits, each written as 12 bits. A block of
    // 1024 bytes would give 512 units and 768 bytes.
    EXPECT_EQ(r.output.size(), kInputBlockBytes / 2 * 12 / 8);
    EXPECT_TRUE(is_prefix(r.output));

    // true makes it a fault of a write, and call 0 is the first one, so nothing reaches the
    // output.
    r = RunStream(pack, input, {.faults = {{true, 0, FaultKind::Fail}}, .format = Format()});
    EXPECT_EQ(r.failure.error_detail, "Write failed!");
    EXPECT_TRUE(r.output.empty());

    // Odd bit counts: a failed read leaves no half-filled last byte behind.
    for (int call = 0; call < 4; ++call) {
        // Units of 5 bits seldom end on a byte. After one read of 333 bytes there are 380 whole
        // groups, or 1900 bits: 237 bytes and a half. That half byte must be held back, as
        // completing it with zeros could differ from the full output, where the next unit fills
        // it.
        r = RunStream(Settings(7, 5), input,
                      {.stream = true,
                       .max_transfer = 333,
                       .faults = {{false, call, FaultKind::Fail}},
                       .format = Format()});
        const Bytes full = ReferenceTransform(input, Settings(7, 5), Format());
        EXPECT_EQ(r.failure.error_detail, "Read failed!");
        // Has to hold before the next line, which reads as many bytes of the full output as the
        // run wrote.
        EXPECT_LE(r.output.size(), full.size());
        EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), full.begin())) << call;
    }

    // A read that fails while a stream is skipped ends the run with nothing.
    r = RunStream(Settings(8, 8), input,
                  {.stream = true, .faults = {{false, 0, FaultKind::Fail}}, .format = Range(100)});
    EXPECT_EQ(r.failure.error_detail, "Read failed!");
    EXPECT_TRUE(r.output.empty());
}

TEST(StreamFormat, TheDefaultFormatIsTheDesktopProgramsOwn) {
    // Without packing, a width other than 8, 16 or 32 still writes nothing,
    // whatever the orders.
    StreamFormat f = Format(kLsb, kLittle);
    // Format switches packing on, so it is switched off by hand. The other orders stay set to show
    // that they do not bring packed output back.
    f.pack_other_widths = false;
    EXPECT_TRUE(RunStream(Settings(8, 12), {1, 2, 3}, {.format = f}).output.empty());
}

}  // namespace
}  // namespace skelvane
