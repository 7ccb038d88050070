// SPDX-License-Identifier: MIT
// transform(), layout(), output_size() and transform_file() of the Python
// module: the library's transform in memory and between files.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace py = pybind11;

namespace skelvane::python {

py::object Transform(const py::args& args, const py::kwargs& kwargs);
std::string Layout(const py::args& args, const py::kwargs& kwargs);
py::int_ OutputSize(const py::args& args, const py::kwargs& kwargs);
void TransformFile(const py::args& args, const py::kwargs& kwargs);

}  // namespace skelvane::python
