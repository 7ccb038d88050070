// SPDX-License-Identifier: MIT
#include "transform.h"

#include <skelvane/skelvane.h>

#include <optional>
#include <span>
#include <utility>

#include "arguments.h"
#include "buffers.h"
#include "errors.h"
#include "settings.h"

namespace skelvane::python {

namespace {

// A path argument (str, bytes or os.PathLike): os.fspath() of it, which
// an OSError names, and its bytes in the file system's encoding.
struct PathArgument {
    // Keeps two forms of one path: name, the str or bytes that an error shows, and bytes, which
    // the library opens. Any failure throws, so a finished object holds both.
    PathArgument(py::handle path, const char* argument) {
        PyObject* fspath = PyOS_FSPath(path.ptr());
        if (!fspath) {
            // PyOS_FSPath left its own error pending; it is dropped so that the message naming the
            // argument takes its place.
            PyErr_Clear();
            throw py::type_error(std::string(argument) +
                                 " must be a path (str, bytes or os.PathLike), not " +
                                 TypeName(path));
        }
        name = py::reinterpret_steal<py::object>(fspath);
        py::object encoded = name;
        if (py::isinstance<py::str>(name))
            encoded = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(name.ptr()));
        // A str that the file system's encoding can't hold leaves null and a pending Python error,
        // which is thrown on as it is.
        if (!encoded) throw py::error_already_set();
        bytes = encoded.cast<std::string>();
        // The system would take the path only up to the NUL: open()'s error.
        if (bytes.find('\0') != std::string::npos)
            throw py::value_error(std::string(argument) + ": embedded null byte");
    }

    py::object name;
    std::string bytes;
};

}  // namespace

py::object Transform(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a("transform", args, kwargs,
                      Joined({{"data", py::object()}}, SettingParameters()), {{"out", py::none()}});
    const skelvane::CheckedSettings s = SettingsOf(a);
    // Opened after the settings are read, so a setting's mistake is reported before a buffer's.
    // The view must live until Into() returns, as the lambda reads its bytes.
    const BufferView input(a["data"], "data", true);
    // At 12 bits in and 16 out, 3 bytes are 2 groups and give a size of 4.
    const uint64_t size = s.OutputSize(input.bytes().size());
    return Into(a["out"], size, input.bytes(),
                [&](std::span<uint8_t> output) { TransformInPieces(s, input.bytes(), output); });
}

std::string Layout(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a("layout", args, kwargs, SettingParameters());
    return SettingsOf(a).Layout();
}

py::int_ OutputSize(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a("output_size", args, kwargs, {{"input_bytes", py::object()}},
                      SettingParameters());
    const uint64_t input_bytes = ByteCountArgument(a["input_bytes"], "input_bytes");
    return py::int_(SettingsOf(a).OutputSize(input_bytes));
}

void TransformFile(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a(
        "transform_file", args, kwargs, {{"src", py::object()}, {"dst", py::object()}},
        Joined(SettingParameters(), std::vector<Parameter>{{"progress", py::none()}}));
    // A copy, since the CheckedSettings is a temporary that ends with this statement.
    const skelvane::Settings s = SettingsOf(a).settings();
    const py::handle source = a["src"];
    const py::handle destination = a["dst"];
    const py::handle progress = a["progress"];
    const PathArgument source_path(source, "src");
    const PathArgument destination_path(destination, "dst");
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress must be callable or None, not " + TypeName(progress));

    // The Python error that stopped the run: Ctrl+C (the signal handler's
    // KeyboardInterrupt), or whatever the progress callback raised.
    std::optional<py::error_already_set> stopped;
    // The library calls this during the run, with the lock released; returning false asks it to
    // stop. Python errors are kept in stopped rather than thrown through the library's code.
    const auto report = [&](double fraction) {
        py::gil_scoped_acquire locked;
        if (PyErr_CheckSignals() != 0) {
            // Takes over the pending Python error, which needs the lock that this call holds.
            stopped.emplace();
            return false;
        }
        // A negative fraction: a stream of unknown size, with nothing to tell.
        if (progress.is_none() || fraction < 0) return true;
        try {
            progress(fraction);
        } catch (py::error_already_set& e) {
            stopped.emplace(std::move(e));
            return false;
        }
        return true;
    };
    // Holds the failure until the lock is back, since RunFailure() builds a Python object.
    std::optional<skelvane::RunError> failure;
    {
        py::gil_scoped_release unlocked;
        try {
            skelvane::TransformFile(source_path.bytes, destination_path.bytes, s, report);
        } catch (const skelvane::RunError& e) {
            failure = e;
        }
    }
    // Comes before failure: if the stopped run also threw RunError, the caller still gets the
    // KeyboardInterrupt or the callback's own exception.
    if (stopped) throw std::move(*stopped);
    if (failure) {
        // Every failure not marked Input names dst.
        const bool input_failed = failure->file() == skelvane::RunError::File::Input;
        const py::object error =
            RunFailure(*failure, input_failed ? source_path.name : destination_path.name);
        // error_already_set takes over the pending error, so the object is first raised under its
        // own type.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        throw py::error_already_set();
    }
}

}  // namespace skelvane::python
