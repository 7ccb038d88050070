// SPDX-License-Identifier: MIT
#include "pack.h"

#include <pybind11/numpy.h>
#include <array>

#include <skelvane/skelvane.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "arguments.h"
#include "buffers.h"
#include "records.h"
#include "settings.h"

namespace skelvane::python {

namespace {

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

// The integers of pack()'s values, as the library reads them: each value's
// low bits in a unit of 1, 2 or 4 bytes, in the byte order that the bit
// order reads as the value (most significant byte first for msb).
struct IntegerSource {
    const uint8_t* data = nullptr;
    size_t count = 0;
    int size = 0;  // bytes of one value: 1, 2, 4 or 8
    bool is_signed = false;
    bool big_endian = false;
    bool boolean = false;  // bools: any byte but 0 is 1, as numpy reads them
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
        if (source.boolean) value = value != 0 ? 1 : 0;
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
    SignalWatch watch;
    if (source.size == unit_bytes && !source.boolean) {
        // In pieces of a multiple of 8 values, each ending on a byte.
        const size_t words = source.count * static_cast<size_t>(unit_bytes);
        const size_t piece =
            SignalWatch::PieceBytes(words, output.size()) / static_cast<size_t>(unit_bytes) / 8 * 8;
        for (size_t first = 0; first == 0 || first < source.count; first += piece) {
            if (first != 0) watch.Between();
            const size_t count = std::min(piece, source.count - first);
            skelvane::PackWordsInto(
                {source.data + first * static_cast<size_t>(unit_bytes),
                 count * static_cast<size_t>(unit_bytes)},
                bits, bit_order,
                source.big_endian ? skelvane::UnitOrder::Big : skelvane::UnitOrder::Little,
                output.subspan(first / 8 * static_cast<size_t>(bits)));
        }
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
        watch.Between();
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
    if (format.size() != 1 || std::string("bBhHiIlLqQnN?").find(format[0]) == std::string::npos)
        return std::nullopt;
    const int size = static_cast<int>(view.itemsize);
    if (size != 1 && size != 2 && size != 4 && size != 8) return std::nullopt;
    IntegerSource source;
    source.data = static_cast<const uint8_t*>(view.buf);
    source.count = static_cast<size_t>(view.len / view.itemsize);
    source.size = size;
    source.is_signed = std::islower(static_cast<unsigned char>(format[0])) != 0;
    source.big_endian = big_endian;
    source.boolean = format[0] == '?';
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
    if (source.boolean) return std::nullopt;  // 0 and 1 fit in any width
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
    bool whole = false;  // whole bytes only: the last partial byte left out
};

// Packs into `output` its bytes alone, fewer than the packed bytes when the
// last of them is partial (pack(whole=True)): all but the last few values
// packed in place, a multiple of 8 values ending on a byte, and the rest
// into a few bytes of their own, of which `output` takes what it holds.
void PackValuesInto(const IntegerSource& source, int bits, skelvane::BitOrder bit_order,
                    std::span<uint8_t> output) {
    const uint64_t packed = (static_cast<uint64_t>(source.count) * bits + 7) / 8;
    if (packed == output.size()) return PackValues(source, bits, bit_order, output);
    IntegerSource head = source;
    head.count = source.count / 8 * 8;
    const size_t head_bytes = head.count / 8 * static_cast<size_t>(bits);
    PackValues(head, bits, bit_order, output.first(head_bytes));
    IntegerSource tail = source;
    tail.data = source.data + head.count * static_cast<size_t>(source.size);
    tail.count = source.count - head.count;
    std::array<uint8_t, 32> last{};  // 7 values of 32 bits at most
    const size_t tail_bytes = (tail.count * static_cast<size_t>(bits) + 7) / 8;
    PackValues(tail, bits, bit_order, std::span<uint8_t>(last).first(tail_bytes));
    std::memcpy(output.data() + head_bytes, last.data(), output.size() - head_bytes);
}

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
    const uint64_t bits = static_cast<uint64_t>(source.count) * static_cast<uint64_t>(r.bits);
    const uint64_t size = r.whole ? bits / 8 : (bits + 7) / 8;
    return Into(
        r.out, size, {source.data, source.count * static_cast<size_t>(source.size)},
        [&](std::span<uint8_t> output) { PackValuesInto(source, r.bits, r.bit_order, output); });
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
        throw py::type_error("values must hold integers or bools; a buffer of format '" +
                             std::string(input.view().format ? input.view().format : "B") +
                             "' does not");
    std::vector<py::ssize_t> shape(input.view().shape, input.view().shape + input.view().ndim);
    return PackedOutput(*source, shape, r);
}

}  // namespace

py::object Unpack(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a("unpack", args, kwargs, {{"data", py::object()}, {"bits", py::none()}},
                      {{"signed", py::bool_(false)},
                       {"bit_order", py::none()},
                       {"out", py::none()},
                       {"whole", py::bool_(false)},
                       {"format", py::none()},
                       {"fields", py::none()},
                       {"input_order", py::none()},
                       {"skip", py::int_(0)},
                       {"count", py::none()}});
    if (WantsRecords(a)) return UnpackRecords(a);
    if (a["bits"].is_none())
        throw py::type_error("unpack() missing required argument 'bits' (or format or fields)");
    const int bits = BitsArgument(a["bits"]);
    const bool is_signed = BoolArgument(a["signed"], "signed");
    const skelvane::PartialGroup partial = BoolArgument(a["whole"], "whole")
                                               ? skelvane::PartialGroup::Dropped
                                               : skelvane::PartialGroup::ZeroFilled;
    skelvane::Settings s;
    s.read_bits = bits;
    s.write_bits = 8 * HoldingBytes(bits);
    s.pad = is_signed ? skelvane::kPadSign : skelvane::kPadZero;
    s.bit_order =
        a["bit_order"].is_none() ? skelvane::BitOrder::Msb : BitOrderArgument(a["bit_order"]);
    s.unit_order = kNativeUnitOrder;
    s.skip = ByteCountArgument(a["skip"], "skip");
    if (!a["count"].is_none()) s.count = ByteCountArgument(a["count"], "count");
    const BufferView input(a["data"], "data", true);
    const skelvane::CheckedSettings checked(s);
    const uint64_t size = checked.OutputSize(input.bytes().size(), partial);
    const int unit_bytes = HoldingBytes(bits);
    const uint64_t values = size / static_cast<uint64_t>(unit_bytes);
    const ValueType type = UnpackType(unit_bytes, is_signed);
    const py::module_ numpy = py::module_::import("numpy");
    const py::handle out = a["out"];
    if (out.is_none()) {
        py::array output(py::dtype(type.name),
                         std::vector<py::ssize_t>{static_cast<py::ssize_t>(values)});
        auto* memory = static_cast<uint8_t*>(output.mutable_data());
        Unlocked([&] {
            TransformInPieces(checked, input.bytes(), {memory, static_cast<size_t>(size)}, partial);
        });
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
    Unlocked([&] {
        TransformInPieces(checked, input.bytes(), buffer.bytes().first(static_cast<size_t>(size)),
                          partial);
    });
    return numpy.attr("frombuffer")(out, py::arg("dtype") = type.name, py::arg("count") = values);
}

py::object Pack(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a("pack", args, kwargs, {{"values", py::object()}, {"bits", py::none()}},
                      {{"bit_order", py::none()},
                       {"strict", py::bool_(false)},
                       {"out", py::none()},
                       {"whole", py::bool_(false)},
                       {"format", py::none()},
                       {"fields", py::none()},
                       {"input_order", py::none()}});
    // The plain settings read as the bytes come are no record to pack into.
    const bool bytes_as_they_come =
        a["format"].is_none() && a["fields"].is_none() &&
        py::isinstance<py::str>(a["input_order"]) &&
        skelvane::ParseInputOrder(a["input_order"].cast<std::string>()) ==
            skelvane::InputOrder::None;
    if (WantsRecords(a) && !bytes_as_they_come) return PackRecords(a);
    if (a["bits"].is_none())
        throw py::type_error("pack() missing required argument 'bits' (or format or fields)");
    PackRequest r{
        BitsArgument(a["bits"]),
        a["bit_order"].is_none() ? skelvane::BitOrder::Msb : BitOrderArgument(a["bit_order"]),
        BoolArgument(a["strict"], "strict"), a["out"], BoolArgument(a["whole"], "whole")};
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

}  // namespace skelvane::python
