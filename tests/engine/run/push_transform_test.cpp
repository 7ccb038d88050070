// SPDX-License-Identifier: MIT
// The in-memory transform: any split of the input gives the bytes of the
// bit-by-bit reference, and each piece gives back exactly the output that the
// groups completed so far make.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/run/push_transform.h"
#include "tests/support/reference_transform.h"
#include "tests/support/stream_runner.h"

namespace skelvane {
namespace {

using testing::Bytes;
using testing::ReferenceTransform;
using testing::Settings;

struct Case {
    TransformSettings settings;
    StreamFormat format;
};

std::string Describe(const Case& c) {
    const TransformSettings& s = c.settings;
    const StreamFormat& f = c.format;
    return "n=" + std::to_string(s.read_bits) + " m=" + std::to_string(s.write_bits) +
           " post=" + std::to_string(s.post_padding) + " op=" + std::to_string(int(s.op)) +
           (f.bit_order == StreamBitOrder::LsbFirst ? " lsb" : " msb") +
           (f.unit_order == StreamUnitOrder::LittleEndian ? " little" : " big") +
           " skip=" + std::to_string(f.skip_bytes) +
           " count=" + (f.count_bytes ? std::to_string(*f.count_bytes) : "all");
}

Case RandomCase(std::mt19937& random, size_t input_size) {
    const int n = 1 + static_cast<int>(random() % 32);
    const int m = 1 + static_cast<int>(random() % 32);
    const int total = std::max(0, m - n);
    const int post = total == 0 ? 0 : static_cast<int>(random() % (total + 1));
    Case c;
    c.settings = Settings(n, m, static_cast<uint32_t>(random()), static_cast<MaskOp>(random() % 3),
                          post, random() % 2 == 1);
    c.format.bit_order = random() % 2 ? StreamBitOrder::LsbFirst : StreamBitOrder::MsbFirst;
    c.format.unit_order = random() % 2 ? StreamUnitOrder::LittleEndian : StreamUnitOrder::BigEndian;
    c.format.pack_other_widths = true;
    if (random() % 3 == 0) c.format.skip_bytes = random() % (input_size + 10);
    if (random() % 3 == 0) c.format.count_bytes = random() % (input_size + 10);
    return c;
}

// Piece sizes that cover single bytes, pieces shorter than a load, pieces
// around the carry's size and long ones.
std::vector<size_t> RandomSplit(std::mt19937& random, size_t size) {
    std::vector<size_t> pieces;
    const int style = static_cast<int>(random() % 4);
    for (size_t left = size; left > 0;) {
        size_t piece = 1;
        if (style == 1) piece = 1 + random() % 9;
        if (style == 2) piece = 1 + random() % 40;
        if (style == 3) piece = random() % 2 ? 1 + random() % 3 : 1 + random() % 5000;
        piece = std::min(piece, left);
        pieces.push_back(piece);
        left -= piece;
    }
    return pieces;
}

// Feeds the pieces, each into a buffer of exactly FeedBound bytes, and checks
// after each that the output is what the complete groups make.
Bytes FeedPieces(const Case& c, const Bytes& input, const std::vector<size_t>& pieces) {
    PushTransform push(c.settings, c.format);
    const int n = c.settings.read_bits;
    const int m = c.settings.write_bits;
    const bool whole = UnitBytes(m) != 0;
    const bool packed = !whole && c.format.pack_other_widths;
    Bytes output;
    size_t at = 0;
    for (const size_t piece : pieces) {
        Bytes out(push.FeedBound(piece));
        const size_t written = push.Feed({input.data() + at, piece}, out);
        at += piece;
        EXPECT_EQ(written, out.size()) << Describe(c) << " after " << at;
        output.insert(output.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(written));
        // The range bytes of the input fed so far: past the skip, within the count.
        uint64_t taken = at - std::min<uint64_t>(at, c.format.skip_bytes);
        if (c.format.count_bytes) taken = std::min(taken, *c.format.count_bytes);
        const uint64_t groups = taken * 8 / static_cast<uint64_t>(n);
        EXPECT_EQ(push.units(), groups) << Describe(c);
        EXPECT_EQ(output.size(), whole    ? groups * UnitBytes(m)
                                 : packed ? groups * m / 8
                                          : 0)
            << Describe(c) << " after " << at;
    }
    Bytes last(push.FinishBound());
    const size_t written = push.Finish(last);
    EXPECT_EQ(written, last.size()) << Describe(c);
    output.insert(output.end(), last.begin(), last.end());
    Bytes nothing(push.FinishBound() + push.FeedBound(10));
    EXPECT_EQ(push.Finish(nothing), 0u);
    return output;
}

TEST(PushTransform, AnySplitOfRandomSettingsMatchesTheReference) {
    std::mt19937 random(2718);
    const size_t sizes[] = {0, 1, 2, 5, 7, 8, 9, 15, 16, 17, 33, 100, 1000, 20000};
    for (int trial = 0; trial < 600; ++trial) {
        const size_t size = sizes[trial % std::size(sizes)] + random() % 3;
        Bytes input(size);
        for (auto& b : input) b = static_cast<uint8_t>(random());
        const Case c = RandomCase(random, size);
        const Bytes expected = ReferenceTransform(input, c.settings, c.format);
        ASSERT_EQ(TransformOutputBytes(size, c.settings, c.format), expected.size()) << Describe(c);
        ASSERT_EQ(FeedPieces(c, input, {size}), expected) << Describe(c) << " whole";
        ASSERT_EQ(FeedPieces(c, input, RandomSplit(random, size)), expected)
            << Describe(c) << " size=" << size;
    }
}

TEST(PushTransform, AppendingPiecesOntoOneVectorMatchesTheReference) {
    // The pieces around and past the size that AppendFeed works in, each
    // appended where the last one ended, the vector growing as it goes.
    std::mt19937 random(31);
    for (int trial = 0; trial < 12; ++trial) {
        Bytes input(90 * 1024 + random() % 100);
        for (auto& b : input) b = static_cast<uint8_t>(random());
        const Case c = RandomCase(random, input.size());
        PushTransform push(c.settings, c.format);
        Bytes output;
        for (size_t at = 0; at < input.size();) {
            const size_t piece = std::min<size_t>(input.size() - at, 1 + random() % (70 * 1024));
            AppendFeed(push, {input.data() + at, piece}, output);
            at += piece;
        }
        AppendFinish(push, output);
        ASSERT_EQ(output, ReferenceTransform(input, c.settings, c.format)) << Describe(c);
    }
}

TEST(PushTransform, APiecePastTheCachesGivesTheBytesOfSmallPieces) {
    // Packed output of more than kPastCacheBytes from one piece, which the
    // packer stores as an output past the caches; the same input in pieces
    // of 1 MiB is stored as one in the cache.
    std::mt19937 random(8);
    Bytes input(11 * 1024 * 1024 + 7);
    for (auto& b : input) b = static_cast<uint8_t>(random());
    for (const Case& c : {Case{Settings(16, 12, 0xF0F0, MaskOp::Xor), {}},
                          Case{Settings(32, 24, 0x00FFFF00, MaskOp::Or), {}},
                          Case{Settings(8, 6, 0x3F, MaskOp::And), {}}}) {
        for (const StreamBitOrder order : {StreamBitOrder::MsbFirst, StreamBitOrder::LsbFirst}) {
            Case ordered = c;
            ordered.format.bit_order = order;
            ordered.format.pack_other_widths = true;
            ASSERT_GE(TransformOutputBytes(input.size(), ordered.settings, ordered.format),
                      BitPacker::kPastCacheBytes);
            std::vector<size_t> pieces(input.size() / (1024 * 1024), 1024 * 1024);
            pieces.push_back(input.size() % (1024 * 1024));
            ASSERT_EQ(FeedPieces(ordered, input, {input.size()}),
                      FeedPieces(ordered, input, pieces))
                << Describe(ordered);
        }
    }
}

TEST(PushTransform, EveryReadWidthFedByteByByte) {
    // Single bytes never let a group load from the piece itself: everything
    // goes through the carry, for every width and both bit orders.
    std::mt19937 random(99);
    Bytes input(203);
    for (auto& b : input) b = static_cast<uint8_t>(random());
    for (int n = 1; n <= 32; ++n) {
        for (const int m : {8, 12, 16, 32, 5}) {
            for (const StreamBitOrder order :
                 {StreamBitOrder::MsbFirst, StreamBitOrder::LsbFirst}) {
                Case c{Settings(n, m, 0x5A5A5A5A, MaskOp::Xor), {}};
                c.format.bit_order = order;
                c.format.pack_other_widths = true;
                const std::vector<size_t> bytes(input.size(), 1);
                ASSERT_EQ(FeedPieces(c, input, bytes),
                          ReferenceTransform(input, c.settings, c.format))
                    << Describe(c);
            }
        }
    }
}

TEST(PushTransform, TheDesktopFormatWritesNothingForOtherWidths) {
    const Case c{Settings(12, 12), {}};
    const Bytes input(100, 0xAB);
    EXPECT_TRUE(FeedPieces(c, input, {37, 63}).empty());
    EXPECT_EQ(TransformOutputBytes(100, c.settings, c.format), 0u);
}

}  // namespace
}  // namespace skelvane
