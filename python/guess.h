// SPDX-License-Identifier: MIT
// The Python module's layout guess: the public library's candidates of a
// buffer or a file, as plain dicts that skelvane/_guess.py makes results of.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace py = pybind11;

namespace skelvane::python {

// _guess(data, limit): the candidates of the bytes of a buffer.
py::list Guess(py::handle data, int limit);
// _guess_file(path, name, limit): those of the file at `path`, the bytes of
// its name in the file system's encoding; `name`, os.fspath() of what was
// given, is the OSError's filename when the file fails.
py::list GuessFile(const std::string& path, py::handle name, int limit);

}  // namespace skelvane::python
