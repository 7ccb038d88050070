// SPDX-License-Identifier: MIT
#include "tests/support/reference_transform.h"

#include <algorithm>
#include <cstddef>

namespace skelvane::testing {

// Computes the expected output of the transform one bit at a time, for tests to compare against.
// The first ReferenceTransform reads whole-input groups through this function; the second cuts out
// a byte range and reads it through StreamBit. Both mask each group, hand it to ReferenceWord for
// padding, sign and fill, and write the bytes of the word that comes back. ReferencePositions
// stands apart and needs just the input's size and the group width.
uint32_t ReferenceGroup(const std::vector<uint8_t>& input, uint64_t group_index, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t k = group_index * n + i;
        const uint64_t byte = k / 8;
        // Bits past the end read as 0. With n = 12 and one byte 0xAB, group 0 is 0xAB0.
        const int bit = byte < input.size() ? (input[byte] >> (7 - k % 8)) & 1 : 0;
        value = value * 2 + bit;
    }
    return value;
}

namespace {

// The masked group r placed above the post-padding, the fill ORed in; with
// sign padding every bit from n + p up to the word's top set one by one
// when the group's top bit is.
uint64_t ReferenceWord(uint32_t r, const TransformSettings& s) {
    uint64_t word = (uint64_t{r} << s.post_padding) | s.fill;
    // For n = 4, p = 2, no fill and r = 0b1010, the word 0x28 gets bits 6 to 63 set, so its low
    // byte becomes 0xE8.
    if (s.sign_extend && ((r >> (s.read_bits - 1)) & 1) != 0)
        for (int b = s.read_bits + s.post_padding; b < 64; ++b) word |= uint64_t{1} << b;
    return word;
}

}  // namespace

std::vector<uint8_t> ReferenceTransform(const std::vector<uint8_t>& input,
                                        const TransformSettings& s) {
    std::vector<uint8_t> out;
    const uint64_t total_bits = uint64_t{input.size()} * 8;
    const int n = s.read_bits;
    // A group that starts inside the input counts even if it runs past the end: 3 bytes at n = 16
    // give two groups. Empty input gives no output.
    for (uint64_t j = 0; j * n < total_bits; ++j) {
        const uint32_t g = ReferenceGroup(input, j, n);
        uint32_t r = g & s.mask;
        if (s.op == MaskOp::Or) r = g | s.mask;
        if (s.op == MaskOp::Xor) r = g ^ s.mask;
        const uint64_t word = ReferenceWord(r, s);
        // Bytes go out highest first. The width test sits in the loop condition, so another width,
        // such as 12, writes nothing.
        for (int b = s.write_bits / 8 - 1;
             b >= 0 && (s.write_bits == 8 || s.write_bits == 16 || s.write_bits == 32); --b)
            out.push_back(static_cast<uint8_t>(word >> (8 * b)));
    }
    return out;
}

namespace {

int StreamBit(const std::vector<uint8_t>& bytes, uint64_t k, bool lsb_first) {
    if (k / 8 >= bytes.size()) return 0;
    return (bytes[k / 8] >> (lsb_first ? k % 8 : 7 - k % 8)) & 1;
}

}  // namespace

std::vector<uint8_t> ReferenceTransform(const std::vector<uint8_t>& input,
                                        const TransformSettings& s, const StreamFormat& format) {
    const uint64_t start = std::min<uint64_t>(format.skip_bytes, input.size());
    // The start is already held to the input's size, so the subtraction cannot wrap. Ten bytes
    // with skip 4 and count 20 end at 10.
    const uint64_t end = format.count_bytes
                             ? start + std::min<uint64_t>(*format.count_bytes, input.size() - start)
                             : input.size();
    // Copying the range makes bit 0 its first bit, so groups are counted from the skip and not
    // from the input's start.
    const std::vector<uint8_t> range(input.begin() + static_cast<std::ptrdiff_t>(start),
                                     input.begin() + static_cast<std::ptrdiff_t>(end));
    const bool lsb = format.bit_order == StreamBitOrder::LsbFirst;
    const int n = s.read_bits;
    const int m = s.write_bits;
    const bool whole_bytes = m == 8 || m == 16 || m == 32;
    std::vector<uint8_t> out;
    std::vector<int> packed_bits;
    for (uint64_t j = 0; j * n < uint64_t{range.size()} * 8; ++j) {
        uint32_t g = 0;
        for (int i = 0; i < n; ++i) {
            const int bit = StreamBit(range, j * n + i, lsb);
            // The first bit read is the lowest here and the highest in the other order: from byte
            // 0x1E, the first group of 4 is 0xE or 0x1.
            if (lsb) g |= static_cast<uint32_t>(bit) << i;
            else g = g * 2 + static_cast<uint32_t>(bit);
        }
        uint32_t r = g & s.mask;
        if (s.op == MaskOp::Or) r = g | s.mask;
        if (s.op == MaskOp::Xor) r = g ^ s.mask;
        const uint64_t word = ReferenceWord(r, s);
        if (whole_bytes) {
            const int bytes = m / 8;
            for (int b = 0; b < bytes; ++b) {
                const int shift =
                    format.unit_order == StreamUnitOrder::LittleEndian ? b : bytes - 1 - b;
                out.push_back(static_cast<uint8_t>(word >> (8 * shift)));
            }
        } else if (format.pack_other_widths && m >= 1 && m <= 32) {
            // Packed units need not end on a byte, so their bits are collected across all groups
            // and turned into bytes after the loop.
            for (int b = 0; b < m; ++b)
                packed_bits.push_back(static_cast<int>((word >> (lsb ? b : m - 1 - b)) & 1));
        }
    }
    for (size_t k = 0; k < packed_bits.size(); ++k) {
        // Each new byte starts as 0, which leaves zero padding in the last one.
        if (k % 8 == 0) out.push_back(0);
        if (packed_bits[k])
            out.back() |= static_cast<uint8_t>(lsb ? 1 << (k % 8) : 0x80 >> (k % 8));
    }
    return out;
}

std::vector<int> ReferencePositions(uint64_t bytes, int n) {
    std::vector<int> positions;
    const uint64_t total = bytes * 8;
    int last = 0;
    // The last group may reach past the end, so a position can exceed 100: one byte at n = 3 gives
    // 37, 75, 112.
    for (uint64_t b = n; total > 0; b += n) {
        const int position = static_cast<int>(100 * b / total);
        if (position != last) positions.push_back(position);
        last = position;
        if (b >= total) break;
    }
    return positions;
}

}  // namespace skelvane::testing
