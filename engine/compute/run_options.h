// SPDX-License-Identifier: MIT
// The settings of a run from typed option values, checked: every value
// outside what the transform takes is an error whose message names the
// option and what it allows, in the words the command line prints. The
// command line, the library and its bindings all check through here.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/compute/stream_format.h"
#include "engine/compute/transform_settings.h"

namespace skelvane {

// A value that a run cannot take. what(): "<option>: <what is wrong>;
// allowed: <what is allowed>".
class OptionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The padding value `sign`: every pre-padding bit a copy of the masked
// group's most significant bit, every post-padding bit 0.
inline constexpr int64_t kSignPad = 2;

// The options of a run as values. Padding: with only one of pre and post
// the other is the rest of the total max(0, m - n); with neither, all of it
// is pre-padding.
struct RunOptions {
    int64_t read_bits = 16;        // n, 1 to 32
    int64_t write_bits = 16;       // m, 1 to 32; 8, 16 and 32 whole units, others packed
    std::optional<uint32_t> mask;  // the n-bit mask value; all ones without
    MaskOp op = MaskOp::And;
    int64_t pad = 0;              // the padding bits' value, 0 or 1, or kSignPad
    std::optional<int64_t> pre;   // padding bits above the group
    std::optional<int64_t> post;  // padding bits below the group
    BitOrder bit_order = BitOrder::MsbFirst;
    UnitOrder unit_order = UnitOrder::BigEndian;  // little: 16- and 32-bit units only
    uint64_t skip = 0;                            // input bytes passed over
    std::optional<uint64_t> count;                // input bytes transformed at most
    // The texts the numbers were read from, where a caller read them from
    // text (the command line): a message repeats a number as it was typed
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
};

// What the widths and the padding options allow, as the messages say it.
extern const char* const kReadBitsAllowed;
extern const char* const kWriteBitsAllowed;
std::string PaddingAllowed(int64_t read_bits, int64_t write_bits);

// Checks the widths alone: n and m, 1 to 32. Throws OptionError.
void CheckWidths(int64_t read_bits, int64_t write_bits);
// Checks every option and completes the padding. Throws OptionError.
RunSetup CheckRunOptions(const RunOptions& options);

// The mask as text: n characters 0 and 1, the first for the group's most
// significant bit, or 0x and hex digits of a value that fits in n bits
// (n from 1 to 32). Throws OptionError.
uint32_t ParseMaskText(std::string_view text, int read_bits);

// The named values of the options, as the command line spells them:
// "and", "or", "xor"; "0", "1", "sign" (0, 1, kSignPad); "msb", "lsb"; "big",
// "little". Each throws OptionError for any other text.
MaskOp ParseMaskOpName(std::string_view text);
int ParsePadValue(std::string_view text);
BitOrder ParseBitOrderName(std::string_view text);
UnitOrder ParseUnitOrderName(std::string_view text);

}  // namespace skelvane
