// SPDX-License-Identifier: MIT
#include "engine/compute/run_options.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <initializer_list>
#include <utility>

namespace skelvane {

namespace {

// Turns the options of a run into a checked setup, and the text of single options into values. The
// parsers return a value or, with the exception of those that return an optional, throw an
// OptionError through Fail. CheckRunOptions settles the record settings first, since a record
// decides which of two chains of checks follows, then hands the options to Complete. Complete and
// its helpers narrow 64-bit options to int without testing them, so the checks must come first.
// Fault texts name other settings as {keyword}, and SpelledText turns these into the caller's
// spelling when the message is built.
uint32_t AllOnes(int bits) {
    return bits >= 32 ? 0xFFFFFFFFu : bits <= 0 ? 0u : (uint32_t{1} << bits) - 1;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// A number as the fault repeats it: as typed where it was, else in decimal.
std::string Shown(int64_t value, const std::string& typed) {
    return typed.empty() ? std::to_string(value) : typed;
}

// The condition comes last here so that it can be left out, but SettingFault takes it before the
// allowed text. Both are strings, so swapping them would still compile. Being noreturn lets
// callers such as ParseChoice end on this call without a return value.
[[noreturn]] void Fail(RunSetting setting, std::string value, std::string problem,
                       std::string allowed, std::string condition = {}) {
    throw OptionError(SettingFault{setting, std::move(value), std::move(problem),
                                   std::move(condition), std::move(allowed)});
}

// `allowed()` gives the allowed values' text: built only for the fault, so
// that a check of good options makes no text at all.
template <typename Allowed>
void CheckInRange(RunSetting setting, int64_t value, const std::string& typed, int64_t low,
                  int64_t high, Allowed&& allowed) {
    // Both ends are allowed values. Where typed text is present the fault repeats it, so a number
    // that ParseDigits cut to INT64_MAX is shown as it was written.
    if (value < low || value > high)
        Fail(setting, Shown(value, typed), "is out of range", allowed());
}

// The read width is checked first, so it is the one reported when both are wrong. The casts to int
// that follow in the callers rely on these ranges.
void CheckWidths(const RunOptions& o) {
    CheckInRange(RunSetting::ReadBits, o.read_bits, o.typed.read_bits, 1, 32,
                 [] { return std::string(kReadBitsAllowed); });
    CheckInRange(RunSetting::WriteBits, o.write_bits, o.typed.write_bits, 1, 32,
                 [] { return std::string(kWriteBitsAllowed); });
}

// The text depends on the width: for n = 4 it asks for 4 characters 0 or 1, or hex digits of a
// value below 2^4.
std::string MaskAllowed(int n) {
    return std::to_string(n) + " characters 0 or 1 (one per bit of the " + std::to_string(n) +
           "-bit group, most significant first), or 0x and hex digits of a value below 2^" +
           std::to_string(n);
}

// Digits come out lowest first and are inserted at the front, so 255 gives "0xff". The loop tests
// its condition last so that 0 still gets a digit, "0x0".
std::string HexText(uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    return "0x" + digits;
}

// Whether a text is a name in any mix of cases: "LSB", "Little", "XOR".
bool SameName(std::string_view text, std::string_view name) {
    // Folds the letters A to Z alone, by value, so the result does not depend on the locale.
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    // The sizes must be compared first: std::equal is given no end for the name and would read
    // past a shorter one.
    return text.size() == name.size() &&
           std::equal(text.begin(), text.end(), name.begin(),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

// One of a setting's named values, in any case: "'text' is not <what>;
// allowed: <names>".
template <typename Value>
Value ParseChoice(RunSetting setting, const char* what, std::string_view text,
                  std::initializer_list<std::pair<const char*, Value>> choices) {
    // The names are gathered while searching, so once no choice has matched the list is already
    // complete for the fault.
    std::string names;
    for (const auto& [name, value] : choices) {
        if (SameName(text, name)) return value;
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    Fail(setting, Quoted(text), std::string("is not ") + what, names);
}

struct Names {
    const char* command_line;
    const char* keyword;
    const char* command_line_given;  // the option as given a value, before the value
};

// NamesOf indexes this table with the value of the RunSetting, so the rows must stand in the order
// of that enum. A setting without a row would have null names, which SpelledText compares against.
constexpr std::array<Names, kRunSettings> kNames = {{
    {"-r/--read-bits", "read_bits", "-r "},
    {"-w/--write-bits", "write_bits", "-w "},
    {"-o/--op", "op", "-o "},
    {"-p/--pad", "pad", "-p "},
    {"-m/--mask", "mask", "-m "},
    {"--pre", "pre", "--pre "},
    {"--post", "post", "--post "},
    {"--pre/--post", "pre/post", "--pre/--post "},
    {"--bit-order", "bit_order", "--bit-order "},
    {"--unit-order", "unit_order", "--unit-order "},
    {"--skip", "skip", "--skip "},
    {"--count", "count", "--count "},
    {"--format", "format", "--format "},
    {"--fields", "fields", "--fields "},
    {"--input-order", "input_order", "--input-order "},
}};

const Names& NamesOf(RunSetting setting) { return kNames[static_cast<size_t>(setting)]; }

}  // namespace

const char* SettingName(RunSetting setting, SettingSpelling spelling) {
    const Names& names = NamesOf(setting);
    return spelling == SettingSpelling::Keyword ? names.keyword : names.command_line;
}

// Replaces each {keyword} by that setting's name, and {keyword=} by the form that stands before a
// value. For example "with {format=}abc" becomes "with --format abc" on the command line and "with
// format=abc" as a keyword.
std::string SpelledText(const std::string& text, SettingSpelling spelling) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('{', at);
        // With no opening brace, close takes the same npos, so the one test below covers both a
        // text without braces and a brace that is never closed. The rest is then copied as it
        // stands.
        const size_t close = open == std::string::npos ? open : text.find('}', open);
        if (close == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        out.append(text, at, open - at);
        std::string key = text.substr(open + 1, close - open - 1);
        // The trailing '=' is a marker and not part of the keyword, so it is removed before the
        // lookup. The key.empty() test protects back() for "{}".
        const bool given = !key.empty() && key.back() == '=';
        if (given) key.pop_back();
        const auto found = std::find_if(kNames.begin(), kNames.end(),
                                        [&](const Names& n) { return key == n.keyword; });
        if (found == kNames.end()) {
            // Braces around something other than a keyword are ordinary text and are kept, braces
            // included.
            out.append(text, open, close + 1 - open);
        } else if (spelling == SettingSpelling::Keyword) {
            out += found->keyword + std::string(given ? "=" : "");
        } else {
            out += given ? found->command_line_given : found->command_line;
        }
        at = close + 1;
    }
    return out;
}

// A condition goes between "allowed" and the colon: "; allowed with --format abc: none". Without
// one the message reads like "-r/--read-bits: 40 is out of range; allowed: 1 to 32". The value is
// not passed through SpelledText, so braces in it stay as they are.
std::string FaultMessage(const SettingFault& fault, SettingSpelling spelling) {
    std::string message = std::string(SettingName(fault.setting, spelling)) + ": " + fault.value +
                          " " + SpelledText(fault.problem, spelling) + "; allowed";
    if (!fault.condition.empty()) message += " " + SpelledText(fault.condition, spelling);
    return message + ": " + SpelledText(fault.allowed, spelling);
}

// The base class is initialized before fault_, so the message is built while the fault is still
// whole, before it is moved from. The text of what() therefore has the command-line spelling, and
// another spelling can be made from the stored fault.
OptionError::OptionError(SettingFault fault)
    : std::invalid_argument(FaultMessage(fault, SettingSpelling::CommandLine)),
      fault_(std::move(fault)) {}

const char* const kReadBitsAllowed = "1 to 32";
const char* const kWriteBitsAllowed = "1 to 32 (8, 16 and 32 whole units, any other width packed)";

// For widths 12 and 16 the range is "0 to 4". A write width below the read width leaves no room
// for padding, and the maximum then keeps the range at "0 to 0" instead of a negative end.
std::string PaddingAllowed(int64_t read_bits, int64_t write_bits) {
    return "0 to " + std::to_string(std::max<int64_t>(0, write_bits - read_bits)) +
           " (the padding total, write width " + std::to_string(write_bits) + " less read width " +
           std::to_string(read_bits) + ", at least 0)";
}

// Passes the two numbers through the overload for whole options, so both entries share the same
// ranges and messages. No typed text is filled in here.
void CheckWidths(int64_t read_bits, int64_t write_bits) {
    RunOptions widths;
    widths.read_bits = read_bits;
    widths.write_bits = write_bits;
    CheckWidths(widths);
}

// Accepts digits alone: an empty text, a sign or anything after the digits gives no value. A
// number too large for 64 bits gives INT64_MAX instead, so that a later range check calls it out
// of range and not a malformed number.
std::optional<int64_t> ParseDigits(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars accepts a leading minus for a signed type, hence the test of the first character.
    // This line comes before the overflow test because from_chars still moves past all the digits
    // on overflow, so a long number followed by a letter is refused as malformed.
    if (text.empty() || text[0] < '0' || text[0] > '9' || ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return INT64_MAX;
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// Checks the form of the number but not its range. The result can be as large as INT64_MAX, so the
// caller's range check has to come before any narrowing.
int64_t ParseWholeNumber(RunSetting setting, std::string_view text, const std::string& allowed) {
    const std::optional<int64_t> value = ParseDigits(text);
    if (!value) Fail(setting, Quoted(text), "is not a whole number", allowed);
    return *value;
}

// Reads the digits before an optional suffix and multiplies: "4K" gives 4 * 1024 = 4096.
uint64_t ParseByteCount(RunSetting setting, std::string_view text) {
    const char* const allowed =
        "decimal digits with an optional suffix K, M or G (times 1024, 1024^2, 1024^3), "
        "at most 2^64 - 1 bytes";
    uint64_t scale = 1;
    size_t digits = text.size();
    if (!text.empty()) {
        switch (text.back()) {
        case 'k':
        case 'K': scale = uint64_t{1} << 10; break;
        case 'm':
        case 'M': scale = uint64_t{1} << 20; break;
        case 'g':
        case 'G': scale = uint64_t{1} << 30; break;
        default: break;
        }
        // A scale other than 1 means that a suffix was found, and it is left out of the digits. A
        // suffix on its own leaves none and is refused below.
        if (scale != 1) --digits;
    }
    // Testing every character first rules out signs, blanks and a second suffix, so from_chars can
    // then fail by overflow alone.
    const bool all_digits =
        digits > 0 && std::all_of(text.begin(), text.begin() + static_cast<ptrdiff_t>(digits),
                                  [](char c) { return c >= '0' && c <= '9'; });
    if (!all_digits) Fail(setting, Quoted(text), "is not a byte count", allowed);
    uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + digits, value);
    // Dividing the limit avoids a product that would wrap around: with G the largest value
    // accepted is 2^34 - 1, since 2^34 * 2^30 is 2^64. The error code is needed as well, because
    // on overflow from_chars leaves value at 0.
    if (ec == std::errc::result_out_of_range || value > UINT64_MAX / scale)
        Fail(setting, std::string(text), "is out of range", allowed);
    return value * scale;
}

namespace {

// What is wrong with a mask's text, if anything.
enum class MaskTextFault { None, EmptyHex, NotHex, TooWide, NotBinary, WrongLength };

// The mask's value from its text, or what is wrong with the text, without
// an exception: the web page's module parses addresses where no exception
// is caught.
MaskTextFault ReadMaskText(std::string_view text, int n, uint32_t& out) {
    // The bare prefix is tested apart, or it would go on to the binary branch and be reported for
    // its 'x'.
    if (text.size() == 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return MaskTextFault::EmptyHex;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint64_t value = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            const char c = text[i];
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return MaskTextFault::NotHex;
            value = value * 16 + static_cast<uint64_t>(digit);
            // Testing after each digit keeps value below 2^32 before the next multiplication, so a
            // text of any length cannot overflow 64 bits, and leading zeros do no harm. It also
            // ends the reading early: with n = 8, "0xfffg" is too wide at the third f (4095 >
            // 255), and the g is never reached.
            if (value > AllOnes(n)) return MaskTextFault::TooWide;
        }
        out = static_cast<uint32_t>(value);
        return MaskTextFault::None;
    }
    // The characters are checked before the length, so a wrong character is reported even in a
    // text of the wrong length.
    for (const char c : text) {
        if (c != '0' && c != '1') return MaskTextFault::NotBinary;
    }
    // Binary text must have exactly n characters, leading zeros included, unlike hex. An empty
    // text gets past the loop above and is refused here for any width from 1 up.
    if (static_cast<int64_t>(text.size()) != n) return MaskTextFault::WrongLength;
    uint32_t value = 0;
    // The first character ends up as the highest bit: "0110" gives 0, 1, 3, then 6.
    for (const char c : text) value = value * 2 + (c == '1' ? 1u : 0u);
    out = value;
    return MaskTextFault::None;
}

}  // namespace

// The throwing counterpart of MaskFromText: both read the text with ReadMaskText, and this one
// turns the fault into a message.
uint32_t ParseMaskText(std::string_view text, int n) {
    uint32_t value = 0;
    const MaskTextFault fault = ReadMaskText(text, n, value);
    if (fault == MaskTextFault::None) return value;
    std::string shown = Quoted(text);
    std::string problem;
    switch (fault) {
    case MaskTextFault::None: break;
    case MaskTextFault::EmptyHex: problem = "is an empty hex value: no digits after 0x"; break;
    case MaskTextFault::NotHex: problem = "is not a hex number"; break;
    case MaskTextFault::TooWide:
        // A number that is well formed but too large is shown without quotes, as the range faults
        // show theirs.
        shown = std::string(text);
        problem = "has more than " + std::to_string(n) + " bits";
        break;
    case MaskTextFault::NotBinary: problem = "holds a character other than 0 and 1"; break;
    case MaskTextFault::WrongLength:
        problem = "has " + std::to_string(text.size()) + " bits";
        break;
    }
    Fail(RunSetting::Mask, std::move(shown), std::move(problem), MaskAllowed(n));
}

// Gives no value for any fault instead of throwing. The width is tested first, so the reader runs
// only with one whose masks fit in 32 bits.
std::optional<uint32_t> MaskFromText(std::string_view text, int read_bits) {
    uint32_t value = 0;
    if (read_bits < 1 || read_bits > 32 ||
        ReadMaskText(text, read_bits, value) != MaskTextFault::None)
        return std::nullopt;
    return value;
}

MaskOp ParseMaskOpName(std::string_view text) {
    return ParseChoice<MaskOp>(RunSetting::Op, "an operation", text,
                               {{"and", MaskOp::And}, {"or", MaskOp::Or}, {"xor", MaskOp::Xor}});
}

// And shares the final return, so a value outside the enum also gives "and" and the result is
// never null.
const char* MaskOpName(MaskOp op) {
    switch (op) {
    case MaskOp::Or: return "or";
    case MaskOp::Xor: return "xor";
    case MaskOp::And: break;
    }
    return "and";
}

// The integers returned are the ones CheckOpAndPad accepts for the pad option: 0, 1 and kSignPad.
int ParsePadValue(std::string_view text) {
    return ParseChoice<int>(RunSetting::Pad, "a padding value", text,
                            {{"0", 0}, {"1", 1}, {"sign", static_cast<int>(kSignPad)}});
}

StreamBitOrder ParseBitOrderName(std::string_view text) {
    return ParseChoice<StreamBitOrder>(
        RunSetting::BitOrder, "a bit order", text,
        {{"msb", StreamBitOrder::MsbFirst}, {"lsb", StreamBitOrder::LsbFirst}});
}

// "native" is replaced by kNativeUnitOrder at once, so the checks that follow need no third case.
StreamUnitOrder ParseUnitOrderName(std::string_view text) {
    return ParseChoice<StreamUnitOrder>(RunSetting::UnitOrder, "a unit order", text,
                                        {{"big", StreamUnitOrder::BigEndian},
                                         {"little", StreamUnitOrder::LittleEndian},
                                         {"native", kNativeUnitOrder}});
}

namespace {

const char* const kFieldsAllowed =
    "fields separated by commas: N (N unsigned bits, 1 to 32), Ns (signed), xN (N ignored bits), "
    "K*F (F K times), L[H:O] (bits H to O of the field labelled L)";
const char* const kInputOrdersAllowed = "none, big16, little16, big32, little32";

const char* BitOrderText(StreamBitOrder order) {
    return order == StreamBitOrder::LsbFirst ? "lsb" : "msb";
}

// The record settings checked: the named format or the fields string, and
// the input order.
struct CheckedRecord {
    std::optional<RecordFormat> format;  // of a named format or fields
    // Null when the record comes from a fields string or there is none. When set, the format's own
    // word and bit orders bind the options.
    const NamedFormat* named = nullptr;
    std::string given;  // "with {format=}NAME" or "with {fields=}TEXT"
};

// Leaves format empty when neither a named format nor fields are given, which sends
// CheckRunOptions down the plain path. An input order is still checked then, because plain
// settings can be read in one too.
CheckedRecord CheckRecordSettings(const RunOptions& o) {
    CheckedRecord r;
    if (!o.format.empty()) {
        r.named = FindNamedFormat(o.format);
        if (!r.named)
            Fail(RunSetting::Format, Quoted(o.format), "is not a named format", FormatNamesText());
        r.format = NamedRecordFormat(*r.named);
        r.given = "with {format=}" + std::string(r.named->name);
    }
    if (!o.fields.empty()) {
        if (r.named)
            Fail(RunSetting::Fields, Quoted(o.fields), "is given with a named format",
                 "one of {format} and {fields}", r.given);
        ParsedFields parsed = ParseFields(o.fields);
        if (!parsed.ok()) {
            const RecordFailure& f = *parsed.failure;
            Fail(RunSetting::Fields, Quoted(o.fields),
                 "has " + (f.token.empty() ? std::string("nothing") : Quoted(f.token)) + " at " +
                     std::to_string(f.position) + ": " + f.reason,
                 kFieldsAllowed);
        }
        // The fields string says nothing of the orders: the bit order comes from the options, and
        // the word order stays None unless an input order is given below.
        r.format = RecordFormat{std::move(parsed.layout), o.bit_order, WordOrder::None};
        r.given = "with {fields=}" + o.fields;
    }
    if (o.input_order) {
        // The option can hold a number cast to the enum, so its value is compared with each known
        // order before its name is used.
        const WordOrder w = *o.input_order;
        if (w != WordOrder::None && w != WordOrder::Big16 && w != WordOrder::Little16 &&
            w != WordOrder::Big32 && w != WordOrder::Little32)
            Fail(RunSetting::InputOrder, std::to_string(static_cast<int>(w)),
                 "is not an input order", kInputOrdersAllowed);
        // Repeating a named format's own order is accepted; a different one is refused rather than
        // overriding the format.
        if (r.named && w != r.named->word_order)
            Fail(RunSetting::InputOrder, Quoted(WordOrderName(w)),
                 "is not the format's input order",
                 std::string(WordOrderName(r.named->word_order)) + ", or none given", r.given);
        if (r.format && !r.named) r.format->word_order = w;
    }
    // Tests whether the width was given, not its value, so that the default read width does not
    // clash with a record.
    if (r.format && o.given.read_bits)
        Fail(RunSetting::ReadBits, Shown(o.read_bits, o.typed.read_bits), "is given with a record",
             "none (the record's fields set the widths)", r.given);
    return r;
}

// The op may be a number cast to the enum and pad is a plain integer, so both are checked even
// though the name parsers yield valid values.
void CheckOpAndPad(const RunOptions& o) {
    if (o.op != MaskOp::And && o.op != MaskOp::Or && o.op != MaskOp::Xor)
        Fail(RunSetting::Op, std::to_string(static_cast<int>(o.op)), "is not an operation",
             "and, or, xor");
    if (o.pad != 0 && o.pad != 1 && o.pad != kSignPad)
        Fail(RunSetting::Pad, Quoted(std::to_string(o.pad)), "is not a padding value",
             "0, 1, sign");
}

// pre and post, and their sum, against a padding total.
void CheckPadding(const RunOptions& o, int total, const std::function<std::string()>& allowed) {
    if (o.pre) CheckInRange(RunSetting::Pre, *o.pre, o.typed.pre, 0, total, allowed);
    if (o.post) CheckInRange(RunSetting::Post, *o.post, o.typed.post, 0, total, allowed);
    // The range checks above have already bounded both values by the total, so the sum cannot
    // overflow.
    if (o.pre && o.post && *o.pre + *o.post != total)
        Fail(RunSetting::Padding, Shown(*o.pre, o.typed.pre) + " + " + Shown(*o.post, o.typed.post),
             "is not the padding total", "two values that add up to " + std::to_string(total));
}

void CheckOrders(const RunOptions& o, int m) {
    if (o.bit_order != StreamBitOrder::MsbFirst && o.bit_order != StreamBitOrder::LsbFirst)
        Fail(RunSetting::BitOrder, std::to_string(static_cast<int>(o.bit_order)),
             "is not a bit order", "msb, lsb");
    if (o.unit_order != StreamUnitOrder::BigEndian && o.unit_order != StreamUnitOrder::LittleEndian)
        Fail(RunSetting::UnitOrder, std::to_string(static_cast<int>(o.unit_order)),
             "is not a unit order", "big, little");
    // Packed widths are the ones without a whole unit.
    if (o.unit_order == StreamUnitOrder::LittleEndian && UnitBytes(m) == 0)
        Fail(RunSetting::UnitOrder, "'little'",
             "applies to 16- and 32-bit units, not to packed " + std::to_string(m) + "-bit ones",
             "big (packed units follow {bit_order})", "with {write_bits=}" + std::to_string(m));
}

// The checks of a record of a named format or fields, in the order of
// kRunSettingOrder after the record settings.
void CheckRecordUnits(const RunOptions& o, const CheckedRecord& record) {
    // Must come before the cast to int below, which would cut a large value to some other width.
    CheckInRange(RunSetting::WriteBits, o.write_bits, o.typed.write_bits, 1, 32,
                 [] { return std::string(kWriteBitsAllowed); });
    const int m = static_cast<int>(o.write_bits);
    const std::vector<RecordField>& fields = record.format->layout.fields;
    const bool one_field = fields.size() == 1;
    const std::string several =
        "is given with a record of " + std::to_string(fields.size()) + " fields";
    CheckOpAndPad(o);
    if (!one_field && o.op != MaskOp::And)
        Fail(RunSetting::Op, Quoted(MaskOpName(o.op)), several,
             "and (a record of one field takes a mask and its operation)", record.given);
    if (o.mask && !one_field)
        Fail(RunSetting::Mask, HexText(*o.mask), several,
             "none (a record of one field takes a mask)", record.given);
    // A mask on several fields has already been refused above, so fields[0] is the record's one
    // field here.
    if (o.mask && *o.mask > AllOnes(fields[0].width))
        Fail(RunSetting::Mask, HexText(*o.mask),
             "has more than " + std::to_string(fields[0].width) + " bits",
             MaskAllowed(fields[0].width), record.given);
    // The widest field sets the padding total, so that a post-padding within it leaves room for
    // every field whenever the unit is at least that wide.
    int widest = 0;
    bool one_width = true;
    for (const RecordField& field : fields) {
        widest = std::max(widest, field.width);
        one_width = one_width && field.width == fields[0].width;
    }
    // One pre-padding cannot suit fields of different widths: in 16-bit units, a pre-padding of 4
    // would need a post-padding of 0 for a 12-bit field and 8 for a 4-bit one. A shared
    // post-padding has no such conflict.
    if (o.pre && !one_width)
        Fail(RunSetting::Pre, Shown(*o.pre, o.typed.pre), "is given with fields of several widths",
             "none ({post} places the units of fields of several widths)", record.given);
    const int total = std::max(0, m - widest);
    CheckPadding(o, total, [&] {
        return "0 to " + std::to_string(total) + " (the padding total, write width " +
               std::to_string(m) + " less the widest field's " + std::to_string(widest) +
               " bits, at least 0)";
    });
    CheckOrders(o, m);
    // Only a bit order that was given counts, so the default does not clash with the format.
    // Complete takes the format's order in either case.
    if (record.named && o.given.bit_order && o.bit_order != record.named->bit_order)
        Fail(RunSetting::BitOrder, Quoted(BitOrderText(o.bit_order)),
             "is not the format's bit order",
             std::string(BitOrderText(record.named->bit_order)) + ", or none given", record.given);
}

// The record of the options, compiled: a named format or fields, or the
// plain settings read in an input order; the padding and mask as checked.
std::optional<RecordPlan> CompleteRecord(const RunOptions& o, const RunSetup& setup,
                                         std::optional<RecordFormat> format) {
    // Plain settings need a record plan only when the input's words are to be reordered. Without
    // that the setup carries no plan.
    if (!format) {
        if (!o.input_order || *o.input_order == WordOrder::None) return std::nullopt;
        return PlainRecordPlan(setup, *o.input_order);
    }
    UnitLayout units;
    units.write_bits = static_cast<int>(o.write_bits);
    int widest = 0;
    for (const RecordField& field : format->layout.fields) widest = std::max(widest, field.width);
    const int total = std::max(0, units.write_bits - widest);
    // The post-padding wins when given; otherwise it follows from pre. With 16-bit units and a
    // widest field of 12 the total is 4, so pre = 1 gives a post-padding of 3. With neither given
    // the fields sit at the low end of their units.
    units.post_padding = o.post  ? static_cast<int>(*o.post)
                         : o.pre ? total - static_cast<int>(*o.pre)
                                 : 0;
    units.pad = o.pad == kSignPad ? PadValue::Sign : o.pad == 1 ? PadValue::One : PadValue::Zero;
    units.unit_order = o.unit_order;
    units.op = o.op;
    // Without a mask the layout keeps its default of all ones, of which only the field's low bits
    // count.
    if (o.mask) units.mask = *o.mask;
    // The compilation can refuse a format for reasons of its own, so this can throw even after
    // every check has passed, and also from CompleteRunOptions.
    CompiledRecordPlan compiled = CompileRecordPlan(*format, units);
    if (!compiled.plan)
        Fail(RunSetting::Fields, Quoted(o.fields.empty() ? o.format : o.fields),
             "cannot be read: " + compiled.failure->reason, kFieldsAllowed);
    // A member of a local is not moved on return by itself, so without std::move the plan would be
    // copied.
    return std::move(compiled.plan);
}

// The plain settings' setup, without the checks.
RunSetup CompletePlain(const RunOptions& o) {
    const int n = static_cast<int>(o.read_bits);
    const int m = static_cast<int>(o.write_bits);
    const int total = std::max(0, m - n);
    // By default all the padding lies above the value. One given value fixes the other: widths 12
    // and 16 with post = 1 give pre = 3.
    int pre = total;
    int post = 0;
    if (o.pre) pre = static_cast<int>(*o.pre);
    if (o.post) post = static_cast<int>(*o.post);
    if (o.pre && !o.post) post = total - pre;
    if (o.post && !o.pre) pre = total - post;

    RunSetup r;
    r.pre_padding = pre;
    r.pad_with_ones = o.pad == 1;
    r.sign_padding = o.pad == kSignPad;
    r.settings.read_bits = n;
    r.settings.write_bits = m;
    r.settings.post_padding = post;
    // The default mask has all n bits set, so with the And operation it leaves the group
    // unchanged.
    r.settings.mask = o.mask.value_or(AllOnes(n));
    // Sign padding gets no fill here: its upper bits come from the sign_extend setting below.
    r.settings.fill = r.pad_with_ones ? FillWordForOnes(n, post) : 0;
    r.settings.op = o.op;
    r.settings.sign_extend = r.sign_padding;
    r.format.bit_order = o.bit_order;
    r.format.unit_order = o.unit_order;
    r.format.pack_other_widths = true;
    r.format.skip_bytes = o.skip;
    r.format.count_bytes = o.count;
    r.format.whole_groups = o.whole_groups;
    return r;
}

// The setup of checked options: the plain settings' and the record's.
RunSetup Complete(const RunOptions& o, std::optional<RecordFormat> format) {
    RunSetup r = CompletePlain(o);
    // The format's bit order replaces the option's, which for a named format may just be the
    // default.
    if (format) r.format.bit_order = format->bit_order;
    // The plain part must be finished before this, as plain settings with an input order build
    // their plan from it.
    r.records = CompleteRecord(o, r, std::move(format));
    return r;
}

// A named format's or fields' record of options that passed the checks.
std::optional<RecordFormat> RecordOf(const RunOptions& o) {
    if (!o.format.empty()) {
        if (const NamedFormat* named = FindNamedFormat(o.format)) return NamedRecordFormat(*named);
        return std::nullopt;
    }
    if (o.fields.empty()) return std::nullopt;
    ParsedFields parsed = ParseFields(o.fields);
    if (!parsed.ok()) return std::nullopt;
    return RecordFormat{std::move(parsed.layout), o.bit_order,
                        o.input_order.value_or(WordOrder::None)};
}

}  // namespace

// Builds a record of one field as wide as the read width, with the setup's own mask and padding,
// so that plain settings can be read in a word order. The settings must have been checked, since
// the plan is taken without testing for a refusal. CompleteRecord calls this before the setup's
// records are set, so it must not depend on them.
RecordPlan PlainRecordPlan(const RunSetup& setup, WordOrder order) {
    const TransformSettings& s = setup.settings;
    const RecordFormat format{OneFieldRecord(s.read_bits), setup.format.bit_order, order};
    UnitLayout units;
    units.write_bits = s.write_bits;
    units.post_padding = s.post_padding;
    units.pad = setup.sign_padding    ? PadValue::Sign
                : setup.pad_with_ones ? PadValue::One
                                      : PadValue::Zero;
    units.unit_order = setup.format.unit_order;
    units.op = s.op;
    units.mask = s.mask;
    // One field of 1 to 32 bits fills a run of whole words: it compiles.
    return std::move(*CompileRecordPlan(format, units).plan);
}

// The width a mask is measured against: the field's for a record of one field, otherwise the read
// width. It depends on the format and fields options, so those must be set before a mask's text is
// parsed with this width.
int64_t MaskBits(const RunOptions& options) {
    const std::optional<RecordFormat> record = RecordOf(options);
    if (record && record->layout.fields.size() == 1) return record->layout.fields[0].width;
    return options.read_bits;
}

std::string FormatNamesText() {
    std::string names;
    for (const NamedFormat& format : NamedFormats())
        names += (names.empty() ? "" : ", ") + std::string(format.name);
    return names;
}

WordOrder ParseInputOrderName(std::string_view text) {
    return ParseChoice<WordOrder>(RunSetting::InputOrder, "an input order", text,
                                  {{"none", WordOrder::None},
                                   {"big16", WordOrder::Big16},
                                   {"little16", WordOrder::Little16},
                                   {"big32", WordOrder::Big32},
                                   {"little32", WordOrder::Little32}});
}

RunSetup CheckRunOptions(const RunOptions& o) {
    CheckedRecord record = CheckRecordSettings(o);
    // Plain settings with an input order have no format here, so they take the plain checks below
    // and get their plan in Complete.
    if (record.format) {
        CheckRecordUnits(o, record);
        return Complete(o, std::move(record.format));
    }
    CheckWidths(o);
    const int n = static_cast<int>(o.read_bits);
    const int m = static_cast<int>(o.write_bits);
    CheckOpAndPad(o);
    // A mask within the read width passes. With n = 12 the largest is 0xfff, and 0x1000 is
    // refused.
    if (o.mask && *o.mask > AllOnes(n))
        Fail(RunSetting::Mask, HexText(*o.mask), "has more than " + std::to_string(n) + " bits",
             MaskAllowed(n));
    const int total = std::max(0, m - n);
    CheckPadding(o, total, [n, m] { return PaddingAllowed(n, m); });
    CheckOrders(o, m);
    return Complete(o, std::nullopt);
}

// Skips the checks, so it is meant for options that CheckRunOptions would accept: the widths and
// paddings are cast to int as they are. The record is parsed again because the options hold only
// its text.
RunSetup CompleteRunOptions(const RunOptions& o) { return Complete(o, RecordOf(o)); }

// Fills the options by calling take for each setting in turn. No value is returned when take
// refuses a setting and the ones before it are in order; a fault in those is thrown instead.
std::optional<RunSetup> TakeRunOptions(const std::function<bool(RunSetting, RunOptions&)>& take) {
    // Each check depends on its own setting and the ones before it alone,
    // so checking once at the end reports the mistake that checking after
    // every setting would; only a setting that take refuses must wait for
    // the ones taken before it. No exception is caught here: the web
    // page's module catches none.
    RunOptions options;
    for (const RunSetting setting : kRunSettingOrder) {
        if (setting == RunSetting::Padding) continue;  // pre and post, checked with them
        if (!take(setting, options)) {
            // Called for its exception alone, so the setup is dropped. The refused setting's turn
            // and the later ones have not been completed, so an earlier mistake is reported ahead
            // of the refusal.
            CheckRunOptions(options);
            return std::nullopt;
        }
    }
    return CheckRunOptions(options);
}

}  // namespace skelvane
