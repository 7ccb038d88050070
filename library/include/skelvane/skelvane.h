// SPDX-License-Identifier: MIT
// Skelvane as a library: the transform of bytes in memory, in a stream of
// pieces or between files, under the settings the command line takes.
//
// The input is read as a stream of bits in groups of n bits (the read
// width). Each group is combined with an n-bit mask by AND, OR or XOR and
// placed in an m-bit unit (the write width) between padding bits. Units of
// 8, 16 and 32 bits are written as whole bytes; any other width packs each
// unit's m bits back to back, the last byte completed with zero bits. Bits
// past the end of the input count as 0.
//
// Every function checks its settings and throws SettingsError with the
// message the command line prints for the same mistake. There is no global
// state: separate objects may be used from separate threads at once.
//
// The spans a function takes are checked before a byte is read or written:
// a span whose pointer is null must be empty, and an output must not
// overlap the input of the same call (it would read bytes it wrote), else
// std::invalid_argument, with nothing written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What the shared library exports; everything else in it is hidden.
#if defined(__GNUC__) || defined(__clang__)
#define SKELVANE_API __attribute__((visibility("default")))
#else
#define SKELVANE_API
#endif

namespace skelvane {

// How a group is combined with the mask.
enum class Op { And, Or, Xor };

// The order of the bits in the input and in packed output. Msb: stream bit
// k is bit 7 - k mod 8 of byte k / 8, and a group's first bit is its most
// significant one. Lsb: stream bit k is bit k mod 8 of byte k / 8, and a
// group's first bit is its least significant one.
enum class BitOrder { Msb, Lsb };

// The byte order of 16- and 32-bit units; packed units follow the bit order.
enum class UnitOrder { Big, Little };

// The values of Settings::pad, the command line's -p 0, 1 and sign.
// kPadSign: every pre-padding bit is a copy of the masked group's most
// significant bit and every post-padding bit is 0; with no post-padding a
// unit is the group read as an n-bit two's-complement number, written as an
// m-bit one (when m < n the top bits are dropped, as always). An unscoped
// enumeration over int, so that `pad` stays the int member it was in 1.0 and
// Settings keeps its size and layout: `s.pad = skelvane::kPadSign;`. An
// older 1.x library, without sign padding, refuses it with a SettingsError.
enum Pad : int { kPadZero = 0, kPadOne = 1, kPadSign = 2 };

// The settings of a transform, with the command line's defaults.
struct Settings {
    int read_bits = 16;                     // n: bits per input group, 1 to 32
    int write_bits = 16;                    // m: 1 to 32; 8, 16, 32 whole units, others packed
    std::optional<uint32_t> mask;           // the n-bit mask value; all ones when empty
    Op op = Op::And;                        // how each group is combined with the mask
    int pad = kPadZero;                     // the padding bits: a Pad, 0, 1 or kPadSign
    std::optional<int> pre;                 // padding bits above the group
    std::optional<int> post;                // padding bits below the group
    BitOrder bit_order = BitOrder::Msb;     // bit order of the input and of packed units
    UnitOrder unit_order = UnitOrder::Big;  // Little only for 16- and 32-bit units
    uint64_t skip = 0;                      // input bytes passed over before the first group
    std::optional<uint64_t> count;          // input bytes transformed at most; the rest if empty
};
// A last group that the input's bits do not fill (their number is no
// multiple of read_bits): ZeroFilled completes it with zero bits into one
// more unit, as every call without a PartialGroup does; Dropped leaves it
// out, as readers that take whole groups only do (4 bytes in 12-bit groups:
// 3 units, or 2). A packed output's last byte is completed with zeros
// either way. An addition to the first release, taken by overloads of
// their own, so that Settings keeps its layout: the command line's
// --whole-groups.
enum class PartialGroup : uint8_t { ZeroFilled, Dropped };

// The padding total is max(0, m - n). With only one of pre and post the
// other is the rest of the total; with neither, all of it is pre-padding.

// Settings that the transform cannot take. what() is the command line's
// message: "<option>: <what is wrong>; allowed: <what is allowed>".
class SKELVANE_API SettingsError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The settings. They are checked in this order, except the record settings
// (Format, Fields, InputOrder), which come first: of several mistakes the
// one reported is the first. Padding is pre and post together. An addition
// to the first release.
enum class Setting : uint8_t {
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
    // The record settings of RecordSettings (additions to the 1.x
    // releases), checked before the others, as they decide what the widths
    // and the padding may be.
    Format,
    Fields,
    InputOrder,
};

// The SettingsError that the library throws for a setting's value, with
// its parts, so that a program can word the mistake in its own names:
// what() is "<option>: <value> <problem>; allowed[ <condition>]:
// <allowed>" in the command line's names, and problem(), condition() and
// allowed() name any other setting by its member of Settings
// ("with write_bits=12", "bit_order"). An addition to the first release.
class SKELVANE_API InvalidSetting : public SettingsError {
public:
    InvalidSetting(const std::string& message, Setting setting, std::string value,
                   std::string problem, std::string condition, std::string allowed);

    // The setting whose value is refused.
    Setting setting() const noexcept { return setting_; }
    // The value as given: "0", "033", "'nand'" (a name, quoted), "3 + 3".
    const std::string& value() const noexcept { return value_; }
    // What is wrong with it: "is out of range", "is not an operation".
    const std::string& problem() const noexcept { return problem_; }
    // The other settings that the allowed values hold for, mostly empty.
    const std::string& condition() const noexcept { return condition_; }
    // What is allowed: "1 to 32", "and, or, xor".
    const std::string& allowed() const noexcept { return allowed_; }

private:
    Setting setting_;
    std::string value_;
    std::string problem_;
    std::string condition_;
    std::string allowed_;
};

// A file run that failed. what() is the command line's report: the title,
// "Error:  " and the detail on a second line, and the file and the
// system's reason on a third where there is one.
class SKELVANE_API RunError : public std::runtime_error {
public:
    // What made the run fail. An addition to the first release; Unknown only
    // from the constructor without a kind.
    enum class Kind : uint8_t {
        Unknown,
        CannotOpenInput,   // "Cannot open input file!"
        CannotOpenOutput,  // "Cannot open output file!"
        OutputIsInput,     // "Output file is the input file!"
        NotRewritable,     // "Only a regular file can be rewritten in place!"
        ReadFailed,        // "Read failed!"
        WriteFailed,       // "Write failed!", putting the complete output in place included
        Stopped,           // "Run stopped before the end of the input!"
    };
    // The file the failure concerns: the input, the output, or the
    // replacement that was to take the old output's place once complete
    // (path() is then the output's). An addition to the first release.
    enum class File : uint8_t { None, Input, Output, Replacement };

    RunError(const std::string& report, std::string title, std::string detail, int system_error,
             std::string path, Kind kind, File file);
    // The first release's constructor: kind Unknown, file None.
    RunError(const std::string& report, std::string title, std::string detail, int system_error,
             std::string path);

    // "File Error!", "I/O error!" or "Stopped!".
    const std::string& title() const noexcept { return title_; }
    // "Cannot open input file!", "Read failed!", ...
    const std::string& detail() const noexcept { return detail_; }
    // The system's error number of the failure (errno), 0 if none.
    int system_error() const noexcept { return system_error_; }
    // The path of the file that failed, as given; empty when the failure is
    // about neither file (a stop).
    const std::string& path() const noexcept { return path_; }
    // What failed and the file it concerns, to tell failures apart without
    // reading their texts (additions to the first release).
    Kind kind() const noexcept { return kind_; }
    File file() const noexcept { return file_; }

private:
    std::string title_;
    std::string detail_;
    int system_error_;
    // In the room after system_error_ that the first release left as padding:
    // the layout of its members stays as it was.
    Kind kind_ = Kind::Unknown;
    File file_ = File::None;
    std::string path_;
};

// Settings that have passed every check, in the order of Setting, and
// the calls on them that check nothing again: a caller that sizes an
// output and then transforms into it checks the settings once. An
// addition to the first release.
class SKELVANE_API CheckedSettings {
public:
    // Checks the settings; throws SettingsError (an InvalidSetting).
    explicit CheckedSettings(const Settings& settings);
    // Takes the settings one at a time in the order of Setting (Padding
    // passed over) from their defaults: take(setting, settings) sets that
    // one, and what is taken so far is checked at once, the rest at their
    // defaults. So a caller that reads each setting from its own form
    // reports the first mistake in that order, as the command line does.
    // What take throws reaches the caller as it is.
    static CheckedSettings Take(const std::function<void(Setting, Settings&)>& take);

    const Settings& settings() const noexcept { return settings_; }
    // OutputSize, TransformInto and Layout of these settings.
    uint64_t OutputSize(uint64_t input_bytes) const;
    size_t TransformInto(std::span<const uint8_t> input, std::span<uint8_t> output) const;
    // The same with a PartialGroup (additions to the first release).
    uint64_t OutputSize(uint64_t input_bytes, PartialGroup partial) const;
    size_t TransformInto(std::span<const uint8_t> input, std::span<uint8_t> output,
                         PartialGroup partial) const;
    std::string Layout() const;

private:
    struct Passed {};
    CheckedSettings(const Settings& settings, Passed) : settings_(settings) {}
    Settings settings_;
};

// The transform of a whole input.
SKELVANE_API std::vector<uint8_t> Transform(std::span<const uint8_t> input,
                                            const Settings& settings);

// The size of Transform's output for an input of `input_bytes` bytes.
// Throws std::overflow_error when it is past 2^64 - 1 bytes (an input of
// more than 2^59 bytes, at the widest settings).
SKELVANE_API uint64_t OutputSize(uint64_t input_bytes, const Settings& settings);

// Transform into the caller's buffer, which must hold at least
// OutputSize(input.size(), settings) bytes and lie apart from the input
// (else std::invalid_argument); returns the bytes written, that size.
// Nothing past it is touched.
SKELVANE_API size_t TransformInto(std::span<const uint8_t> input, std::span<uint8_t> output,
                                  const Settings& settings);
// Transform, OutputSize and TransformInto with a PartialGroup: Dropped
// gives whole groups only (additions to the first release).
SKELVANE_API std::vector<uint8_t> Transform(std::span<const uint8_t> input,
                                            const Settings& settings, PartialGroup partial);
SKELVANE_API uint64_t OutputSize(uint64_t input_bytes, const Settings& settings,
                                 PartialGroup partial);
SKELVANE_API size_t TransformInto(std::span<const uint8_t> input, std::span<uint8_t> output,
                                  const Settings& settings, PartialGroup partial);

// Packs the low `bits` bits (1 to 32) of each word of `words` back to back
// in `bit_order`, the last byte completed with zero bits. The words are of
// the fewest bytes, 1, 2 or 4, that hold `bits` bits, in `word_order`: a
// machine's own integers are UnitOrder::Little on a little-endian machine.
// Widths of 8, 16 and 32 bits are each word whole, in the byte order of
// the bit order (big-endian for Msb). For words in that byte order these
// are the bytes of TransformInto with read_bits of the words' bits and
// write_bits `bits`; words in the other order are read as they are, at
// the same speed. `words` must be whole words and `output` must hold the
// packed bytes, ceil(words * bits / 8), apart from `words` (else
// std::invalid_argument);
// returns that size, and nothing past it is touched. Throws SettingsError
// for a width or order out of range. An addition to the first release.
SKELVANE_API size_t PackWordsInto(std::span<const uint8_t> words, int bits, BitOrder bit_order,
                                  UnitOrder word_order, std::span<uint8_t> output);

// Records: the input read as records of fields instead of n-bit groups, by
// a named format (Formats()) or a fields string, each kept field written
// into a unit of write_bits bits, with the padding, unit order and range
// (skip, count) of Settings. The fields string: fields separated by
// commas, in the order their bits come in the stream: N (an unsigned N-bit
// field, 1 to 32), Ns (signed, sign-extended into its unit), xN (N ignored
// bits), K*F (F K times; F a field, ignored bits or a list in parentheses),
// L[H:O] (bits H to O of the field labelled L, a split field; an s on any
// part makes it signed). The fields' widths replace read_bits; a record of
// one kept field alone takes a mask and op. A named format fixes its bit
// order and input order: Settings::bit_order is taken as given only when
// bit_order_given says so, else the format's own applies. Every record that
// starts before the end of the range gives all its units, its bits past
// the end counting as 0. Additions to the first release, in types of their
// own so that Settings keeps its layout.

// How the input is read before its bits are taken: as it comes, or as 16-
// or 32-bit words in a byte order, each word's bits then taken in the bit
// order from the word's value.
enum class InputOrder : uint8_t { None, Big16, Little16, Big32, Little32 };

struct RecordSettings {
    std::string format;                     // a named format ("mipi-raw12"), or empty
    std::string fields;                     // a fields string ("12s,12s"), or empty
    std::optional<InputOrder> input_order;  // of fields or the plain settings; a format's own
    // Whether the caller gave Settings::read_bits and bit_order, where it
    // can tell (a front end's keywords): a record sets the widths and a
    // named format its bit order, so giving them is refused.
    bool read_bits_given = false;
    bool bit_order_given = false;
};

// A named format: its name, its fields string, the orders it is read in,
// and one line that says what it is.
struct FormatInfo {
    std::string name;
    std::string fields;
    BitOrder bit_order;
    InputOrder input_order;
    std::string description;
};
// Every named format, in the order a list shows them.
SKELVANE_API std::vector<FormatInfo> Formats();
// "none", "big16", "little16", "big32", "little32", in any case; throws
// SettingsError for any other text.
SKELVANE_API InputOrder ParseInputOrder(std::string_view text);

// A unit that CheckedRecords::Pack refuses in strict mode: what() names it,
// "unit 5 (record 2, field 1) = 4096 does not fit the 12-bit unsigned
// field; nothing was written".
class SKELVANE_API MisfitUnit : public SettingsError {
public:
    MisfitUnit(const std::string& message, uint64_t unit, uint64_t record, int field,
               uint32_t value);
    uint64_t unit() const noexcept { return unit_; }      // among the units given
    uint64_t record() const noexcept { return record_; }  // the record it goes to
    int field() const noexcept { return field_; }         // among its kept fields
    uint32_t value() const noexcept { return value_; }    // the unit's m bits

private:
    uint64_t unit_;
    uint64_t record_;
    int field_;
    uint32_t value_;
};

class RecordStream;

// Settings and RecordSettings that have passed every check, compiled: the
// transform of records, its sizes, and the inverse, the packing of units
// back into records. Without a format, fields or an input order, the plain
// settings' transform.
class SKELVANE_API CheckedRecords {
public:
    // Checks both; throws SettingsError (an InvalidSetting).
    CheckedRecords(const Settings& settings, const RecordSettings& records);
    // As CheckedSettings::Take, the record settings taken first.
    static CheckedRecords Take(
        const std::function<void(Setting, Settings&, RecordSettings&)>& take);
    ~CheckedRecords();
    CheckedRecords(const CheckedRecords& other);
    CheckedRecords& operator=(const CheckedRecords& other);
    CheckedRecords(CheckedRecords&& other) noexcept;
    CheckedRecords& operator=(CheckedRecords&& other) noexcept;

    const Settings& settings() const noexcept;
    const RecordSettings& records() const noexcept;
    // Whether the input is read as records (a format, fields or an input
    // order); else every call is the plain settings' one.
    bool has_records() const noexcept;
    // The record: its bits, and its kept fields (read_bits and 1 without
    // a record).
    int period_bits() const noexcept;
    int kept_fields() const noexcept;
    // The width (1 to 32) and sign of kept field `field` (std::out_of_range
    // for none).
    int field_width(int field) const;
    bool field_signed(int field) const;
    // The effective bit order (a named format's own).
    BitOrder bit_order() const noexcept;

    // Records and output bytes of an input of `input_bytes`, its range taken.
    uint64_t RecordsIn(uint64_t input_bytes) const;
    uint64_t OutputSize(uint64_t input_bytes) const;
    // The transform into `output` (OutputSize bytes or more, apart from the
    // input, else std::invalid_argument); returns the bytes written.
    size_t TransformInto(std::span<const uint8_t> input, std::span<uint8_t> output) const;
    std::vector<uint8_t> Transform(std::span<const uint8_t> input) const;

    // The inverse: `units` units as TransformInto writes them (whole units
    // in the unit order, or packed m-bit units in the bit order), field
    // after field of each record, packed back into records (ignored bits 0,
    // the units a last record lacks 0), whole words of the input order.
    // PackedSize(units) is the size; PackInto's output must hold it. A
    // signed field takes a unit's low bits, an XOR mask is undone. Strict:
    // a unit whose padding bits are not those the transform gives (a value
    // that does not fit its field) throws SettingsError naming it, before
    // anything is written. Each returns the bytes written.
    uint64_t PackedSize(uint64_t units) const;
    size_t PackInto(std::span<const uint8_t> units, uint64_t unit_count, std::span<uint8_t> output,
                    bool strict) const;
    std::vector<uint8_t> Pack(std::span<const uint8_t> units, uint64_t unit_count,
                              bool strict) const;

private:
    friend class RecordStream;
    class Impl;
    explicit CheckedRecords(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Transform, OutputSize and TransformInto of records (additions to the
// first release).
SKELVANE_API std::vector<uint8_t> Transform(std::span<const uint8_t> input,
                                            const Settings& settings,
                                            const RecordSettings& records);
SKELVANE_API uint64_t OutputSize(uint64_t input_bytes, const Settings& settings,
                                 const RecordSettings& records);
SKELVANE_API size_t TransformInto(std::span<const uint8_t> input, std::span<uint8_t> output,
                                  const Settings& settings, const RecordSettings& records);

// The transform of an input that arrives in pieces. Any split of the
// input, down to single bytes, gives the bytes of one Transform call.
class SKELVANE_API Transformer {
public:
    explicit Transformer(const Settings& settings);
    // The same without a second check (an addition to the first release).
    explicit Transformer(const CheckedSettings& settings);
    // Of records: any split of the input gives the bytes of one
    // CheckedRecords::Transform (additions to the first release).
    Transformer(const Settings& settings, const RecordSettings& records);
    explicit Transformer(const CheckedRecords& records);
    // With a PartialGroup: Dropped, Finish gives no unit for a last group
    // the pieces did not fill (an addition to the first release).
    Transformer(const Settings& settings, PartialGroup partial);
    ~Transformer();
    Transformer(Transformer&& other) noexcept;
    Transformer& operator=(Transformer&& other) noexcept;
    Transformer(const Transformer&) = delete;
    Transformer& operator=(const Transformer&) = delete;

    // The output that the bytes fed so far complete, beyond what earlier
    // calls returned.
    std::vector<uint8_t> Feed(std::span<const uint8_t> input);
    // The rest: the last group completed with zero bits, and the last byte
    // of packed output. Later calls of Feed and Finish return nothing.
    std::vector<uint8_t> Finish();

    // The same into the caller's buffer, without an allocation: FeedSize
    // and FinishSize are the exact sizes Feed and FeedInto, Finish and
    // FinishInto give next; FeedSize throws std::overflow_error for a size
    // past 2^64 - 1 bytes, as OutputSize does. An output smaller than that,
    // or one that overlaps the input, throws std::invalid_argument, with
    // nothing written and nothing taken; the bytes past it are not touched.
    // Each returns the bytes written.
    uint64_t FeedSize(size_t input_bytes) const;
    uint64_t FinishSize() const;
    size_t FeedInto(std::span<const uint8_t> input, std::span<uint8_t> output);
    size_t FinishInto(std::span<uint8_t> output);
    // A moved-from Transformer may only be assigned or destroyed; its Feed
    // and Finish throw std::logic_error.

private:
    class Impl;
    Impl& Live(const char* call) const;
    std::unique_ptr<Impl> impl_;
};

// Called during TransformFile with the fraction of the input range read so
// far (0 to 1; negative while the input is a stream of unknown size).
// Returning false stops the run: TransformFile then throws RunError
// "Stopped!" / "Run stopped before the end of the input!".
using Progress = std::function<bool(double fraction)>;

// The command line's run from one file to another: "-" is standard input
// or standard output; a pipe or FIFO is read as a stream to its end; an
// output that is the input (by any path or link) is refused and the input
// left untouched. The output file replaces an existing one only once the
// run is complete: after a failure or a stop the old file (or none) is as
// it was. Throws RunError when the run fails. A path that holds a NUL byte
// names no file (the system would read it only up to the NUL): it is
// refused before either file is opened, as "Cannot open input file!" or
// "Cannot open output file!" (Kind CannotOpenInput or CannotOpenOutput)
// with system_error() EINVAL, the report's last line "<path, each NUL as
// \0>: embedded null byte".
SKELVANE_API void TransformFile(const std::string& input_path, const std::string& output_path,
                                const Settings& settings, const Progress& progress = {});
// The same with a PartialGroup (an addition to the first release).
SKELVANE_API void TransformFile(const std::string& input_path, const std::string& output_path,
                                const Settings& settings, PartialGroup partial,
                                const Progress& progress = {});

// One reading of undocumented packed data that the guess found
// (docs/guess.md): its values' width, orders, sign, header and named format,
// as a run takes them, and how well it explains the data. An addition to
// the first release.
struct LayoutCandidate {
    int bits = 0;                        // each value's width, 2 to 32; a format's values'
    BitOrder bit_order = BitOrder::Msb;  // the stream's bit order
    bool is_signed = false;              // two's-complement values
    // "little16" or "little32": 16- or 32-bit values read from little-endian
    // words, each word's bits from the top (the same values as bit_order Lsb);
    // a named format's own word order; empty when the bytes are taken as
    // they come.
    std::string input_order;
    std::string format;  // a named format ("mipi-raw12"), or empty for a plain width
    uint64_t skip = 0;   // the bytes of a header before the first value
    // 0 (no better than noise) to 1 (each value follows from the last).
    double score = 0;
    std::vector<int64_t> first_values;  // up to 8, sign-extended when signed
    // The command line's options that write the values as whole
    // little-endian units: "-r 12 -w 16 -p sign --unit-order little".
    std::string options;
};

// The readings that explain `data` best, best first, at most `limit` (1 or
// more, else std::invalid_argument); empty when none stands out from the
// others (random bytes, one byte value repeated, fewer than 16 bytes).
// Pure computation: at most a few milliseconds, whatever the size. An
// addition to the first release.
SKELVANE_API std::vector<LayoutCandidate> GuessLayout(std::span<const uint8_t> data, int limit = 5);
// The same on a file, of which only a few ranges are read: the whole file
// up to 2 MiB, else its first 1 MiB and four ranges of 256 KiB spread over
// the rest. What cannot be measured (a pipe, a FIFO, a device, a procfs
// file of size 0, and "-", standard input) is read from where it stands,
// up to 2 MiB, and the rest left unread. Throws RunError as TransformFile
// does ("Cannot open input file!", "Read failed!", Kind and File Input).
// An addition to the first release.
SKELVANE_API std::vector<LayoutCandidate> GuessFileLayout(const std::string& path, int limit = 5);

// The unit layout line, as the command line's --layout prints it: "0"/"1"
// for each padding bit ("s" for a copy of the group's top bit with
// kPadSign), "x" for each lost bit, "X" for each kept bit.
SKELVANE_API std::string Layout(const Settings& settings);

// The mask as the command line takes it: `read_bits` characters 0 and 1,
// the first for the group's most significant bit, or 0x and hex digits of
// a value that fits in `read_bits` bits. Throws SettingsError.
SKELVANE_API uint32_t ParseMask(std::string_view text, int read_bits);

// The names the command line takes, in any mix of cases: "and", "or",
// "xor"; "msb", "lsb"; "big", "little", and "native" for the machine's own
// byte order. Throw SettingsError for any other text.
SKELVANE_API Op ParseOp(std::string_view text);
// The padding value as the command line takes it: "0", "1" or "sign"
// (kPadZero, kPadOne, kPadSign). An addition to the first release.
SKELVANE_API int ParsePad(std::string_view text);
SKELVANE_API BitOrder ParseBitOrder(std::string_view text);
SKELVANE_API UnitOrder ParseUnitOrder(std::string_view text);

}  // namespace skelvane
