// SPDX-License-Identifier: MIT
#include "guess.h"

#include <skelvane/skelvane.h>

#include <optional>
#include <vector>

#include "buffers.h"
#include "errors.h"

namespace skelvane::python {

namespace {

// Runs the library's layout guess on a buffer or a file and returns the candidates as a list of
// dicts. Both entry points guess with the interpreter lock released, into a plain C++ vector, and
// call Described only once the lock is back, since it creates Python objects. A failed file run
// becomes a Python exception at that same point.
py::list Described(const std::vector<skelvane::LayoutCandidate>& candidates) {
    py::list out;
    for (const skelvane::LayoutCandidate& c : candidates) {
        py::dict d;
        d["bits"] = c.bits;
        d["bit_order"] = c.bit_order == skelvane::BitOrder::Lsb ? "lsb" : "msb";
        d["signed"] = c.is_signed;
        d["input_order"] = c.input_order;
        d["format"] = c.format;
        d["skip"] = c.skip;
        d["score"] = c.score;
        py::list values;
        for (const int64_t v : c.first_values) values.append(v);
        d["first_values"] = values;
        d["options"] = c.options;
        out.append(d);
    }
    return out;
}

}  // namespace

py::list Guess(py::handle data, int limit) {
    // Declared outside the unlocked block, so the buffer is released with the lock held, also when
    // the guess throws.
    const BufferView input(data, "data", true);
    std::vector<skelvane::LayoutCandidate> candidates;
    {
        py::gil_scoped_release unlocked;
        candidates = skelvane::GuessLayout(input.bytes(), limit);
    }
    return Described(candidates);
}

py::list GuessFile(const std::string& path, py::handle name, int limit) {
    std::vector<skelvane::LayoutCandidate> candidates;
    std::optional<skelvane::RunError> failure;
    {
        py::gil_scoped_release unlocked;
        try {
            candidates = skelvane::GuessFileLayout(path, limit);
        } catch (const skelvane::RunError& e) {
            // Only copied here: RunFailure creates Python objects, which must wait until the lock
            // is back.
            failure = e;
        }
    }
    if (failure) {
        const py::object error = RunFailure(*failure, py::reinterpret_borrow<py::object>(name));
        // Raised under the object's own type, which keeps a subclass such as FileNotFoundError.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        throw py::error_already_set();
    }
    return Described(candidates);
}

}  // namespace skelvane::python
