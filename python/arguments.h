// SPDX-License-Identifier: MIT
// The Python module's arguments: the functions take (*args, **kwargs) and
// match them to their parameters here, and each argument's type is checked
// with a TypeError that names the argument and its type, never a value.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace skelvane::python {

// The name of an object's type, and repr(object) as Python writes it.
std::string TypeName(py::handle object);
std::string Text(py::handle object);

// An int, or an object that stands for one (operator.index), as an int;
// anything else, a bool too, is a TypeError: "<argument><wanted><its type>".
py::int_ WholeNumber(py::handle value, const char* argument, const char* wanted);
inline constexpr const char* kMustBeInt = " must be an int, not ";
// A whole number argument as an int: TypeError for anything else, and a
// value beyond int's range pinned to its end, which every range rejects.
int IntArgument(py::handle value, const char* argument);
std::optional<int> OptionalIntArgument(py::handle value, const char* argument);
// A byte count: a whole number from 0 to 2^64 - 1.
uint64_t ByteCountArgument(py::handle value, const char* argument);
std::string StringArgument(py::handle value, const char* argument);
bool BoolArgument(py::handle value, const char* argument);

// pybind11's own message for a call that matches no signature repeats the
// repr of every argument, the whole input among them. These messages name
// the function and the argument, never a value.
struct Parameter {
    const char* name;
    py::object fallback;  // empty: required
};

class Arguments {
public:
    Arguments(const char* function, const py::args& args, const py::kwargs& kwargs,
              std::vector<Parameter> positional, std::vector<Parameter> keyword_only = {});

    py::handle operator[](std::string_view name) const { return values_[Find(name)]; }

private:
    std::string Call() const { return std::string(function_) + "()"; }
    size_t Find(std::string_view name) const;
    std::string Names() const;

    const char* function_;
    std::vector<Parameter> parameters_;
    std::vector<py::object> values_;
};

template <typename... More>
std::vector<Parameter> Joined(std::vector<Parameter> first, More... more) {
    (first.insert(first.end(), more.begin(), more.end()), ...);
    return first;
}

}  // namespace skelvane::python
