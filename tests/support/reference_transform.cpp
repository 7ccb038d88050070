#include "tests/support/reference_transform.h"

namespace skelvane::testing {

uint32_t ReferenceGroup(const std::vector<uint8_t>& input, uint64_t group_index, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t k = group_index * n + i;
        const uint64_t byte = k / 8;
        const int bit = byte < input.size() ? (input[byte] >> (7 - k % 8)) & 1 : 0;
        value = value * 2 + bit;
    }
    return value;
}

std::vector<uint8_t> ReferenceTransform(const std::vector<uint8_t>& input,
                                        const TransformSettings& s) {
    std::vector<uint8_t> out;
    const uint64_t total_bits = uint64_t{input.size()} * 8;
    const int n = s.nReadBits;
    for (uint64_t j = 0; j * n < total_bits; ++j) {
        const uint32_t g = ReferenceGroup(input, j, n);
        uint32_t r = g & s.dwMask;
        if (s.op == MaskOp::Or) r = g | s.dwMask;
        if (s.op == MaskOp::Xor) r = g ^ s.dwMask;
        uint64_t word = (uint64_t{r} << s.nPostPadding) | s.dwFill;
        for (int b = s.nWriteBits / 8 - 1;
             b >= 0 && (s.nWriteBits == 8 || s.nWriteBits == 16 || s.nWriteBits == 32); --b)
            out.push_back(static_cast<uint8_t>(word >> (8 * b)));
    }
    return out;
}

std::vector<int> ReferencePositions(uint64_t bytes, int n) {
    std::vector<int> positions;
    const uint64_t total = bytes * 8;
    int last = 0;
    for (uint64_t b = n; total > 0; b += n) {
        const int position = static_cast<int>(100 * b / total);
        if (position != last) positions.push_back(position);
        last = position;
        if (b >= total) break;
    }
    return positions;
}

}  // namespace skelvane::testing
