// SPDX-License-Identifier: MIT
// The settings of a run: one record with their defaults, filled by every
// front end (the command line, the library and through it the Python
// module), and their checks in one order. A value outside what the
// transform takes is a fault: which setting, the value as given and what
// is allowed, as data that each front end words in its own names (the
// command line's options, the module's keywords).
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/compute/record_layout.h"
#include "engine/compute/record_plan.h"
#include "engine/compute/stream_format.h"
#include "engine/compute/transform_settings.h"

namespace skelvane {

// The settings of a run. They are taken and checked in the order of
// kRunSettingOrder: of several mistakes the one reported is the first
// there. Padding stands for pre and post together (their sum). The record
// settings (a named format, a fields string, the input's word order) came
// last and keep their numbers; they are checked first, as they decide
// what the widths and the padding may be.
enum class RunSetting : uint8_t {
    ReadBits,
    WriteBits,
    Op,
    Pad,
    Mask,
    Pre,
    Post,
    Padding,
    BitOrder,
    UnitOrder,
    Skip,
    Count,
    Format,
    Fields,
    InputOrder,
};
inline constexpr int kRunSettings = static_cast<int>(RunSetting::InputOrder) + 1;

// The order the settings are taken and checked in.
inline constexpr RunSetting kRunSettingOrder[kRunSettings] = {
    RunSetting::Format,    RunSetting::Fields, RunSetting::InputOrder, RunSetting::ReadBits,
    RunSetting::WriteBits, RunSetting::Op,     RunSetting::Pad,        RunSetting::Mask,
    RunSetting::Pre,       RunSetting::Post,   RunSetting::Padding,    RunSetting::BitOrder,
    RunSetting::UnitOrder, RunSetting::Skip,   RunSetting::Count,
};

// A setting's value that a run cannot take. The message of a front end is
// "<name>: <value> <problem>; allowed[ <condition>]: <allowed>". The
// problem, condition and allowed texts name other settings, where they
// do, as "{key}" (the setting's name) or "{key=}" (the setting given a
// value: "-w " on the command line), key being the module's keyword
// (read_bits, write_bits, ..., bit_order); FaultMessage fills them in.
struct SettingFault {
    RunSetting setting = RunSetting::ReadBits;
    std::string value;      // as given: "0", "033", "'nand'", "3 + 3"
    std::string problem;    // "is out of range"
    std::string condition;  // "with {write_bits=}12", mostly empty
    std::string allowed;    // "1 to 32"
};

// The names the settings go by in a front end's messages.
enum class SettingSpelling {
    CommandLine,  // "-r/--read-bits", "--pre/--post"; "-w 12"
    Keyword,      // "read_bits", "pre/post"; "write_bits=12"
};

// A setting's name in a spelling.
const char* SettingName(RunSetting setting, SettingSpelling spelling);
// A fault's text with its "{key}" and "{key=}" filled in for a spelling.
std::string SpelledText(const std::string& text, SettingSpelling spelling);
// The whole message of a fault in a spelling.
std::string FaultMessage(const SettingFault& fault, SettingSpelling spelling);

// A fault thrown. what() is the command line's message, which the library
// and the command line print.
class OptionError : public std::invalid_argument {
public:
    explicit OptionError(SettingFault fault);
    const SettingFault& fault() const noexcept { return fault_; }

private:
    SettingFault fault_;
};

// The padding value `sign`: every pre-padding bit a copy of the masked
// group's most significant bit, every post-padding bit 0.
inline constexpr int64_t kSignPad = 2;

// The settings of a run as values, with their defaults. Padding: with only
// one of pre and post the other is the rest of the total max(0, m - n);
// with neither, all of it is pre-padding.
struct RunOptions {
    int64_t read_bits = 16;        // n, 1 to 32
    int64_t write_bits = 16;       // m, 1 to 32; 8, 16 and 32 whole units, others packed
    std::optional<uint32_t> mask;  // the n-bit mask value; all ones without
    MaskOp op = MaskOp::And;
    int64_t pad = 0;              // the padding bits' value, 0 or 1, or kSignPad
    std::optional<int64_t> pre;   // padding bits above the group
    std::optional<int64_t> post;  // padding bits below the group
    StreamBitOrder bit_order = StreamBitOrder::MsbFirst;
    StreamUnitOrder unit_order = StreamUnitOrder::BigEndian;  // little: 16- and 32-bit units only
    uint64_t skip = 0;                                        // input bytes passed over
    std::optional<uint64_t> count;                            // input bytes transformed at most
    // Whole groups only: no unit for a last group the range does not fill.
    // A choice that no value makes wrong, so no setting of the checks.
    bool whole_groups = false;
    // Records: a named format (NamedFormats) or a fields string, at most
    // one of them; each kept field goes into a unit of the write width,
    // with the padding, the unit order and the range as above. A named
    // format fixes its bit order and input order; a fields string is read
    // in `bit_order` and `input_order`. Empty: no record.
    std::string format;
    std::string fields;
    // The input read as 16- or 32-bit words in a byte order before its bits
    // are taken. With neither a format nor fields, the plain settings are
    // read so, as the record of one field of read_bits bits. Nothing (or
    // WordOrder::None) reads the bytes as they come.
    std::optional<WordOrder> input_order;
    // Whether the caller gave read_bits and bit_order, where it knows (the
    // command line, the module's keywords): a record sets its fields'
    // widths, and a named format its bit order, so giving them is a fault.
    // A caller that cannot tell (the library's fixed settings) leaves these
    // false, and the record's own values are used.
    struct Given {
        bool read_bits = false;
        bool bit_order = false;
    } given;
    // The texts the numbers were read from, where a caller read them from
    // text (the command line): a fault repeats a number as it was typed
    // ("033", digits past the 64-bit range). Empty: the value in decimal.
    struct Typed {
        std::string read_bits;
        std::string write_bits;
        std::string pre;
        std::string post;
    } typed;
};

// What a run takes from checked options. The format packs widths other
// than 8, 16 and 32.
struct RunSetup {
    TransformSettings settings;
    StreamFormat format;
    int pre_padding = 0;
    bool pad_with_ones = false;
    bool sign_padding = false;  // settings.sign_extend
    // The compiled record of a format, fields or an input order: the run
    // reads records (format's range, skip and count, applies); nothing for
    // the plain settings.
    std::optional<RecordPlan> records;
};

// What the widths and the padding options allow, as the messages say it.
extern const char* const kReadBitsAllowed;
extern const char* const kWriteBitsAllowed;
std::string PaddingAllowed(int64_t read_bits, int64_t write_bits);

// Checks the widths alone: n and m, 1 to 32. Throws OptionError.
void CheckWidths(int64_t read_bits, int64_t write_bits);
// Checks every setting, in the order of kRunSettingOrder, and completes the
// padding and the record. Throws OptionError for the first mistake.
RunSetup CheckRunOptions(const RunOptions& options);
// The setup of options that CheckRunOptions has passed, without the checks.
RunSetup CompleteRunOptions(const RunOptions& options);

// Takes the settings one at a time in the order of kRunSettingOrder into options
// at their defaults: `take` sets one, reading it from the front end's own
// form, and returns false when it refuses it (keeping its own error to
// raise). The first mistake in that order is reported: a value checked
// (OptionError), or else nothing is returned for a setting that take
// refused, once the settings taken before it have passed. The settings not
// yet taken are at their defaults. So every front end reports the same
// first mistake of several.
std::optional<RunSetup> TakeRunOptions(const std::function<bool(RunSetting, RunOptions&)>& take);

// A whole decimal number without sign: digits only. Digits beyond the
// 64-bit range give INT64_MAX, outside every range here. Nothing for any
// other text.
std::optional<int64_t> ParseDigits(std::string_view text);
// A setting's whole number from text, for the checks that name its range:
// a fault "'<text>' is not a whole number; allowed: <allowed>" otherwise.
int64_t ParseWholeNumber(RunSetting setting, std::string_view text, const std::string& allowed);
// A byte count (skip, count): decimal digits and an optional suffix K, M
// or G, either case, for 1024, 1024^2 or 1024^3 bytes; the result must fit
// in 64 bits. Throws OptionError.
uint64_t ParseByteCount(RunSetting setting, std::string_view text);

// The mask as text: n characters 0 and 1, the first for the group's most
// significant bit, or 0x and hex digits of a value that fits in n bits
// (n from 1 to 32). Throws OptionError.
uint32_t ParseMaskText(std::string_view text, int read_bits);
// The mask as text without a fault: nothing for a text ParseMaskText refuses.
std::optional<uint32_t> MaskFromText(std::string_view text, int read_bits);

// The machine's own byte order, the unit order `native`.
inline constexpr StreamUnitOrder kNativeUnitOrder = std::endian::native == std::endian::little
                                                        ? StreamUnitOrder::LittleEndian
                                                        : StreamUnitOrder::BigEndian;

// The named values of the options, in any mix of cases ("LSB", "Little"):
// "and", "or", "xor"; "0", "1", "sign" (0, 1, kSignPad); "msb", "lsb";
// "big", "little", "native" (kNativeUnitOrder). Each throws OptionError
// for any other text.
MaskOp ParseMaskOpName(std::string_view text);
int ParsePadValue(std::string_view text);
StreamBitOrder ParseBitOrderName(std::string_view text);
StreamUnitOrder ParseUnitOrderName(std::string_view text);
// The name of an operation, as ParseMaskOpName takes it.
const char* MaskOpName(MaskOp op);
// An input order's name: "none", "big16", "little16", "big32", "little32",
// in any case. Throws OptionError for any other text.
WordOrder ParseInputOrderName(std::string_view text);
// The plain settings of a setup as the record of one field of read_bits
// bits read in `order` (WordOrder::None: the bytes as they come), its
// units as the plain run's: the record that a run in an input order reads,
// and that packing the plain settings' units writes.
RecordPlan PlainRecordPlan(const RunSetup& setup, WordOrder order);
// The width a mask applies to: the one field's of a record of one field
// (a named format or fields; nothing for a record's other fault), else
// read_bits. For reading a mask's text once the record is taken.
int64_t MaskBits(const RunOptions& options);
// The names of the named formats, as a fault's allowed text lists them.
std::string FormatNamesText();

}  // namespace skelvane
