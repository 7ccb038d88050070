// SPDX-License-Identifier: MIT
// unpack() and pack() of the Python module: groups of bits as numpy
// arrays of integers, and integers' low bits packed back to back.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace skelvane::python {

py::object Unpack(const py::args& args, const py::kwargs& kwargs);
py::object Pack(const py::args& args, const py::kwargs& kwargs);

}  // namespace skelvane::python
