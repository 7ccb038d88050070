// SPDX-License-Identifier: MIT
// The page's layout guess: the engine's guess of the bytes at a file's
// start, each candidate with the first values it reads for its thumbnail,
// as the text the page's script parses; and a candidate set into the form
// through its rules, as a user would type and click it, with what the form
// cannot hold named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/compute/layout_guess.h"
#include "ui/web/web_page.h"

namespace skelvane::web {

// The candidates the page shows at most, and the values each one's
// thumbnail draws.
inline constexpr int kGuessCandidates = 6;
inline constexpr int kThumbnailValues = 256;

// The first `count` values that the candidate reads from `data` (past its
// header), sign-extended for a signed reading; fewer when the bytes end.
std::vector<int64_t> CandidateValues(const GuessedLayout& candidate, const uint8_t* data,
                                     size_t size, int count);

// A part of a candidate that the form cannot hold: its name as the page's
// script keys it ("format", "bit-order", "word-order", "pad", "skip"), its
// value as the command line would write it, and a sentence for the page.
struct UnsetPart {
    std::string key;
    std::string value;
    std::string text;
};

// The parts of the candidate that the form has no setting for.
std::vector<UnsetPart> UnsetParts(const GuessedLayout& candidate);

// Sets the form from the candidate through its rules: its width typed into
// the read-width edit and the edit left, then the smallest whole unit that
// holds the width clicked (8, 16 or 32). Returns UnsetParts(candidate).
std::vector<UnsetPart> ApplyGuessedLayout(WebPage& page, const GuessedLayout& candidate);

// The guess as JSON: {"standsOut": bool, "bytes": N, "candidates": [{"width",
// "bitOrder" ("msb"|"lsb"), "signed", "wordOrder", "format", "skipBytes",
// "score", "firstValues", "values" (the thumbnail's), "unset": [{"key",
// "value", "text"}]}]}.
std::string GuessJson(const LayoutGuess& guess, const uint8_t* data, size_t size);

}  // namespace skelvane::web
