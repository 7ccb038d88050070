// SPDX-License-Identifier: MIT
// The values of the page's plot: the first units of the input under the
// form's settings as a run would take them now, each read back as the
// number it holds (signed when the padding copies the sign).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/compute/run_options.h"

#include "engine/compute/stream_format.h"
#include "form/form_operations.h"

namespace skelvane::web {

// The units the plot shows at most.
inline constexpr int kPlotUnits = 4096;

struct UnitValues {
    std::vector<double> values;
    int bits = 16;           // the unit's width
    bool is_signed = false;  // the units are two's-complement numbers
};

// The m-bit units of a run's output as numbers: whole units of 8, 16 or 32
// bits in the format's unit order, another width packed in its bit order.
std::vector<double> DecodeUnits(std::string_view output, int write_bits, bool is_signed,
                                const StreamFormat& format);

// The first `units` units of an input that starts with `head`, under the
// form's settings as a run would take them now.
UnitValues PlotUnitValues(FormOperations& form, const std::string& head, int units);
// The same under checked options of the form and the panel: a record's
// units or the plain settings' with the panel's orders, from `range_head`,
// the first bytes of the input range.
UnitValues PlotSetupValues(const RunSetup& setup, const std::string& range_head, int units);

}  // namespace skelvane::web
