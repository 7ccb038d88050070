// SPDX-License-Identifier: MIT
// The Python module's Transformer: transform() in pieces.
#pragma once

#include <pybind11/pybind11.h>

#include <skelvane/skelvane.h>

#include <memory>
#include <optional>

namespace py = pybind11;

namespace skelvane::python {

// transform() in pieces: the library's Transformer, its output into new
// bytes or the caller's buffers. A call runs with the lock released, so a
// second thread's call on the same object is refused rather than let in.
class StreamTransformer {
public:
    explicit StreamTransformer(const skelvane::CheckedSettings& s)
        : transformer_(std::in_place, s) {}

    // The Transformer of a method's `self`: TypeError for another object,
    // ValueError for one whose __init__ never ran (Transformer.__new__
    // alone), whose memory pybind11 would hand over unset.
    static StreamTransformer& Of(py::handle self, const char* call);

    py::object Feed(const py::args& args, const py::kwargs& kwargs);
    py::object Finish(const py::args& args, const py::kwargs& kwargs);
    void Close();

private:
    // Set while a call runs, under the lock that sets and clears it.
    class Busy {
    public:
        Busy(bool& flag, const char* call);
        ~Busy() { flag_ = false; }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        bool& flag_;
    };

    skelvane::Transformer& Open(const char* call);

    std::optional<skelvane::Transformer> transformer_;
    bool busy_ = false;
    // After finish(), the output of more input would go nowhere.
    bool finished_ = false;
};

// Transformer(**settings).
std::unique_ptr<StreamTransformer> NewTransformer(const py::args& args, const py::kwargs& kwargs);

}  // namespace skelvane::python
