// SPDX-License-Identifier: MIT
// The vector kernels of WebAssembly's 128-bit vector instructions: the same
// cases as the 128-bit level with byte shuffles on x86-64 (groups the plan
// cuts into 8-, 16- and 32-bit units, whole bytes, and the packing of 12-bit
// units). They exist in a module built with those instructions only.
#pragma once

#include "engine/vector_kernels.h"

namespace skelvane::wasm {

// kind: 0 a group cut by the plan's shuffle, 1 whole bytes (n = 8), 2 whole
// 16-bit words (n = 16).
VectorGroupFunction Simd128Groups(int unit_bytes, bool lsb_first, int kind);
VectorBytesFunction Simd128Bytes();
VectorPackFunction Simd128Pack12(bool lsb_first);

}  // namespace skelvane::wasm
