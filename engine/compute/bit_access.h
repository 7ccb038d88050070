// SPDX-License-Identifier: MIT
// Loads and stores of multi-byte words, each in the byte order its name
// says, right on a host of either byte order: 64-bit words from unaligned
// bytes, and output units of 1, 2 or 4 bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace skelvane {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "a host of mixed byte order");

// Slack behind the valid bytes of the input buffer: a group is cut with one
// 8-byte load from the byte that holds its first bit.
constexpr size_t kLoadSlack = 8;

namespace bit_access_detail {

template <typename Word>
inline Word Swapped(Word v) {
    if constexpr (sizeof(Word) == 2) return __builtin_bswap16(v);
    else if constexpr (sizeof(Word) == 4) return __builtin_bswap32(v);
    else return __builtin_bswap64(v);
}

template <typename Word, std::endian kOrder>
inline Word Load(const uint8_t* p) {
    Word v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (kOrder != std::endian::native) v = Swapped(v);
    return v;
}

template <typename Word, std::endian kOrder>
inline void Store(uint8_t* p, Word v) {
    if constexpr (kOrder != std::endian::native) v = Swapped(v);
    std::memcpy(p, &v, sizeof v);
}

}  // namespace bit_access_detail

inline uint16_t LoadBigEndian16(const uint8_t* p) {
    return bit_access_detail::Load<uint16_t, std::endian::big>(p);
}
inline uint16_t LoadLittleEndian16(const uint8_t* p) {
    return bit_access_detail::Load<uint16_t, std::endian::little>(p);
}
inline uint32_t LoadBigEndian32(const uint8_t* p) {
    return bit_access_detail::Load<uint32_t, std::endian::big>(p);
}
inline uint32_t LoadLittleEndian32(const uint8_t* p) {
    return bit_access_detail::Load<uint32_t, std::endian::little>(p);
}
inline uint64_t LoadBigEndian64(const uint8_t* p) {
    return bit_access_detail::Load<uint64_t, std::endian::big>(p);
}
inline uint64_t LoadLittleEndian64(const uint8_t* p) {
    return bit_access_detail::Load<uint64_t, std::endian::little>(p);
}

inline void StoreBigEndian16(uint8_t* p, uint16_t v) {
    bit_access_detail::Store<uint16_t, std::endian::big>(p, v);
}
inline void StoreLittleEndian16(uint8_t* p, uint16_t v) {
    bit_access_detail::Store<uint16_t, std::endian::little>(p, v);
}
inline void StoreBigEndian32(uint8_t* p, uint32_t v) {
    bit_access_detail::Store<uint32_t, std::endian::big>(p, v);
}
inline void StoreLittleEndian32(uint8_t* p, uint32_t v) {
    bit_access_detail::Store<uint32_t, std::endian::little>(p, v);
}
inline void StoreBigEndian64(uint8_t* p, uint64_t v) {
    bit_access_detail::Store<uint64_t, std::endian::big>(p, v);
}
inline void StoreLittleEndian64(uint8_t* p, uint64_t v) {
    bit_access_detail::Store<uint64_t, std::endian::little>(p, v);
}

// Stores the low unit bits of the word, most significant byte first, or
// least significant first when kLittle.
template <int kUnitBytes, bool kLittle = false>
inline void StoreUnit(uint8_t* out, uint32_t word) {
    if constexpr (kUnitBytes == 1) {
        out[0] = static_cast<uint8_t>(word);
    } else if constexpr (kUnitBytes == 2) {
        if constexpr (kLittle) StoreLittleEndian16(out, static_cast<uint16_t>(word));
        else StoreBigEndian16(out, static_cast<uint16_t>(word));
    } else {
        if constexpr (kLittle) StoreLittleEndian32(out, word);
        else StoreBigEndian32(out, word);
    }
}

// The value whose bytes in memory, as a plain copy makes them, are `v`
// stored most significant byte first, or least significant first when
// `little`: for masks applied to memory byte by byte, whatever the host.
inline uint64_t MemoryImage64(uint64_t v, bool little) {
    uint8_t bytes[8];
    if (little) StoreLittleEndian64(bytes, v);
    else StoreBigEndian64(bytes, v);
    uint64_t image;
    std::memcpy(&image, bytes, sizeof image);
    return image;
}

}  // namespace skelvane
