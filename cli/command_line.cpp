#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <vector>

// The build passes the project's version; other programs that link this file
// (the fuzz targets) need not.
#ifndef SKELVANE_VERSION
#define SKELVANE_VERSION "(unversioned build)"
#endif

namespace skelvane::cli {

namespace {

constexpr int kUsageError = 2;

// Thrown by the checks below; turned into the usage error at the top.
struct UsageError {
    std::string message;
};

// A whole decimal number without sign: digits only, nothing else. Digits
// beyond the 64-bit range give the largest value, outside every range here.
std::optional<int64_t> ParseCount(const std::string& text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || text[0] < '0' || text[0] > '9' || ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return INT64_MAX;
    if (ec != std::errc()) return std::nullopt;
    return value;
}

int64_t CountInRange(const std::string& option, const std::string& text, int64_t low, int64_t high,
                     const std::string& allowed) {
    const std::optional<int64_t> value = ParseCount(text);
    if (!value)
        throw UsageError{option + ": '" + text + "' is not a whole number; allowed: " + allowed};
    if (*value < low || *value > high)
        throw UsageError{option + ": " + text + " is out of range; allowed: " + allowed};
    return *value;
}

uint32_t AllOnes(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << bits) - 1; }

// The mask as n characters 0 and 1, the first for the group's most
// significant bit, or 0x and hex digits of a value that fits in n bits.
uint32_t ParseMask(const std::string& text, int n) {
    const std::string option = "-m/--mask";
    const std::string allowed = std::to_string(n) + " characters 0 or 1 (one per bit of the " +
                                std::to_string(n) + "-bit group, most significant first), or 0x " +
                                "and hex digits of a value below 2^" + std::to_string(n);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint64_t value = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            const char c = text[i];
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else
                throw UsageError{option + ": '" + text +
                                 "' is not a hex number; allowed: " + allowed};
            value = value * 16 + static_cast<uint64_t>(digit);
            if (value > AllOnes(n))
                throw UsageError{option + ": " + text + " has more than " + std::to_string(n) +
                                 " bits; allowed: " + allowed};
        }
        return static_cast<uint32_t>(value);
    }
    std::vector<char> bits;
    for (const char c : text) {
        if (c != '0' && c != '1')
            throw UsageError{option + ": '" + text + "' holds a character other than 0 and 1; " +
                             "allowed: " + allowed};
        bits.push_back(c == '1');
    }
    if (static_cast<int64_t>(bits.size()) != n)
        throw UsageError{option + ": '" + text + "' has " + std::to_string(bits.size()) +
                         " bits; allowed: " + allowed};
    bool values[32];
    for (int i = 0; i < n; ++i) values[i] = bits[i] != 0;
    return MaskValueFromBits(values, n);
}

MaskOp ParseOperation(const std::string& text) {
    if (text == "and") return MaskOp::And;
    if (text == "or") return MaskOp::Or;
    if (text == "xor") return MaskOp::Xor;
    throw UsageError{"-o/--op: '" + text + "' is not an operation; allowed: and, or, xor"};
}

struct RawOptions {
    std::string read_bits = "16";
    std::string write_bits = "16";
    std::string mask;
    std::string op = "and";
    std::string pad = "0";
    std::string pre;
    std::string post;
    bool mask_given = false;
    bool pre_given = false;
    bool post_given = false;
};

// Every check the form makes by correcting a field is an error here.
void BuildSettings(const RawOptions& raw, CommandLine& c) {
    const int n = static_cast<int>(CountInRange("-r/--read-bits", raw.read_bits, 1, 32, "1 to 32"));
    const std::optional<int64_t> m = ParseCount(raw.write_bits);
    if (!m || (*m != 8 && *m != 16 && *m != 32))
        throw UsageError{"-w/--write-bits: '" + raw.write_bits + "' is not a write width; " +
                         "allowed: 8, 16, 32"};
    const MaskOp op = ParseOperation(raw.op);
    if (raw.pad != "0" && raw.pad != "1")
        throw UsageError{"-p/--pad: '" + raw.pad + "' is not a padding bit; allowed: 0, 1"};
    const uint32_t mask = raw.mask_given ? ParseMask(raw.mask, n) : AllOnes(n);

    const int total = std::max(0, static_cast<int>(*m) - n);
    const std::string allowed = "0 to " + std::to_string(total) + " (the padding total, write " +
                                "width " + std::to_string(*m) + " less read width " +
                                std::to_string(n) + ", at least 0)";
    int pre = total;
    int post = 0;
    if (raw.pre_given) pre = static_cast<int>(CountInRange("--pre", raw.pre, 0, total, allowed));
    if (raw.post_given)
        post = static_cast<int>(CountInRange("--post", raw.post, 0, total, allowed));
    if (raw.pre_given && !raw.post_given) post = total - pre;
    if (raw.post_given && !raw.pre_given) pre = total - post;
    if (pre + post != total)
        throw UsageError{"--pre/--post: " + raw.pre + " + " + raw.post + " is not the padding " +
                         "total; allowed: two values that add up to " + std::to_string(total)};

    c.pre_padding = pre;
    c.pad_with_ones = raw.pad == "1";
    c.settings.nReadBits = n;
    c.settings.nWriteBits = static_cast<int32_t>(*m);
    c.settings.nPostPadding = post;
    c.settings.dwMask = mask;
    c.settings.dwFill = c.pad_with_ones ? FillWordForOnes(n, post) : 0;
    c.settings.op = op;
}

}  // namespace

std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& c) {
    CLI::App app{
        "Rewrites a file bit by bit: reads it in groups of n bits, combines each group "
        "with an n-bit mask by AND, OR or XOR, places it in an m-bit unit between "
        "padding bits and writes the units, most significant byte first.",
        "quorril-cli"};
    app.set_version_flag("--version", std::string("quorril-cli ") + SKELVANE_VERSION);
    app.footer(
        "INPUT or OUTPUT '-' is standard input or standard output.\n"
        "Exit codes: 0 done, 1 the run failed, 2 bad arguments.");

    RawOptions raw;
    app.add_option("-r,--read-bits", raw.read_bits,
                   "Read width n: bits per input group, 1 to 32 "
                   "(default 16)")
        ->type_name("N");
    app.add_option("-w,--write-bits", raw.write_bits,
                   "Write width m: bits per output unit, 8, 16 "
                   "or 32 (default 16)")
        ->type_name("M");
    CLI::Option* mask =
        app.add_option("-m,--mask", raw.mask,
                       "The n mask bits as 0 and 1, the "
                       "first for the group's most significant bit, or 0x and hex digits of the "
                       "n-bit value (default all ones)")
            ->type_name("BITS");
    app.add_option("-o,--op", raw.op, "Mask operation: and, or, xor (default and)")
        ->type_name("OP");
    app.add_option("-p,--pad", raw.pad, "Value of the padding bits: 0 or 1 (default 0)")
        ->type_name("0|1");
    CLI::Option* pre =
        app.add_option("--pre", raw.pre,
                       "Padding bits above the group. With "
                       "only one of --pre and --post the other is the rest of the padding total "
                       "max(0, m - n); with neither, all padding is pre-padding")
            ->type_name("N");
    CLI::Option* post =
        app.add_option("--post", raw.post, "Padding bits below the group")->type_name("N");
    app.add_flag("-q,--quiet", c.quiet, "No progress bar");
    app.add_flag("--layout", c.layout_only,
                 "Print the unit layout of the width, padding and "
                 "fill options (0/1 padding, x lost bit, X kept bit) and exit");
    CLI::Option* input = app.add_option("INPUT", c.input_path,
                                        "Input file, or - for standard "
                                        "input");
    CLI::Option* output = app.add_option("OUTPUT", c.output_path,
                                         "Output file, or - for "
                                         "standard output");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kUsageError;
    }
    raw.mask_given = mask->count() > 0;
    raw.pre_given = pre->count() > 0;
    raw.post_given = post->count() > 0;

    try {
        BuildSettings(raw, c);
        if (!c.layout_only && (input->count() == 0 || output->count() == 0))
            throw UsageError{
                "INPUT and OUTPUT are required (a path, or - for the standard "
                "streams); allowed without them: --layout, --help, --version"};
    } catch (const UsageError& e) {
        std::fprintf(stderr, "quorril-cli: %s\nRun with --help for more information.\n",
                     e.message.c_str());
        return kUsageError;
    }
    return std::nullopt;
}

}  // namespace skelvane::cli
