// SPDX-License-Identifier: MIT
#include "engine/compute/run_options.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace skelvane {

namespace {

// Turns option values into a RunSetup, or throws OptionError at the first one that does not fit.
// The Parse functions turn single texts into values of the kind RunOptions holds. CheckRunOptions
// then tests the widths before anything else, because the mask's limit, the padding total and the
// unit size all follow from them. It completes the padding and fills the setup only once every
// check has passed, so a caller never gets a partly checked one.
uint32_t AllOnes(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << bits) - 1; }

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// A number as the message repeats it: as typed where it was, else in decimal.
std::string Shown(int64_t value, const std::string& typed) {
    return typed.empty() ? std::to_string(value) : typed;
}

// `allowed()` gives the allowed values' text: built only for the message, so
// that a call with good options makes no text at all.
template <typename Allowed>
void CheckInRange(const char* option, int64_t value, const std::string& typed, int64_t low,
                  int64_t high, Allowed&& allowed) {
    // Both ends are allowed. The comparison is made on 64-bit values, before the caller narrows
    // them to int.
    if (value < low || value > high)
        throw OptionError(std::string(option) + ": " + Shown(value, typed) +
                          " is out of range; allowed: " + allowed());
}

// The read width goes first, so when both are wrong the message names that one.
void CheckWidths(const RunOptions& o) {
    CheckInRange("-r/--read-bits", o.read_bits, o.typed.read_bits, 1, 32,
                 [] { return std::string(kReadBitsAllowed); });
    CheckInRange("-w/--write-bits", o.write_bits, o.typed.write_bits, 1, 32,
                 [] { return std::string(kWriteBitsAllowed); });
}

std::string MaskAllowed(int n) {
    return std::to_string(n) + " characters 0 or 1 (one per bit of the " + std::to_string(n) +
           "-bit group, most significant first), or 0x and hex digits of a value below 2^" +
           std::to_string(n);
}

std::string HexText(uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string digits;
    // Digits come out lowest first, so each goes in at the front: 26 gives "a", then "1a". Testing
    // at the end lets 0 still produce one digit, "0x0".
    do {
        digits.insert(digits.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    return "0x" + digits;
}

// One of an option's named values: "'text' is not <what>; allowed: <names>".
template <typename Value>
Value ParseChoice(const char* option, const char* what, std::string_view text,
                  std::initializer_list<std::pair<const char*, Value>> choices) {
    // Names gather while the search runs, so by the time it fails the message has the full list.
    // The match is exact, including case.
    std::string names;
    for (const auto& [name, value] : choices) {
        if (text == name) return value;
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    throw OptionError(std::string(option) + ": " + Quoted(text) + " is not " + what +
                      "; allowed: " + names);
}

}  // namespace

const char* const kReadBitsAllowed = "1 to 32";
const char* const kWriteBitsAllowed = "1 to 32 (8, 16 and 32 whole units, any other width packed)";

// The upper bound has to match the total in CheckRunOptions, which uses this text in its errors.
// Reading 12 bits and writing 16 gives "0 to 4"; reading 16 and writing 8 gives "0 to 0".
std::string PaddingAllowed(int64_t read_bits, int64_t write_bits) {
    return "0 to " + std::to_string(std::max<int64_t>(0, write_bits - read_bits)) +
           " (the padding total, write width " + std::to_string(write_bits) + " less read width " +
           std::to_string(read_bits) + ", at least 0)";
}

void CheckWidths(int64_t read_bits, int64_t write_bits) {
    // The typed texts stay empty here, so a message shows the width in decimal.
    RunOptions widths;
    widths.read_bits = read_bits;
    widths.write_bits = write_bits;
    CheckWidths(widths);
}

uint32_t ParseMaskText(std::string_view text, int n) {
    const std::string option = "-m/--mask";
    const std::string allowed = MaskAllowed(n);
    // At least one digit must follow the prefix. A bare "0x" goes on to the binary form, where its
    // x is rejected.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint64_t value = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            const char c = text[i];
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else
                throw OptionError(option + ": " + Quoted(text) +
                                  " is not a hex number; allowed: " + allowed);
            value = value * 16 + static_cast<uint64_t>(digit);
            // Testing after each digit keeps the value within 32 bits before the next
            // multiplication, so a long text cannot overflow it, and leading zeros are accepted.
            // With n = 5, "0x1f" reaches 31 and passes, while "0x20" reaches 32 and throws.
            if (value > AllOnes(n))
                throw OptionError(option + ": " + std::string(text) + " has more than " +
                                  std::to_string(n) + " bits; allowed: " + allowed);
        }
        return static_cast<uint32_t>(value);
    }
    uint32_t value = 0;
    // Characters are tested before the length, so a text wrong in both ways is reported for its
    // character. Empty text passes this loop and fails on its length.
    for (const char c : text) {
        if (c != '0' && c != '1')
            throw OptionError(option + ": " + Quoted(text) +
                              " holds a character other than 0 and 1; allowed: " + allowed);
    }
    if (static_cast<int64_t>(text.size()) != n)
        throw OptionError(option + ": " + Quoted(text) + " has " + std::to_string(text.size()) +
                          " bits; allowed: " + allowed);
    // The length is n by now, at most 32, so no leading bit is shifted out. "101" builds 1, 2, 5.
    for (const char c : text) value = value * 2 + (c == '1' ? 1u : 0u);
    return value;
}

MaskOp ParseMaskOpName(std::string_view text) {
    return ParseChoice<MaskOp>("-o/--op", "an operation", text,
                               {{"and", MaskOp::And}, {"or", MaskOp::Or}, {"xor", MaskOp::Xor}});
}

int ParsePadValue(std::string_view text) {
    return ParseChoice<int>("-p/--pad", "a padding value", text,
                            {{"0", 0}, {"1", 1}, {"sign", static_cast<int>(kSignPad)}});
}

BitOrder ParseBitOrderName(std::string_view text) {
    return ParseChoice<BitOrder>("--bit-order", "a bit order", text,
                                 {{"msb", BitOrder::MsbFirst}, {"lsb", BitOrder::LsbFirst}});
}

UnitOrder ParseUnitOrderName(std::string_view text) {
    return ParseChoice<UnitOrder>(
        "--unit-order", "a unit order", text,
        {{"big", UnitOrder::BigEndian}, {"little", UnitOrder::LittleEndian}});
}

RunSetup CheckRunOptions(const RunOptions& o) {
    CheckWidths(o);
    // The narrowing loses nothing, as both widths are known to be 1 to 32.
    const int n = static_cast<int>(o.read_bits);
    const int m = static_cast<int>(o.write_bits);
    // An enum can carry a number outside its named values when a caller casts one in, so the
    // operation is tested here as well as in ParseMaskOpName. The two orders below get the same
    // test.
    if (o.op != MaskOp::And && o.op != MaskOp::Or && o.op != MaskOp::Xor)
        throw OptionError("-o/--op: " + std::to_string(static_cast<int>(o.op)) +
                          " is not an operation; allowed: and, or, xor");
    if (o.pad != 0 && o.pad != 1 && o.pad != kSignPad)
        throw OptionError("-p/--pad: " + Quoted(std::to_string(o.pad)) +
                          " is not a padding value; allowed: 0, 1, sign");
    // The mask is compared with this run's read width, since a value that fits 16 bits may not fit
    // 12.
    if (o.mask && *o.mask > AllOnes(n))
        throw OptionError("-m/--mask: " + HexText(*o.mask) + " has more than " + std::to_string(n) +
                          " bits; allowed: " + MaskAllowed(n));

    // When the group is as wide as the unit or wider there is nothing to pad, and 0 is the only
    // value either option may have.
    const int total = std::max(0, m - n);
    const auto allowed = [n, m] { return PaddingAllowed(n, m); };
    if (o.pre) CheckInRange("--pre", *o.pre, o.typed.pre, 0, total, allowed);
    if (o.post) CheckInRange("--post", *o.post, o.typed.post, 0, total, allowed);
    // Starts from the default, all padding above the group. One given side then sets the other:
    // with n = 12 and m = 16, a pre of 1 makes post 3, and a post of 4 makes pre 0.
    int pre = total;
    int post = 0;
    if (o.pre) pre = static_cast<int>(*o.pre);
    if (o.post) post = static_cast<int>(*o.post);
    if (o.pre && !o.post) post = total - pre;
    if (o.post && !o.pre) pre = total - post;
    // Fails only when both sides were given, because a derived side always completes the total.
    // For a total of 4, 3 and 3 each pass their range check but are refused here.
    if (pre + post != total)
        throw OptionError("--pre/--post: " + Shown(pre, o.typed.pre) + " + " +
                          Shown(post, o.typed.post) +
                          " is not the padding total; allowed: two values that add up to " +
                          std::to_string(total));
    if (o.bit_order != BitOrder::MsbFirst && o.bit_order != BitOrder::LsbFirst)
        throw OptionError("--bit-order: " + std::to_string(static_cast<int>(o.bit_order)) +
                          " is not a bit order; allowed: msb, lsb");
    if (o.unit_order != UnitOrder::BigEndian && o.unit_order != UnitOrder::LittleEndian)
        throw OptionError("--unit-order: " + std::to_string(static_cast<int>(o.unit_order)) +
                          " is not a unit order; allowed: big, little");
    // Packed widths are the ones without a whole unit.
    if (o.unit_order == UnitOrder::LittleEndian && UnitBytes(m) == 0)
        throw OptionError("--unit-order: 'little' applies to 16- and 32-bit units, not to packed " +
                          std::to_string(m) + "-bit ones; allowed with -w " + std::to_string(m) +
                          ": big (packed units follow --bit-order)");

    RunSetup r;
    r.pre_padding = pre;
    r.pad_with_ones = o.pad == 1;
    r.sign_padding = o.pad == kSignPad;
    r.settings.read_bits = n;
    r.settings.write_bits = m;
    r.settings.post_padding = post;
    r.settings.mask = o.mask.value_or(AllOnes(n));
    // Only padding with ones needs a fill word, and its bits depend on the final post value, so
    // this must follow the padding's completion. Sign padding leaves it 0, as those bits vary with
    // each group and are requested through sign_extend.
    r.settings.fill = r.pad_with_ones ? FillWordForOnes(n, post) : 0;
    r.settings.op = o.op;
    r.settings.sign_extend = r.sign_padding;
    r.format.bit_order = o.bit_order;
    r.format.unit_order = o.unit_order;
    // Set for every run, since the width check lets through sizes other than 8, 16 and 32.
    r.format.pack_other_widths = true;
    r.format.skip_bytes = o.skip;
    r.format.count_bytes = o.count;
    return r;
}

}  // namespace skelvane
