// SPDX-License-Identifier: MIT
#include "records.h"

#include <pybind11/numpy.h>

#include <skelvane/skelvane.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "buffers.h"
#include "errors.h"
#include "settings.h"

namespace skelvane::python {

namespace {

// Widths of 1 to 8 give 8, 9 to 16 give 16, and the rest give 32, so a 12-bit value takes 16-bit
// units. Nothing here refuses a width above 32; RecordOf clamps or checks its number before it
// calls.
int HoldingBits(int bits) { return bits <= 8 ? 8 : bits <= 16 ? 16 : 32; }

// None becomes nullopt, which keeps "not given" apart from an empty text; an empty text is still
// handed on to be judged.
std::optional<std::string> OptionalText(py::handle value, const char* argument) {
    if (value.is_none()) return std::nullopt;
    return StringArgument(value, argument);
}

// The keywords of a record, read and checked by the library in its order
// (the record's first), with the unit width of numpy's type for its values.
struct RecordRequest {
    std::optional<std::string> format;
    std::optional<std::string> fields;
    std::optional<std::string> input_order;
    std::optional<int> bits;
    bool is_signed = false;
    std::optional<std::string> bit_order;
    uint64_t skip = 0;
    std::optional<uint64_t> count;
};

// Only converts the Python arguments; CheckedOf then has the library judge what the values mean.
// The order of the reads decides which of several unconvertible arguments is reported.
RecordRequest RequestOf(const Arguments& a, bool of_unpack) {
    RecordRequest r;
    r.format = OptionalText(a["format"], "format");
    r.fields = OptionalText(a["fields"], "fields");
    r.input_order = OptionalText(a["input_order"], "input_order");
    if (!a["bits"].is_none()) r.bits = IntArgument(a["bits"], "bits");
    r.bit_order = OptionalText(a["bit_order"], "bit_order");
    // Returning here leaves is_signed false, skip 0 and count empty, and CheckedOf passes those
    // defaults on for pack().
    if (!of_unpack) return r;  // pack() has no sign to give nor range
    r.is_signed = BoolArgument(a["signed"], "signed");
    r.skip = ByteCountArgument(a["skip"], "skip");
    if (!a["count"].is_none()) r.count = ByteCountArgument(a["count"], "count");
    return r;
}

// The module's words for a fault of the library: its keyword, `bits` for
// the width that unpack() and pack() call so.
[[noreturn]] void RaiseInModuleWords(const skelvane::InvalidSetting& e) {
    std::string message = KeywordMessage(e);
    // Cuts nine characters, the length of read_bits, and puts the module's keyword in their place.
    // This relies on the message opening with that keyword, so a change to the wording in
    // KeywordMessage has to be matched here.
    if (e.setting() == skelvane::Setting::ReadBits) message = "bits" + message.substr(9);
    throw py::value_error(message);
}

// Hands the library a callback that fills in one setting per call. Keywords that were not given
// leave the library's own value untouched, and an InvalidSetting thrown from Take, or from the
// parsing inside the callback, leaves as a ValueError in the module's words.
skelvane::CheckedRecords CheckedOf(const RecordRequest& q, int write_bits) {
    using skelvane::Setting;
    const auto take = [&](Setting setting, skelvane::Settings& s, skelvane::RecordSettings& r) {
        switch (setting) {
        case Setting::Format:
            if (q.format) r.format = *q.format;
            break;
        case Setting::Fields:
            if (q.fields) r.fields = *q.fields;
            break;
        case Setting::InputOrder:
            if (q.input_order) r.input_order = skelvane::ParseInputOrder(*q.input_order);
            break;
        case Setting::ReadBits:
            if (q.bits) {
                s.read_bits = *q.bits;
                // The flag tells the library that the width came from the caller, which the number
                // alone could not show if it equals the default. bit_order_given does the same for
                // the bit order.
                r.read_bits_given = true;
            }
            break;
        // The unit width is not a keyword of the request: RecordOf chooses it, and may call twice
        // with different widths for the same request.
        case Setting::WriteBits: s.write_bits = write_bits; break;
        // Follows the signed keyword only. A field's own sign is part of the record and is read
        // back through field_signed.
        case Setting::Pad: s.pad = q.is_signed ? skelvane::kPadSign : skelvane::kPadZero; break;
        case Setting::BitOrder:
            if (q.bit_order) {
                s.bit_order = skelvane::ParseBitOrder(*q.bit_order);
                r.bit_order_given = true;
            }
            break;
        // The units are later read in place as numpy integers of a native type, so they have to be
        // in the machine's byte order.
        case Setting::UnitOrder: s.unit_order = kNativeUnitOrder; break;
        case Setting::Skip: s.skip = q.skip; break;
        case Setting::Count: s.count = q.count; break;
        default: break;
        }
    };
    try {
        return skelvane::CheckedRecords::Take(take);
    } catch (const skelvane::InvalidSetting& e) {
        RaiseInModuleWords(e);
    }
}

// The record checked, at the unit width of its values' numpy type: the
// fewest bits of 8, 16 and 32 that hold every field, signed when any field
// is (an unsigned field then needs a bit more).
struct ValuesOfRecord {
    skelvane::CheckedRecords checked;
    int unit_bits;
    bool is_signed;
};

// Works in two passes, because the unit width depends on field widths that are known only once the
// record has been checked. The first pass uses a provisional width, the kept fields then give the
// width needed, and the second pass checks the record at that width. Input_order alone is not
// enough to describe a record and is refused at the start.
ValuesOfRecord RecordOf(const RecordRequest& q) {
    if (!q.format && !q.fields && !q.bits)
        throw py::type_error("unpack() and pack() need bits, format or fields");
    // Checked first at the widest units, which every record takes: a fault
    // is the record's, in the library's order.
    int unit_bits = q.bits && !q.format && !q.fields ? HoldingBits(std::clamp(*q.bits, 1, 32)) : 32;
    const skelvane::CheckedRecords wide = CheckedOf(q, unit_bits);
    bool is_signed = q.is_signed;
    // One signed field makes the whole array signed, since a numpy array has a single type for its
    // values.
    for (int i = 0; i < wide.kept_fields(); ++i) is_signed = is_signed || wide.field_signed(i);
    int need = 0;
    for (int i = 0; i < wide.kept_fields(); ++i) {
        // An unsigned 8-bit field beside a signed one reaches 255, which int8 cannot hold, so it
        // counts as 9 bits and the array becomes int16. With signed=True the field is itself read
        // as signed, needs no extra bit, and int8 is enough.
        const bool unsigned_in_signed = is_signed && !q.is_signed && !wide.field_signed(i);
        need = std::max(need, wide.field_width(i) + (unsigned_in_signed ? 1 : 0));
    }
    if (need > 32)
        throw py::value_error(
            "fields: a 32-bit unsigned field beside signed ones has no 32-bit numpy type; "
            "allowed: unsigned fields of at most 31 bits beside signed ones (or signed=True)");
    unit_bits = HoldingBits(need);
    // The first check can be reused only if it was made for 32-bit units and holds records;
    // otherwise the settings are taken again, as the unit width is part of what was checked.
    if (unit_bits == 32 && wide.has_records()) return {wide, unit_bits, is_signed};
    return {CheckedOf(q, unit_bits), unit_bits, is_signed};
}

// The names must be exactly numpy's own: they build the dtype, and HoldsDtype compares them with
// the text numpy gives for an array's type.
const char* DtypeName(int unit_bits, bool is_signed) {
    switch (unit_bits) {
    case 8: return is_signed ? "int8" : "uint8";
    case 16: return is_signed ? "int16" : "uint16";
    default: return is_signed ? "int32" : "uint32";
    }
}

// The units of the whole input into `output`, in pieces with signals
// looked at between them; with the lock released.
void RecordsInPieces(const skelvane::CheckedRecords& checked, std::span<const uint8_t> input,
                     std::span<uint8_t> output) {
    const size_t piece_bytes = SignalWatch::PieceBytes(input.size(), output.size());
    // An input that fits one piece is converted in a single call. Longer ones go through one
    // Transformer, which sees the pieces in order.
    if (input.size() <= piece_bytes) {
        checked.TransformInto(input, output);
        return;
    }
    skelvane::Transformer transformer(checked);
    FeedInPieces(transformer, input, output, piece_bytes);
}

// The range's bytes of an input (skip, count).
uint64_t RangeBytes(uint64_t bytes, const RecordRequest& q) {
    // The min keeps the unsigned subtraction from wrapping when skip passes the end: 10 bytes with
    // skip 12 leave 0, and with skip 4 and count 20 leave 6.
    const uint64_t rest = bytes - std::min(bytes, q.skip);
    return q.count ? std::min(rest, *q.count) : rest;
}

// Whether a buffer holds items of numpy's type `dtype`, in the machine's order.
bool HoldsDtype(py::handle out, const char* dtype) {
    // numpy writes a byte-swapped type with its order mark, such as >i2 on a little-endian
    // machine, so such an array does not match "int16" and is refused.
    const py::object view = py::module_::import("numpy").attr("asarray")(out);
    return py::str(view.attr("dtype")).cast<std::string>() == dtype;
}

}  // namespace

// bits alone does not ask for records, although RecordOf accepts it. input_order alone does, and
// is then refused there.
bool WantsRecords(const Arguments& a) {
    return !a["format"].is_none() || !a["fields"].is_none() || !a["input_order"].is_none();
}

// Checks the settings before it opens the input, then converts into a new array or into the
// caller's out. The result has one row per record when fields= is given and is flat otherwise.
py::object UnpackRecords(const Arguments& a) {
    const RecordRequest q = RequestOf(a, true);
    const bool whole = BoolArgument(a["whole"], "whole");
    const ValuesOfRecord record = RecordOf(q);
    const skelvane::CheckedRecords& checked = record.checked;
    const BufferView input(a["data"], "data", true);
    const uint64_t records = checked.RecordsIn(input.bytes().size());
    const auto kept = static_cast<uint64_t>(checked.kept_fields());
    const uint64_t unit_bytes = static_cast<uint64_t>(record.unit_bits) / 8;
    // Whole records only: those whose bits all lie in the range.
    const uint64_t whole_records = whole ? RangeBytes(input.bytes().size(), q) * 8 /
                                               static_cast<uint64_t>(checked.period_bits())
                                         : records;
    // The number of values the caller receives. It can be less than records * kept, which is what
    // the conversion produces: with 12-bit records, 4 bytes hold 32 bits and so 2 whole records,
    // and a third, partial one is dropped.
    const uint64_t values = whole_records * kept;
    const uint64_t size = checked.OutputSize(input.bytes().size());
    const char* dtype = DtypeName(record.unit_bits, record.is_signed);
    const py::module_ numpy = py::module_::import("numpy");
    const auto shaped = [&](py::object array) -> py::object {
        if (!q.fields) return array;
        return array.attr("reshape")(py::make_tuple(static_cast<py::ssize_t>(whole_records),
                                                    static_cast<py::ssize_t>(kept)));
    };
    const py::handle out = a["out"];
    py::array all(py::dtype(dtype), std::vector<py::ssize_t>{});
    // A separate array is needed without out, and also when a partial record is to be dropped: the
    // conversion writes that record too, and out need only have room for the whole ones.
    if (out.is_none() || values != records * kept) {
        all = py::array(py::dtype(dtype),
                        std::vector<py::ssize_t>{static_cast<py::ssize_t>(records * kept)});
        // The pointer is taken while the lock is still held, so that the conversion works on plain
        // memory.
        auto* memory = static_cast<uint8_t*>(all.mutable_data());
        Unlocked([&] {
            RecordsInPieces(checked, input.bytes(), {memory, static_cast<size_t>(size)});
        });
        if (out.is_none()) {
            py::object result = all;
            if (values != records * kept)
                result = all[py::slice(0, static_cast<py::ssize_t>(values), 1)];
            return shaped(result);
        }
    }
    const std::string needs = "the output needs " + std::to_string(values) + " " + dtype +
                              " values (" + SizeText(values * unit_bytes) + ")";
    const OutputBuffer buffer(out, values * unit_bytes, needs);
    // The byte count alone cannot tell int16 from uint16, and the same bytes would then read as
    // other numbers.
    if (!HoldsDtype(out, dtype))
        throw py::type_error(std::string("out must hold ") + dtype +
                             " values in the machine's byte order; this " + TypeName(out) +
                             " holds format '" +
                             (buffer.view().format ? buffer.view().format : "B") + "' of " +
                             std::to_string(buffer.view().itemsize) + " bytes; " + needs);
    // Has to come before both of the writes below, as either would already change out.
    buffer.CheckApart(input.bytes());
    // With nothing to drop, the conversion goes straight into out, limited to the bytes it needs
    // when out is larger. Otherwise only the whole records are copied from the separate array.
    if (values == records * kept) {
        Unlocked([&] {
            RecordsInPieces(checked, input.bytes(),
                            buffer.bytes().first(static_cast<size_t>(size)));
        });
    } else {
        std::memcpy(buffer.bytes().data(), all.data(), static_cast<size_t>(values * unit_bytes));
    }
    // The returned array is a view of out's own memory, not a copy, and count leaves out any room
    // beyond the values.
    return shaped(
        numpy.attr("frombuffer")(out, py::arg("dtype") = dtype, py::arg("count") = values));
}

// Turns the values into a flat integer array, checks them against their fields if strict, narrows
// them to units of the record's width and has the library pack those. Without strict, the high
// bits of a value that does not fit are dropped without an error.
py::object PackRecords(const Arguments& a) {
    const RecordRequest q = RequestOf(a, false);
    if (BoolArgument(a["whole"], "whole"))
        throw py::value_error(
            "whole: True is not taken with format=, fields= or input_order=; allowed: False "
            "(records pack into whole records and words)");
    const bool strict = BoolArgument(a["strict"], "strict");
    const ValuesOfRecord record = RecordOf(q);
    const skelvane::CheckedRecords& checked = record.checked;
    const py::module_ numpy = py::module_::import("numpy");
    const py::handle given = a["values"];
    // A str also passes as a sequence, so it is turned away by its type first.
    if (py::isinstance<py::str>(given) ||
        (!PyObject_CheckBuffer(given.ptr()) && !PySequence_Check(given.ptr())))
        throw py::type_error("values must be a sequence of ints or an integer array, not " +
                             TypeName(given));
    py::object values = numpy.attr("asarray")(given);
    // numpy's kind is one letter: b for bool, i for signed and u for unsigned integers. Bools
    // become 0 and 1 as uint8, so that the range checks and the packing see integers.
    const std::string kind = values.attr("dtype").attr("kind").cast<std::string>();
    if (kind == "b") values = values.attr("astype")("uint8");
    else if (kind != "i" && kind != "u")
        throw py::type_error("values must hold integers or bools; an array of dtype " +
                             py::str(values.attr("dtype")).cast<std::string>() + " does not");
    const auto kept = static_cast<py::ssize_t>(checked.kept_fields());
    const auto ndim = values.attr("ndim").cast<py::ssize_t>();
    const py::tuple shape = values.attr("shape");
    // The number of dimensions is tested first, so shape[1] is read only when it exists. Without
    // fields= any shape is taken and flattened.
    if (q.fields && !(ndim == 2 && shape[1].cast<py::ssize_t>() == kept))
        throw py::value_error("values: fields=" + *q.fields +
                              " takes an array of shape (records, " + std::to_string(kept) +
                              "), not " + Text(shape));
    // Flattens row by row, so value i belongs to field i % kept of record i / kept. With 3 kept
    // fields, value 7 is field 1 of record 2.
    const py::object flat = values.attr("reshape")(-1);
    if (strict) {
        // Each field's values against its range, in the order they are packed.
        std::optional<std::pair<py::ssize_t, int>> first;
        // Goes field by field, so that numpy compares a whole column at once. Faults therefore
        // turn up out of packing order, and the smallest index is kept: with 2 fields, a fault at
        // index 6 in field 0 gives way to one at index 1 in field 1.
        for (int j = 0; j < checked.kept_fields(); ++j) {
            const int w = checked.field_width(j);
            const bool is_signed = checked.field_signed(j);
            // A signed 5-bit field takes -16 to 15, an unsigned one 0 to 31. The shifts are made
            // in 64 bits because 1 << 32, for an unsigned 32-bit field, would overflow an int.
            const py::int_ low(is_signed ? -(int64_t{1} << (w - 1)) : 0);
            const py::int_ high(is_signed ? (int64_t{1} << (w - 1)) - 1 : (int64_t{1} << w) - 1);
            // The slice j::kept, that is field j of each record. PySlice_New returns a new
            // reference, which reinterpret_steal takes over, so it is released with the object.
            const py::object column = flat[py::reinterpret_steal<py::object>(
                PySlice_New(py::int_(j).ptr(), Py_None, py::int_(kept).ptr()))];
            const py::object bad = numpy.attr("flatnonzero")(
                column.attr("__lt__")(low).attr("__or__")(column.attr("__gt__")(high)));
            if (bad.attr("size").cast<py::ssize_t>() == 0) continue;
            // Turns a row of the column back into an index of the flat array: row 2 of field 1
            // with 3 fields is 2 * 3 + 1 = 7.
            const py::ssize_t index = bad[py::int_(0)].cast<py::ssize_t>() * kept + j;
            if (!first || index < first->first) first = {index, j};
        }
        if (first) {
            const auto [index, j] = *first;
            const int w = checked.field_width(j);
            const bool is_signed = checked.field_signed(j);
            // Names the place as the caller indexes it: row and column with fields=, such as "2,
            // 1" for index 7 of 3 fields, and the flat index otherwise.
            const std::string at = q.fields
                                       ? std::to_string(index / kept) + ", " + std::to_string(j)
                                       : std::to_string(index);
            const std::string range = is_signed
                                          ? std::to_string(-(int64_t{1} << (w - 1))) + " to " +
                                                std::to_string((int64_t{1} << (w - 1)) - 1)
                                          : "0 to " + std::to_string((int64_t{1} << w) - 1);
            throw py::value_error("values[" + at + "] = " + Text(flat[py::int_(index)]) +
                                  " does not fit the " + std::to_string(w) + "-bit " +
                                  (is_signed ? "signed" : "unsigned") +
                                  " field; allowed: " + range + "; nothing was written");
        }
    }
    // Each value's low bits as a unit of the values' width, as unpack()
    // gives them (a negative value's two's complement).
    const std::string unit_type = "uint" + std::to_string(record.unit_bits);
    // The unsafe cast is what lets wider integers narrow: in uint8, -1 becomes 255 and 300 becomes
    // 44. The array must be contiguous because its memory is read below as one run of bytes.
    const py::array units = numpy.attr("ascontiguousarray")(
        flat.attr("astype")(unit_type, py::arg("casting") = "unsafe"));
    const auto count = static_cast<uint64_t>(units.size());
    const uint64_t size = checked.PackedSize(count);
    // Only borrows the memory of units, which therefore has to live until Into has returned.
    const std::span<const uint8_t> unit_bytes(static_cast<const uint8_t*>(units.data()),
                                              static_cast<size_t>(units.nbytes()));
    return Into(a["out"], size, unit_bytes, [&](std::span<uint8_t> output) {
        checked.PackInto(unit_bytes, count, output, false);
    });
}

// Describes what unpack() would give for the same keywords, without any data: it goes through the
// same RequestOf and RecordOf, so the type and widths agree with a real call.
py::dict RecordLayout(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a("_record_layout", args, kwargs, {},
                      {{"bits", py::none()},
                       {"signed", py::bool_(false)},
                       {"bit_order", py::none()},
                       {"format", py::none()},
                       {"fields", py::none()},
                       {"input_order", py::none()},
                       {"skip", py::int_(0)},
                       {"count", py::none()}});
    const RecordRequest q = RequestOf(a, true);
    const ValuesOfRecord record = RecordOf(q);
    const skelvane::CheckedRecords& checked = record.checked;
    // The word of the input order: a named format's own, or the one given.
    std::optional<skelvane::InputOrder> order = checked.records().input_order;
    for (const skelvane::FormatInfo& f : skelvane::Formats())
        if (q.format && f.name == *q.format) order = f.input_order;
    // With no word order the input is read byte by byte, so the word is 1 byte. The 16-bit orders
    // give 2, and the remaining 32-bit ones give 4.
    const int word_bytes =
        !order || *order == skelvane::InputOrder::None                                      ? 1
        : *order == skelvane::InputOrder::Big16 || *order == skelvane::InputOrder::Little16 ? 2
                                                                                            : 4;
    py::dict layout;
    layout["period_bits"] = checked.period_bits();
    layout["kept_fields"] = checked.kept_fields();
    layout["word_bytes"] = word_bytes;
    layout["dtype"] = DtypeName(record.unit_bits, record.is_signed);
    py::list widths;
    py::list signs;
    for (int i = 0; i < checked.kept_fields(); ++i) {
        widths.append(checked.field_width(i));
        // signed=True marks each kept field as signed, in line with RecordOf, which then adds no
        // extra bit for unsigned fields.
        signs.append(checked.field_signed(i) || q.is_signed);
    }
    layout["widths"] = widths;
    layout["signed"] = signs;
    return layout;
}

py::list Formats() {
    py::list formats;
    // The qualified name is needed: a plain Formats() here would call this function again.
    for (const skelvane::FormatInfo& f : skelvane::Formats()) {
        py::dict entry;
        entry["name"] = f.name;
        entry["fields"] = f.fields;
        entry["bit_order"] = f.bit_order == skelvane::BitOrder::Lsb ? "lsb" : "msb";
        // Indexed by the number of the enum value, so the names must stay in the order in which
        // InputOrder declares its values, and a new order needs its name added here.
        static const char* const kOrders[] = {"none", "big16", "little16", "big32", "little32"};
        entry["input_order"] = kOrders[static_cast<int>(f.input_order)];
        entry["description"] = f.description;
        formats.append(entry);
    }
    return formats;
}

}  // namespace skelvane::python
