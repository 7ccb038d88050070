// SPDX-License-Identifier: MIT
// The guess of a layout: given bytes of undocumented packed data, the
// readings that explain them best, scored by how predictable each makes
// the values from one to the next (docs/guess.md), and whether the best one
// stands out from the rest. Also the few spread ranges of a large file a
// front end reads to make the guess on them.
//
// A reading is a width of 2 to 32 bits, a bit order, a sign and, for 16-
// and 32-bit values, a byte order of the words (most significant bit first
// in big- or little-endian words); or one of the named packed formats that
// reads otherwise than a plain width does; each from a start of up to
// kMostGuessSkipBytes bytes past the input's first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/compute/record_layout.h"

namespace skelvane {

// The longest header the guess looks past, in bytes.
inline constexpr uint64_t kMostGuessSkipBytes = 4096;
// The first values a guessed layout shows.
inline constexpr int kGuessFirstValues = 8;
// Below this score nothing is guessed, and the best reading must be this far
// above the best of another width or format, or this fraction of its own
// cost (1 - its score) when that is less.
inline constexpr double kGuessFloor = 0.10;
inline constexpr double kGuessMargin = 0.05;
inline constexpr double kGuessRelativeMargin = 0.10;

// One reading of the input, as settings a run takes, and its score.
struct GuessedLayout {
    int width = 0;  // bits of each value; a named format's values' width
    RecordBitOrder bit_order = RecordBitOrder::MsbFirst;
    bool is_signed = false;
    WordOrder word_order = WordOrder::None;
    std::string format;       // a named format's name, or empty for a plain width
    uint64_t skip_bytes = 0;  // the header before the first value
    // 0 (no better than noise) to 1 (every value follows from the last):
    // 1 - the estimated code length of the input under the reading over
    // its bits.
    double score = 0;
    std::vector<int64_t> first_values;  // sign-extended for a signed reading
    bool operator==(const GuessedLayout&) const = default;
};

struct LayoutGuess {
    // Best first, the simplest of nearly equal readings first; empty for an
    // input too short to read or of one byte value repeated.
    std::vector<GuessedLayout> candidates;
    // The first candidate is above kGuessFloor and kGuessMargin above every
    // candidate of another width or format: a guess. Otherwise there is none.
    bool stands_out = false;
};

// A range of a file that a front end read for the guess: its offset in the
// file and its bytes.
struct GuessSample {
    uint64_t offset = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The guess of bytes in memory, the first `limit` candidates (at least 1).
LayoutGuess GuessLayouts(const uint8_t* data, size_t size, int limit);
// The same on ranges of a file (GuessSampleRanges), in the order of their
// offsets and not overlapping; the header is looked for in a range at 0.
LayoutGuess GuessLayouts(std::span<const GuessSample> samples, int limit);

// A range of a file to read: from `offset`, `size` bytes.
struct GuessRange {
    uint64_t offset = 0;
    uint64_t size = 0;
    bool operator==(const GuessRange&) const = default;
};

// The bytes the ranges of a large file hold in all, at most.
inline constexpr uint64_t kMostGuessSampleBytes = uint64_t{2} << 20;

// The ranges of a file of `file_size` bytes to read for the guess: the whole
// file when it is small, else its head (header and first values) and a few
// ranges spread over the rest, kMostGuessSampleBytes in all, in order.
std::vector<GuessRange> GuessSampleRanges(uint64_t file_size);

// The command line's options that read a guessed layout's values into whole
// little-endian units of the fewest of 8, 16 and 32 bits that hold them
// (what numpy reads as "<u2", "<i4", ...): "-r 12 -w 16 -p sign --unit-order
// little", "--format mipi-raw12 -w 16 --unit-order little --skip 512".
// Little-endian words of 16 or 32 bits are read as `--bit-order lsb`, which
// takes the same bits. Every front end that shows a guess shows these.
std::string GuessOptionsText(const GuessedLayout& layout);

}  // namespace skelvane
