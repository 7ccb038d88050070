// SPDX-License-Identifier: MIT
#include "errors.h"

#include <exception>

#include "arguments.h"

namespace skelvane::python {

namespace {

// The module's keyword of a setting, as its functions take it.
const char* Keyword(skelvane::Setting setting) {
    switch (setting) {
    case skelvane::Setting::ReadBits: return "read_bits";
    case skelvane::Setting::WriteBits: return "write_bits";
    case skelvane::Setting::Op: return "op";
    case skelvane::Setting::Pad: return "pad";
    case skelvane::Setting::Mask: return "mask";
    case skelvane::Setting::Pre: return "pre";
    case skelvane::Setting::Post: return "post";
    // One name for a mistake that concerns the two keywords together.
    case skelvane::Setting::Padding: return "pre/post";
    case skelvane::Setting::BitOrder: return "bit_order";
    case skelvane::Setting::UnitOrder: return "unit_order";
    case skelvane::Setting::Skip: return "skip";
    case skelvane::Setting::Count: return "count";
    case skelvane::Setting::Format: return "format";
    case skelvane::Setting::Fields: return "fields";
    case skelvane::Setting::InputOrder: return "input_order";
    }
    // The switch has no default, so a value outside its cases ends here and the message still has
    // a subject.
    return "settings";
}

}  // namespace

// The library's parts name other settings by the keywords already.
std::string KeywordMessage(const skelvane::InvalidSetting& e) {
    std::string message =
        std::string(Keyword(e.setting())) + ": " + e.value() + " " + e.problem() + "; allowed";
    // A condition goes between "allowed" and the colon: "; allowed <condition>: <range>". Without
    // one the colon follows "allowed" directly.
    if (!e.condition().empty()) message += " " + e.condition();
    return message + ": " + e.allowed();
}

void RegisterSettingErrors() {
    // pybind11 takes a translator of an exception_ptr by value.
    py::register_exception_translator(
        [](std::exception_ptr thrown) {  // NOLINT(performance-unnecessary-value-param)
            try {
                // Any exception but InvalidSetting leaves the lambda again, which is how pybind11
                // passes it on to the next translator.
                if (thrown) std::rethrow_exception(thrown);
            } catch (const skelvane::InvalidSetting& e) {
                PyErr_SetString(PyExc_ValueError, KeywordMessage(e).c_str());
            }
        });
}

// Builds the exception and returns it without raising it, so the caller must set it as the current
// error. It creates Python objects throughout and needs the interpreter lock.
py::object RunFailure(const skelvane::RunError& error, const py::object& path) {
    const py::module_ builtins = py::module_::import("builtins");
    const std::string texts = error.title() + " " + error.detail();
    py::object exception;
    if (error.system_error() != 0) {
        const std::string reason =
            py::module_::import("os").attr("strerror")(error.system_error()).cast<std::string>();
        // Given an error number, OSError's constructor picks the matching subclass: ENOENT makes a
        // FileNotFoundError. The exception's type may therefore be narrower than OSError.
        exception = builtins.attr("OSError")(error.system_error(), texts + " " + reason, path);
    } else {
        // With a single argument OSError fills in neither errno, strerror nor filename, so the
        // file name and the text are set by hand below, and errno stays None.
        exception = builtins.attr("OSError")(texts + ": " + Text(path));
        exception.attr("filename") = path;
        // With a file name an OSError prints its strerror, not its message.
        exception.attr("strerror") = texts;
    }
    exception.attr("title") = error.title();
    exception.attr("detail") = error.detail();
    return exception;
}

}  // namespace skelvane::python
