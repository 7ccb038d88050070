// SPDX-License-Identifier: MIT
// The vector kernels of each x86-64 level, each level in a file of its own
// compiled for it. Only called at a level the processor has.
#pragma once

#include "engine/compute/vector_kernels.h"

namespace skelvane::x86 {

// kind: 0 a group cut by the plan's shuffle, 1 whole bytes (n = 8), 2 whole
// 16-bit words (n = 16).
// sign: sign padding that reaches into the unit (GroupPlan::sign); none at
// this level for whole bytes and words.
VectorGroupFunction Sse2Groups(int unit_bytes, bool lsb_first, int kind, bool sign);
// plain: the plan's recipe leaves the units as cut (GroupPlan::plain).
VectorGroupFunction Ssse3Groups(int unit_bytes, bool lsb_first, int kind, bool plain, bool sign);
// Every group by the plan's shuffle, whole bytes and words too.
VectorGroupFunction Avx2Groups(int unit_bytes, bool lsb_first, bool plain, bool sign);
// Units of a byte, two groups to a 16-bit lane (the plan's pairs);
// one_window: the plan's pair_window.
VectorGroupFunction Ssse3PairGroups(bool lsb_first, bool plain, bool sign, bool one_window);
VectorGroupFunction Avx2PairGroups(bool lsb_first, bool plain, bool sign, bool one_window);
// Groups cut into 32-bit lanes (the plan's wide cut).
VectorGroupFunction Avx2WideGroups(int unit_bytes, bool lsb_first);
VectorBytesFunction Sse2Bytes();
VectorBytesFunction Avx2Bytes();
VectorPackFunction Sse2Pack12(bool lsb_first);
VectorPackFunction Ssse3Pack12(bool lsb_first);
VectorPackFunction Avx2Pack12(bool lsb_first);

}  // namespace skelvane::x86
