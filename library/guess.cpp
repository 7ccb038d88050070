// SPDX-License-Identifier: MIT
// The public library's layout guess: the engine's guess of bytes in memory,
// and of the few ranges of a file that it names, read through the engine's
// file layer; the engine's candidates become public LayoutCandidate here.
#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/compute/layout_guess.h"
#include "engine/files/file_run.h"
#include "engine/files/guess_input.h"
#include "engine/files/system_files.h"
#include "engine/run/transform_core.h"
#include "skelvane/skelvane.h"

namespace skelvane {

namespace {

constexpr int kStandardInput = 0;

void CheckLimit(const char* call, int limit) {
    if (limit < 1)
        throw std::invalid_argument(std::string(call) + ": limit " + std::to_string(limit) +
                                    " is below 1");
}

// The candidates of a guess that stands out, else none.
std::vector<LayoutCandidate> Candidates(const LayoutGuess& guess) {
    std::vector<LayoutCandidate> candidates;
    if (!guess.stands_out) return candidates;
    for (const GuessedLayout& g : guess.candidates) {
        LayoutCandidate c;
        c.bits = g.width;
        c.bit_order = g.bit_order == RecordBitOrder::LsbFirst ? BitOrder::Lsb : BitOrder::Msb;
        c.is_signed = g.is_signed;
        if (g.word_order != WordOrder::None) c.input_order = WordOrderName(g.word_order);
        c.format = g.format;
        c.skip = g.skip_bytes;
        c.score = g.score;
        c.first_values = g.first_values;
        c.options = GuessOptionsText(g);
        candidates.push_back(std::move(c));
    }
    return candidates;
}

// A failed read of the file as the RunError of a run that failed so.
[[noreturn]] void ThrowRunFailure(const FailureState& failure, const std::string& path) {
    FileRunResult result;
    result.failure = failure;
    std::string report = FailureReport(result, path, std::string());
    if (!report.empty() && report.back() == '\n') report.pop_back();
    const RunError::Kind kind = failure.kind == FailureKind::CannotOpenInput
                                    ? RunError::Kind::CannotOpenInput
                                    : RunError::Kind::ReadFailed;
    throw RunError(report, failure.error_title, failure.error_detail, failure.system_error, path,
                   kind, RunError::File::Input);
}

// The ranges of the file that the guess takes, read; a file cut short
// while it is read ends with the bytes it still had.
std::optional<LayoutGuess> GuessOpenFile(FileAccess& files, int fd, bool standard_input, int limit,
                                         FailureState& failure) {
    const GuessInput read = ReadGuessInput(files, fd, standard_input, StreamFormat{}, failure);
    if (!failure.ok) return std::nullopt;
    return GuessLayouts(read.Samples(), limit);
}

}  // namespace

std::vector<LayoutCandidate> GuessLayout(std::span<const uint8_t> data, int limit) {
    CheckLimit("GuessLayout", limit);
    if (data.data() == nullptr && !data.empty())
        throw std::invalid_argument("GuessLayout: the input is a null pointer with a size of " +
                                    std::to_string(data.size()) + " bytes");
    return Candidates(GuessLayouts(data.data(), data.size(), limit));
}

std::vector<LayoutCandidate> GuessFileLayout(const std::string& path, int limit) {
    CheckLimit("GuessFileLayout", limit);
    FailureState failure;
    if (path.find('\0') != std::string::npos) {
        // The system would open the file the bytes before the NUL name.
        failure.Fail(FailureKind::CannotOpenInput, FailedFile::Input, EINVAL);
        ThrowRunFailure(failure, path);
    }
    SystemFileAccess files;
    const bool standard_input = IsStandardStreamPath(path);
    const int fd = standard_input ? kStandardInput : OpenRunInput(files, path, failure);
    if (fd < 0) ThrowRunFailure(failure, path);
    const std::optional<LayoutGuess> guess =
        GuessOpenFile(files, fd, standard_input, limit, failure);
    if (!standard_input) files.Close(fd);
    if (!guess) ThrowRunFailure(failure, path);
    return Candidates(*guess);
}

}  // namespace skelvane
