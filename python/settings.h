// SPDX-License-Identifier: MIT
// The Python module's settings: the keywords of transform(), layout(),
// output_size(), transform_file() and Transformer(), with the command
// line's defaults, read into the library's settings in its order of checks.
#pragma once

#include <pybind11/pybind11.h>

#include <skelvane/skelvane.h>

#include <bit>
#include <vector>

#include "arguments.h"

namespace skelvane::python {

constexpr skelvane::UnitOrder kNativeUnitOrder = std::endian::native == std::endian::little
                                                     ? skelvane::UnitOrder::Little
                                                     : skelvane::UnitOrder::Big;

// The bit_order argument: "msb" or "lsb".
skelvane::BitOrder BitOrderArgument(py::handle value);

// The settings' parameters, in the order transform() and layout() take them
// positionally, with the command line's defaults.
std::vector<Parameter> SettingParameters();

// The settings of matched arguments, checked once.
skelvane::CheckedSettings SettingsOf(const Arguments& a);

}  // namespace skelvane::python
