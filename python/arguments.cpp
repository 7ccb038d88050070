// SPDX-License-Identifier: MIT
#include "arguments.h"

#include <climits>
#include <utility>

namespace skelvane::python {

namespace {

// A keyword is a name, but nothing keeps it short.
std::string Shortened(const std::string& name) {
    return name.size() <= 40 ? name : name.substr(0, 40) + "...";
}

}  // namespace

// For a class written in Python tp_name is the bare name; a type of an extension module may carry
// its module, as in "numpy.ndarray".
std::string TypeName(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

std::string Text(py::handle object) { return py::repr(object).cast<std::string>(); }

// Takes an int or an object with __index__, so a float is refused and never truncated. The bool
// test is needed because bool is a subclass of int: True would otherwise pass as 1.
py::int_ WholeNumber(py::handle value, const char* argument, const char* wanted) {
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        throw py::type_error(std::string(argument) + wanted + TypeName(value));
    py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    // A null result means that __index__ itself raised; that Python exception is passed on as it
    // is.
    if (!whole) throw py::error_already_set();
    return whole;
}

// Clamps to the range of int and reports no error for a large value: 2^40 gives INT_MAX.
int IntArgument(py::handle value, const char* argument) {
    const py::int_ whole = WholeNumber(value, argument, kMustBeInt);
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    // Past long long the call returns -1 and sets only the overflow flag, so without the flag 2^70
    // would come out as -1.
    if (overflow > 0 || number > INT_MAX) return INT_MAX;
    if (overflow < 0 || number < INT_MIN) return INT_MIN;
    return static_cast<int>(number);
}

std::optional<int> OptionalIntArgument(py::handle value, const char* argument) {
    if (value.is_none()) return std::nullopt;
    return IntArgument(value, argument);
}

uint64_t ByteCountArgument(py::handle value, const char* argument) {
    const py::int_ whole = WholeNumber(value, argument, kMustBeInt);
    const unsigned long long number = PyLong_AsUnsignedLongLong(whole.ptr());
    // The error return equals the valid count 2^64 - 1; only a pending Python error tells them
    // apart. It is cleared before repr runs and the ValueError takes its place.
    if (number == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::value_error(std::string(argument) + ": " + Text(whole) +
                              " is out of range; allowed: 0 to 2^64 - 1 bytes");
    }
    return number;
}

std::string StringArgument(py::handle value, const char* argument) {
    if (!py::isinstance<py::str>(value))
        throw py::type_error(std::string(argument) + " must be a str, not " + TypeName(value));
    return value.cast<std::string>();
}

bool BoolArgument(py::handle value, const char* argument) {
    if (!PyBool_Check(value.ptr()))
        throw py::type_error(std::string(argument) + " must be a bool, not " + TypeName(value));
    // True and False are the only bool objects, so comparing the pointer is enough.
    return value.ptr() == Py_True;
}

Arguments::Arguments(const char* function, const py::args& args, const py::kwargs& kwargs,
                     std::vector<Parameter> positional, std::vector<Parameter> keyword_only)
    : function_(function) {
    // Counted before the move below empties the vector. Positional parameters come first in
    // parameters_, and values_ runs parallel to it by index.
    const size_t positional_count = positional.size();
    parameters_ = std::move(positional);
    for (Parameter& p : keyword_only) parameters_.push_back(std::move(p));
    values_.resize(parameters_.size());
    if (args.size() > positional_count)
        throw py::type_error(Call() + " takes " +
                             (positional_count == 0
                                  ? std::string("no positional arguments")
                                  : "at most " + std::to_string(positional_count) +
                                        " positional argument" +
                                        (positional_count == 1 ? "" : "s")) +
                             " (" + std::to_string(args.size()) + " given)");
    // Stored before the keywords, so that a parameter given both ways is found filled below. The
    // count check above keeps these values out of the keyword-only parameters.
    for (size_t i = 0; i < args.size(); ++i) values_[i] = args[i];
    for (const auto& [key, value] : kwargs) {
        const std::string name = py::str(key).cast<std::string>();
        const size_t at = Find(name);
        if (at == parameters_.size())
            throw py::type_error(Call() + " got an unexpected keyword argument '" +
                                 Shortened(name) + "'; it takes " + Names());
        // A null object means not given; an explicit None is an object and counts as given.
        if (values_[at])
            throw py::type_error(Call() + " got multiple values for argument '" + name + "'");
        values_[at] = py::reinterpret_borrow<py::object>(value);
    }
    for (size_t i = 0; i < parameters_.size(); ++i) {
        if (values_[i]) continue;
        // A null fallback marks a required argument, while a default of None is not null.
        if (!parameters_[i].fallback)
            throw py::type_error(Call() + " missing required argument '" + parameters_[i].name +
                                 "'");
        values_[i] = parameters_[i].fallback;
    }
}

// Returns parameters_.size() for an unknown name, which callers must test before indexing.
size_t Arguments::Find(std::string_view name) const {
    size_t i = 0;
    while (i < parameters_.size() && name != parameters_[i].name) ++i;
    return i;
}

std::string Arguments::Names() const {
    std::string names;
    for (const Parameter& p : parameters_)
        names += (names.empty() ? "" : ", ") + std::string(p.name);
    return names;
}

}  // namespace skelvane::python
