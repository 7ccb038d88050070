// SPDX-License-Identifier: MIT
#include "settings.h"

#include <climits>
#include <optional>
#include <string>

namespace skelvane::python {

namespace {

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
    const auto take = [&](Setting setting, skelvane::Settings& s) {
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
        case Setting::Format:
        case Setting::Fields:
        case Setting::InputOrder: break;  // not settings of transform()
        }
    };
    try {
        return skelvane::CheckedSettings::Take(take);
    } catch (const skelvane::InvalidSetting& e) {
        // A number past int's range went to the library pinned to its end:
        // the mistake shows it as given.
        const py::handle given = e.setting() == Setting::ReadBits    ? read_bits
                                 : e.setting() == Setting::WriteBits ? write_bits
                                 : e.setting() == Setting::Pre       ? pre
                                 : e.setting() == Setting::Post      ? post
                                                                     : py::handle();
        if (!given || given.is_none()) throw;
        const std::string value = Text(WholeNumber(given, "", ""));
        if (value == e.value()) throw;
        throw skelvane::InvalidSetting(e.what(), e.setting(), value, e.problem(), e.condition(),
                                       e.allowed());
    }
}

}  // namespace

skelvane::BitOrder BitOrderArgument(py::handle value) {
    return skelvane::ParseBitOrder(StringArgument(value, "bit_order"));
}

std::vector<Parameter> SettingParameters() {
    // The numbers' defaults are the library's; the names' are its
    // defaults as the command line spells them.
    const skelvane::Settings defaults;
    return {{"read_bits", py::int_(defaults.read_bits)},
            {"write_bits", py::int_(defaults.write_bits)},
            {"mask", py::none()},
            {"op", py::str("and")},
            {"pad", py::int_(defaults.pad)},
            {"pre", py::none()},
            {"post", py::none()},
            {"bit_order", py::str("msb")},
            {"unit_order", py::str("big")},
            {"skip", py::int_(defaults.skip)},
            {"count", py::none()}};
}

skelvane::CheckedSettings SettingsOf(const Arguments& a) {
    return SettingsArguments(a["read_bits"], a["write_bits"], a["mask"], a["op"], a["pad"],
                             a["pre"], a["post"], a["bit_order"], a["unit_order"], a["skip"],
                             a["count"]);
}

}  // namespace skelvane::python
