// SPDX-License-Identifier: MIT
// The progress bar that quorril-cli draws on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "engine/run/transform_core.h"

namespace skelvane::cli {

// "1.5 MiB": bytes in binary units, one decimal above a kibibyte.
std::string FormatBytes(double bytes);
// "42 s", "3:07", "1:02:03": a duration rounded up to whole seconds.
std::string FormatDuration(double seconds);
// The bar's line without its carriage return: for a range of known size
// the bar, the percent and the time left, then the bytes read and the rate.
std::string ProgressLine(std::optional<uint64_t> range_bytes, int position, uint64_t bytes_read,
                         double seconds);
// The line a finished run ends with: bytes in, bytes out, time, rate.
std::string SummaryLine(uint64_t bytes_in, uint64_t bytes_out, double seconds);

// Draws the progress line, redrawn at most ten times a second, and ends a
// finished run with the summary line.
class TerminalProgress : public ProgressSink {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `range_bytes` is the size of the input range the run reads, when known.
    TerminalProgress(std::FILE* terminal, std::optional<uint64_t> range_bytes,
                     Clock clock = std::chrono::steady_clock::now);

    void OnProgressPosition(int position) override;
    void OnBytesRead(uint64_t bytes) override;
    // Draws the final state, ends the line and, after a run that did not
    // fail, prints the summary line.
    void Finish(const TransformStats& stats, bool succeeded);

private:
    double Seconds() const;
    void Draw();
    void DrawIfDue();

    std::FILE* terminal_;
    std::optional<uint64_t> range_bytes_;
    Clock clock_;
    int position_ = 0;
    uint64_t bytes_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace skelvane::cli
