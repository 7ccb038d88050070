// SPDX-License-Identifier: MIT
// The composer of whole periods: the read width fixed at compile time, runs
// of groups that start on a byte, as lanes where the units allow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/compute/word_recipe.h"

namespace skelvane {

// Composes `count` periods (or runs of eight groups, for lanes) starting on
// a byte of `in`, which needs kLoadSlack bytes behind the last period.
using PeriodFunction = void (*)(const uint8_t*, size_t, const WordRecipe&, uint8_t*);

// The composer for a read width, unit size (1, 2 or 4; nullptr for any
// other) and bit order. `lanes`: whether a word fits its unit (n +
// post-padding <= m), so that a lane cannot spill into the next;
// `sign_extend`: the recipe's padding kind.
PeriodFunction PickPeriodFunction(int read_bits, int unit_bytes, bool lanes, bool lsb_first,
                                  bool sign_extend);

}  // namespace skelvane
