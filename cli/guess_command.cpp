// SPDX-License-Identifier: MIT
#include "cli/guess_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "cli/guess_report.h"
#include "engine/compute/layout_guess.h"
#include "engine/files/file_run.h"
#include "engine/files/guess_input.h"
#include "engine/files/system_files.h"
#include "engine/run/transform_core.h"

namespace skelvane::cli {

namespace {

constexpr int kStandardInput = 0;
constexpr int kNoGuess = 1;

std::string InputName(const std::string& path) { return RunFileName(path, FailedFile::Input); }

void NoGuess(const std::string& why) {
    std::fprintf(stderr, "quorril-cli: no layout stands out: %s\n", why.c_str());
}

}  // namespace

int GuessCommand(const std::string& input_path, const StreamFormat& range, bool input_closed,
                 bool output_closed) {
    SystemFileAccess files;
    FileRunResult result;
    FailureState& failure = result.failure;
    failure.Reset();
    const bool standard_input = IsStandardStreamPath(input_path);
    int fd = -1;
    // The report is printed on standard output.
    if (standard_input && input_closed) {
        failure.Fail(FailureKind::CannotOpenInput, FailedFile::Input, EBADF);
    } else if (output_closed) {
        failure.Fail(FailureKind::CannotOpenOutput, FailedFile::Output, EBADF);
        failure.path = "standard output";
    } else {
        fd = standard_input ? kStandardInput : OpenRunInput(files, input_path, failure);
    }

    GuessInput read;
    if (fd >= 0) {
        read = ReadGuessInput(files, fd, standard_input, range, failure);
        if (!standard_input) files.Close(fd);
    }
    if (!failure.ok) {
        std::fputs(FailureReport(result, input_path, "").c_str(), stderr);
        return kNoGuess;
    }

    const std::string name = InputName(input_path);
    const bool ranged = range.skip_bytes > 0 || range.count_bytes.has_value();
    const std::string where = ranged ? " in the range of --skip and --count" : "";
    if (read.total == 0) {
        NoGuess(name + " holds no bytes" + where);
        return kNoGuess;
    }
    const LayoutGuess guess = GuessLayouts(read.Samples(), kGuessCandidatesShown);
    if (guess.candidates.empty()) {
        if (read.total < 16) {
            NoGuess(name + " holds " + std::to_string(read.total) +
                    (read.total == 1 ? " byte" : " bytes") + where +
                    ", and the guess takes 16 at least");
        } else {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02x",
                          static_cast<unsigned>(static_cast<uint8_t>(read.bytes[0][0])));
            NoGuess("every byte read of " + name + where + " is " + byte);
        }
        return kNoGuess;
    }
    const SparkCharacters characters =
        LocaleSparkCharacters(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    const std::string report = GuessReportText(guess, read.bytes[0], range.skip_bytes, characters);
    std::fwrite(report.data(), 1, report.size(), stdout);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "quorril-cli: standard output: cannot write the guess\n");
        return kNoGuess;
    }
    if (guess.stands_out) return 0;
    char best[16];
    std::snprintf(best, sizeof best, "%.3f", guess.candidates.front().score);
    NoGuess(std::string("the best reading scores ") + best +
            ", too little or too near a reading of another width or format");
    return kNoGuess;
}

}  // namespace skelvane::cli
