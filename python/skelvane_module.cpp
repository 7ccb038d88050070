// SPDX-License-Identifier: MIT
// The Python module skelvane: the public library's transform on buffers,
// numpy arrays and files. Arguments are checked here, in the module's own
// words where the command line has none; the work runs in the library with
// the interpreter's lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <skelvane/skelvane.h>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

constexpr skelvane::UnitOrder kNativeUnitOrder = std::endian::native == std::endian::little
                                                     ? skelvane::UnitOrder::Little
                                                     : skelvane::UnitOrder::Big;

std::string TypeName(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

// repr(object), as Python writes it.
std::string Text(py::handle object) { return py::repr(object).cast<std::string>(); }

// A read-only view of an object's buffer, held while the view lives, so that
// the bytes stay put (a bytearray cannot be resized while it is exported).
class BufferView {
public:
    // Requests the buffer; throws TypeError for an object without one. With
    // `contiguous_only`, a strided buffer is a TypeError too; otherwise
    // contiguous() tells.
    BufferView(py::handle object, const char* argument, bool contiguous_only) {
        if (!PyObject_CheckBuffer(object.ptr()))
            throw py::type_error(std::string(argument) +
                                 " must be a bytes-like object (bytes, bytearray, memoryview, "
                                 "mmap, array or a contiguous numpy array), not " +
                                 TypeName(object));
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_RECORDS_RO) != 0)
            throw py::error_already_set();
        if (contiguous_only && !contiguous()) {
            PyBuffer_Release(&view_);
            throw py::type_error(std::string(argument) + " must be C-contiguous; this " +
                                 TypeName(object) +
                                 " is strided (copy it first, e.g. with numpy.ascontiguousarray)");
        }
    }
    ~BufferView() { PyBuffer_Release(&view_); }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;

    bool contiguous() const { return PyBuffer_IsContiguous(&view_, 'C') != 0; }
    std::span<const uint8_t> bytes() const {
        return {static_cast<const uint8_t*>(view_.buf), static_cast<size_t>(view_.len)};
    }
    const Py_buffer& view() const { return view_; }

private:
    Py_buffer view_{};
};

// An int, or an object that stands for one (operator.index), as an int;
// anything else, a bool too, is a TypeError: "<argument><wanted><its type>".
py::int_ WholeNumber(py::handle value, const char* argument, const char* wanted) {
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        throw py::type_error(std::string(argument) + wanted + TypeName(value));
    py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!whole) throw py::error_already_set();
    return whole;
}

constexpr const char* kMustBeInt = " must be an int, not ";

// A whole number argument as an int: TypeError for anything else, and a
// value beyond int's range pinned to its end, which every range rejects.
int IntArgument(py::handle value, const char* argument) {
    const py::int_ whole = WholeNumber(value, argument, kMustBeInt);
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    if (overflow > 0 || number > INT_MAX) return INT_MAX;
    if (overflow < 0 || number < INT_MIN) return INT_MIN;
    return static_cast<int>(number);
}

std::optional<int> OptionalIntArgument(py::handle value, const char* argument) {
    if (value.is_none()) return std::nullopt;
    return IntArgument(value, argument);
}

// A byte count: a whole number from 0 to 2^64 - 1.
uint64_t ByteCountArgument(py::handle value, const char* argument) {
    const py::int_ whole = WholeNumber(value, argument, kMustBeInt);
    const unsigned long long number = PyLong_AsUnsignedLongLong(whole.ptr());
    if (number == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::value_error(std::string(argument) + ": " + Text(whole) +
                              " is out of range; allowed: 0 to 2^64 - 1 bytes");
    }
    return number;
}

// The pad argument: the ints 0 and 1, or "sign". Any other value is the
// library's mistake for the same text, as the command line would take it.
int PadArgument(py::handle pad) {
    if (py::isinstance<py::str>(pad)) {
        const std::string text = pad.cast<std::string>();
        if (text == "sign") return skelvane::kPadSign;
        // The command line's texts "0" and "1" are ints here.
        if (text == "0" || text == "1")
            throw py::value_error("pad: '" + text +
                                  "' is not a padding value; allowed: 0, 1, sign");
        return skelvane::ParsePad(text);  // throws
    }
    const py::int_ whole = WholeNumber(pad, "pad", " must be 0, 1 or \"sign\", not ");
    if (whole.equal(py::int_(0))) return skelvane::kPadZero;
    if (whole.equal(py::int_(1))) return skelvane::kPadOne;
    return skelvane::ParsePad(Text(whole));  // throws: "2" is no padding value's text
}

std::string StringArgument(py::handle value, const char* argument) {
    if (!py::isinstance<py::str>(value))
        throw py::type_error(std::string(argument) + " must be a str, not " + TypeName(value));
    return value.cast<std::string>();
}

skelvane::BitOrder BitOrderArgument(py::handle value) {
    return skelvane::ParseBitOrder(StringArgument(value, "bit_order"));
}

// The mask argument as the command line's text: a str as it is, an int in
// the hex form, whose check says when it does not fit in the read width.
std::optional<std::string> MaskText(py::handle mask) {
    if (mask.is_none()) return std::nullopt;
    if (py::isinstance<py::str>(mask)) return mask.cast<std::string>();
    const py::int_ whole = WholeNumber(
        mask, "mask", " must be an int, a str of 0 and 1 (or 0x and hex digits) or None, not ");
    if (whole < py::int_(0))
        throw py::value_error("mask: " + Text(whole) +
                              " is negative; allowed: 0 to 2^read_bits - 1");
    return py::str("0x{:x}").format(whole).cast<std::string>();
}

// The settings of transform(), layout() and transform_file(). Types are
// checked first; then the values, by the library, one setting at a time in
// its order, so that of several mistakes the same one is reported as on
// the command line.
skelvane::CheckedSettings SettingsArguments(py::handle read_bits, py::handle write_bits,
                                            py::handle mask, py::handle op, py::handle pad,
                                            py::handle pre, py::handle post, py::handle bit_order,
                                            py::handle unit_order, py::handle skip,
                                            py::handle count) {
    const int read = IntArgument(read_bits, "read_bits");
    const int write = IntArgument(write_bits, "write_bits");
    const std::string op_name = StringArgument(op, "op");
    // Its value is checked in the library's order, below.
    if (!py::isinstance<py::str>(pad)) WholeNumber(pad, "pad", " must be 0, 1 or \"sign\", not ");
    const std::optional<std::string> mask_text = MaskText(mask);
    const std::optional<int> pre_bits = OptionalIntArgument(pre, "pre");
    const std::optional<int> post_bits = OptionalIntArgument(post, "post");
    const std::string bit_order_name = StringArgument(bit_order, "bit_order");
    const std::string unit_order_name = StringArgument(unit_order, "unit_order");
    const uint64_t skip_bytes = ByteCountArgument(skip, "skip");
    const std::optional<uint64_t> count_bytes =
        count.is_none() ? std::nullopt : std::optional(ByteCountArgument(count, "count"));

    using skelvane::Setting;
    return skelvane::CheckedSettings::Take([&](Setting setting, skelvane::Settings& s) {
        switch (setting) {
        case Setting::ReadBits: s.read_bits = read; break;
        case Setting::WriteBits: s.write_bits = write; break;
        case Setting::Op: s.op = skelvane::ParseOp(op_name); break;
        case Setting::Pad: s.pad = PadArgument(pad); break;
        case Setting::Mask:
            if (mask_text) s.mask = skelvane::ParseMask(*mask_text, s.read_bits);
            break;
        case Setting::Pre: s.pre = pre_bits; break;
        case Setting::Post: s.post = post_bits; break;
        case Setting::Padding: break;
        case Setting::BitOrder: s.bit_order = skelvane::ParseBitOrder(bit_order_name); break;
        case Setting::UnitOrder: s.unit_order = skelvane::ParseUnitOrder(unit_order_name); break;
        case Setting::Skip: s.skip = skip_bytes; break;
        case Setting::Count: s.count = count_bytes; break;
        }
    });
}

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
    case skelvane::Setting::Padding: return "pre/post";
    case skelvane::Setting::BitOrder: return "bit_order";
    case skelvane::Setting::UnitOrder: return "unit_order";
    case skelvane::Setting::Skip: return "skip";
    case skelvane::Setting::Count: return "count";
    }
    return "settings";
}

// A setting's mistake in the module's words: the keyword for the command
// line's option; the library's parts name other settings by the keywords.
std::string KeywordMessage(const skelvane::InvalidSetting& e) {
    std::string message =
        std::string(Keyword(e.setting())) + ": " + e.value() + " " + e.problem() + "; allowed";
    if (!e.condition().empty()) message += " " + e.condition();
    return message + ": " + e.allowed();
}

// A new bytes object of `size` bytes, not yet filled.
py::bytes NewBytes(size_t size) {
    PyObject* object = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (!object) throw py::error_already_set();
#ifdef MADV_HUGEPAGE
    // A large output takes huge pages where the system gives them on
    // request, as numpy's arrays do: a fresh page of 4 KiB costs a fault
    // each, which weighs as much as the transform itself.
    constexpr size_t kHugePage = size_t{2} << 20;
    if (size >= 2 * kHugePage) {
        const auto start = reinterpret_cast<uintptr_t>(PyBytes_AS_STRING(object));
        const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
        const uintptr_t end = (start + size) & ~(kHugePage - 1);
        if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#endif
    return py::reinterpret_steal<py::bytes>(object);
}

std::span<uint8_t> BytesMemory(py::bytes& bytes) {
    return {reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(bytes.ptr())),
            static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr()))};
}

// The functions take (*args, **kwargs) and match them to their parameters
// here: pybind11's own message for a call that matches no signature repeats
// the repr of every argument, the whole input among them. These messages
// name the function and the argument, never a value.
struct Parameter {
    const char* name;
    py::object fallback;  // empty: required
};

class Arguments {
public:
    Arguments(const char* function, const py::args& args, const py::kwargs& kwargs,
              std::vector<Parameter> positional, std::vector<Parameter> keyword_only = {})
        : function_(function) {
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
        for (size_t i = 0; i < args.size(); ++i) values_[i] = args[i];
        for (const auto& [key, value] : kwargs) {
            const std::string name = py::str(key).cast<std::string>();
            const size_t at = Find(name);
            if (at == parameters_.size())
                throw py::type_error(Call() + " got an unexpected keyword argument '" +
                                     Shortened(name) + "'; it takes " + Names());
            if (values_[at])
                throw py::type_error(Call() + " got multiple values for argument '" + name + "'");
            values_[at] = py::reinterpret_borrow<py::object>(value);
        }
        for (size_t i = 0; i < parameters_.size(); ++i) {
            if (values_[i]) continue;
            if (!parameters_[i].fallback)
                throw py::type_error(Call() + " missing required argument '" + parameters_[i].name +
                                     "'");
            values_[i] = parameters_[i].fallback;
        }
    }

    py::handle operator[](std::string_view name) const { return values_[Find(name)]; }

private:
    std::string Call() const { return std::string(function_) + "()"; }

    size_t Find(std::string_view name) const {
        size_t i = 0;
        while (i < parameters_.size() && name != parameters_[i].name) ++i;
        return i;
    }

    std::string Names() const {
        std::string names;
        for (const Parameter& p : parameters_)
            names += (names.empty() ? "" : ", ") + std::string(p.name);
        return names;
    }

    // A keyword is a name, but nothing keeps it short.
    static std::string Shortened(const std::string& name) {
        return name.size() <= 40 ? name : name.substr(0, 40) + "...";
    }

    const char* function_;
    std::vector<Parameter> parameters_;
    std::vector<py::object> values_;
};

// The settings' parameters, in the order transform() and layout() take them
// positionally, with the command line's defaults.
std::vector<Parameter> SettingParameters() {
    return {
        {"read_bits", py::int_(16)}, {"write_bits", py::int_(16)},  {"mask", py::none()},
        {"op", py::str("and")},      {"pad", py::int_(0)},          {"pre", py::none()},
        {"post", py::none()},        {"bit_order", py::str("msb")}, {"unit_order", py::str("big")},
        {"skip", py::int_(0)},       {"count", py::none()}};
}

template <typename... More>
std::vector<Parameter> Joined(std::vector<Parameter> first, More... more) {
    (first.insert(first.end(), more.begin(), more.end()), ...);
    return first;
}

bool BoolArgument(py::handle value, const char* argument) {
    if (!PyBool_Check(value.ptr()))
        throw py::type_error(std::string(argument) + " must be a bool, not " + TypeName(value));
    return value.ptr() == Py_True;
}

skelvane::CheckedSettings SettingsOf(const Arguments& a) {
    return SettingsArguments(a["read_bits"], a["write_bits"], a["mask"], a["op"], a["pad"],
                             a["pre"], a["post"], a["bit_order"], a["unit_order"], a["skip"],
                             a["count"]);
}

std::string SizeText(uint64_t bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// The caller's buffer that an output goes into: writable, C-contiguous and
// large enough, each checked before anything is written; every message
// says how large the buffer must be. Held while the view lives, as the
// input is.
class OutputBuffer {
public:
    OutputBuffer(py::handle out, uint64_t needed, const std::string& needs) : needs_(needs) {
        if (!PyObject_CheckBuffer(out.ptr()))
            throw py::type_error(
                "out must be a writable buffer (bytearray, memoryview, mmap, "
                "array or a contiguous numpy array), not " +
                TypeName(out) + "; " + needs_);
        if (PyObject_GetBuffer(out.ptr(), &view_, PyBUF_RECORDS_RO) != 0)
            throw py::error_already_set();
        held_ = true;
        if (view_.readonly)
            throw py::type_error("out must be writable; this " + TypeName(out) + " is read-only; " +
                                 needs_);
        if (PyBuffer_IsContiguous(&view_, 'C') == 0)
            throw py::type_error("out must be C-contiguous; this " + TypeName(out) +
                                 " is strided; " + needs_);
        if (static_cast<uint64_t>(view_.len) < needed)
            throw py::value_error("out is too small: this " + TypeName(out) + " holds " +
                                  SizeText(static_cast<uint64_t>(view_.len)) + "; " + needs_);
    }
    ~OutputBuffer() {
        if (held_) PyBuffer_Release(&view_);
    }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    std::span<uint8_t> bytes() const {
        return {static_cast<uint8_t*>(view_.buf), static_cast<size_t>(view_.len)};
    }
    const Py_buffer& view() const { return view_; }

    // An output that runs over its own input would read bytes it wrote.
    void CheckApart(std::span<const uint8_t> input) const {
        const auto* out = static_cast<const uint8_t*>(view_.buf);
        if (input.empty() || view_.len == 0) return;
        if (out < input.data() + input.size() && input.data() < out + view_.len)
            throw py::value_error("out overlaps the input; " + needs_ + " of its own");
    }

private:
    Py_buffer view_{};
    bool held_ = false;
    std::string needs_;
};

std::string NeedsBytes(uint64_t bytes) { return "the output needs " + SizeText(bytes); }

// The input's bytes transformed into a new bytes object or the caller's
// buffer, with the lock released; returns the bytes, or the number written.
template <typename Work>
py::object Into(py::handle out, uint64_t size, std::span<const uint8_t> input, Work&& work) {
    if (out.is_none()) {
        py::bytes output = NewBytes(static_cast<size_t>(size));
        std::span<uint8_t> memory = BytesMemory(output);
        {
            py::gil_scoped_release unlocked;
            work(memory.first(static_cast<size_t>(size)));
        }
        return output;
    }
    const OutputBuffer buffer(out, size, NeedsBytes(size));
    buffer.CheckApart(input);
    {
        py::gil_scoped_release unlocked;
        work(buffer.bytes().first(static_cast<size_t>(size)));
    }
    return py::int_(size);
}

py::object Transform(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a("transform", args, kwargs,
                      Joined({{"data", py::object()}}, SettingParameters()), {{"out", py::none()}});
    const skelvane::CheckedSettings s = SettingsOf(a);
    const BufferView input(a["data"], "data", true);
    const uint64_t size = s.OutputSize(input.bytes().size());
    return Into(a["out"], size, input.bytes(),
                [&](std::span<uint8_t> output) { s.TransformInto(input.bytes(), output); });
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

// The width of unpack() and pack(): 1 to 32 bits.
int BitsArgument(py::handle bits) {
    const int value = IntArgument(bits, "bits");
    if (value < 1 || value > 32)
        throw py::value_error("bits: " + Text(bits) + " is out of range; allowed: 1 to 32");
    return value;
}

// The whole unit, in bytes, that holds `bits` bits: 1, 2 or 4.
int HoldingBytes(int bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }

// The array type of unpack()'s values: numpy's name, and the buffer format
// characters that are that type on this machine.
struct ValueType {
    const char* name;
    std::string formats;
};

ValueType UnpackType(int unit_bytes, bool is_signed) {
    // 'l' and 'L' are C's long, 4 bytes on some machines, 8 on others.
    const std::string long_signed = sizeof(long) == 4 ? "l" : "";
    const std::string long_unsigned = sizeof(long) == 4 ? "L" : "";
    switch (unit_bytes) {
    case 1: return is_signed ? ValueType{"int8", "b"} : ValueType{"uint8", "B"};
    case 2: return is_signed ? ValueType{"int16", "h"} : ValueType{"uint16", "H"};
    default:
        return is_signed ? ValueType{"int32", "i" + long_signed}
                         : ValueType{"uint32", "I" + long_unsigned};
    }
}

// Whether a buffer's format is one of the type's, in the machine's order.
bool HoldsType(const Py_buffer& view, const ValueType& type, int unit_bytes) {
    std::string format = view.format ? view.format : "B";
    const char native_order = std::endian::native == std::endian::little ? '<' : '>';
    if (!format.empty() && (format[0] == '@' || format[0] == '=' || format[0] == native_order))
        format.erase(0, 1);
    return view.itemsize == unit_bytes && format.size() == 1 &&
           type.formats.find(format[0]) != std::string::npos;
}

py::object Unpack(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a(
        "unpack", args, kwargs, {{"data", py::object()}, {"bits", py::object()}},
        {{"signed", py::bool_(false)}, {"bit_order", py::str("msb")}, {"out", py::none()}});
    const int bits = BitsArgument(a["bits"]);
    const bool is_signed = BoolArgument(a["signed"], "signed");
    skelvane::Settings s;
    s.read_bits = bits;
    s.write_bits = 8 * HoldingBytes(bits);
    s.pad = is_signed ? skelvane::kPadSign : skelvane::kPadZero;
    s.bit_order = BitOrderArgument(a["bit_order"]);
    s.unit_order = kNativeUnitOrder;
    const BufferView input(a["data"], "data", true);
    const skelvane::CheckedSettings checked(s);
    const uint64_t size = checked.OutputSize(input.bytes().size());
    const int unit_bytes = HoldingBytes(bits);
    const uint64_t values = size / static_cast<uint64_t>(unit_bytes);
    const ValueType type = UnpackType(unit_bytes, is_signed);
    const py::module_ numpy = py::module_::import("numpy");
    const py::handle out = a["out"];
    if (out.is_none()) {
        py::array output(py::dtype(type.name),
                         std::vector<py::ssize_t>{static_cast<py::ssize_t>(values)});
        auto* memory = static_cast<uint8_t*>(output.mutable_data());
        {
            py::gil_scoped_release unlocked;
            checked.TransformInto(input.bytes(), {memory, static_cast<size_t>(size)});
        }
        return output;
    }
    const std::string needs = "the output needs " + std::to_string(values) + " " + type.name +
                              " values (" + SizeText(size) + ")";
    const OutputBuffer buffer(out, size, needs);
    if (!HoldsType(buffer.view(), type, unit_bytes))
        throw py::type_error(std::string("out must hold ") + type.name +
                             " values in the machine's byte order; this " + TypeName(out) +
                             " holds format '" +
                             (buffer.view().format ? buffer.view().format : "B") + "' of " +
                             std::to_string(buffer.view().itemsize) + " bytes; " + needs);
    buffer.CheckApart(input.bytes());
    {
        py::gil_scoped_release unlocked;
        checked.TransformInto(input.bytes(), buffer.bytes().first(static_cast<size_t>(size)));
    }
    return numpy.attr("frombuffer")(out, py::arg("dtype") = type.name, py::arg("count") = values);
}

// The integers of pack()'s values, as the library reads them: each value's
// low bits in a unit of 1, 2 or 4 bytes, in the byte order that the bit
// order reads as the value (most significant byte first for msb).
struct IntegerSource {
    const uint8_t* data = nullptr;
    size_t count = 0;
    int size = 0;  // bytes of one value: 1, 2, 4 or 8
    bool is_signed = false;
    bool big_endian = false;
};

template <typename Unsigned>
Unsigned ByteSwapped(Unsigned value) {
    if constexpr (sizeof(Unsigned) == 2) return __builtin_bswap16(value);
    else if constexpr (sizeof(Unsigned) == 4) return __builtin_bswap32(value);
    else if constexpr (sizeof(Unsigned) == 8) return __builtin_bswap64(value);
    else return value;
}

template <typename Source, typename Unit>
void StageAs(const IntegerSource& source, size_t first, size_t count, bool big_endian,
             uint8_t* out) {
    using Signed = std::make_signed_t<Source>;
    const bool swap_in = source.big_endian != (std::endian::native == std::endian::big);
    const bool swap_out = big_endian != (std::endian::native == std::endian::big);
    for (size_t i = 0; i < count; ++i) {
        Source value;
        std::memcpy(&value, source.data + (first + i) * sizeof(Source), sizeof(Source));
        if (swap_in && sizeof(Source) > 1) value = ByteSwapped(value);
        // A signed value's low bits are those of its two's complement.
        Unit unit = source.is_signed ? static_cast<Unit>(static_cast<Signed>(value))
                                     : static_cast<Unit>(value);
        if (swap_out && sizeof(Unit) > 1) unit = ByteSwapped(unit);
        std::memcpy(out + i * sizeof(Unit), &unit, sizeof(Unit));
    }
}

template <typename Unit>
void Stage(const IntegerSource& source, size_t first, size_t count, bool big_endian, uint8_t* out) {
    switch (source.size) {
    case 1: StageAs<uint8_t, Unit>(source, first, count, big_endian, out); break;
    case 2: StageAs<uint16_t, Unit>(source, first, count, big_endian, out); break;
    case 4: StageAs<uint32_t, Unit>(source, first, count, big_endian, out); break;
    default: StageAs<uint64_t, Unit>(source, first, count, big_endian, out); break;
    }
}

// Packs the source's values into `output` (ceil(count * bits / 8) bytes).
// Values of the unit's size are packed in place, in either byte order; any
// other goes through a small staging buffer a run of values at a time, each
// run a multiple of 8 values so that its output ends on a byte.
void PackValues(const IntegerSource& source, int bits, skelvane::BitOrder bit_order,
                std::span<uint8_t> output) {
    const int unit_bytes = HoldingBytes(bits);
    if (source.size == unit_bytes) {
        skelvane::PackWordsInto(
            {source.data, source.count * static_cast<size_t>(unit_bytes)}, bits, bit_order,
            source.big_endian ? skelvane::UnitOrder::Big : skelvane::UnitOrder::Little, output);
        return;
    }
    skelvane::Settings s;
    s.read_bits = 8 * unit_bytes;
    s.write_bits = bits;
    s.bit_order = bit_order;
    // 8-, 16- and 32-bit widths are whole units, which follow the unit
    // order; lsb puts the low byte first, as a packed lsb stream does.
    const bool big_endian = bit_order == skelvane::BitOrder::Msb;
    if (bits == 8 * unit_bytes)
        s.unit_order = big_endian ? skelvane::UnitOrder::Big : skelvane::UnitOrder::Little;
    // Runs that stay in the cache, fed to one Transformer: a transform set up
    // anew for each run would cost more than the run. Runs of 32768 values
    // packed 16 Mi uint32 values to 12 bits in 5.3 to 10.1 ms, runs of 8192
    // in 9.1 to 14.4.
    constexpr size_t kRun = 32768;  // values per staged run, a multiple of 8
    std::vector<uint8_t> staged(kRun * unit_bytes);
    skelvane::Transformer transformer(s);
    size_t written = 0;
    for (size_t first = 0; first < source.count; first += kRun) {
        const size_t count = std::min(kRun, source.count - first);
        switch (unit_bytes) {
        case 1: Stage<uint8_t>(source, first, count, big_endian, staged.data()); break;
        case 2: Stage<uint16_t>(source, first, count, big_endian, staged.data()); break;
        default: Stage<uint32_t>(source, first, count, big_endian, staged.data()); break;
        }
        const std::span<const uint8_t> run(staged.data(), count * static_cast<size_t>(unit_bytes));
        written += transformer.FeedInto(run, output.subspan(written));
    }
    transformer.FinishInto(output.subspan(written));
}

// The integer type of a buffer format ("<H", "=q", "B", ...), if it is one.
std::optional<IntegerSource> IntegerFormat(const Py_buffer& view) {
    std::string format = view.format ? view.format : "B";
    bool big_endian = std::endian::native == std::endian::big;
    if (!format.empty() && std::string("@=<>!").find(format[0]) != std::string::npos) {
        if (format[0] == '<') big_endian = false;
        if (format[0] == '>' || format[0] == '!') big_endian = true;
        format.erase(0, 1);
    }
    if (format.size() != 1 || std::string("bBhHiIlLqQnN").find(format[0]) == std::string::npos)
        return std::nullopt;
    const int size = static_cast<int>(view.itemsize);
    if (size != 1 && size != 2 && size != 4 && size != 8) return std::nullopt;
    IntegerSource source;
    source.data = static_cast<const uint8_t*>(view.buf);
    source.count = static_cast<size_t>(view.len / view.itemsize);
    source.size = size;
    source.is_signed = std::islower(static_cast<unsigned char>(format[0])) != 0;
    source.big_endian = big_endian;
    return source;
}

// pack(strict=True)'s check: the first value that does not fit in `bits`
// bits, read as the source's type says (signed or not), and its text.
struct Misfit {
    size_t index;
    std::string value;
};

template <typename Source>
std::optional<Misfit> FirstMisfitAs(const IntegerSource& source, int bits) {
    const bool swap = source.big_endian != (std::endian::native == std::endian::big);
    const int64_t low = -(int64_t{1} << (bits - 1));
    const int64_t high_signed = (int64_t{1} << (bits - 1)) - 1;
    const uint64_t high_unsigned = (uint64_t{1} << bits) - 1;
    for (size_t i = 0; i < source.count; ++i) {
        Source value;
        std::memcpy(&value, source.data + i * sizeof(Source), sizeof(Source));
        if (swap && sizeof(Source) > 1) value = ByteSwapped(value);
        if (source.is_signed) {
            // The value's two's complement, widened by shifting it to the top.
            constexpr int kShift = 64 - 8 * static_cast<int>(sizeof(Source));
            const int64_t number = static_cast<int64_t>(uint64_t{value} << kShift) >> kShift;
            if (number < low || number > high_signed) return Misfit{i, std::to_string(number)};
        } else if (static_cast<uint64_t>(value) > high_unsigned) {
            return Misfit{i, std::to_string(static_cast<uint64_t>(value))};
        }
    }
    return std::nullopt;
}

// Whether all of `count` values from `data` fit: with the bias 2^(bits-1)
// added (signed values), each below 2^bits, the test ORed over them with no
// branch, which the compiler makes vector code of.
template <typename Source, bool kSwap>
bool AllFitAs(const uint8_t* data, size_t count, bool is_signed, int bits) {
    const auto bias = static_cast<Source>(is_signed ? uint64_t{1} << (bits - 1) : 0);
    Source above = 0;
    for (size_t i = 0; i < count; ++i) {
        Source value;
        std::memcpy(&value, data + i * sizeof(Source), sizeof(Source));
        if constexpr (kSwap && sizeof(Source) > 1) value = ByteSwapped(value);
        above |= static_cast<Source>(static_cast<Source>(value + bias) >> bits);
    }
    return above == 0;
}

template <typename Source>
std::optional<Misfit> FirstMisfitIn(const IntegerSource& source, int bits) {
    // Every value of a type no wider than the bits fits.
    if (bits >= 8 * static_cast<int>(sizeof(Source))) return std::nullopt;
    const bool swap = source.big_endian != (std::endian::native == std::endian::big);
    // Blocks tested whole, and only a block with a misfit value by value.
    constexpr size_t kBlock = 4096;
    for (size_t first = 0; first < source.count; first += kBlock) {
        const size_t count = std::min(kBlock, source.count - first);
        const uint8_t* data = source.data + first * sizeof(Source);
        if (swap ? AllFitAs<Source, true>(data, count, source.is_signed, bits)
                 : AllFitAs<Source, false>(data, count, source.is_signed, bits))
            continue;
        IntegerSource block = source;
        block.data = data;
        block.count = count;
        std::optional<Misfit> misfit = FirstMisfitAs<Source>(block, bits);
        if (misfit) misfit->index += first;
        return misfit;
    }
    return std::nullopt;
}

std::optional<Misfit> FirstMisfit(const IntegerSource& source, int bits) {
    switch (source.size) {
    case 1: return FirstMisfitIn<uint8_t>(source, bits);
    case 2: return FirstMisfitIn<uint16_t>(source, bits);
    case 4: return FirstMisfitIn<uint32_t>(source, bits);
    default: return FirstMisfitIn<uint64_t>(source, bits);
    }
}

std::string FitRange(int bits, bool is_signed) {
    if (is_signed)
        return std::to_string(-(int64_t{1} << (bits - 1))) + " to " +
               std::to_string((int64_t{1} << (bits - 1)) - 1) + " (signed " + std::to_string(bits) +
               " bits)";
    return "0 to " + std::to_string((uint64_t{1} << bits) - 1) + " (unsigned " +
           std::to_string(bits) + " bits)";
}

// "values[i]" of a flat index, in the array's own indices for several
// dimensions ("values[1, 2]").
std::string IndexText(size_t flat, const std::vector<py::ssize_t>& shape) {
    if (shape.size() <= 1) return "values[" + std::to_string(flat) + "]";
    std::vector<size_t> index(shape.size());
    for (size_t d = shape.size(); d-- > 0;) {
        index[d] = flat % static_cast<size_t>(shape[d]);
        flat /= static_cast<size_t>(shape[d]);
    }
    std::string text = "values[";
    for (size_t d = 0; d < index.size(); ++d) text += (d ? ", " : "") + std::to_string(index[d]);
    return text + "]";
}

struct PackRequest {
    int bits;
    skelvane::BitOrder bit_order;
    bool strict;
    py::handle out;
};

// pack()'s output, into a new bytes object or the caller's buffer, after
// the strict check; the lock released for the check and the work.
py::object PackedOutput(const IntegerSource& source, const std::vector<py::ssize_t>& shape,
                        const PackRequest& r) {
    if (r.strict) {
        std::optional<Misfit> misfit;
        {
            py::gil_scoped_release unlocked;
            misfit = FirstMisfit(source, r.bits);
        }
        if (misfit)
            throw py::value_error(IndexText(misfit->index, shape) + " = " + misfit->value +
                                  " does not fit in " + std::to_string(r.bits) +
                                  " bits; allowed: " + FitRange(r.bits, source.is_signed) +
                                  "; nothing was written");
    }
    const uint64_t size = (static_cast<uint64_t>(source.count) * r.bits + 7) / 8;
    return Into(
        r.out, size, {source.data, source.count * static_cast<size_t>(source.size)},
        [&](std::span<uint8_t> output) { PackValues(source, r.bits, r.bit_order, output); });
}

py::object PackBuffer(py::handle values, const PackRequest& r) {
    const BufferView input(values, "values", false);
    if (!input.contiguous()) {
        // A strided array (a slice with a step, a transposed view) is copied
        // into order first.
        py::object copy = py::module_::import("numpy").attr("ascontiguousarray")(values);
        return PackBuffer(copy, r);
    }
    const std::optional<IntegerSource> source = IntegerFormat(input.view());
    if (!source)
        throw py::type_error("values must hold integers; a buffer of format '" +
                             std::string(input.view().format ? input.view().format : "B") +
                             "' does not");
    std::vector<py::ssize_t> shape(input.view().shape, input.view().shape + input.view().ndim);
    return PackedOutput(*source, shape, r);
}

py::object Pack(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a(
        "pack", args, kwargs, {{"values", py::object()}, {"bits", py::object()}},
        {{"bit_order", py::str("msb")}, {"strict", py::bool_(false)}, {"out", py::none()}});
    PackRequest r{BitsArgument(a["bits"]), BitOrderArgument(a["bit_order"]),
                  BoolArgument(a["strict"], "strict"), a["out"]};
    const py::handle values = a["values"];
    if (PyObject_CheckBuffer(values.ptr())) return PackBuffer(values, r);
    if (py::isinstance<py::str>(values) || !PySequence_Check(values.ptr()))
        throw py::type_error("values must be a sequence of ints or an integer array, not " +
                             TypeName(values));
    // Any other sequence: each item's low 32 bits, the most pack keeps. With
    // strict, a negative item is read as a signed number, any other as an
    // unsigned one.
    const py::sequence sequence = py::reinterpret_borrow<py::sequence>(values);
    std::vector<uint32_t> numbers;
    numbers.reserve(sequence.size());
    const py::int_ low(-(int64_t{1} << (r.bits - 1)));
    const py::int_ high(int64_t{1} << r.bits);
    const py::int_ zero(0);
    for (const py::handle item : sequence) {
        const py::int_ whole = WholeNumber(item, "values", " must be ints; found ");
        if (r.strict) {
            const bool negative = whole < zero;
            if (negative ? whole < low : !(whole < high))
                throw py::value_error(
                    "values[" + std::to_string(numbers.size()) + "] = " + Text(whole) +
                    " does not fit in " + std::to_string(r.bits) +
                    " bits; allowed: " + FitRange(r.bits, negative) + "; nothing was written");
        }
        numbers.push_back(static_cast<uint32_t>(PyLong_AsUnsignedLongLongMask(whole.ptr())));
    }
    IntegerSource source;
    source.data = reinterpret_cast<const uint8_t*>(numbers.data());
    source.count = numbers.size();
    source.size = 4;
    source.big_endian = std::endian::native == std::endian::big;
    PackRequest checked = r;
    checked.strict = false;  // done above, as the items' signs say
    return PackedOutput(source, {static_cast<py::ssize_t>(numbers.size())}, checked);
}

// A path argument (str, bytes or os.PathLike): os.fspath() of it, which
// an OSError names, and its bytes in the file system's encoding.
struct PathArgument {
    PathArgument(py::handle path, const char* argument) {
        PyObject* fspath = PyOS_FSPath(path.ptr());
        if (!fspath) {
            PyErr_Clear();
            throw py::type_error(std::string(argument) +
                                 " must be a path (str, bytes or os.PathLike), not " +
                                 TypeName(path));
        }
        name = py::reinterpret_steal<py::object>(fspath);
        py::object encoded = name;
        if (py::isinstance<py::str>(name))
            encoded = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(name.ptr()));
        if (!encoded) throw py::error_already_set();
        bytes = encoded.cast<std::string>();
    }

    py::object name;
    std::string bytes;
};

// The OSError of a failed run: the system's error number where there is
// one, the name of the file that failed and the failure's two texts.
py::object RunFailure(const skelvane::RunError& error, const py::object& path) {
    const py::module_ builtins = py::module_::import("builtins");
    const std::string texts = error.title() + " " + error.detail();
    py::object exception;
    if (error.system_error() != 0) {
        const std::string reason =
            py::module_::import("os").attr("strerror")(error.system_error()).cast<std::string>();
        exception = builtins.attr("OSError")(error.system_error(), texts + " " + reason, path);
    } else {
        exception = builtins.attr("OSError")(texts + ": " + Text(path));
        exception.attr("filename") = path;
        // With a file name an OSError prints its strerror, not its message.
        exception.attr("strerror") = texts;
    }
    exception.attr("title") = error.title();
    exception.attr("detail") = error.detail();
    return exception;
}

void TransformFile(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a(
        "transform_file", args, kwargs, {{"src", py::object()}, {"dst", py::object()}},
        Joined(SettingParameters(), std::vector<Parameter>{{"progress", py::none()}}));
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
    const auto report = [&](double fraction) {
        py::gil_scoped_acquire locked;
        if (PyErr_CheckSignals() != 0) {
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
    std::optional<skelvane::RunError> failure;
    {
        py::gil_scoped_release unlocked;
        try {
            skelvane::TransformFile(source_path.bytes, destination_path.bytes, s, report);
        } catch (const skelvane::RunError& e) {
            failure = e;
        }
    }
    if (stopped) throw std::move(*stopped);
    if (failure) {
        const bool input_failed = failure->file() == skelvane::RunError::File::Input;
        const py::object error =
            RunFailure(*failure, input_failed ? source_path.name : destination_path.name);
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        throw py::error_already_set();
    }
}

// transform() in pieces: the library's Transformer, its output into new
// bytes or the caller's buffers. A call runs with the lock released, so a
// second thread's call on the same object is refused rather than let in.
class StreamTransformer {
public:
    explicit StreamTransformer(const skelvane::CheckedSettings& s)
        : transformer_(std::in_place, s) {}

    py::object Feed(const py::args& args, const py::kwargs& kwargs) {
        const Arguments a("Transformer.feed", args, kwargs,
                          {{"data", py::object()}, {"out", py::none()}});
        const BufferView input(a["data"], "data", true);
        skelvane::Transformer& t = Open("feed");
        const Busy busy(busy_, "feed");
        return Into(a["out"], t.FeedSize(input.bytes().size()), input.bytes(),
                    [&](std::span<uint8_t> output) { t.FeedInto(input.bytes(), output); });
    }

    py::object Finish(const py::args& args, const py::kwargs& kwargs) {
        const Arguments a("Transformer.finish", args, kwargs, {{"out", py::none()}});
        skelvane::Transformer& t = Open("finish");
        const Busy busy(busy_, "finish");
        return Into(a["out"], t.FinishSize(), {},
                    [&](std::span<uint8_t> output) { t.FinishInto(output); });
    }

    void Close() {
        if (busy_) throw py::value_error("Transformer.close: a call on another thread is running");
        transformer_.reset();
    }

private:
    // Set while a call runs, under the lock that sets and clears it.
    class Busy {
    public:
        Busy(bool& flag, const char* call) : flag_(flag) {
            if (flag_)
                throw py::value_error(std::string("Transformer.") + call +
                                      ": a call on another thread is running on this Transformer");
            flag_ = true;
        }
        ~Busy() { flag_ = false; }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        bool& flag_;
    };

    skelvane::Transformer& Open(const char* call) {
        if (!transformer_)
            throw py::value_error(std::string("Transformer.") + call +
                                  ": the Transformer is closed (its with block has ended)");
        return *transformer_;
    }

    std::optional<skelvane::Transformer> transformer_;
    bool busy_ = false;
};

std::unique_ptr<StreamTransformer> NewTransformer(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a("Transformer", args, kwargs, {}, SettingParameters());
    return std::make_unique<StreamTransformer>(SettingsOf(a));
}

}  // namespace

PYBIND11_MODULE(_skelvane, m) {
    py::options options;
    options.disable_function_signatures();  // each docstring starts with its own
    // A setting's mistake in the module's keywords; pybind11 gives every
    // other std::invalid_argument, a SettingsError too, as ValueError.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const skelvane::InvalidSetting& e) {
            PyErr_SetString(PyExc_ValueError, KeywordMessage(e).c_str());
        }
    });

    m.doc() = R"(Bit-level rewriting of binary data: n-bit groups, masks and padding.

The input is read as a stream of bits in groups of n bits (read_bits, 1 to
32). Each group is combined with an n-bit mask by AND, OR or XOR, placed in
an output unit of m bits (write_bits, 1 to 32) between padding bits, and the
units are written out: 8-, 16- and 32-bit units as whole bytes, most
significant byte first unless unit_order="little"; any other width packed
back to back, the last byte completed with zero bits. When the unit is
narrower than the group, the group's most significant bits are dropped.

Functions:
    transform(data, ...)      bytes in, bytes out (or into out=)
    transform_file(src, dst)  the same on files, with progress and Ctrl+C
    Transformer(...)          the same on a stream fed piece by piece
    output_size(n, ...)       the bytes transform() gives for n input bytes
    layout(...)               the unit layout of the settings, as text
    unpack(data, bits)        every bits-wide group as a numpy array,
                              unsigned or signed
    pack(values, bits)        the low bits of each value, back to back

The settings and their defaults, shared by transform(), transform_file(),
Transformer(), output_size() and layout():
    read_bits=16      n, bits per input group, 1 to 32
    write_bits=16     m, bits per output unit, 1 to 32
    mask=None         the n-bit mask: an int, a str of n characters 0 and 1
                      (the first for the group's most significant bit), or
                      "0x" and hex digits; None is all ones
    op="and"          "and", "or" or "xor": how each group meets the mask
    pad=0             0 or 1, the value of every padding bit; or "sign":
                      every pre-padding bit a copy of the masked group's
                      most significant bit and every post-padding bit 0,
                      so that a group becomes an m-bit two's-complement
                      number (12-bit 0x800 as 16-bit 0xf800, -2048)
    pre=None, post=None
                      padding bits above and below the group; the padding
                      total is max(0, m - n); with one of them given the
                      other is the rest, with neither all of it is pre
    bit_order="msb"   "msb": a byte's most significant bit comes first in
                      the stream and a group's first bit is its most
                      significant; "lsb": least significant first
    unit_order="big"  "big" or "little": the byte order of 16- and 32-bit
                      units ("little" is refused for packed widths)
    skip=0            input bytes passed over before the first group
    count=None        input bytes transformed at most, from skip on

Output into the caller's memory: transform(), unpack(), pack() and
Transformer.feed()/finish() take out=, a writable C-contiguous buffer
(bytearray, memoryview, mmap, array, numpy array) that the output is
written to instead of a new object; then they return the number of bytes
written (unpack(): the values, as an array on out's memory). An out= that
is too small raises ValueError, one that is read-only, strided or (for
unpack) of the wrong item type TypeError, before anything is written; each
message says the size needed, which output_size() also gives.

Mistakes in the settings raise ValueError with the command line's message
for the same mistake in the module's keywords ("read_bits: 0 is out of
range; allowed: 1 to 32"); an argument of the wrong type raises TypeError naming
the argument and its type. No message shows the data. The work runs with
the interpreter's lock released, so other threads go on.
)";

    m.attr("__version__") = SKELVANE_VERSION;

    m.def(
        "transform", &Transform,
        R"(transform(data, read_bits=16, write_bits=16, mask=None, op="and", pad=0, pre=None, post=None, bit_order="msb", unit_order="big", skip=0, count=None, *, out=None) -> bytes | int

Rewrites the bytes of `data` under the settings and returns the output as
bytes, or, with `out`, writes it to the start of that buffer and returns
the number of bytes written (output_size(len(data), ...)); the rest of
`out` is not touched.

`data` is any object with the buffer protocol: bytes, bytearray,
memoryview, mmap, array.array or a C-contiguous numpy array (its raw
bytes). It is read in place, without a copy. The settings are described
in the module's help; a mistake in them raises ValueError, a strided
buffer or an object without one TypeError.

>>> transform(b"\xa5", read_bits=4, write_bits=8, pre=2, pad=1, mask="0110", op="xor").hex()
'f3cf'
>>> transform(b"\x80\x07\xff", read_bits=12, write_bits=16, pad="sign").hex()
'f80007ff'
>>> buffer = bytearray(6)
>>> transform(b"\xab\xcd\xef", read_bits=12, out=buffer), buffer.hex()
(4, '0abc0def0000')
)");

    m.def(
        "transform_file", &TransformFile,
        R"(transform_file(src, dst, *, read_bits=16, write_bits=16, mask=None, op="and", pad=0, pre=None, post=None, bit_order="msb", unit_order="big", skip=0, count=None, progress=None) -> None

Rewrites the file `src` into the file `dst` (paths as str, bytes or
os.PathLike; "-" is standard input or output, as on the command line),
streaming, in memory that does not grow with the file. A pipe or FIFO is
read as a stream to its end.

The settings are transform()'s. `progress`, if given, is called with the
fraction of the input done, rising to 1.0, as the run goes (not for a
stream, whose size is unknown); an exception it raises stops the run and
is raised here. Ctrl+C (SIGINT) stops the run too and raises
KeyboardInterrupt. The new file replaces `dst` only once the run is complete:
after a failure or a stop, `dst` is as it was (or still absent).

An output that is the input (by any path or link) is refused and the input
left untouched. A failed run raises OSError: errno is the system's error
number (or None), filename the file that failed, and the error's title and
detail attributes the failure's two texts, as the command line prints them.
)");

    m.def(
        "output_size", &OutputSize,
        R"(output_size(input_bytes, *, read_bits=16, write_bits=16, mask=None, op="and", pad=0, pre=None, post=None, bit_order="msb", unit_order="big", skip=0, count=None) -> int

The number of bytes transform() gives for an input of `input_bytes` bytes
under the settings: the size an out= buffer needs. Every setting is
checked, as by transform().

>>> output_size(3, read_bits=12, write_bits=16)
4
>>> output_size(1000, read_bits=16, write_bits=12, skip=10)
743
)");

    m.def(
        "layout", &Layout,
        R"(layout(read_bits=16, write_bits=16, mask=None, op="and", pad=0, pre=None, post=None, bit_order="msb", unit_order="big", skip=0, count=None) -> str

The unit layout of the settings, most significant bit first, as the
command line's --layout prints it: 0 or 1 for a padding bit, s for one
that copies the group's top bit (pad="sign"), X for a bit of the group
that is kept, x for one that is lost. Every setting is checked.

>>> layout(read_bits=4, write_bits=8, pre=2, pad=1)
'1 1 X X X X 1 1'
>>> layout(read_bits=4, write_bits=8, post=1, pad="sign")
's s s X X X X 0'
)");

    m.def("unpack", &Unpack,
          R"(unpack(data, bits, *, signed=False, bit_order="msb", out=None) -> numpy.ndarray

Every `bits`-wide group of `data` (1 to 32 bits) as an integer, in a
one-dimensional array of the smallest of uint8, uint16 and uint32 that
holds it, in the machine's byte order; with signed=True each group is read
as a `bits`-bit two's-complement number, into int8, int16 or int32. The
last group is completed with zero bits. `data` is read in place, as by
transform(), and the groups are written straight into the array.

With `out`, a writable C-contiguous buffer of that type (a numpy array of
that dtype, or a memoryview of format 'H', ...) with room for the values,
they are written there instead, and the array returned is a view of its
first len(values) items; nothing else of `out` is touched.

>>> unpack(b"\xab\xcd\xef", 12).tolist()
[2748, 3567]
>>> unpack(b"\x80\x07\xff", 12, signed=True).tolist()
[-2048, 2047]
)");

    m.def("pack", &Pack,
          R"(pack(values, bits, *, bit_order="msb", strict=False, out=None) -> bytes | int

The reverse of unpack(): the low `bits` bits (1 to 32) of each value, back
to back in the bit order, the last byte completed with zero bits. `values`
is an integer numpy array (of any shape, read in C order, signed or
unsigned), any other buffer of integers, or any sequence of ints; a
negative value gives the low bits of its two's complement, so signed
samples pack as they were unpacked. pack(unpack(d, bits), bits) == d
whenever len(d) * 8 is a multiple of bits, with signed=True too.

With strict=True a value that does not fit in `bits` bits (as an unsigned
number, or as a signed one when the array's type is signed or, in a
sequence, when the value is negative) raises ValueError naming its index
and value, and nothing is written. With `out`, the bytes go into that
writable buffer and the number of bytes written is returned.

>>> pack([0xabc, 0xdef], 12).hex()
'abcdef'
>>> pack([-2048, 2047], 12).hex()
'8007ff'
)");

    py::class_<StreamTransformer>(
        m, "Transformer",
        R"(Transformer(*, read_bits=16, write_bits=16, mask=None, op="and", pad=0, pre=None, post=None, bit_order="msb", unit_order="big", skip=0, count=None)

transform() on an input that arrives in pieces. feed(data) returns the
output that the bytes fed so far complete, beyond what earlier calls
returned; finish() returns the rest (the last group completed with zero
bits, the last byte of packed output). Any split of the input, down to
single bytes, gives the bytes of one transform() call. Both take out=, as
transform() does, and then return the number of bytes written.

As a context manager, the Transformer is closed at the end of the with
block: a later call raises ValueError. One call at a time: a call while
another thread's call on the same Transformer runs raises ValueError.

>>> with Transformer(read_bits=12, write_bits=16, pad="sign") as t:
...     pieces = [t.feed(b"\x80"), t.feed(b"\x07\xff\x12"), t.finish()]
>>> [p.hex() for p in pieces]
['', 'f80007ff', '0120']
)")
        .def(py::init(&NewTransformer))
        .def("feed", &StreamTransformer::Feed,
             R"(feed(data, out=None) -> bytes | int

The output that `data` completes, with the bytes fed before: bytes, or
with `out` the number of bytes written there.
)")
        .def("finish", &StreamTransformer::Finish,
             R"(finish(out=None) -> bytes | int

The rest of the output; later calls of feed() and finish() give nothing.
)")
        .def("__enter__", [](py::object self) { return self; })
        .def(
            "__exit__",
            [](StreamTransformer& self, const py::args&) {
                self.Close();
                return false;
            },
            "Closes the Transformer.");
}
