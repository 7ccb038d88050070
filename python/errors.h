// SPDX-License-Identifier: MIT
// The Python module's errors: a setting's mistake as ValueError in the
// module's keywords, and a failed file run as OSError.
#pragma once

#include <pybind11/pybind11.h>

#include <skelvane/skelvane.h>

#include <string>

namespace py = pybind11;

namespace skelvane::python {

// A setting's mistake in the module's words: the keyword for the command
// line's option ("read_bits: 0 is out of range; allowed: 1 to 32").
std::string KeywordMessage(const skelvane::InvalidSetting& e);

// Makes every InvalidSetting that reaches Python a ValueError of
// KeywordMessage; pybind11 gives any other std::invalid_argument, a
// SettingsError too, as ValueError with its what().
void RegisterSettingErrors();

// The OSError of a failed run: the system's error number where there is
// one, the name of the file that failed and the failure's two texts.
py::object RunFailure(const skelvane::RunError& error, const py::object& path);

}  // namespace skelvane::python
