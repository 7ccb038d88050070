// SPDX-License-Identifier: MIT
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "engine/compute/run_options.h"
#include "engine/files/file_run.h"
#include "form/transform_form.h"

// The build passes the project's version; other programs that link this file
// (the fuzz targets) need not.
#ifndef SKELVANE_VERSION
#define SKELVANE_VERSION "(unversioned build)"
#endif

namespace skelvane::cli {

namespace {

// Turns argc and argv into a checked CommandLine, or prints something and gives back an exit code.
// CLI11 first writes option texts into RawOptions, and flags and paths mostly straight into the
// CommandLine. Repeated options and surplus arguments are refused next, and only then are the
// given marks set from CLI11's counts. BuildSettings converts the texts through the engine's
// TakeRunOptions, and most checks on clashing options follow it, since they read its results or
// the same marks. Mistakes found after parsing travel as exceptions, which ParseCommandLine prints
// and turns into this exit code.
constexpr int kUsageError = 2;

// Thrown by the checks below; turned into the usage error at the top.
struct UsageError {
    // Holds the mistake and what is allowed instead, without the program's name or a line end,
    // which PrintUsageError adds.
    std::string message;
};

// Serves the two numbers that are no engine settings, --jobs and --peek. Both bounds are
// inclusive, and a refusal quotes the text as typed, so the caller passes the option's name and a
// wording of the range that has to agree with low and high.
int64_t CountInRange(const std::string& option, const std::string& text, int64_t low, int64_t high,
                     const std::string& allowed) {
    // An empty result means the text is no number at all, which gets a different message from a
    // number outside the range.
    const std::optional<int64_t> value = ParseDigits(text);
    if (!value)
        throw UsageError{option + ": '" + text + "' is not a whole number; allowed: " + allowed};
    if (*value < low || *value > high)
        throw UsageError{option + ": " + text + " is out of range; allowed: " + allowed};
    return *value;
}

// An option's text as typed, and whether it was given at all: a setting
// not given is the engine's default (RunOptions), named nowhere else.
struct Typed {
    // CLI11 writes here through a reference during app.parse, so the text stays empty both when
    // the option is absent and when an empty value was typed; given tells the two apart.
    std::string text;
    // Set after parsing, from the option's count. Until that loop in ParseCommandLine has run it
    // is false even for an option that was typed.
    bool given = false;
};

// The value options before conversion. A new one needs a Typed here, a line in both option tables
// of ParseCommandLine and a use in BuildSettings; without its line in the second table, given
// stays false and the typed value is ignored.
struct RawOptions {
    Typed read_bits;
    Typed write_bits;
    Typed mask;
    Typed op;
    Typed pad;
    Typed pre;
    Typed post;
    Typed bit_order;
    Typed unit_order;
    Typed skip;
    Typed count;
    Typed peek;
    Typed jobs;
    Typed format;
    Typed fields;
    Typed input_order;
    // A plain bool, not a Typed: a flag has no text to convert, and false is the same as not
    // given.
    bool whole_groups = false;
};

// Threads a run may transform on: the processor's cores, at most the
// engine's limit.
unsigned DefaultJobs() {
    // The standard lets this return 0 when the number of cores cannot be told; the clamp then
    // makes it 1, so a run has at least one thread.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, kMostJobs);
}

// Every check the form makes by correcting a field is an error here: the
// texts become values, which the engine takes in its order and checks, so
// that the mistake reported is the first in that order; the messages
// repeat the numbers as typed.
void BuildSettings(const RawOptions& raw, CommandLine& c) {
    // Carries the error out of the callback: a caught exception does not outlive its handler,
    // while the throw comes after TakeRunOptions has returned.
    std::optional<OptionError> refused;
    // Takes one setting from its text into o. A setting that was not typed leaves the member of o
    // untouched, so the default from RunOptions stands.
    const auto read = [&raw](RunSetting setting, RunOptions& o) {
        // Stores the typed text beside the options before converting it, so that o holds the
        // number and its spelling together. The setting is passed on so that one parser can serve
        // the four numbers: both widths, --pre and --post.
        const auto number = [&](const Typed& typed, std::string& typed_text,
                                const std::string& allowed) {
            typed_text = typed.text;
            return ParseWholeNumber(setting, typed.text, allowed);
        };
        // The case order here has no effect on which mistake is reported first; that depends on
        // the order in which TakeRunOptions asks.
        switch (setting) {
        case RunSetting::ReadBits:
            // A flag that no value makes wrong, taken with the first setting.
            o.whole_groups = raw.whole_groups;
            // Passed on whether true or false. Of the settings here only the read width and the
            // bit order tell the engine that they were typed; for the others an unset option looks
            // the same as its default.
            o.given.read_bits = raw.read_bits.given;
            if (raw.read_bits.given)
                o.read_bits = number(raw.read_bits, o.typed.read_bits, kReadBitsAllowed);
            break;
        case RunSetting::WriteBits:
            if (raw.write_bits.given)
                o.write_bits = number(raw.write_bits, o.typed.write_bits, kWriteBitsAllowed);
            break;
        case RunSetting::Op:
            if (raw.op.given) o.op = ParseMaskOpName(raw.op.text);
            break;
        case RunSetting::Pad:
            if (raw.pad.given) o.pad = ParsePadValue(raw.pad.text);
            break;
        // The mask's length comes from MaskBits(o), worked out from the options taken so far, so
        // the settings it depends on must have been asked for before this one.
        case RunSetting::Mask:
            if (raw.mask.given)
                o.mask = ParseMaskText(raw.mask.text, static_cast<int>(MaskBits(o)));
            break;
        // The allowed range in the message depends on both widths, so this case, like Post, needs
        // them in o already. With 12-bit groups in 16-bit units the padding total is 16 - 12 = 4.
        case RunSetting::Pre:
            if (raw.pre.given)
                o.pre = number(raw.pre, o.typed.pre, PaddingAllowed(o.read_bits, o.write_bits));
            break;
        case RunSetting::Post:
            if (raw.post.given)
                o.post = number(raw.post, o.typed.post, PaddingAllowed(o.read_bits, o.write_bits));
            break;
        // No option stands for this step, so nothing is read and the callback reports success.
        case RunSetting::Padding: break;
        case RunSetting::BitOrder:
            // Set even when the option is absent, so that o can tell a typed order from the
            // default one.
            o.given.bit_order = raw.bit_order.given;
            if (raw.bit_order.given) o.bit_order = ParseBitOrderName(raw.bit_order.text);
            break;
        case RunSetting::UnitOrder:
            if (raw.unit_order.given) o.unit_order = ParseUnitOrderName(raw.unit_order.text);
            break;
        case RunSetting::Skip:
            if (raw.skip.given) o.skip = ParseByteCount(setting, raw.skip.text);
            break;
        case RunSetting::Count:
            if (raw.count.given) o.count = ParseByteCount(setting, raw.count.text);
            break;
        // Copied without a check here, unlike the named values such as --op. ParseCommandLine has
        // already refused an empty text and handled the plain \"list\" request.
        case RunSetting::Format:
            if (raw.format.given) o.format = raw.format.text;
            break;
        case RunSetting::Fields:
            if (raw.fields.given) o.fields = raw.fields.text;
            break;
        case RunSetting::InputOrder:
            if (raw.input_order.given) o.input_order = ParseInputOrderName(raw.input_order.text);
            break;
        }
    };
    // The callback answers false on an OptionError instead of letting it pass through the engine.
    // Other exception types are not caught here and would leave BuildSettings directly.
    const std::optional<RunSetup> taken = TakeRunOptions([&](RunSetting setting, RunOptions& o) {
        try {
            read(setting, o);
            return true;
        } catch (const OptionError& e) {
            refused = e;
            return false;
        }
    });
    // Dereferencing refused relies on an empty result coming after a callback that answered false,
    // since that is the one place where refused is filled.
    if (!taken) throw *refused;
    const RunSetup& setup = *taken;
    c.settings = setup.settings;
    // Replaces c.format as a whole, so the jobs number must be stored after this line or it would
    // be overwritten.
    c.format = setup.format;
    c.pre_padding = setup.pre_padding;
    c.pad_with_ones = setup.pad_with_ones;
    c.sign_padding = setup.sign_padding;
    c.records = setup.records;
    // --pack of the plain settings: their units packed back into n-bit groups.
    if (c.pack && !c.records) c.records = PlainRecordPlan(setup, WordOrder::None);
    // Checked after the engine's settings, so a bad read width is reported before a bad -j. The
    // range check, 1 to 1024, comes before the cast to unsigned. A typed number above kMostJobs is
    // stored as it is, while DefaultJobs is already held to that limit.
    c.format.jobs = raw.jobs.given ? static_cast<unsigned>(CountInRange(
                                         "-j/--jobs", raw.jobs.text, 1, kMaxJobsArgument,
                                         "1 to " + std::to_string(kMaxJobsArgument) + " threads"))
                                   : DefaultJobs();
    // Without --peek the member keeps its initial 0, which means no preview; the lower bound of 1
    // keeps a typed value from being mistaken for that.
    if (raw.peek.given)
        c.peek_units =
            static_cast<int>(CountInRange("--peek", raw.peek.text, 1, kMaxPeekUnits,
                                          "1 to " + std::to_string(kMaxPeekUnits) + " units"));
}

// --guess reads INPUT every way it knows: an option that sets a reading, a
// unit or an output is refused, and only the range may be given.
void CheckGuessOptions(const CLI::App& app, bool input_alone) {
    // Walks the options in the order they were registered, not typed, so with several refused
    // options the message names the first registered one. Because the loop refuses whatever is not
    // listed as allowed, an option added later is refused with --guess until it is named here.
    for (const CLI::Option* option : app.get_options()) {
        // Positional arguments are skipped because input_alone covers them, with a message of its
        // own.
        if (option->count() == 0 || option->get_positional()) continue;
        const std::string name = option->get_name();
        if (name == "--guess" || name == "--skip" || name == "--count" || name == "--quiet")
            continue;
        // Asks CLI11 for the short and long names together, which come joined by a comma:
        // -r,--read-bits becomes -r/--read-bits, the spelling the other messages use.
        std::string shown = option->get_name(false, true);
        std::replace(shown.begin(), shown.end(), ',', '/');
        throw UsageError{shown +
                         " and --guess: the guess tries every width, order and format itself "
                         "and writes nothing; allowed with --guess: --skip, --count, -q"};
    }
    // The caller works this out as INPUT given and OUTPUT not, so both a missing INPUT and a
    // surplus OUTPUT end here.
    if (!input_alone)
        throw UsageError{
            "--guess: takes INPUT alone (a path, or - for standard input) and writes "
            "nothing; allowed: --guess [--skip BYTES] [--count BYTES] INPUT"};
}

// The layout line of a record whose units all share one: its kept fields of
// one width and sign, the post-padding within the unit, and no signed field
// under one padding (its pre-padding copies the top bit, its post-padding
// is 1). Refused otherwise.
std::string RecordLayoutLine(const RecordLayout& layout, const UnitLayout& units,
                             const std::string& record_option) {
    // The first field stands for the others once shared is true. front() needs a record with at
    // least one field.
    const RecordField& first = layout.fields.front();
    const bool shared =
        std::all_of(layout.fields.begin(), layout.fields.end(), [&](const RecordField& f) {
            return f.width == first.width && f.is_signed == first.is_signed;
        });
    // The unit's bits left beside the field, 0 when the field is wider than the unit. A 12-bit
    // field in a 16-bit unit leaves 4; in an 8-bit unit it leaves 0, and then a --post above 0 is
    // refused.
    const int room = std::max(0, units.write_bits - first.width);
    // A layout line takes one LayoutPad for both sides. A signed field padded with ones would need
    // copies of the sign above it and 1s below, which one value cannot express; without
    // post-padding there is no clash.
    const bool mixed = first.is_signed && units.pad == PadValue::One && units.post_padding > 0;
    if (!shared || units.post_padding > room || mixed)
        throw UsageError{"--layout and " + record_option +
                         ": the record's units have no one layout line (fields of several "
                         "widths or signs, or --post past the unit); allowed: --layout with a "
                         "record whose kept fields share one width and sign"};
    // A signed field is tested first, so it gives sign padding even when the pad value is One.
    // Reaching that case means post-padding is 0, as mixed has refused the rest.
    const LayoutPad pad = first.is_signed || units.pad == PadValue::Sign ? LayoutPad::kSign
                          : units.pad == PadValue::One                   ? LayoutPad::kOnes
                                                                         : LayoutPad::kZeros;
    // Pre-padding is what post-padding leaves of the room: 12 bits in 16 with --post 1 gives 4 - 1
    // = 3 bits above the field and 1 below.
    return LayoutPreviewText(first.width, units.write_bits, room - units.post_padding,
                             units.post_padding, pad);
}

// Writes to standard error, which keeps the message out of standard output, where the run's data
// may go. The message is an argument and not the format string, so a percent sign in typed text
// prints as itself.
void PrintUsageError(const std::string& message) {
    std::fprintf(stderr, "quorril-cli: %s\nRun with --help for more information.\n",
                 message.c_str());
}

}  // namespace

// Expects a freshly made CommandLine: CLI11 leaves the members of absent flags and paths alone, so
// old values would remain. On an error c may be partly filled and is not to be used.
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& c) {
    CLI::App app{
        "Rewrites a file bit by bit: reads it in groups of n bits, combines each group "
        "with an n-bit mask by AND, OR or XOR, places it in an m-bit unit between "
        "padding bits and writes the units: 8-, 16- and 32-bit units as whole bytes, "
        "most significant byte first unless --unit-order little, any other width packed "
        "back to back.",
        "quorril-cli"};
    // CLI11 answers --version, like --help, by throwing from app.parse; the ParseError handler
    // below prints the text and returns 0.
    app.set_version_flag("--version", std::string("quorril-cli ") + SKELVANE_VERSION);
    // The examples' figures follow from the options and need care when edited: --skip 512 --count
    // 4K ends at byte 512 + 4096 - 1 = 4607, and 4 bytes are 32 bits, two 12-bit groups with 8
    // bits over, which make the third unit.
    app.footer(
        "INPUT or OUTPUT '-' is standard input or standard output.\n"
        "\n"
        "An OUTPUT that is a regular file or a new name is written to a new file\n"
        "beside it, .OUTPUT.XXXXXX, readable by its owner alone, flushed to the disk\n"
        "and renamed over OUTPUT once the whole run succeeded; on a failure or on\n"
        "SIGINT, SIGTERM or SIGHUP it is removed and an existing OUTPUT stays as it\n"
        "was. A replaced OUTPUT keeps its mode, and its owner and group where the\n"
        "program may set them; a new one gets mode 0666 less the umask. A symbolic\n"
        "link keeps pointing to its target, which is replaced. A file with other\n"
        "hard links gets a new file under OUTPUT's name only: its other names keep\n"
        "the old bytes. Standard output, a FIFO or a device (/dev/null) is written\n"
        "directly. OUTPUT naming INPUT is refused: use -i/--in-place INPUT.\n"
        "\n"
        "Examples:\n"
        "  quorril-cli -r 12 -w 16 samples.raw words.bin   12-bit samples into 16-bit words\n"
        "  quorril-cli -r 16 -w 12 words.bin samples.raw   the low 12 bits of each word, packed\n"
        "  quorril-cli -r 8 -w 8 -o xor -m 0xff rom.bin inverted.bin   every bit inverted\n"
        "  quorril-cli -r 12 -w 16 --bit-order lsb --unit-order little in.raw out.bin\n"
        "  quorril-cli -r 8 -w 8 --skip 512 --count 4K in.bin out.bin   bytes 512 to 4607\n"
        "  quorril-cli -r 12 -w 16 -p sign adc.raw s16.bin  signed 12-bit samples to 16 bits\n"
        "  quorril-cli -r 12 -w 16 --peek 4 samples.raw    the first 4 units, nothing written\n"
        "  quorril-cli --guess capture.raw   the options that read an undocumented file\n"
        "  quorril-cli -i -m 0xffff -o xor data.bin        data.bin rewritten in place\n"
        "\n"
        "For numpy, whose int16 and uint16 are the machine's own words (numpy reads\n"
        "big-endian units, the default, with every value's bytes swapped):\n"
        "  quorril-cli -r 12 -w 16 -p sign --unit-order native adc12.raw s16.bin\n"
        "      signed 12-bit samples, for np.fromfile('s16.bin', np.int16)\n"
        "  quorril-cli -r 10 -w 16 --bit-order lsb --unit-order native in10.raw u16.bin\n"
        "      10-bit samples stored lsb first, for np.fromfile('u16.bin', np.uint16)\n"
        "  quorril-cli -r 16 -w 12 --bit-order lsb u16.bin packed12.raw\n"
        "      little-endian words (a.tofile('u16.bin') on x86-64 and arm64) back to\n"
        "      12 bits each, packed lsb first\n"
        "  quorril-cli --input-order little16 -r 16 -w 12 u16.bin packed12.raw\n"
        "      the same words' low 12 bits, packed msb first\n"
        "\n"
        "Records of a named format (--format list) or of fields, and back:\n"
        "  quorril-cli --format mipi-raw12 --unit-order native raw12.bin u16.bin\n"
        "  quorril-cli --pack --format mipi-raw12 --unit-order native u16.bin raw12.bin\n"
        "\n"
        "A partial last group (the input's bits no multiple of n) becomes one more\n"
        "unit, its missing bits 0: -r 12 makes 3 units of 4 bytes. --whole-groups\n"
        "writes whole groups only (2 units), as readers that take whole groups do;\n"
        "a packed output's last byte is still completed with 0's.\n"
        "\n"
        "The named values (-o xor, -p sign, --bit-order lsb, --unit-order little) may\n"
        "be written in either case: -o XOR, --unit-order Little.\n"
        "\n"
        "Each --peek line: the unit's index, its value in hex as the run would write it,\n"
        "the input's stream bits it came from (counted from the file's start, --skip\n"
        "included; in --bit-order lsb stream bit k is bit k mod 8 of byte k / 8) and the\n"
        "group's bits, most significant first; bits past the end of the input or of\n"
        "--count count as 0 and are marked.\n"
        "\n"
        "Exit codes: 0 done, 1 the run failed (after --guess: or no layout stands out),\n"
        "2 bad arguments, 128 + N stopped by\n"
        "signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP: the program ends by the signal\n"
        "itself, which a shell shows as 128 + N).");

    // The options below keep references into this object, so it has to stay in place until
    // app.parse is done. Values are registered as strings, which leaves number parsing, and the
    // wording of its errors, to BuildSettings.
    RawOptions raw;
    // The default and range named in this and the following help texts are words only. The value
    // used when the option is absent comes from RunOptions, so a change there needs one here too.
    app.add_option("-r,--read-bits", raw.read_bits.text,
                   "Read width n: bits per input group, 1 to 32 "
                   "(default 16)")
        ->type_name("N");
    app.add_option("-w,--write-bits", raw.write_bits.text,
                   "Write width m: bits per output unit, 1 to 32 (default 16). 8, 16 and 32 "
                   "write whole units; any other width packs each unit's low m bits back to "
                   "back, the last byte completed with zeros: -r 16 -w 12 packs the low 12 "
                   "bits of each 16-bit word")
        ->type_name("M");
    // Kept as text because its meaning depends on -r, which may come later on the command line.
    // For 4-bit groups 1100 and 0xc describe the same mask.
    app.add_option("-m,--mask", raw.mask.text,
                   "The n mask bits as 0 and 1, the "
                   "first for the group's most significant bit, or 0x and hex digits of the "
                   "n-bit value (default all ones)")
        ->type_name("BITS");
    app.add_option("-o,--op", raw.op.text, "Mask operation: and, or, xor (default and)")
        ->type_name("OP");
    // A worked case of sign: the 12-bit sample 0x800 is -2048, and copying its top bit into the
    // four bits above gives 0xf800, which is -2048 in 16 bits.
    app.add_option("-p,--pad", raw.pad.text,
                   "Value of the padding bits: 0, 1, or sign: every pre-padding bit a copy of "
                   "the masked group's most significant bit and every post-padding bit 0, so "
                   "that -r 12 -w 16 -p sign writes 12-bit two's-complement samples as 16-bit "
                   "ones (default 0)")
        ->type_name("0|1|sign");
    app.add_option("--pre", raw.pre.text,
                   "Padding bits above the group. With "
                   "only one of --pre and --post the other is the rest of the padding total "
                   "max(0, m - n); with neither, all padding is pre-padding (default: the "
                   "padding total, less --post)")
        ->type_name("N");
    app.add_option("--post", raw.post.text,
                   "Padding bits below the group (default: the rest of the padding total "
                   "after --pre, else 0)")
        ->type_name("N");
    app.add_option("--bit-order", raw.bit_order.text,
                   "Order of the bits in the input and in packed output: msb (default), each "
                   "byte's most significant bit first and a group's first bit its most "
                   "significant; or lsb, least significant first, e.g. --bit-order lsb")
        ->type_name("msb|lsb");
    app.add_option("--unit-order", raw.unit_order.text,
                   "Byte order of 16- and 32-bit units: big (default), little, or native, the "
                   "machine's own (little on x86-64 and arm64, as numpy reads its int16), "
                   "e.g. -w 16 --unit-order native")
        ->type_name("big|little|native");
    app.add_option("--skip", raw.skip.text,
                   "Input bytes to pass over before the first group: digits with an optional "
                   "suffix K, M or G (1024, 1024^2, 1024^3), e.g. --skip 512 or --skip 4K "
                   "(default 0). A range past the input's end gives an empty output")
        ->type_name("BYTES");
    app.add_option("--count", raw.count.text,
                   "Input bytes to transform at most, from --skip on, as for --skip, "
                   "e.g. --count 1M (default all the rest)")
        ->type_name("BYTES");
    // The limit in this help text is written out by hand and has to follow kMaxPeekUnits, which is
    // what BuildSettings checks against.
    app.add_option(
           "--peek", raw.peek.text,
           "Print the unit layout and the first K units (1 to 1000000) with the "
           "input bits each came from, and write nothing; INPUT only, no OUTPUT, "
           "e.g. --peek 8 in.raw. With --format, --fields or --input-order, each unit with its "
           "record and field")
        ->type_name("K");
    // Written straight into c, as are most flags. CLI11 is told nothing about which options go
    // together; those rules are checked by hand after parsing.
    app.add_flag("--plot", c.plot,
                 "With --peek: draw the K units as a sparkline below the table, one "
                 "character a unit (lines as wide as the terminal), from the unit's least "
                 "value to its greatest: signed with -p sign, else unsigned");
    app.add_flag("--guess", c.guess,
                 "Guess the layout of undocumented packed data: read a few MiB of INPUT "
                 "(spread over a large file), try every width 2 to 32, bit order, sign, "
                 "byte order and named format, and print the best readings, each as the "
                 "options that select it, with a score (0 to 1), its first values and a "
                 "sparkline; exit 0 when one stands out, else 1. INPUT alone, with "
                 "--skip/--count at most, e.g. --guess capture.raw");
    app.add_option("--format", raw.format.text,
                   "Read the input as records of a named packed format, each value into a "
                   "unit of -w bits (e.g. --format mipi-raw12 -w 16); --format list prints "
                   "the names. The format fixes its bit order and input order")
        ->type_name("NAME");
    app.add_option("--fields", raw.fields.text,
                   "Read the input as records of fields: N, Ns (signed), xN (ignored bits), "
                   "K*F (repeated), L[H:O] (bits H to O of the field labelled L), separated "
                   "by commas, e.g. --fields 2*12s or --fields 3*10,x2")
        ->type_name("FIELDS");
    app.add_option("--input-order", raw.input_order.text,
                   "Read the input as 16- or 32-bit words in this byte order before the bits "
                   "are taken: none (default, the bytes as they come), big16, little16, big32, "
                   "little32. With --fields, the record's words; with -r, the groups', e.g. "
                   "--input-order little16 -r 16 -w 12 packs the low 12 bits of little-endian "
                   "words. A named format has its own")
        ->type_name("ORDER");
    app.add_flag("-i,--in-place", c.in_place,
                 "Rewrite INPUT itself, a regular file, through a new file renamed over it: "
                 "INPUT holds all of its old bytes or all of the new ones, never a mixture; "
                 "no OUTPUT. With --skip/--count INPUT becomes the transform of that range");
    // Both limits are put in from their constants, so this text follows a change to either. 1024
    // is what the option accepts, kMostJobs what a run uses.
    app.add_option("-j,--jobs", raw.jobs.text,
                   "Threads that transform the input side by side, 1 to " +
                       std::to_string(kMaxJobsArgument) + " (at most " + std::to_string(kMostJobs) +
                       " are used; default the number of cores, at most " +
                       std::to_string(kMostJobs) +
                       "); -j 1 transforms on one thread. Reading and writing have "
                       "threads of their own whatever the number. Any number gives the "
                       "same output")
        ->type_name("N");
    // Goes into raw and not into c, because the engine takes it with its run options in
    // BuildSettings.
    app.add_flag("--whole-groups", raw.whole_groups,
                 "Whole groups only: a last group that the input's bits (or --count's) do "
                 "not fill gives no unit. Without it, its missing bits are 0 and it gives "
                 "one more unit: 4 bytes with -r 12 give 3 units, with --whole-groups 2");
    app.add_flag("--pack", c.pack,
                 "The inverse run: read INPUT as the units the other options write (-w bits "
                 "each: 8-, 16- and 32-bit units in --unit-order, other widths packed) and "
                 "write them back as the records of --format or --fields, ignored bits 0, or "
                 "as packed -r-bit groups, e.g. --pack -r 12 -w 16 words.bin samples.raw");
    app.add_flag("--strict", c.strict,
                 "With --pack: refuse a unit whose padding bits are not those unpacking "
                 "gives (a value that does not fit its field), and fail the run");
    // The flag states the opposite of c.sync, so it needs a variable of its own, which is turned
    // round after parsing.
    bool no_sync = false;
    app.add_flag("--no-fsync", no_sync,
                 "Do not flush the new file to the disk before it replaces the old one: "
                 "faster, but a power cut may then lose the file");
    app.add_flag("-q,--quiet", c.quiet, "No progress bar");
    app.add_flag("--layout", c.layout_only,
                 "Print the unit layout of the width, padding and "
                 "fill options (0/1 padding, s a copy of the group's top bit, x lost bit, "
                 "X kept bit) and exit");
    // The pointers to INPUT and OUTPUT, owned by app, are kept for their counts: the checks ask
    // whether a path was typed, not whether its text is empty. CLI11 fills positionals in the
    // order they are registered, so INPUT has to come before OUTPUT.
    CLI::Option* input = app.add_option("INPUT", c.input_path,
                                        "Input file, or - for standard "
                                        "input");
    CLI::Option* output = app.add_option("OUTPUT", c.output_path,
                                         "Output file, or - for "
                                         "standard output");

    // An option given twice and an argument too many are said here, in the
    // program's words, not in CLI11's; a flag may be repeated.
    const std::pair<const char*, const char*> valued[] = {{"--read-bits", "-r/--read-bits"},
                                                          {"--write-bits", "-w/--write-bits"},
                                                          {"--mask", "-m/--mask"},
                                                          {"--op", "-o/--op"},
                                                          {"--pad", "-p/--pad"},
                                                          {"--pre", "--pre"},
                                                          {"--post", "--post"},
                                                          {"--bit-order", "--bit-order"},
                                                          {"--unit-order", "--unit-order"},
                                                          {"--skip", "--skip"},
                                                          {"--count", "--count"},
                                                          {"--peek", "--peek"},
                                                          {"--jobs", "-j/--jobs"},
                                                          {"--format", "--format"},
                                                          {"--fields", "--fields"},
                                                          {"--input-order", "--input-order"}};
    // CLI11's default for a single value is to throw on a repeat. Taking the last one lets parsing
    // finish, after which count() still gives the number of times for the message below.
    for (const auto& [name, shown] : valued)
        app.get_option(name)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Without this CLI11 would throw on surplus arguments and unknown options; with it they are
    // collected for app.remaining().
    app.allow_extras();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& e) {
        // An option without its value: "--read-bits: 1 required N missing".
        const std::string text = e.what();
        // The text before the first colon is the option's long name. Without a colon find gives
        // npos and the whole text is taken, which matches no name in the table, so CLI11's own
        // message is printed instead.
        const std::string name = text.substr(0, text.find(':'));
        for (const auto& [long_name, shown] : valued) {
            // Rests on the wording of CLI11's message. If that wording differs, the mistake still
            // ends with the usage error code, through app.exit below.
            if (name == long_name && text.ends_with("missing")) {
                PrintUsageError(std::string(shown) + ": takes a value, and none was given");
                return kUsageError;
            }
        }
        const int code = app.exit(e);
        return code == 0 ? 0 : kUsageError;
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, the version or the error and returns CLI11's code. 0 is kept
        // for help and version, and its various error codes become the one usage error.
        // ArgumentMismatch derives from ParseError, so its handler has to stand before this one.
        const int code = app.exit(e);
        return code == 0 ? 0 : kUsageError;
    }
    try {
        for (const auto& [name, shown] : valued) {
            // Counts the values received, so -r 8 -r 12 -r 16 gives 3 and is refused as \"given 3
            // times\", although parsing kept the last.
            const size_t times = app.get_option(name)->count();
            if (times > 1)
                throw UsageError{
                    std::string(shown) + ": given " +
                    (times == 2 ? std::string("twice") : std::to_string(times) + " times") +
                    "; allowed: once"};
        }
        // The arguments the options and INPUT OUTPUT leave; after "--" each
        // is an argument, not an option.
        std::vector<std::string> extras = app.remaining();
        // CLI11 leaves the \"--\" itself among the remaining arguments, so it has to be found and
        // taken out before the rest are judged.
        const auto separator = std::find(extras.begin(), extras.end(), "--");
        // Worked out before the erase, which makes the iterator invalid. True when \"--\" comes
        // first, so that the leftovers all stood after it: in out -- -z reports -z as an argument
        // too many, while -z in out reports an unknown option. With no leftovers it is true as
        // well, but then it is not used.
        const bool after_separator = separator == extras.begin();
        if (separator != extras.end()) extras.erase(separator);
        if (!extras.empty()) {
            const std::string& extra = extras.front();
            // A lone - has size 1 and so counts as an argument, the name for a standard stream.
            // For --foo=3 the message shows --foo, the part before the equals sign.
            if (!after_separator && extra.size() > 1 && extra[0] == '-')
                throw UsageError{extra.substr(0, extra.find('=')) +
                                 ": no such option; allowed: the options of --help"};
            // The first mode that applies picks the hint. --peek is asked of CLI11 because
            // raw.peek.given has not been set yet at this point, while the flags in c were filled
            // by parsing.
            throw UsageError{"an argument too many: `" + extra + "`; " +
                             (c.guess         ? "--guess takes INPUT alone"
                              : c.layout_only ? "--layout takes no files"
                              : c.in_place    ? "-i/--in-place takes INPUT alone"
                              : app.get_option("--peek")->count() > 0
                                  ? "--peek takes INPUT alone"
                                  : "quorril-cli takes INPUT OUTPUT")};
        }
    } catch (const UsageError& e) {
        PrintUsageError(e.message);
        return kUsageError;
    }
    // Has to run before the checks and BuildSettings, which look at given and not at the text. The
    // names must match the long names registered above, since get_option throws for one it does
    // not know.
    for (const auto& [name, typed] : {std::pair{"--read-bits", &raw.read_bits},
                                      {"--write-bits", &raw.write_bits},
                                      {"--mask", &raw.mask},
                                      {"--op", &raw.op},
                                      {"--pad", &raw.pad},
                                      {"--pre", &raw.pre},
                                      {"--post", &raw.post},
                                      {"--bit-order", &raw.bit_order},
                                      {"--unit-order", &raw.unit_order},
                                      {"--skip", &raw.skip},
                                      {"--count", &raw.count},
                                      {"--peek", &raw.peek},
                                      {"--jobs", &raw.jobs},
                                      {"--format", &raw.format},
                                      {"--fields", &raw.fields},
                                      {"--input-order", &raw.input_order}})
        typed->given = app.get_option(name)->count() > 0;

    c.sync = !no_sync;
    try {
        // Comes first, so --guess with --format list is refused instead of printing the list.
        // After it, --skip and --count are the only engine settings that can still be given, and
        // BuildSettings converts them below.
        if (c.guess) CheckGuessOptions(app, input->count() > 0 && output->count() == 0);
        // Handled before BuildSettings, so \"list\" does not reach the engine as a format name and
        // other values are not checked: --format list -r 99 still prints the names. With --fields
        // typed too, the list is not printed and the text goes on as a format.
        if (raw.format.given && raw.format.text == "list" && !raw.fields.given) {
            for (const NamedFormat& named : NamedFormats())
                std::printf("%-14s %s\n", named.name, named.description);
            return 0;
        }
        // Tests whether --peek was typed, because c.peek_units is not set until BuildSettings has
        // run.
        if (c.plot && !raw.peek.given)
            throw UsageError{
                "--plot: draws the units of --peek; allowed: --peek K --plot [options] "
                "INPUT"};
        // Empty is no record to the engine: a typed one is a mistake.
        for (const Typed* typed : {&raw.format, &raw.fields})
            if (typed->given && typed->text.empty())
                throw UsageError{std::string(typed == &raw.format ? "--format" : "--fields") +
                                 ": an empty value names no record; allowed: " +
                                 (typed == &raw.format ? "a name that --format list prints"
                                                       : "fields separated by commas")};
        // Values are converted before the clashes below are checked, so a bad number is reported
        // ahead of a forbidden pairing. The line also has to precede the record layout, which
        // reads c.records.
        BuildSettings(raw, c);
        if (c.strict && !c.pack)
            throw UsageError{"--strict: checks the units --pack packs; allowed: --pack --strict"};
        if (c.pack && raw.peek.given)
            throw UsageError{
                "--pack and --peek: --peek shows the units of an unpacking run; "
                "allowed: one of them"};
        // Asks for a typed --format or --fields because c.records may also hold the plain plan
        // that --pack makes, which gets no record layout line. The line is made here so that a
        // refusal still ends as a usage error.
        if (c.layout_only && c.records && (raw.format.given || raw.fields.given))
            c.record_layout = RecordLayoutLine(c.records->format().layout, c.records->units(),
                                               raw.format.given ? "--format" : "--fields");
        if (c.in_place && (raw.peek.given || c.layout_only))
            throw UsageError{std::string("-i/--in-place and ") +
                             (raw.peek.given ? "--peek" : "--layout") +
                             ": the one rewrites INPUT, the other writes nothing; allowed: one "
                             "of them"};
        // Needs a named file to replace, so a missing INPUT, an OUTPUT beside it and the standard
        // stream are refused together.
        if (c.in_place &&
            (input->count() == 0 || output->count() > 0 || IsStandardStreamPath(c.input_path)))
            throw UsageError{
                "-i/--in-place: takes INPUT alone, a file (not - for standard input), and "
                "rewrites it; allowed: -i [options] INPUT"};
        // Leaves out the case with --peek, so that --layout --peek 4 in.raw gets the next message,
        // about the two options, and not one about files.
        if (c.layout_only && !raw.peek.given && (input->count() > 0 || output->count() > 0))
            throw UsageError{
                "--layout: takes no files (it prints the unit layout and reads "
                "nothing); allowed: --layout [width, padding and fill options]"};
        if (raw.peek.given && c.layout_only)
            throw UsageError{"--peek and --layout: each prints the layout; allowed: one of them"};
        if (raw.peek.given && (input->count() == 0 || output->count() > 0))
            throw UsageError{
                "--peek: takes INPUT alone (a path, or - for standard input) and "
                "writes nothing; allowed: --peek K [options] INPUT"};
        // What remains is a run from one place to another, --pack included, and it needs both
        // paths. The four modes left out have had their own checks on files above.
        if (!c.guess && !c.layout_only && !raw.peek.given && !c.in_place &&
            (input->count() == 0 || output->count() == 0))
            throw UsageError{
                "INPUT and OUTPUT are required (a path, or - for the standard "
                "streams); allowed without them: --layout, --help, --version, and --peek "
                "or -i/--in-place with INPUT alone"};
    } catch (const UsageError& e) {
        PrintUsageError(e.message);
        return kUsageError;
    } catch (const OptionError& e) {
        // The engine's refusals, thrown again by BuildSettings, end in the same form and with the
        // same code as this file's own.
        PrintUsageError(e.what());
        return kUsageError;
    }
    // An empty result tells the caller to go on with the run; 0 would mean that the program is
    // done, as after --help.
    return std::nullopt;
}

}  // namespace skelvane::cli
