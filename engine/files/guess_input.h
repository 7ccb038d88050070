// SPDX-License-Identifier: MIT
// The bytes of an open input that the layout guess takes: of a measured
// file the few ranges GuessSampleRanges names (sought, or read over where
// the input cannot seek), never the whole file; of a stream its first
// kMostGuessSampleBytes bytes. Shared by every front end that guesses a
// file's layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/compute/layout_guess.h"
#include "engine/compute/stream_format.h"
#include "engine/run/failure_state.h"
#include "engine/run/file_access.h"

namespace skelvane {

// The ranges read, each from its offset in the input's range.
struct GuessInput {
    std::vector<uint64_t> offsets;
    std::vector<std::string> bytes;
    uint64_t total = 0;
    // The ranges as the guess takes them; valid while this lives.
    std::vector<GuessSample> Samples() const;
};

// Reads the bytes the guess takes of the range of `fd` that `range` leaves
// (its skip and count; offsets count from the range's start). A file cut
// short while it is read gives the bytes it still had. A failed read is
// recorded in `failure`, and what was read before it is returned.
GuessInput ReadGuessInput(FileAccess& files, int fd, bool standard_input, const StreamFormat& range,
                          FailureState& failure);

}  // namespace skelvane
