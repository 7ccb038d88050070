// SPDX-License-Identifier: MIT
// The composer of single groups: any read width at any bit offset, one group
// after another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/compute/word_recipe.h"

namespace skelvane {

// Cuts `count` groups of n bits starting at bit `bit` of `in`, composes each
// word and stores its unit (of `unit_bytes` bytes, or none for 0). Returns
// the bit offset after the last group. Reads up to 8 bytes from the byte of
// each group's first bit, so `in` needs kLoadSlack bytes behind its last.
using GroupFunction = uint64_t (*)(const uint8_t*, uint64_t, size_t, int, const WordRecipe&,
                                   uint8_t*);

// The composer for a unit size (1, 2, 4, or 0 to store nothing), bit order
// and padding kind (the recipe's sign_extend, fixed at compile time).
GroupFunction PickGroupFunction(int unit_bytes, bool lsb_first, bool sign_extend);

}  // namespace skelvane
