// SPDX-License-Identifier: MIT
// The bytes of a unit of m bits, in the two meanings the engine has: a whole
// unit of 8, 16 or 32 bits written as it is, and the holding bytes of a
// packed value (the fewest of 1, 2 or 4 that hold its m bits, the units the
// packer reads).
#pragma once

#include <cstdint>

namespace skelvane {

// Bytes of one whole output unit: 1, 2 or 4, and 0 for any other write width.
constexpr int UnitBytes(int32_t write_bits) {
    return write_bits == 8 ? 1 : write_bits == 16 ? 2 : write_bits == 32 ? 4 : 0;
}

// The bytes that hold a value of m bits (1 to 32): the fewest of 1, 2 or 4.
constexpr int HoldingBytes(int m) { return m <= 8 ? 1 : m <= 16 ? 2 : 4; }

// The bytes of each unit the composer makes: a packed unit's holding bytes,
// else the whole unit's.
constexpr int ComposedUnitBytes(int write_bits, bool packed) {
    return packed ? HoldingBytes(write_bits) : UnitBytes(write_bits);
}

}  // namespace skelvane
