// SPDX-License-Identifier: MIT
// The layout of the packers of runs that join units in vector lanes (the
// SSSE3, AVX2, AVX-512 and WebAssembly levels): which widths they pack, how
// the joins weigh the units, and where each packed byte comes from. Plain
// numbers made at compile time, with no instruction of any level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/compute/unit_bytes.h"
#include "engine/compute/vector_plan.h"

namespace skelvane {

// How the packers of the SSSE3 level and up pack units of m bits, composed
// in units of a byte (m up to 7), 2 bytes (9 to 15) or 4 (the even widths
// past 16) in either byte order. First the units are turned into
// little-endian lanes where they are not (PackedTurn). Then, each
// join putting two neighbours side by side in a lane of twice the size, the
// first one high most significant first, low least significant first:
//  - units of a byte in pairs into 16-bit lanes, by one multiply-add of
//    bytes (the units the signed factors, the powers of two unsigned);
//  - pairs of units of up to 2 bytes into 32-bit lanes, by one multiply-add
//    of 16-bit lanes with PackedPairWeights; at 15 bits, whose factor 2^15
//    is no signed 16-bit one, the lane plus the product of its high unit
//    and -2^15 (most significant first the first unit turned high);
//  - neighbours in 32-bit lanes into 64-bit lanes, by a multiply of the
//    first (least significant first the second) and a shift of the other;
//    but not at 12 bits.
// Each 64-bit lane then holds PackedLaneBits at its low end; 12 bits stop
// at 2m bits in each 32-bit lane. PackedHalfByte says where each byte of a
// 128-bit half's packed bytes comes from.
constexpr bool PackedWidth(int m) {
    return (m >= 1 && m <= 7) || (m >= 9 && m <= 15) || (m > 16 && m < 32 && m % 2 == 0);
}
using PackedWidths = std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 18,
                                           20, 22, 24, 26, 28, 30>;
// The kernel of a width among PackedWidths (PickPackWidth).
template <typename Pick>
VectorPackFunction PickPackedWidth(int write_bits, Pick pick) {
    return PickPackWidth(write_bits, pick, PackedWidths{});
}
constexpr int PackedLaneBits(int m) { return m == 12 ? 24 : 64 / (8 * HoldingBytes(m)) * m; }
// The bytes a 128-bit half of units packs into.
constexpr int PackedHalfBytes(int m) { return (m == 12 ? 4 : 2) * PackedLaneBits(m) / 8; }
// The width of the neighbours a lane of `lane_bits` joins.
constexpr int PackedJoinBits(int m, int lane_bits) {
    return lane_bits / 2 / (8 * HoldingBytes(m)) * m;
}
// The 16-bit weights of the join of units of a byte into 16-bit lanes;
// nothing for wider units.
constexpr int PackedByteWeights(int m, bool lsb_first) {
    if (m > 7) return 0;
    return lsb_first ? 1 | (1 << m) << 8 : (1 << m) | 1 << 8;
}
// The 32-bit weights of the join into 32-bit lanes, of two neighbours of w
// bits.
constexpr int PackedPairWeights(int w, bool lsb_first) {
    if (w == 15) return static_cast<int>(0x80000000u);
    return lsb_first ? (1 << (16 + w)) | 1 : (1 << 16) | (1 << w);
}
// Byte i of a half's packed bytes, in the bit order's byte order: byte
// `plain` of the lanes, ORed where a 64-bit lane holds a whole number of
// bytes and a half (m odd, of 2 bytes, or 2 more than a multiple of 4, of
// 4 bytes) with byte `shifted` of the lanes
// shifted left by 4 bits each; 0x80 where none.
struct PackedByte {
    int plain, shifted;
};
constexpr PackedByte PackedHalfByte(int m, bool lsb_first, int i) {
    const int bits = PackedLaneBits(m);
    if (bits % 8 == 0) {
        const int lane = m == 12 ? 4 : 8;
        const int bytes = bits / 8;
        return {lane * (i / bytes) + (lsb_first ? i % bytes : bytes - 1 - i % bytes), 0x80};
    }
    // The second lane's first bits join the first's last half byte.
    const int h = bits / 8;
    if (lsb_first) {
        if (i < h) return {i, 0x80};
        if (i == h) return {h, 8};
        return {0x80, 8 + i - h};
    }
    if (i < h) return {0x80, h - i};
    if (i == h) return {8 + h, 0};
    return {8 + 2 * h - i, 0x80};
}
// A 128-bit half's two gathers, made at compile time: byte i of the half's
// packed bytes from byte plain[i] of the lanes and shifted[i] of the lanes
// shifted left by 4; 0x80 where none and past the half's bytes.
struct PackedOrder {
    alignas(16) uint8_t plain[16];
    alignas(16) uint8_t shifted[16];
};
constexpr PackedOrder MakePackedOrder(int m, bool lsb_first) {
    PackedOrder order{};
    for (int i = 0; i < 16; ++i) {
        const PackedByte from = PackedHalfByte(m, lsb_first, i);
        const bool used = i < PackedHalfBytes(m);
        order.plain[i] = static_cast<uint8_t>(used ? from.plain : 0x80);
        order.shifted[i] = static_cast<uint8_t>(used ? from.shifted : 0x80);
    }
    return order;
}
template <int kBits, bool kLsbFirst>
inline constexpr PackedOrder kPackedOrder = MakePackedOrder(kBits, kLsbFirst);
// `value` in every unit of a 32-bit word, the image of units of m bits
// that a 32-bit broadcast gives.
constexpr uint32_t PackedUnitImage(uint32_t value, int m) {
    return static_cast<uint32_t>(EveryLane(value & ((1u << m) - 1), 8 * HoldingBytes(m)));
}
// How a packer of SSSE3 and up turns its units around before the join,
// into the little-endian lanes that the join takes (at 15 bits most
// significant first the pair as one 32-bit lane, its first unit high).
// Units in the byte order of the bit order (`turned_units` false):
// least significant first they stay; most significant first units of 2
// bytes are turned each on its own, but at 15 bits and for units of 4 bytes
// 4 bytes at a time. Units in the other byte order: most significant first
// (little-endian units) they stay, but at 15 bits each pair's two units
// change places; least significant first (big-endian units) each unit is
// turned on its own. Units of a byte always stay.
enum class PackTurn { None, Bytes16, Bytes32, Halves32 };
constexpr PackTurn PackedTurn(int m, bool lsb_first, bool turned_units) {
    const int unit_bytes = HoldingBytes(m);
    if (unit_bytes == 1) return PackTurn::None;
    if (turned_units == lsb_first) {
        // Big-endian units.
        if (unit_bytes == 2 && (m != 15 || lsb_first)) return PackTurn::Bytes16;
        return PackTurn::Bytes32;
    }
    return m == 15 && !lsb_first ? PackTurn::Halves32 : PackTurn::None;
}

// A packer of runs in its two forms, picked by whether it flips any bit of
// the unit: the XOR is skipped where nothing is flipped, the common case.
template <int kBits, VectorPackFunction kPlain, VectorPackFunction kFlipped>
size_t PackPickingFlip(const uint8_t* units, size_t runs, uint32_t keep, uint32_t flip,
                       uint8_t* out) {
    return ((flip & ((1u << kBits) - 1)) == 0 ? kPlain : kFlipped)(units, runs, keep, flip, out);
}

}  // namespace skelvane
