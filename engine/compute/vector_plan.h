// SPDX-License-Identifier: MIT
// The plans of the vector kernels and the shapes of their functions: what
// the dispatcher (vector_kernels.h) hands to the kernels of every level,
// and all that each level's file includes of the engine. It includes no
// level and no dispatcher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/compute/unit_bytes.h"

namespace skelvane {

// How eight groups of n bits (from a byte where a group starts) become eight
// 16-bit lanes: lane j takes the bytes `shuffle[2j]` (low) and
// `shuffle[2j + 1]` (high) of the eight groups' n bytes, is multiplied by
// `multiplier[j]` (a left shift that puts the group at the lane's top and
// drops the bits above it) and shifted right by `right16`, which leaves the
// group above the post-padding with stray bits below it. Needs every group
// inside 16 bits from its first byte: n of 1 to 10, 12 or 16.
//
// Groups of 11, 13, 14 and 15 bits reach into a third byte (`two_windows`):
// a lane whose group does so ORs in a second window, the bytes
// `shuffle2[2j]` and `shuffle2[2j + 1]`, by the high half of its product
// with `multiplier2[j]` (a shift right), which puts the group's later bits
// where the first window leaves them out; least significant first the
// first window is then the later two bytes, shifted left, and the second
// the first two, shifted right. Each bit lands in the same place from
// either window, and a lane whose group fits takes nothing from the second
// (its bytes 0x80).
//
// Units of a byte from groups of at most 8 bits come sixteen at a time from
// the 16 bytes of a group's first byte: the 16-bit lane j holds group 2j
// (cut by `pair_shuffle[0]` and `pair_multiplier[0]`, shifted right by
// `right16`, in its low byte) and group 2j + 1 (by `pair_shuffle[1]` and
// `pair_multiplier[1]`, shifted right by `right16` - 8, in its high byte).
//
// The unit is then (lane AND keep16) XOR flip16: the mask, the padding's
// ones and the clearing of the stray bits at once; `plain` when that leaves
// every lane as it is. With `sign` (sign padding that reaches into the unit)
// the AND and XOR come first, on the group at the lane's top, the shift
// right by `right16` is arithmetic, and fill16 is ORed in.
//
// Wider groups (17 to 25 bits) are cut into 32-bit lanes instead, with AVX2
// alone: lane j takes four bytes, `shuffle32[4j]` to `shuffle32[4j + 3]`
// from the lowest, of the 16 bytes from byte 0 (lanes 0 to 3) or from byte
// n / 2 (lanes 4 to 7), is shifted left by `shift32[j]` and right by 32 - n.
// Units of 4 bytes take their groups from 16-bit lanes shifted right by
// 16 - n, or from the 32-bit ones, and apply keep, flip, post and fill;
// with `sign` the 16-bit lanes are masked at their top by keep16 and flip16
// and shifted arithmetically, then widened with their sign.
//
// With AVX-512 groups go into units of 1, 2 or 4 bytes sixty-four bytes of
// units at a time, where each eight bytes of units take their groups from
// eight bytes of the input (`multishift`): a load of 64 bytes, a byte
// permute by `permute` that gathers each output word's eight
// bytes (turned around most significant first, so that the bit stream runs
// down the word), a multishift that takes each output byte's eight bits from
// `control`'s offset in its word, then AND keep64 and XOR flip64, images of
// the units in memory. With sign padding (units of 2 and 4 bytes) the bytes
// are the units' own, little-endian, with the group at the top: masked,
// shifted right arithmetically by `sign_right`, ORed with fill64 and turned
// around for most significant first.
struct GroupPlan {
    uint8_t shuffle[16];
    uint16_t multiplier[8];
    uint8_t shuffle2[16];
    uint16_t multiplier2[8];
    bool two_windows;  // groups past their first window take a second one
    uint8_t pair_shuffle[2][16];
    uint16_t pair_multiplier[2][8];
    uint8_t shuffle32[32];
    uint32_t shift32[8];
    bool wide;   // cut into 32-bit lanes
    bool pairs;  // units of a byte, two groups in each 16-bit lane
    // The pairs' two shuffles are one: each lane's window holds both groups.
    bool pair_window;
    bool plain;
    bool sign;
    int read_bits;
    int right16;
    uint16_t keep16, flip16, fill16;
    uint32_t keep, flip, fill;
    int post;
    bool multishift;
    int sign_right;
    uint8_t permute[64];
    uint8_t control[64];
    uint64_t keep64, flip64, fill64;
};

// Composes as many of `groups` groups as it can, in runs of eight or more
// from the byte `in`, whose kLoadSlack bytes from the first byte of the last
// group are readable; stores their units to `out`. Returns the groups done,
// a multiple of eight.
using VectorGroupFunction = uint64_t (*)(const uint8_t* in, uint64_t groups, const GroupPlan& plan,
                                         uint8_t* out);
// ComposeAlignedBytes on as many whole vectors of bytes as `bytes` holds;
// returns the bytes done, a multiple of 16.
using VectorBytesFunction = size_t (*)(const uint8_t* in, size_t bytes, uint64_t keep,
                                       uint64_t flip, uint8_t* out);
// Turns around the bytes of each unit of `unit_bytes` (2 or 4) in place, in
// as many whole vectors of units as `units` holds; returns the units done.
using VectorReverseFunction = size_t (*)(uint8_t* p, size_t units);
// Packs `runs` runs of eight units of m bits each into m bytes each;
// stores exactly those bytes. Each unit is (u AND keep) XOR flip of the u
// of HoldingBytes(m) bytes read in the byte order of the bit order (or
// the other, for a kernel of turned units), so that the units of whole
// 16-bit groups are packed straight from the input. Returns the runs done.
using VectorPackFunction = size_t (*)(const uint8_t* units, size_t runs, uint32_t keep,
                                      uint32_t flip, uint8_t* out);

// How a block of runs of records becomes 16-bit lanes, eight units a
// 128-bit lane (the plan of record_plan.h's vector kernels, made from a
// RecordPlan at its compilation). Lane i of the block takes the 16 bytes
// from byte `load[i]` of the block; each of its units is the OR of up to
// `chunks` pieces of its field, chunk k of unit j a 16-bit window of two of
// those bytes (`shuffle[k]`, 0x80 for a zero byte), shifted left by the
// product with `left[k]` or right by the high half of the product with
// `right[k]` (the other 0), and ANDed with `mask[k]`: the field's value
// bits that the piece holds, in their places. Then the unit's recipe, lane
// by lane: (v AND keep) XOR flip, sign-extended by (r XOR sign) - sign
// (`sign` the field's top bit, 0 for an unsigned field), moved up by the
// product with `post` (2 to the post-padding, 0 past the lane) and ORed
// with `fill`. Units of 4 bytes take the lanes before their post-padding
// and fill, widened to 32 bits (with their sign, then ANDed with `extend`:
// the unit's bits the field's sign reaches), moved up by `post32` bits
// (the same for every field) and ORed with `fill32`. (A gather of AVX-512's four lanes from one
// 64-byte load by a byte permute a chunk was slower: v210 15.3 GB/s against 17.1, its recipe with
// ones 11.0 against 14.9, at 64 MiB.)
//
// Packing goes the other way, for units of 2 bytes not checked (not
// strict): each unit's value is (u >> its post-padding, by `unpost_left`
// and `unpost_right` as the chunks' shifts are) AND `low` XOR `unflip`;
// chunk k's bits (AND mask[k]) go back to their window's place by
// `pack_left[k]` and `pack_right[k]`, and byte t of lane i's 16 bytes from
// byte load[i] of the block is the OR over k and the rounds r of the
// windows' bytes `gather[k][r]` picks (0x80: none), ORed into the output,
// lane after lane (lanes share the bytes where their records meet).
// `pack_rounds` is 0 where a byte takes more than kMostPackRounds bytes of
// one chunk's windows.
inline constexpr int kMostRecordLanes = 32;
inline constexpr int kMostRecordChunks = 4;
inline constexpr int kMostPackRounds = 4;
struct RecordVectorPlan {
    int lanes;       // 128-bit lanes in a block: a multiple of 4 (of 8 for units of a byte)
    int chunks;      // 1 to kMostRecordChunks
    int unit_bytes;  // 1 or 2
    bool little_units;
    bool plain;            // keep all, flip, sign, post and fill none
    bool is_signed;        // some field is sign-extended
    bool right;            // some chunk shifts right
    uint32_t block_bytes;  // the input a block takes
    uint32_t block_runs;   // its runs of the record plan
    uint32_t reach;        // bytes read from the block's first byte
    uint32_t load[kMostRecordLanes];
    alignas(64) uint8_t shuffle[kMostRecordChunks][kMostRecordLanes * 16];
    alignas(64) uint16_t left[kMostRecordChunks][kMostRecordLanes * 8];
    alignas(64) uint16_t right_shift[kMostRecordChunks][kMostRecordLanes * 8];
    alignas(64) uint16_t mask[kMostRecordChunks][kMostRecordLanes * 8];
    alignas(64) uint16_t keep[kMostRecordLanes * 8];
    alignas(64) uint16_t flip[kMostRecordLanes * 8];
    alignas(64) uint16_t sign[kMostRecordLanes * 8];
    alignas(64) uint16_t post[kMostRecordLanes * 8];
    alignas(64) uint16_t fill[kMostRecordLanes * 8];
    int post32;
    alignas(64) uint32_t fill32[kMostRecordLanes * 8];
    alignas(64) uint32_t extend[kMostRecordLanes * 8];
    int pack_rounds;
    alignas(64) uint16_t unpost_left[kMostRecordLanes * 8];
    alignas(64) uint16_t unpost_right[kMostRecordLanes * 8];
    alignas(64) uint16_t low[kMostRecordLanes * 8];
    alignas(64) uint16_t unflip[kMostRecordLanes * 8];
    alignas(64) uint16_t pack_left[kMostRecordChunks][kMostRecordLanes * 8];
    alignas(64) uint16_t pack_right[kMostRecordChunks][kMostRecordLanes * 8];
    alignas(64) uint8_t gather[kMostRecordChunks][kMostPackRounds][kMostRecordLanes * 16];
};

// Composes `blocks` blocks of records from `in` (each block's reach
// readable) into their units at `out`; returns the blocks done.
using VectorRecordFunction = uint64_t (*)(const uint8_t* in, uint64_t blocks,
                                          const RecordVectorPlan& plan, uint8_t* out);
// Packs the units of `blocks` blocks (2-byte units, lanes * 8 a block)
// from `units` into the blocks' records ORed into `out`, which is zero
// there and has each block's reach writable; returns the blocks done.
using VectorRecordPackFunction = uint64_t (*)(const uint8_t* units, uint64_t blocks,
                                              const RecordVectorPlan& plan, uint8_t* out);

// `field` in every lane of `lane` bits of a 64-bit word.
constexpr uint64_t EveryLane(uint64_t field, int lane) {
    uint64_t word = 0;
    for (int at = 0; at < 64; at += lane) word |= field << at;
    return word;
}

// pick(std::integral_constant<int, m>) for the m among `widths` that is
// write_bits; nothing for other widths.
template <typename Pick, int... kBits>
VectorPackFunction PickPackWidth(int write_bits, Pick pick, std::integer_sequence<int, kBits...>) {
    VectorPackFunction picked = nullptr;
    ((picked = write_bits == kBits ? pick(std::integral_constant<int, kBits>{}) : picked), ...);
    return picked;
}

// pick(lsb_first, turned_units), each as a std::bool_constant: the packer
// for the bit order and the units' byte order among a width's four.
template <typename Pick>
VectorPackFunction PickPackOrders(bool lsb_first, bool turned_units, Pick pick) {
    using Yes = std::true_type;
    using No = std::false_type;
    if (turned_units) return lsb_first ? pick(Yes{}, Yes{}) : pick(No{}, Yes{});
    return lsb_first ? pick(Yes{}, No{}) : pick(No{}, No{});
}

}  // namespace skelvane
