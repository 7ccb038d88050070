// SPDX-License-Identifier: MIT
// The folder cli/: the command-line program quorril-cli, on the engine and
// the form rules (for the layout line), with CLI11 for its options. Its
// files include the standard library, CLI11, the system's terminal calls, the
// engine, form/ and cli/: nothing of ui/ or app/.
//
// The command line of quorril-cli: its options, their checks and the
// settings of a run built from them.
#pragma once

#include <optional>
#include <string>

#include "engine/compute/record_plan.h"
#include "engine/compute/transform_settings.h"
#include "engine/run/transform_core.h"

namespace skelvane::cli {

// The largest --peek: enough to look at, small enough to print.
inline constexpr int kMaxPeekUnits = 1000000;

// The largest number -j/--jobs takes; a run uses at most kMostJobs threads
// whatever the number.
inline constexpr int64_t kMaxJobsArgument = 1024;

struct CommandLine {
    TransformSettings settings;
    // Bit order, unit order and input range; write widths other than 8, 16
    // and 32 always pack.
    StreamFormat format;
    int pre_padding = 0;
    bool pad_with_ones = false;
    bool sign_padding = false;
    bool quiet = false;
    bool layout_only = false;  // --layout: print the unit layout, transform nothing
    int peek_units = 0;        // --peek K: print the first K units, write nothing; 0 without
    bool plot = false;         // --plot: --peek's units drawn as a sparkline too
    bool guess = false;        // --guess: print the layouts that explain INPUT best
    bool pack = false;         // --pack: INPUT's units packed back into records or groups
    bool strict = false;       // --strict: --pack refuses a unit unpacking cannot give
    bool in_place = false;     // -i/--in-place: INPUT rewritten, no OUTPUT
    bool sync = true;          // the output flushed to the disk before it replaces the old file
    std::string input_path;
    std::string output_path;
    // --format or --fields: the input read as records, each kept field into
    // a unit (the run then takes `records` and the range of `format`).
    std::optional<RecordPlan> records;
    // --layout with records: the layout line every unit shares.
    std::string record_layout;
};

// Parses and checks the arguments. Returns the exit code when the program
// ends here (0 after --help or --version, 2 after an error, which has been
// printed to standard error); nothing when `command_line` is ready to run.
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& command_line);

}  // namespace skelvane::cli
