// SPDX-License-Identifier: MIT
// The lines that show a run's first units next to the input bits each came
// from: the command line's --peek and the web page's peek panel print them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/compute/stream_format.h"
#include "engine/compute/transform_settings.h"

namespace skelvane {

// Input bytes a peek of `units` units needs at most: its groups end there.
uint64_t PeekInputBytes(int units, int read_bits);

// The peek's unit lines, one per unit up to `units`, from the bytes of the
// input range (starting at input byte `range_start`) and the run's output:
// index, the unit in hex (ceil(m / 4) digits; a whole unit as its bytes
// are written, first byte first, a packed one as its value), the stream bits of the group
// ("bits 96-107", counted from the input's start) and the group's bits, most
// significant first, with a mark where bits past the range's end count as 0.
std::string PeekUnitLines(const TransformSettings& settings, const StreamFormat& format,
                          uint64_t range_start, const std::string& range_bytes,
                          const std::string& output, int units);

}  // namespace skelvane
