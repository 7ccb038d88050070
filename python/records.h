// SPDX-License-Identifier: MIT
// unpack() and pack() of records: a named format, a fields string or an
// input order, as numpy arrays of the fields' values and back; and the
// list of the named formats.
#pragma once

#include <pybind11/pybind11.h>

#include "arguments.h"

namespace py = pybind11;

namespace skelvane::python {

// Whether the arguments ask for records (format=, fields= or input_order=).
bool WantsRecords(const Arguments& a);
// unpack(data, ..., format=/fields=/input_order=) and pack(values, ...).
py::object UnpackRecords(const Arguments& a);
py::object PackRecords(const Arguments& a);
// The geometry of a record, for the Dask and Zarr parts: period_bits,
// kept_fields, word_bytes (of the input order), dtype (unpack()'s), and
// each kept field's width and sign.
py::dict RecordLayout(const py::args& args, const py::kwargs& kwargs);
// formats(): each named format as a dict.
py::list Formats();

}  // namespace skelvane::python
