// SPDX-License-Identifier: MIT
// quorril-cli's argument parser on any argument vector: it either ends the
// program with 0 (help, version) or 2 (an error, printed), or hands back a
// command line whose settings and stream format lie inside every range the
// transform needs.
//
// Input: the arguments, separated by zero bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/settings_checks.h"

// Splits the bytes into an argument vector behind a fixed program name and parses it once. A
// returned exit code is checked alone; otherwise the parsed fields are checked against each other,
// with the padding total, mask limit and fill word worked out again here from the widths.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments = {"quorril-cli"};
    std::string current;
    // The limit of 24 counts the program name, so the data supplies at most 23 arguments and any
    // bytes after them are ignored.
    for (size_t i = 0; i < size && arguments.size() < 24; ++i) {
        if (data[i] == 0) {
            // Two zero bytes in a row push an empty string, so the parser meets empty arguments
            // too.
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty() && arguments.size() < 24) arguments.push_back(current);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // The pointers refer to the strings' own buffers, so the vector must stay unchanged until the
    // parser returns. The closing null follows the convention of main and is not counted in the
    // argument count.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    skelvane::cli::CommandLine c;
    const std::optional<int> exit_code =
        skelvane::cli::ParseCommandLine(static_cast<int>(arguments.size()), argv.data(), c);
    if (exit_code) {
        FUZZ_CHECK(*exit_code == 0 || *exit_code == 2, "exit code " + std::to_string(*exit_code));
        return 0;
    }

    const skelvane::TransformSettings& s = c.settings;
    const std::string what =
        "n=" + std::to_string(s.read_bits) + " m=" + std::to_string(s.write_bits) +
        " pre=" + std::to_string(c.pre_padding) + " post=" + std::to_string(s.post_padding);
    FUZZ_CHECK(InsideTransformRanges(s), "settings outside their ranges: " + what);
    FUZZ_CHECK(s.write_bits >= 1 && s.write_bits <= 32, "write width: " + what);
    // Padding fills only the widening: n=5 and m=8 leave 3 bits to split, such as 1 before and 2
    // after. With m no larger than n, both parts must be 0.
    const int total = s.write_bits > s.read_bits ? s.write_bits - s.read_bits : 0;
    FUZZ_CHECK(c.pre_padding >= 0 && s.post_padding >= 0 && c.pre_padding + s.post_padding == total,
               "padding split: " + what);
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own case; n=5 gives
    // 0x1F.
    const uint32_t n_bits = s.read_bits == 32 ? 0xFFFFFFFFu : (uint32_t{1} << s.read_bits) - 1;
    FUZZ_CHECK((s.mask & ~n_bits) == 0, "mask wider than the group: " + what);
    // Zero and sign padding both expect a fill word of 0; the next check rules out sign padding
    // together with ones.
    const uint32_t fill =
        c.pad_with_ones ? skelvane::FillWordForOnes(s.read_bits, s.post_padding) : 0;
    FUZZ_CHECK(s.fill == fill, "fill word: " + what);
    FUZZ_CHECK(s.sign_extend == c.sign_padding && !(c.sign_padding && c.pad_with_ones),
               "sign padding: " + what);
    FUZZ_CHECK(s.op == skelvane::MaskOp::And || s.op == skelvane::MaskOp::Or ||
                   s.op == skelvane::MaskOp::Xor,
               "operation: " + what);

    const skelvane::StreamFormat& f = c.format;
    const bool whole_units = skelvane::UnitBytes(s.write_bits) > 0;
    FUZZ_CHECK(f.pack_other_widths, "other widths not packed: " + what);
    FUZZ_CHECK(f.bit_order == skelvane::StreamBitOrder::MsbFirst ||
                   f.bit_order == skelvane::StreamBitOrder::LsbFirst,
               "bit order: " + what);
    // Little-endian order passes only for a write width to which UnitBytes gives a positive size.
    FUZZ_CHECK(f.unit_order == skelvane::StreamUnitOrder::BigEndian ||
                   (f.unit_order == skelvane::StreamUnitOrder::LittleEndian && whole_units),
               "unit order of a packed width: " + what);
    FUZZ_CHECK(c.peek_units >= 0 && c.peek_units <= skelvane::cli::kMaxPeekUnits,
               "peek: " + std::to_string(c.peek_units));
    // A peek writes nothing: an OUTPUT, even an empty one, is refused.
    if (c.peek_units > 0)
        FUZZ_CHECK(!c.layout_only && c.output_path.empty(), "peek with an output: " + what);
    return 0;
}
