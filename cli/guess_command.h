// SPDX-License-Identifier: MIT
// quorril-cli --guess: reads the few ranges of INPUT that the layout guess
// takes (engine/compute/layout_guess.h), never the whole of a large file,
// and prints the readings that explain them best (cli/guess_report.h).
#pragma once

#include <string>

#include "engine/compute/stream_format.h"

namespace skelvane::cli {

// The guess of the range of `input_path` ("-": standard input, read from
// where it stands) that `range` leaves (its skip and count). Exits 0 when a
// reading stands out, 1 when none does (said on standard error) or when
// the input cannot be opened or read; `input_closed` and `output_closed`
// tell that standard input or output was closed when the program started.
int GuessCommand(const std::string& input_path, const StreamFormat& range, bool input_closed,
                 bool output_closed);

}  // namespace skelvane::cli
