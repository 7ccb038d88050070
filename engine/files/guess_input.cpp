// SPDX-License-Identifier: MIT
#include "engine/files/guess_input.h"

#include <algorithm>
#include <optional>

#include "engine/files/file_run.h"
#include "engine/run/transform_core.h"

namespace skelvane {

namespace {

// Reads the ranges GuessSampleRanges names of a measured input range of
// `size` bytes that starts at `skip`: by seeking, else by reading over the
// bytes between them.
void ReadMeasured(FileAccess& files, int fd, uint64_t size, uint64_t skip, GuessInput& read,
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

}  // namespace

std::vector<GuessSample> GuessInput::Samples() const {
    std::vector<GuessSample> samples;
    samples.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i].empty()) break;
        samples.push_back(
            {offsets[i], reinterpret_cast<const uint8_t*>(bytes[i].data()), bytes[i].size()});
    }
    return samples;
}

GuessInput ReadGuessInput(FileAccess& files, int fd, bool standard_input, const StreamFormat& range,
                          FailureState& failure) {
    GuessInput read;
    const std::optional<uint64_t> size = MeasureRunInput(files, fd, standard_input);
    if (size) {
        const uint64_t range_bytes = RangeBytes(size, range).value_or(0);
        ReadMeasured(files, fd, range_bytes, range.skip_bytes, read, failure);
        return read;
    }
    // A stream: its first bytes, no further.
    SkipInput(files, fd, std::nullopt, range.skip_bytes, failure);
    uint64_t want = kMostGuessSampleBytes;
    if (range.count_bytes) want = std::min(want, *range.count_bytes);
    if (failure.ok) {
        read.offsets.push_back(0);
        read.bytes.push_back(ReadInputHead(files, fd, want, failure));
        read.total = read.bytes.back().size();
    }
    return read;
}

}  // namespace skelvane
