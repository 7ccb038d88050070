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
#include <optional>
#include <span>
#include <string>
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

// The pad argument: 0, 1 or "sign". Any other value is the command line's
// mistake for the same text, so that the message is its message.
int PadArgument(py::handle pad) {
    if (py::isinstance<py::str>(pad)) {
        const std::string text = pad.cast<std::string>();
        if (text == "sign") return skelvane::kPadSign;
        throw py::value_error("-p/--pad: '" + text +
                              "' is not a padding value; allowed: 0, 1, sign");
    }
    const py::int_ whole = WholeNumber(pad, "pad", " must be 0, 1 or \"sign\", not ");
    if (whole.equal(py::int_(0))) return skelvane::kPadZero;
    if (whole.equal(py::int_(1))) return skelvane::kPadOne;
    throw py::value_error("-p/--pad: '" + Text(whole) +
                          "' is not a padding value; allowed: 0, 1, sign");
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
// the command line's order, so that of several mistakes the same one is
// reported.
skelvane::Settings SettingsArguments(py::handle read_bits, py::handle write_bits, py::handle mask,
                                     py::handle op, py::handle pad, py::handle pre, py::handle post,
                                     py::handle bit_order, py::handle unit_order, py::handle skip,
                                     py::handle count) {
    const int read = IntArgument(read_bits, "read_bits");
    const int write = IntArgument(write_bits, "write_bits");
    const std::string op_name = StringArgument(op, "op");
    // Its value is checked in the command line's order, below.
    if (!py::isinstance<py::str>(pad)) WholeNumber(pad, "pad", " must be 0, 1 or \"sign\", not ");
    const std::optional<std::string> mask_text = MaskText(mask);
    const std::optional<int> pre_bits = OptionalIntArgument(pre, "pre");
    const std::optional<int> post_bits = OptionalIntArgument(post, "post");
    const std::string bit_order_name = StringArgument(bit_order, "bit_order");
    const std::string unit_order_name = StringArgument(unit_order, "unit_order");
    const uint64_t skip_bytes = ByteCountArgument(skip, "skip");
    const std::optional<uint64_t> count_bytes =
        count.is_none() ? std::nullopt : std::optional(ByteCountArgument(count, "count"));

    skelvane::Settings s;
    const auto check = [&s] { skelvane::OutputSize(0, s); };  // throws SettingsError
    s.read_bits = read;
    s.write_bits = write;
    check();
    s.op = skelvane::ParseOp(op_name);
    s.pad = PadArgument(pad);
    check();
    if (mask_text) s.mask = skelvane::ParseMask(*mask_text, s.read_bits);
    s.pre = pre_bits;
    s.post = post_bits;
    check();
    s.bit_order = skelvane::ParseBitOrder(bit_order_name);
    s.unit_order = skelvane::ParseUnitOrder(unit_order_name);
    s.skip = skip_bytes;
    s.count = count_bytes;
    check();
    return s;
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

py::bytes Transform(py::handle data, py::handle read_bits, py::handle write_bits, py::handle mask,
                    py::handle op, py::handle pad, py::handle pre, py::handle post,
                    py::handle bit_order, py::handle unit_order, py::handle skip,
                    py::handle count) {
    const skelvane::Settings s = SettingsArguments(read_bits, write_bits, mask, op, pad, pre, post,
                                                   bit_order, unit_order, skip, count);
    const BufferView input(data, "data", true);
    py::bytes output = NewBytes(skelvane::OutputSize(input.bytes().size(), s));
    std::span<uint8_t> memory = BytesMemory(output);
    {
        py::gil_scoped_release unlocked;
        skelvane::TransformInto(input.bytes(), memory, s);
    }
    return output;
}

std::string Layout(py::handle read_bits, py::handle write_bits, py::handle mask, py::handle op,
                   py::handle pad, py::handle pre, py::handle post, py::handle bit_order,
                   py::handle unit_order, py::handle skip, py::handle count) {
    return skelvane::Layout(SettingsArguments(read_bits, write_bits, mask, op, pad, pre, post,
                                              bit_order, unit_order, skip, count));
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

template <typename Unsigned>
py::array NewArray(size_t bytes, uint8_t*& memory) {
    py::array_t<Unsigned> array(static_cast<py::ssize_t>(bytes / sizeof(Unsigned)));
    memory = reinterpret_cast<uint8_t*>(array.mutable_data());
    return array;
}

py::array Unpack(py::handle data, py::handle bits_argument, py::handle bit_order) {
    const int bits = BitsArgument(bits_argument);
    skelvane::Settings s;
    s.read_bits = bits;
    s.write_bits = 8 * HoldingBytes(bits);
    s.bit_order = BitOrderArgument(bit_order);
    s.unit_order = kNativeUnitOrder;
    const BufferView input(data, "data", true);
    const size_t size = skelvane::OutputSize(input.bytes().size(), s);
    uint8_t* memory = nullptr;
    py::array output = s.write_bits == 8    ? NewArray<uint8_t>(size, memory)
                       : s.write_bits == 16 ? NewArray<uint16_t>(size, memory)
                                            : NewArray<uint32_t>(size, memory);
    {
        py::gil_scoped_release unlocked;
        skelvane::TransformInto(input.bytes(), {memory, size}, s);
    }
    return output;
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
// A source already in the library's unit reads in place; any other goes
// through a small staging buffer a run of values at a time, each run a
// multiple of 8 values so that its output ends on a byte.
void PackValues(const IntegerSource& source, int bits, skelvane::BitOrder bit_order,
                std::span<uint8_t> output) {
    const int unit_bytes = HoldingBytes(bits);
    skelvane::Settings s;
    s.read_bits = 8 * unit_bytes;
    s.write_bits = bits;
    s.bit_order = bit_order;
    // 8-, 16- and 32-bit widths are whole units, which follow the unit
    // order; lsb puts the low byte first, as a packed lsb stream does.
    const bool big_endian = bit_order == skelvane::BitOrder::Msb;
    if (bits == 8 * unit_bytes)
        s.unit_order = big_endian ? skelvane::UnitOrder::Big : skelvane::UnitOrder::Little;
    if (source.size == unit_bytes && (unit_bytes == 1 || source.big_endian == big_endian)) {
        skelvane::TransformInto({source.data, source.count * unit_bytes}, output, s);
        return;
    }
    constexpr size_t kRun = 32768;  // values per staged run, a multiple of 8
    std::vector<uint8_t> staged(kRun * unit_bytes);
    size_t written = 0;
    for (size_t first = 0; first < source.count; first += kRun) {
        const size_t count = std::min(kRun, source.count - first);
        switch (unit_bytes) {
        case 1: Stage<uint8_t>(source, first, count, big_endian, staged.data()); break;
        case 2: Stage<uint16_t>(source, first, count, big_endian, staged.data()); break;
        default: Stage<uint32_t>(source, first, count, big_endian, staged.data()); break;
        }
        const std::span<const uint8_t> run(staged.data(), count * unit_bytes);
        written += skelvane::TransformInto(run, output.subspan(written), s);
    }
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

// The bytes of pack(): the source's values packed with the lock released.
py::bytes PackedBytes(const IntegerSource& source, int bits, skelvane::BitOrder bit_order) {
    py::bytes output = NewBytes((static_cast<uint64_t>(source.count) * bits + 7) / 8);
    std::span<uint8_t> memory = BytesMemory(output);
    {
        py::gil_scoped_release unlocked;
        PackValues(source, bits, bit_order, memory);
    }
    return output;
}

py::bytes PackBuffer(py::handle values, int bits, skelvane::BitOrder bit_order) {
    const BufferView input(values, "values", false);
    if (!input.contiguous()) {
        // A strided array (a slice with a step, a transposed view) is copied
        // into order first.
        py::object copy = py::module_::import("numpy").attr("ascontiguousarray")(values);
        return PackBuffer(copy, bits, bit_order);
    }
    const std::optional<IntegerSource> source = IntegerFormat(input.view());
    if (!source)
        throw py::type_error("values must hold integers; a buffer of format '" +
                             std::string(input.view().format ? input.view().format : "B") +
                             "' does not");
    return PackedBytes(*source, bits, bit_order);
}

py::bytes Pack(py::handle values, py::handle bits_argument, py::handle bit_order_argument) {
    const int bits = BitsArgument(bits_argument);
    const skelvane::BitOrder bit_order = BitOrderArgument(bit_order_argument);
    if (PyObject_CheckBuffer(values.ptr())) return PackBuffer(values, bits, bit_order);
    if (py::isinstance<py::str>(values) || !PySequence_Check(values.ptr()))
        throw py::type_error("values must be a sequence of ints or an integer array, not " +
                             TypeName(values));
    // Any other sequence: each item's low 32 bits, the most pack keeps.
    const py::sequence sequence = py::reinterpret_borrow<py::sequence>(values);
    std::vector<uint32_t> numbers;
    numbers.reserve(sequence.size());
    for (const py::handle item : sequence) {
        const py::int_ whole = WholeNumber(item, "values", " must be ints; found ");
        numbers.push_back(static_cast<uint32_t>(PyLong_AsUnsignedLongLongMask(whole.ptr())));
    }
    IntegerSource source;
    source.data = reinterpret_cast<const uint8_t*>(numbers.data());
    source.count = numbers.size();
    source.size = 4;
    source.big_endian = std::endian::native == std::endian::big;
    return PackedBytes(source, bits, bit_order);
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
    }
    exception.attr("title") = error.title();
    exception.attr("detail") = error.detail();
    return exception;
}

void TransformFile(py::handle source, py::handle destination, py::handle read_bits,
                   py::handle write_bits, py::handle mask, py::handle op, py::handle pad,
                   py::handle pre, py::handle post, py::handle bit_order, py::handle unit_order,
                   py::handle skip, py::handle count, py::handle progress) {
    const skelvane::Settings s = SettingsArguments(read_bits, write_bits, mask, op, pad, pre, post,
                                                   bit_order, unit_order, skip, count);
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
        const bool input_failed =
            failure->detail() == "Cannot open input file!" || failure->detail() == "Read failed!";
        const py::object error =
            RunFailure(*failure, input_failed ? source_path.name : destination_path.name);
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        throw py::error_already_set();
    }
}

}  // namespace

PYBIND11_MODULE(_skelvane, m) {
    py::options options;
    options.disable_function_signatures();  // each docstring starts with its own

    m.doc() = R"(Bit-level rewriting of binary data: n-bit groups, masks and padding.

The input is read as a stream of bits in groups of n bits (read_bits, 1 to
32). Each group is combined with an n-bit mask by AND, OR or XOR, placed in
an output unit of m bits (write_bits, 1 to 32) between padding bits, and the
units are written out: 8-, 16- and 32-bit units as whole bytes, most
significant byte first unless unit_order="little"; any other width packed
back to back, the last byte completed with zero bits. When the unit is
narrower than the group, the group's most significant bits are dropped.

Functions:
    transform(data, ...)      bytes in, bytes out
    transform_file(src, dst)  the same on files, with progress and Ctrl+C
    layout(...)               the unit layout of the settings, as text
    unpack(data, bits)        every bits-wide group as a numpy array
    pack(values, bits)        the low bits of each value, back to back

The settings and their defaults, shared by transform(), transform_file()
and layout():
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

Mistakes in the settings raise ValueError with the command line's message
for the same mistake; an argument of the wrong type raises TypeError. The
work runs with the interpreter's lock released, so other threads go on.
)";

    m.attr("__version__") = SKELVANE_VERSION;

    m.def(
        "transform", &Transform, py::arg("data"), py::arg("read_bits") = 16,
        py::arg("write_bits") = 16, py::arg("mask") = py::none(), py::arg("op") = "and",
        py::arg("pad") = 0, py::arg("pre") = py::none(), py::arg("post") = py::none(),
        py::arg("bit_order") = "msb", py::arg("unit_order") = "big", py::arg("skip") = 0,
        py::arg("count") = py::none(),
        R"(transform(data, read_bits=16, write_bits=16, mask=None, op="and", pad=0, pre=None, post=None, bit_order="msb", unit_order="big", skip=0, count=None) -> bytes

Rewrites the bytes of `data` under the settings and returns the output.

`data` is any object with the buffer protocol: bytes, bytearray,
memoryview, mmap, array.array or a C-contiguous numpy array (its raw
bytes). It is read in place, without a copy. The settings are described
in the module's help; a mistake in them raises ValueError, a strided
buffer or an object without one TypeError.

>>> transform(b"\xa5", read_bits=4, write_bits=8, pre=2, pad=1, mask="0110", op="xor").hex()
'f3cf'
)");

    m.def(
        "transform_file", &TransformFile, py::arg("src"), py::arg("dst"), py::kw_only(),
        py::arg("read_bits") = 16, py::arg("write_bits") = 16, py::arg("mask") = py::none(),
        py::arg("op") = "and", py::arg("pad") = 0, py::arg("pre") = py::none(),
        py::arg("post") = py::none(), py::arg("bit_order") = "msb", py::arg("unit_order") = "big",
        py::arg("skip") = 0, py::arg("count") = py::none(), py::arg("progress") = py::none(),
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
        "layout", &Layout, py::arg("read_bits") = 16, py::arg("write_bits") = 16,
        py::arg("mask") = py::none(), py::arg("op") = "and", py::arg("pad") = 0,
        py::arg("pre") = py::none(), py::arg("post") = py::none(), py::arg("bit_order") = "msb",
        py::arg("unit_order") = "big", py::arg("skip") = 0, py::arg("count") = py::none(),
        R"(layout(read_bits=16, write_bits=16, mask=None, op="and", pad=0, pre=None, post=None, bit_order="msb", unit_order="big", skip=0, count=None) -> str

The unit layout of the settings, most significant bit first, as the
command line's --layout prints it: 0 or 1 for a padding bit, X for a bit of
the group that is kept, x for one that is lost. Every setting is checked.

>>> layout(read_bits=4, write_bits=8, pre=2, pad=1)
'1 1 X X X X 1 1'
)");

    m.def("unpack", &Unpack, py::arg("data"), py::arg("bits"), py::kw_only(),
          py::arg("bit_order") = "msb",
          R"(unpack(data, bits, *, bit_order="msb") -> numpy.ndarray

Every `bits`-wide group of `data` (1 to 32 bits) as an unsigned integer,
in a one-dimensional array of the smallest of uint8, uint16 and uint32 that
holds it, in the machine's byte order. The last group is completed with
zero bits. `data` is read in place, as by transform(), and the groups are
written straight into the new array.

>>> unpack(b"\xab\xcd\xef", 12).tolist()
[2748, 3567]
)");

    m.def("pack", &Pack, py::arg("values"), py::arg("bits"), py::kw_only(),
          py::arg("bit_order") = "msb",
          R"(pack(values, bits, *, bit_order="msb") -> bytes

The reverse of unpack(): the low `bits` bits (1 to 32) of each value, back
to back in the bit order, the last byte completed with zero bits. `values`
is an integer numpy array (of any shape, read in C order), any other
buffer of integers, or any sequence of ints; a negative value gives the
low bits of its two's complement. pack(unpack(d, bits), bits) == d
whenever len(d) * 8 is a multiple of bits.

>>> pack([0xabc, 0xdef], 12).hex()
'abcdef'
)");
}
