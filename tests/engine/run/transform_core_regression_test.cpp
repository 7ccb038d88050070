// SPDX-License-Identifier: MIT
// Faults the transform once had, each named after what went wrong.
#include <gtest/gtest.h>

#include <vector>

#include "engine/run/transform_core.h"
#include "tests/support/memory_files.h"
#include "tests/support/reference_transform.h"
#include "tests/support/settings_checks.h"

namespace skelvane {
namespace {

using testing::MemoryFileAccess;

class NoProgress : public ProgressSink {
public:
    void OnProgressPosition(int) override {}
};

std::vector<uint8_t> Transform(const TransformSettings& s, const std::vector<uint8_t>& input,
                               bool stream = false) {
    MemoryFileAccess files;
    files.files["in"].bytes = input;
    files.files["in"].stream = stream;
    const int in = files.OpenInput("in");
    const int out = files.OpenOutput("out", std::nullopt);
    NoProgress progress;
    FailureState failure;
    failure.Reset();
    TransformStream(s, files, in, out, files.MeasureSize(in), progress, failure);
    EXPECT_TRUE(failure.ok);
    return files.files["out"].bytes;
}

// When the group filled the unit exactly, the byte-wise path left out the
// fill word, although every other path ORs it into the unit.
TEST(TransformCoreRegression, GroupAsWideAsTheUnitStillTakesTheFillWord) {
    const std::vector<uint8_t> input = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01};
    for (int width : {8, 16, 32}) {
        for (MaskOp op : {MaskOp::And, MaskOp::Or, MaskOp::Xor}) {
            TransformSettings s;
            s.read_bits = width;
            s.write_bits = width;
            s.post_padding = 0;
            s.mask = 0x0FF00FF0;
            s.fill = 0x0F0F0F0F;
            s.op = op;
            EXPECT_EQ(Transform(s, input), testing::ReferenceTransform(input, s))
                << "width " << width << " op " << static_cast<int>(op);
        }
    }
}

// An operation value outside AND, OR and XOR is AND on every other path;
// the byte-wise path composed nothing and wrote whatever its buffer held.
TEST(TransformCoreRegression, UnknownOperationOnTheByteWisePathIsAnd) {
    std::vector<uint8_t> input(100);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 29 + 3);
    for (int width : {8, 16, 32}) {
        TransformSettings s;
        s.read_bits = width;
        s.write_bits = width;
        s.mask = 0x3C3C3C3C;
        s.fill = 0;
        s.op = static_cast<MaskOp>(3);
        TransformSettings as_and = s;
        as_and.op = MaskOp::And;
        EXPECT_EQ(Transform(s, input), testing::ReferenceTransform(input, as_and))
            << "width " << width;
    }
}

// Groups of up to 8 bits are composed several units at a time as lanes of
// one register. A record whose post-padding pushes the group past its unit
// (n + post-padding > m, which InsideTransformRanges allows) shifted its bits into the
// neighbouring units instead of dropping them.
TEST(TransformCoreRegression, NarrowGroupShiftedPastItsUnitDoesNotSpillIntoTheNextUnit) {
    std::vector<uint8_t> input(1000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 73 + 5);
    const struct {
        int n, m, post;
    } cases[] = {{1, 8, 16}, {3, 8, 6}, {8, 8, 4}, {5, 16, 12}, {8, 16, 20}};
    for (const auto& c : cases) {
        for (bool stream : {false, true}) {
            TransformSettings s;
            s.read_bits = c.n;
            s.write_bits = c.m;
            s.post_padding = c.post;
            s.mask = 0x5A;
            s.fill = 0x00000004;
            s.op = MaskOp::Or;
            ASSERT_TRUE(InsideTransformRanges(s));
            EXPECT_EQ(Transform(s, input, stream), testing::ReferenceTransform(input, s))
                << "n " << c.n << " m " << c.m << " post " << c.post << (stream ? " stream" : "");
        }
    }
}

}  // namespace
}  // namespace skelvane
