// SPDX-License-Identifier: MIT
// The byte-wise composer of groups that are whole units.
#pragma once

#include <cstddef>
#include <cstdint>

namespace skelvane {

// When the group is the unit (n = m = 8, 16 or 32, no padding), every output
// byte is the input byte kept and flipped by the mask byte at its place.
// `keep` and `flip` are the mask's bytes repeated over 8 bytes of memory.
void ComposeAlignedBytes(const uint8_t* in, size_t bytes, uint64_t keep, uint64_t flip,
                         uint8_t* out);

}  // namespace skelvane
