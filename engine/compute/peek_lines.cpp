// SPDX-License-Identifier: MIT
#include "engine/compute/peek_lines.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace skelvane {

uint64_t PeekInputBytes(int units, int read_bits) {
    return (uint64_t(units) * uint64_t(read_bits) + 7) / 8;
}

namespace {

// Stream bit k of `bytes` in the given bit order; 0 past their end.
int StreamBit(const std::string& bytes, uint64_t k, StreamBitOrder order) {
    if (k / 8 >= bytes.size()) return 0;
    const auto byte = static_cast<unsigned char>(bytes[k / 8]);
    const int shift =
        order == StreamBitOrder::MsbFirst ? 7 - static_cast<int>(k % 8) : static_cast<int>(k % 8);
    return (byte >> shift) & 1;
}

// Output unit `index` as a number whose hex digits are its bytes in the
// order the run writes them (as xxd shows the file): a little-endian unit
// reads as its bytes, not as its value.
uint32_t UnitValue(const std::string& output, uint64_t index, int m, const StreamFormat& format) {
    uint32_t value = 0;
    const int unit_bytes = UnitBytes(m);
    if (unit_bytes > 0) {
        for (int b = 0; b < unit_bytes; ++b)
            value = value << 8 | static_cast<unsigned char>(output[index * unit_bytes + b]);
        return value;
    }
    // A packed unit's first bit is its most significant one in msb order and
    // its least significant one in lsb order.
    for (int j = 0; j < m; ++j) {
        const uint32_t bit = StreamBit(output, index * m + j, format.bit_order);
        if (format.bit_order == StreamBitOrder::MsbFirst) value = value << 1 | bit;
        else value |= bit << j;
    }
    return value;
}

// Units whole in the output: a packed output's last byte may hold a part.
uint64_t UnitsWritten(const std::string& output, int m) {
    const int unit_bytes = UnitBytes(m);
    if (unit_bytes > 0) return output.size() / unit_bytes;
    return output.size() * 8 / m;
}

std::string BitSpan(uint64_t first, int count) {
    if (count == 1) return "bit " + std::to_string(first);
    return "bits " + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

}  // namespace

std::string PeekUnitLines(const TransformSettings& settings, const StreamFormat& format,
                          uint64_t range_start, const std::string& range_bytes,
                          const std::string& output, int units) {
    const int n = settings.read_bits;
    const int m = settings.write_bits;
    const uint64_t range_bits = uint64_t(range_bytes.size()) * 8;
    const uint64_t groups = format.whole_groups ? range_bits / n : (range_bits + n - 1) / n;
    const uint64_t shown = std::min({uint64_t(units), groups, UnitsWritten(output, m)});
    if (shown == 0) return "";

    const uint64_t first_bit = range_start * 8;
    const uint64_t end_bit = first_bit + range_bits;
    const int index_width = static_cast<int>(std::to_string(shown - 1).size());
    const int value_digits = (m + 3) / 4;
    const int span_width = static_cast<int>(BitSpan(first_bit + (shown - 1) * n, n).size());

    std::string text;
    std::vector<char> line(128 + n);
    for (uint64_t i = 0; i < shown; ++i) {
        const uint64_t start = uint64_t(i) * n;
        // The group's bits as a number's digits: its first stream bit is the
        // most significant one in msb order, the least significant in lsb.
        std::string group(n, '0');
        for (int j = 0; j < n; ++j) {
            const int at = format.bit_order == StreamBitOrder::MsbFirst ? j : n - 1 - j;
            group[at] =
                static_cast<char>('0' + StreamBit(range_bytes, start + j, format.bit_order));
        }
        std::snprintf(line.data(), line.size(), "%*llu  %0*lx  %-*s  %s", index_width,
                      static_cast<unsigned long long>(i), value_digits,
                      static_cast<unsigned long>(UnitValue(output, i, m, format)), span_width,
                      BitSpan(first_bit + start, n).c_str(), group.c_str());
        text += line.data();
        if (first_bit + start + n > end_bit)
            text += "  past the end from bit " + std::to_string(end_bit);
        text += '\n';
    }
    return text;
}

}  // namespace skelvane
