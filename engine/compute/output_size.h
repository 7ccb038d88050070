// SPDX-License-Identifier: MIT
// The output size of a transform: pure arithmetic on the settings, the
// format and the input's size.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/compute/stream_format.h"
#include "engine/compute/transform_settings.h"

namespace skelvane {

// The output size of a whole input of `input_bytes` bytes: the groups of
// the range (the last completed with zero bits, or left out with
// format.whole_groups), as units, or packed to whole bytes. The settings are taken normalised, as a
// run takes them. Throws std::overflow_error when that size is past 2^64 - 1 bytes.
uint64_t TransformOutputBytes(uint64_t input_bytes, const TransformSettings& settings,
                              const StreamFormat& format);

// ceil(a x b / 8) without forming a x b, for any a below 2^64 and b <= 32:
// the bytes of a units of b bits packed; nothing where it passes 2^64 - 1.
std::optional<uint64_t> EighthsRoundedUp(uint64_t a, uint64_t b);

}  // namespace skelvane
