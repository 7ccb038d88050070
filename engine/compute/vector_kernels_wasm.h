// SPDX-License-Identifier: MIT
// The vector kernels of WebAssembly's 128-bit vector instructions: the same
// cases as the 128-bit level with byte shuffles on x86-64 (groups the plan
// cuts into 8-, 16- and 32-bit units, whole bytes, and the packing of 12-bit
// units). They exist in a module built with those instructions only.
#pragma once

#include "engine/compute/vector_plan.h"

namespace skelvane::wasm {

// The kernel for groups of `read_bits` bits: whole bytes (8), whole 16-bit
// words (16), or cut by the plan's shuffle (the widths it cuts: 1 to 7, 9,
// 10 and 12); nothing for another width.
VectorGroupFunction Simd128Groups(int read_bits, int unit_bytes, bool lsb_first);
// The kernel of records of fields (RecordVectorPlan); nothing for a plan
// it does not take.
VectorRecordFunction Simd128Records(const RecordVectorPlan& plan);
VectorRecordPackFunction Simd128RecordPack(const RecordVectorPlan& plan);
VectorBytesFunction Simd128Bytes();
// turned_units: units in the byte order other than the bit order's
// (PickVectorPack).
VectorPackFunction Simd128Pack12(bool lsb_first, bool turned_units);

}  // namespace skelvane::wasm
