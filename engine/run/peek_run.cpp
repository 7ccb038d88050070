// SPDX-License-Identifier: MIT
#include "engine/run/peek_run.h"

#include <algorithm>
#include <vector>

#include "engine/compute/peek_lines.h"
#include "engine/run/push_transform.h"

namespace skelvane {

// Runs the head of a range through a PushTransform in memory; PeekRunLines turns the bytes used
// and made into lines.
PeekUnits PeekRun(const TransformSettings& settings, const StreamFormat& format,
                  std::string_view range_head, int units) {
    // The head is already cut, so PushTransform would apply the skip and the count a second time.
    StreamFormat whole = format;
    whole.skip_bytes = 0;
    whole.count_bytes.reset();
    const TransformSettings s = settings.Normalised();
    const std::string_view input =
        range_head.substr(0, static_cast<size_t>(std::min<uint64_t>(
                                 range_head.size(), PeekInputBytes(units, s.read_bits))));
    PushTransform transform(s, whole);
    std::vector<uint8_t> output;
    AppendFeed(transform, {reinterpret_cast<const uint8_t*>(input.data()), input.size()}, output);
    // Completes a group cut short: one byte read 3 bits at a time feeds two groups, and its last 2
    // bits become a third here.
    AppendFinish(transform, output);
    return {std::string(input), std::string(output.begin(), output.end())};
}

std::string PeekRunLines(const TransformSettings& settings, const StreamFormat& format,
                         uint64_t range_start, std::string_view range_head, int units) {
    const PeekUnits peek = PeekRun(settings, format, range_head, units);
    // Normalised as in PeekRun, to match the output.
    return PeekUnitLines(settings.Normalised(), format, range_start, peek.input, peek.output,
                         units);
}

}  // namespace skelvane
