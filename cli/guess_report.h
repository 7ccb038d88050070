// SPDX-License-Identifier: MIT
// The text of quorril-cli's --guess and --peek --plot: the guessed readings
// as the options that select them, with their first values and a
// sparkline, and the sparkline of a peek's units. Pure text from memory;
// cli/guess_command.h reads the input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/compute/layout_guess.h"
#include "engine/compute/sparkline.h"
#include "engine/compute/stream_format.h"
#include "engine/compute/transform_settings.h"

namespace skelvane::cli {

// The candidates --guess prints, and the values its sparkline draws.
inline constexpr int kGuessCandidatesShown = 5;
inline constexpr size_t kGuessPlotValues = 64;

// The first `count` values (fewer where the bytes end) of the reading
// `layout`, from its skip on in `head`, the range's first bytes;
// sign-extended for a signed reading.
std::vector<int64_t> GuessedValues(const GuessedLayout& layout, std::string_view head,
                                   size_t count);

// The report of a guess of the range whose first bytes are `head`, which
// starts at byte `range_skip` of the file: each candidate's score and
// options (GuessOptionsText, its --skip counted from the file's start),
// then its first values and the sparkline of its first kGuessPlotValues
// values with their least and greatest.
std::string GuessReportText(const LayoutGuess& guess, std::string_view head, uint64_t range_skip,
                            SparkCharacters characters);

// The values of the units a run writes (`output`, as PeekRun gives them):
// whole units in their unit order, packed ones in the bit order;
// sign-extended from the write width with sign padding.
std::vector<int64_t> UnitValues(const TransformSettings& settings, const StreamFormat& format,
                                const std::string& output, int units);

// --plot: the sparkline of the units, one character a unit, scaled to the
// unit's range (signed with sign padding, else unsigned), in lines of at
// most `columns` characters, each after the index of its first unit; a
// first line says the range.
std::string PlotText(const std::vector<int64_t>& values, int write_bits, bool is_signed,
                     int columns, SparkCharacters characters);

// Blocks where the locale the environment names (LC_ALL, else LC_CTYPE,
// else LANG; the first that is set and not empty) is UTF-8, else ASCII.
SparkCharacters LocaleSparkCharacters(const char* lc_all, const char* lc_ctype, const char* lang);

}  // namespace skelvane::cli
