// SPDX-License-Identifier: MIT
#include "engine/run/transform_core.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/reference_transform.h"
#include "tests/support/stream_runner.h"

namespace skelvane {
namespace {

using testing::Bytes;
using testing::ReferenceTransform;
using testing::RunResult;
using testing::RunStream;
using testing::Settings;

// The expected bytes are literals, so these rows do not lean on ReferenceTransform. In the worked
// example A5 is cut into 1010 and 0101; XOR with 0110 gives 1100 and 0011. Two ones go below each
// group and the remaining two above it: 11 1100 11 is F3 and 11 0011 11 is CF. With n = 3 the
// eight bits of FF give three groups, the last being 11 and a zero from past the end, hence 6.
TEST(TransformStream, CutsGroupsAndWritesUnitsMostSignificantByteFirst) {
    const struct {
        const char* name;
        TransformSettings settings;
        Bytes input;
        Bytes output;
    } cases[] = {
        {"n8 is the bytes", Settings(8, 8), {0x12, 0xAB}, {0x12, 0xAB}},
        {"n1 is the bits", Settings(1, 8), {0xA0}, {1, 0, 1, 0, 0, 0, 0, 0}},
        {"n12 on AB CD EF", Settings(12, 16), {0xAB, 0xCD, 0xEF}, {0x0A, 0xBC, 0x0D, 0xEF}},
        {"n3 on FF: last bit past the end", Settings(3, 8), {0xFF}, {7, 7, 6}},
        {"n16 on 12 34 56", Settings(16, 16), {0x12, 0x34, 0x56}, {0x12, 0x34, 0x56, 0x00}},
        {"n32 on 12 34 56 78 9A",
         Settings(32, 32),
         {0x12, 0x34, 0x56, 0x78, 0x9A},
         {0x12, 0x34, 0x56, 0x78, 0x9A, 0, 0, 0}},
        {"worked example", Settings(4, 8, 0x6, MaskOp::Xor, 2, true), {0xA5}, {0xF3, 0xCF}},
        {"n12 m8 loses four bits", Settings(12, 8), {0xAB, 0xC0}, {0xBC, 0x00}},
        {"n32 m8 keeps the low byte", Settings(32, 8), {0x12, 0x34, 0xAB, 0xCD}, {0xCD}},
        {"n32 m16", Settings(32, 16), {0x12, 0x34, 0xAB, 0xCD}, {0xAB, 0xCD}},
        {"n8 m32", Settings(8, 32), {0xCD}, {0, 0, 0, 0xCD}},
        {"n24 m32 post 8 ones",
         Settings(24, 32, 0xFFFFFF, MaskOp::And, 8, true),
         {1, 2, 3},
         {1, 2, 3, 0xFF}},
        {"n16 m16 ones: no padding visible",
         Settings(16, 16, 0xFFFF, MaskOp::And, 0, true),
         {0x12, 0x34},
         {0x12, 0x34}},
        {"n32 ones: fill word 0",
         Settings(32, 8, 0xFFFFFFFF, MaskOp::And, 0, true),
         {0, 0, 0, 5},
         {5}},
        {"xor all ones inverts", Settings(8, 8, 0xFF, MaskOp::Xor), {0x0F}, {0xF0}},
        {"and all zeros clears", Settings(8, 8, 0x00, MaskOp::And), {0x0F}, {0x00}},
        {"or all ones sets", Settings(8, 8, 0xFF, MaskOp::Or), {0x0F}, {0xFF}},
        {"or mask on the zero bits past the end",
         Settings(16, 16, 0x00FF, MaskOp::Or),
         {0x12},
         {0x12, 0xFF}},
        {"n4 m8 pre 4 ones", Settings(4, 8, 0xF, MaskOp::And, 0, true), {0x5A}, {0xF5, 0xFA}},
        {"empty input", Settings(3, 8), {}, {}},
        {"write width 12 writes nothing", Settings(8, 12), {1, 2, 3}, {}},
    };
    for (const auto& c : cases) {
        const RunResult r = RunStream(c.settings, c.input);
        EXPECT_EQ(r.output, c.output) << c.name;
        EXPECT_TRUE(r.failure.ok) << c.name;
        // The same row again as a stream: the way the input arrives must not change where groups
        // are cut or how the tail is filled with zeros.
        EXPECT_EQ(RunStream(c.settings, c.input, {.stream = true}).output, c.output)
            << c.name << " (stream)";
    }
}

TEST(TransformStream, MatchesTheBitByBitReferenceOnRandomSettingsAndInputs) {
    // A fixed seed makes a failing trial come back on the next run of the same build.
    std::mt19937 random(12345);
    // The larger sizes lie around the edges of the input block: one byte short of it, exactly on
    // it, just past it, and several blocks with a tail.
    const size_t sizes[] = {0,
                            1,
                            2,
                            3,
                            5,
                            7,
                            31,
                            4096,
                            kInputBlockBytes - 1,
                            kInputBlockBytes,
                            kInputBlockBytes + 3,
                            3 * kInputBlockBytes + 17};
    const int widths[] = {8, 16, 32};
    for (int trial = 0; trial < 150; ++trial) {
        const int n = 1 + static_cast<int>(random() % 32);
        const int m = widths[random() % 3];
        // Padding is what the unit has left over beside the group, and none when the group is as
        // wide or wider. For n = 5 and m = 16 total is 11, so post is drawn from 0 to 11; for n =
        // 12 and m = 8 the clamp gives 0 instead of -4.
        const int total = std::max(0, m - n);
        const int post = total == 0 ? 0 : static_cast<int>(random() % (total + 1));
        const auto op = static_cast<MaskOp>(random() % 3);
        const TransformSettings s =
            Settings(n, m, static_cast<uint32_t>(random()), op, post, random() % 2);
        // The sizes take turns by trial number, and up to two extra bytes vary how many bits are
        // left for the last group.
        Bytes input(sizes[trial % std::size(sizes)] + random() % 3);
        for (auto& b : input) b = static_cast<uint8_t>(random());
        const size_t transfer = trial % 4 == 0 ? 1 + random() % 1000 : 0;
        const RunResult r =
            RunStream(s, input, {.stream = trial % 3 == 0, .max_transfer = transfer});
        // ASSERT ends the test at the first mismatch, so the message shows one set of settings
        // instead of a long list of differing buffers.
        ASSERT_EQ(r.output, ReferenceTransform(input, s))
            << "n=" << n << " m=" << m << " post=" << post << " op=" << int(op)
            << " size=" << input.size();
        // The count is of real input bytes: the zero bits that complete the last group are not
        // part of it.
        EXPECT_EQ(r.stats.bytes_read, input.size());
        EXPECT_EQ(r.stats.bytes_written, r.output.size());
    }
}

TEST(TransformStream, EveryWidthPairAndOperationMatchesTheReference) {
    // Each read width has its own composition code for each write width:
    // every pair, every operation, no, some and all padding. The progress
    // steps of this input cut the groups into batches that start and end
    // inside runs of groups.
    std::mt19937 random(2026);
    // 8229 bytes are 65832 bits. The odd size leaves a single byte for the last group at n = 16
    // and at n = 32, and n = 7 ends inside a group too.
    Bytes input(8192 + 37);
    for (auto& b : input) b = static_cast<uint8_t>(random());
    for (int n = 1; n <= 32; ++n) {
        for (const int m : {8, 16, 32}) {
            const int total = std::max(0, m - n);
            // For n = 5 and m = 16 these are 0, 3 and 11. When total is 0 the three values
            // coincide, and the runs then differ by their random mask.
            for (const int post : {0, total / 3, total}) {
                for (const MaskOp op : {MaskOp::And, MaskOp::Or, MaskOp::Xor}) {
                    // The parity of post picks the padding bit, which spares another loop: post 3
                    // and 11 pad with ones, post 0 with zeros.
                    const TransformSettings s =
                        Settings(n, m, static_cast<uint32_t>(random()), op, post, post % 2 == 1);
                    ASSERT_EQ(RunStream(s, input).output, ReferenceTransform(input, s))
                        << "n=" << n << " m=" << m << " post=" << post << " op=" << int(op);
                }
            }
        }
    }
}

TEST(TransformStream, EveryValueRoundTripsAtSmallWidths) {
    // Every n-bit value, packed back to back, comes out unchanged under AND
    // with all ones, and inverted under XOR with all ones.
    for (int n = 1; n <= 12; ++n) {
        const uint32_t count = 1u << n;
        // Rounds the bits up to whole bytes. Spare bits are left at n = 1 alone, where two bits
        // take one byte; the units cut from the other six are not compared below.
        Bytes input((uint64_t{count} * n + 7) / 8);
        for (uint32_t v = 0; v < count; ++v)
            for (int i = 0; i < n; ++i)
                if ((v >> (n - 1 - i)) & 1) {
                    // Bits are numbered from the most significant bit of byte 0. For n = 3 the
                    // value 5 (101) starts at bit 15: its first one is 0x01 in byte 1, and its
                    // last one, bit 17, is 0x40 in byte 2.
                    const uint64_t bit = uint64_t{v} * n + i;
                    input[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
                }
        const Bytes same = RunStream(Settings(n, 16), input).output;
        const Bytes inverted = RunStream(Settings(n, 16, 0xFFFFFFFF, MaskOp::Xor), input).output;
        for (uint32_t v = 0; v < count; ++v) {
            // Value v is group v, so its 16-bit unit lies at bytes 2v and 2v + 1, high byte first.
            ASSERT_EQ(same[2 * v] << 8 | same[2 * v + 1], v) << "n=" << n;
            // The mask has 32 ones but may flip just the n bits of the group: for n = 3, 5 becomes
            // 2 and the padding above it stays zero.
            ASSERT_EQ(inverted[2 * v] << 8 | inverted[2 * v + 1], v ^ (count - 1)) << "n=" << n;
        }
    }
}

TEST(TransformStream, SendsEachDistinctProgressPositionOnce) {
    // A position is the percentage of the input's bits taken so far, rounded down: 3, 6 and 9 of 8
    // bits give 37, 75 and 112. It passes 100 because the last group counts at its full width even
    // where it runs past the end.
    EXPECT_EQ(RunStream(Settings(3, 8), {0xFF}).positions, (std::vector<int>{37, 75, 112}));
    EXPECT_EQ(RunStream(Settings(16, 16), {1, 2, 3, 4}).positions, (std::vector<int>{50, 100}));
    EXPECT_TRUE(RunStream(Settings(16, 16), {}).positions.empty());
    // 300000 bytes at n = 12 are 200000 groups, far more than there are whole percentages, so most
    // groups must send nothing.
    for (const auto& [bytes, n] :
         {std::pair<size_t, int>{1000, 3}, {1, 32}, {300000, 12}, {777, 7}}) {
        const RunResult r = RunStream(Settings(n, 16), Bytes(bytes, 0x5A));
        EXPECT_EQ(r.positions, testing::ReferencePositions(bytes, n)) << bytes << " bytes, n=" << n;
    }
}

TEST(TransformStream, StreamInputReportsNoPosition) {
    const RunResult r =
        RunStream(Settings(3, 8), Bytes(5000, 0xFF), {.stream = true, .max_transfer = 333});
    EXPECT_TRUE(r.positions.empty());
    // 40000 bits at n = 3 are 13333 groups and one bit over, which still makes a unit: 13334,
    // rounded up.
    EXPECT_EQ(r.output.size(), (5000u * 8 + 2) / 3);
}

TEST(TransformStream, StreamUnitsAreWrittenAsTheirInputArrives) {
    // Each read of a pipe is passed on at once instead of waiting for a
    // whole block: ten reads of 100 bytes, ten writes.
    const RunResult r =
        RunStream(Settings(8, 8), Bytes(1000, 0x42), {.stream = true, .max_transfer = 100});
    EXPECT_EQ(r.writes, 10);
    EXPECT_EQ(r.output, Bytes(1000, 0x42));
}

TEST(TransformStream, FileShorterThanMeasuredIsAFailedRead) {
    // Regression: a file cut short after it was measured read as zeros up
    // to its size and the run succeeded; a mapped input fails there. The
    // range ends with the file, as a failed read.
    for (const uint64_t skip : {uint64_t{0}, uint64_t{3}}) {
        // The run is told of four bytes where the file holds two.
        testing::RunOptions options{.measured_size = 4};
        // Skipping three bytes starts the range behind the real end, so that run has no byte to
        // make a unit of.
        options.format.skip_bytes = skip;
        const RunResult r = RunStream(Settings(8, 8), {0xFF, 0xFF}, options);
        EXPECT_FALSE(r.failure.ok) << "skip " << skip;
        EXPECT_EQ(r.failure.kind, FailureKind::ReadFailed) << "skip " << skip;
        // Reaching the end of a file sets no system error, so the failure has to bring a code of
        // its own.
        EXPECT_EQ(r.failure.system_error, EIO);
        EXPECT_EQ(r.failure.file, FailedFile::Input);
        // At most the units of the bytes there were; no zeros past them.
        EXPECT_LE(r.output.size(), skip == 0 ? 2u : 0u);
        // Comparing against the output's own length leaves open how many units got out before the
        // failure and checks just their values; the bound above limits the count.
        EXPECT_EQ(r.output, Bytes(r.output.size(), 0xFF));
    }
}

// The reverse of the test above: bytes behind the measured size, as in a file that grew, stay out
// of the output.
TEST(TransformStream, ReadsNoMoreThanTheMeasuredSize) {
    EXPECT_EQ(RunStream(Settings(8, 8), {1, 2, 3, 4, 5, 6}, {.measured_size = 3}).output,
              (Bytes{1, 2, 3}));
}

TEST(TransformStream, FailedWriteStopsTheRunWithWriteFailed) {
    const RunResult r = RunStream(Settings(8, 8), Bytes(3 * kOutputBlockBytes, 0x11),
                                  {.faults = {{true, 1, testing::FaultKind::Fail}}});
    EXPECT_FALSE(r.failure.ok);
    EXPECT_EQ(r.failure.error_title, "I/O error!");
    EXPECT_EQ(r.failure.error_detail, "Write failed!");
    // The first block reached the file; nothing was written after the failure.
    EXPECT_EQ(r.output, Bytes(kOutputBlockBytes, 0x11));
    // Calls are counted from zero, so fault 1 hits the second write. That failing call is counted
    // as well, and the third block is not tried.
    EXPECT_EQ(r.writes, 2);
}

// A write that returns 0 reports no error, yet repeating it until the bytes are gone might go on
// forever.
TEST(TransformStream, WriteThatTakesNothingFailsInsteadOfLooping) {
    const RunResult r =
        RunStream(Settings(8, 8), {1, 2}, {.faults = {{true, 0, testing::FaultKind::Nothing}}});
    EXPECT_EQ(r.failure.error_detail, "Write failed!");
    EXPECT_TRUE(r.output.empty());
}

// A short call must be followed by another for the rest, and an interrupted one repeated; neither
// may show up as a failure.
TEST(TransformStream, ShortAndInterruptedCallsStillGiveTheWholeOutput) {
    const Bytes input(2 * kInputBlockBytes + 5, 0xC3);
    for (const auto kind : {testing::FaultKind::Short, testing::FaultKind::Interrupt}) {
        for (const bool on_write : {false, true}) {
            const RunResult r =
                RunStream(Settings(12, 16), input, {.faults = {{on_write, 1, kind}}});
            EXPECT_TRUE(r.failure.ok);
            EXPECT_EQ(r.output, ReferenceTransform(input, Settings(12, 16)));
        }
    }
}

// The second read fails when the first block has been taken in. At 8 to 8 bits each byte is one
// unit, so exactly one input block must still reach the output.
TEST(TransformStream, FailedReadIsReportedAndKeepsTheUnitsBeforeIt) {
    const RunResult r = RunStream(Settings(8, 8), Bytes(3 * kInputBlockBytes, 0x77),
                                  {.faults = {{false, 1, testing::FaultKind::Fail}}});
    EXPECT_FALSE(r.failure.ok);
    EXPECT_EQ(r.failure.error_title, "I/O error!");
    EXPECT_EQ(r.failure.error_detail, "Read failed!");
    EXPECT_EQ(r.output, Bytes(kInputBlockBytes, 0x77));
}

TEST(TransformStream, SettingsOutsideTheirRangesAreBroughtIntoThem) {
    // A read width of 0 would never end; one above 32 would shift past the word.
    TransformSettings zero = Settings(8, 8);
    zero.read_bits = 0;
    // Width 0 becomes 1: the eight bits of one byte give eight units.
    EXPECT_EQ(RunStream(zero, {0x80}).output.size(), 8u);
    TransformSettings wide = Settings(32, 32);
    // 40 becomes 32. A 32-bit group leaves no room in its unit, so the post-padding of 9 must drop
    // to 0, and the bytes come out as they went in.
    wide.read_bits = 40;
    wide.post_padding = 9;
    EXPECT_EQ(RunStream(wide, {1, 2, 3, 4}).output, (Bytes{1, 2, 3, 4}));
}

}  // namespace
}  // namespace skelvane

namespace skelvane {
namespace {

TEST(TransformStream, PostPaddingPastTheUnitStaysInsideEachUnit) {
    // A record outside the form's invariants (post-padding above m - n):
    // each unit is still the low m bits of its own word, as the lanes of
    // neighbouring units must not spill into each other.
    std::mt19937 random(99);
    Bytes input(4096);
    for (auto& b : input) b = static_cast<uint8_t>(random());
    // At {3, 8, 7} the group lands on bits 7 to 9, so just its lowest bit stays in the unit. At
    // {1, 8, 31} nothing of the group is left. {5, 32, 27} sits exactly on the limit m - n.
    for (const auto& [n, m, post] :
         {std::tuple{8, 8, 5}, {3, 8, 7}, {12, 16, 9}, {5, 32, 27}, {1, 8, 31}}) {
        // Ones as padding fill the places below the shifted group, so a spill of the fill word
        // would show here as well as one of the group.
        for (const bool ones : {false, true}) {
            const TransformSettings s = Settings(n, m, 0x5A5A5A5A, MaskOp::Xor, post, ones);
            EXPECT_EQ(RunStream(s, input).output, ReferenceTransform(input, s))
                << n << " " << m << " " << post;
        }
    }
}

}  // namespace
}  // namespace skelvane
