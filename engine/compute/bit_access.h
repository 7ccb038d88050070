// Loads and stores of the kernels: 64-bit words from unaligned bytes in
// either byte order, and output units of 1, 2 or 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace skelvane {

// Slack behind the valid bytes of the input buffer: a group is cut with one
// 8-byte load from the byte that holds its first bit.
constexpr size_t kLoadSlack = 8;

inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

inline uint64_t LoadLittleEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreBigEndian64(uint8_t* p, uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

// Stores the low unit bits of the word, most significant byte first, or
// least significant first when kLittle.
template <int kUnitBytes, bool kLittle = false>
inline void StoreUnit(uint8_t* out, uint32_t word) {
    if constexpr (kUnitBytes == 1) {
        out[0] = static_cast<uint8_t>(word);
    } else if constexpr (kUnitBytes == 2) {
        uint16_t v = static_cast<uint16_t>(word);
        if constexpr (!kLittle) v = __builtin_bswap16(v);
        std::memcpy(out, &v, 2);
    } else {
        if constexpr (!kLittle) word = __builtin_bswap32(word);
        std::memcpy(out, &word, 4);
    }
}

}  // namespace skelvane
