// SPDX-License-Identifier: MIT
// The folder library/: the public library libskelvane. Its public header
// (include/skelvane/skelvane.h) includes the standard library alone;
// skelvane.cpp sees that header and this one, and engine_bridge.cpp sees
// this one, the engine and form/ (for the layout line). Nothing of ui/ or
// app/.
//
// Between the public header and the engine, whose names (BitOrder,
// UnitOrder) the public header reuses: each side is compiled on its own,
// and only plain values cross here. Not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::bridge {

// The public settings as plain values.
struct Options {
    int64_t read_bits = 16;
    int64_t write_bits = 16;
    std::optional<uint32_t> mask;
    int op = 0;  // 0 and, 1 or, 2 xor
    int64_t pad = 0;
    std::optional<int64_t> pre;
    std::optional<int64_t> post;
    int bit_order = 0;   // 0 msb, 1 lsb
    int unit_order = 0;  // 0 big, 1 little
    uint64_t skip = 0;
    std::optional<uint64_t> count;
};

// Each checks the options first and throws std::invalid_argument with the
// command line's message.
uint64_t OutputBytes(const Options& options, uint64_t input_bytes);
// Sets `needed` to the transform's output size; where the output holds
// that, transforms into it and returns the bytes written, else writes
// nothing and returns 0.
size_t TransformInto(const Options& options, const uint8_t* input, size_t input_size,
                     uint8_t* output, size_t output_size, uint64_t& needed);
// Checks the width (as -w) and the orders (0 msb, 1 lsb; 0 big, 1 little);
// sets `word_bytes` to the size of the words of `bits` bits and `needed` to
// the packed size of the whole words of `size` bytes. Where `size` is whole
// words and the output holds `needed`, packs into it and returns the bytes
// written, else writes nothing and returns 0.
size_t PackWords(const uint8_t* words, size_t size, int bits, int bit_order, int word_order,
                 uint8_t* output, size_t output_size, int& word_bytes, uint64_t& needed);
std::string LayoutText(const Options& options);
uint32_t ParseMaskText(std::string_view text, int read_bits);
// 0 and, 1 or, 2 xor; false msb, true lsb; false big, true little.
int ParseOpName(std::string_view text);
bool ParseLsbFirst(std::string_view text);
bool ParseLittleUnits(std::string_view text);

// The in-memory push transform, behind an opaque handle.
struct Push;
Push* NewPush(const Options& options);
void DeletePush(Push* push);
uint64_t FeedBound(const Push& push, size_t input_size);
size_t Feed(Push& push, const uint8_t* input, size_t input_size, uint8_t* output,
            size_t output_size);
uint64_t FinishBound(const Push& push);
size_t Finish(Push& push, uint8_t* output, size_t output_size);
// Feed and Finish onto the end of a vector, without a pass of zeros over
// its fresh memory; a vector with room reserved for the output keeps it.
void AppendFeed(Push& push, const uint8_t* input, size_t input_size, std::vector<uint8_t>& out);
void AppendFinish(Push& push, std::vector<uint8_t>& out);

struct FileOutcome {
    bool ok = true;
    std::string report;  // the command line's text, without the last newline
    std::string title;
    std::string detail;
    int system_error = 0;
    // The failure's kind and the file it concerns, as the numbers of
    // RunError::Kind and RunError::File.
    int kind = 0;
    int file = 0;
    std::string path;  // the file that failed, as given
};
FileOutcome RunFile(const Options& options, const std::string& input_path,
                    const std::string& output_path, const std::function<bool(double)>& progress);

}  // namespace skelvane::bridge
