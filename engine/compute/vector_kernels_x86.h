// SPDX-License-Identifier: MIT
// The vector kernels of each x86-64 level, each level in a file of its own
// compiled for it. Only called at a level the processor has.
#pragma once

#include <utility>

#include "engine/compute/vector_pack_layout.h"
#include "engine/compute/vector_plan.h"

namespace skelvane::x86 {

// kind: 0 a group cut by the plan's shuffle, 1 whole bytes (n = 8), 2 whole
// 16-bit words (n = 16).
// plain: the plan's recipe leaves the units as cut (GroupPlan::plain).
// sign: sign padding that reaches into the unit (GroupPlan::sign); none at
// this level for whole bytes and words.
// Without the shuffles cut groups go into 16-bit units, and into bytes
// from at most 7 bits that leave room for their post-padding.
VectorGroupFunction Sse2Groups(int unit_bytes, bool lsb_first, int kind, bool plain, bool sign);
VectorGroupFunction Ssse3Groups(int unit_bytes, bool lsb_first, int kind, bool plain, bool sign,
                                bool two_windows);
// Every group by the plan's shuffle, whole bytes and words too. The AVX2
// and AVX-512 kernels cut in the plan's bit order and store units of 2 and
// 4 bytes little-endian where `little_units`, else big-endian.
VectorGroupFunction Avx2Groups(int unit_bytes, bool little_units, bool plain, bool sign,
                               bool two_windows);
// Whole bytes into 4-byte units, unsigned: one shuffle each where there is
// no post-padding.
VectorGroupFunction Avx2BytesToWords(bool little_units);
// Units of a byte, two groups to a 16-bit lane (the plan's pairs);
// one_window: the plan's pair_window; one_product: both groups of a lane
// from one multiply (one window, no sign, and most significant first twice
// n plus the post-padding at most 8).
VectorGroupFunction Ssse3PairGroups(bool lsb_first, bool plain, bool sign, bool one_window,
                                    bool one_product);
VectorGroupFunction Avx2PairGroups(bool lsb_first, bool plain, bool sign, bool one_window,
                                   bool one_product);
// Groups cut into 32-bit lanes (the plan's wide cut).
VectorGroupFunction Avx2WideGroups(int unit_bytes, bool little_units, bool sign);
// Groups by a permute and a multishift (the plan's multishift); sign: the
// plan's sign, in units of 2 and 4 bytes; flip: flip64 is not 0.
VectorGroupFunction Avx512Groups(int unit_bytes, bool little_units, bool sign, bool flip);
// The kernels of records of fields (RecordVectorPlan); nothing for a plan
// they do not take.
VectorRecordFunction Ssse3Records(const RecordVectorPlan& plan);
VectorRecordFunction Avx2Records(const RecordVectorPlan& plan);
VectorRecordFunction Avx512Records(const RecordVectorPlan& plan);
VectorRecordPackFunction Ssse3RecordPack(const RecordVectorPlan& plan);
VectorRecordPackFunction Avx2RecordPack(const RecordVectorPlan& plan);
VectorRecordPackFunction Avx512RecordPack(const RecordVectorPlan& plan);
VectorBytesFunction Sse2Bytes();
VectorBytesFunction Avx2Bytes();
// The byte kernels with units of 2 or 4 bytes turned around after their
// mask.
VectorBytesFunction Ssse3TurnedBytes(int unit_bytes);
VectorBytesFunction Avx2TurnedBytes(int unit_bytes);
VectorReverseFunction Ssse3Reverse(int unit_bytes);
VectorReverseFunction Avx2Reverse(int unit_bytes);
// turned_units: units in the byte order other than the bit order's
// (PickVectorPack).
VectorPackFunction Sse2Pack12(bool lsb_first, bool turned_units);
// Units of 1 to 7, 9 to 15 and of the even widths past 16 (PackedWidth);
// nothing for other widths.
VectorPackFunction Ssse3Pack(int write_bits, bool lsb_first, bool turned_units);
VectorPackFunction Avx2Pack(int write_bits, bool lsb_first, bool turned_units);
VectorPackFunction Avx512Pack(int write_bits, bool lsb_first, bool past_cache, bool turned_units);

// For the kernels of the levels below AVX, where the processor has AVX (a
// level below its own forced, as the tests and SKELVANE_KERNELS do, or an
// AVX processor without AVX2): their instructions, finding the upper halves
// of the registers in use, wait for each register's last value to merge
// into it, which chains every step of a loop to the one before (several
// times slower). Clearing the halves on entry spares them that.
inline void ClearUpperHalves() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx = __builtin_cpu_supports("avx");
    // vzeroupper, spelled as its bytes: these files are assembled for
    // processors without it.
    if (avx) asm volatile(".byte 0xc5, 0xf8, 0x77");
#endif
}

}  // namespace skelvane::x86
