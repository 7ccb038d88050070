// SPDX-License-Identifier: MIT
// The peek: a run's first units, made in memory from the first bytes of its
// input range, with the lines that show each unit next to the bits it came
// from. The command line's --peek and the web page's peek panel both show it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/compute/stream_format.h"
#include "engine/compute/transform_settings.h"

namespace skelvane {

struct PeekUnits {
    std::string input;   // the bytes of the range that the units come from
    std::string output;  // the units, as a run writes them
};

// The first `units` units of a run under the settings and the format, from
// `range_head`, the first bytes of the input range (the whole range when it
// is shorter than PeekInputBytes(units, n)): what the format's skip and
// count leave is already cut.
PeekUnits PeekRun(const TransformSettings& settings, const StreamFormat& format,
                  std::string_view range_head, int units);

// The peek's lines (engine/compute/peek_lines.h) of those units; the range
// starts at input byte `range_start`.
std::string PeekRunLines(const TransformSettings& settings, const StreamFormat& format,
                         uint64_t range_start, std::string_view range_head, int units);

}  // namespace skelvane
