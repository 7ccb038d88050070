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
#include "engine/files/system_files.h"
#include "engine/run/transform_core.h"

namespace skelvane::cli {

namespace {

constexpr int kStandardInput = 0;
constexpr int kNoGuess = 1;

// The bytes read for the guess: each range of the input range, from its
// offset in that range.
struct ReadSamples {
    std::vector<uint64_t> offsets;
    std::vector<std::string> bytes;
    uint64_t total = 0;
};

// Reads the ranges GuessSampleRanges names of a measured input, of `size`
// bytes, from its range's start at `skip`: by seeking, else by reading
// over the bytes between them.
void ReadMeasured(FileAccess& files, int fd, uint64_t size, uint64_t skip, ReadSamples& read,
                  FailureState& failure) {
    uint64_t at = 0;
    bool seeks = true;
    for (const GuessRange& range : GuessSampleRanges(size)) {
        const uint64_t target = skip + range.offset;
        if (target != at && !(seeks && files.Seek(fd, target))) {
            seeks = false;
            if (target < at) break;  // cannot happen: the ranges are in order
            SkipInput(files, fd, std::nullopt, target - at, failure);
        }
        if (!failure.ok) return;
        read.offsets.push_back(range.offset);
        read.bytes.push_back(ReadInputHead(files, fd, range.size, failure));
        at = target + read.bytes.back().size();
        read.total += read.bytes.back().size();
        // A file cut short under the guess: what was read is guessed.
        if (!failure.ok || read.bytes.back().size() < range.size) return;
    }
}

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

    ReadSamples read;
    if (fd >= 0) {
        const std::optional<uint64_t> size = MeasureRunInput(files, fd, standard_input);
        if (size) {
            const uint64_t range_bytes = RangeBytes(size, range).value_or(0);
            ReadMeasured(files, fd, range_bytes, range.skip_bytes, read, failure);
        } else {
            // A stream: its first bytes, no further.
            SkipInput(files, fd, std::nullopt, range.skip_bytes, failure);
            uint64_t want = kMostGuessSampleBytes;
            if (range.count_bytes) want = std::min(want, *range.count_bytes);
            if (failure.ok) {
                read.offsets.push_back(0);
                read.bytes.push_back(ReadInputHead(files, fd, want, failure));
                read.total = read.bytes.back().size();
            }
        }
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
    std::vector<GuessSample> samples;
    for (size_t i = 0; i < read.bytes.size(); ++i)
        samples.push_back({read.offsets[i], reinterpret_cast<const uint8_t*>(read.bytes[i].data()),
                           read.bytes[i].size()});
    const LayoutGuess guess = GuessLayouts(samples, kGuessCandidatesShown);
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
