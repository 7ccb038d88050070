// SPDX-License-Identifier: MIT
#include "cli/terminal_progress.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace skelvane::cli {

namespace {

// Turns the run's position and byte count into a single terminal line that is rewritten in place.
// The two callbacks store the latest values and redraw only once the interval has passed since the
// last draw, while the end of the run draws regardless. Time comes from the clock passed in, so
// rate and time left follow that clock.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;
// Below this the rate says little: the first reads fill the page cache's
// read-ahead, not the run's pace.
constexpr double kMinSecondsForEstimate = 0.5;

// Empty when no time has passed, which avoids a division by zero; callers then leave out the
// separator too.
std::string Rate(uint64_t bytes, double seconds) {
    return seconds > 0 ? FormatBytes(static_cast<double>(bytes) / seconds) + "/s" : "";
}

}  // namespace

std::string FormatBytes(double bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // 1536 becomes 1.5 with unit 1, "1.5 KiB". The loop stops at the last unit, so larger sizes
    // show as a growing number of TiB.
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

std::string FormatDuration(double seconds) {
    // Rounded before the form is chosen, so 59.5 gives 60 and prints as "1:00", not "60 s".
    // Negative input counts as 0.
    const auto total = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
    char text[32];
    if (total < 60) std::snprintf(text, sizeof text, "%lld s", total);
    else if (total < 3600) std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    return text;
}

std::string ProgressLine(std::optional<uint64_t> range_bytes, int position, uint64_t bytes_read,
                         double seconds) {
    std::string line;
    std::string left;
    if (range_bytes) {
        // The last group may run past the end of the input: above 100 is a full bar.
        const int percent = std::clamp(position, 0, 100);
        // Integer division rounds down: 55 percent fills 1650 / 100 = 16 of 30 cells, and the last
        // cell fills only at 100.
        const int filled = percent * kBarWidth / 100;
        line += "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
        char text[8];
        std::snprintf(text, sizeof text, "%3d%%", percent);
        line += text;
        line += "  ";
        // Tested first, because the unsigned subtraction below would wrap if more bytes were read
        // than the range holds.
        if (bytes_read >= *range_bytes) {
            left = "  0 s left";
        } else if (seconds >= kMinSecondsForEstimate && bytes_read > 0) {
            // The average since the start: 25 MiB of 100 in 5 s is 5 MiB/s, so the other 75 MiB
            // give "15 s left".
            const double rate = static_cast<double>(bytes_read) / seconds;
            left = "  " + FormatDuration(static_cast<double>(*range_bytes - bytes_read) / rate) +
                   " left";
        } else {
            left = "  -- left";
        }
    }
    line += FormatBytes(static_cast<double>(bytes_read));
    const std::string rate = Rate(bytes_read, seconds);
    if (!rate.empty()) line += "  " + rate;
    return line + left;
}

std::string SummaryLine(uint64_t bytes_in, uint64_t bytes_out, double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    std::string line = FormatBytes(static_cast<double>(bytes_in)) + " in, " +
                       FormatBytes(static_cast<double>(bytes_out)) + " out, " + time;
    const std::string rate = Rate(bytes_in, seconds);
    if (!rate.empty()) line += ", " + rate;
    return line;
}

// The clock is moved into its member before the start time is read from it; this relies on the
// header declaring clock_ ahead of start_ and last_draw_.
TerminalProgress::TerminalProgress(std::FILE* terminal, std::optional<uint64_t> range_bytes,
                                   Clock clock)
    : terminal_(terminal),
      range_bytes_(range_bytes),
      clock_(std::move(clock)),
      start_(clock_()),
      last_draw_(start_) {}

double TerminalProgress::Seconds() const {
    return std::chrono::duration<double>(clock_() - start_).count();
}

void TerminalProgress::OnProgressPosition(int position) {
    position_ = position;
    DrawIfDue();
}

void TerminalProgress::OnBytesRead(uint64_t bytes) {
    bytes_ = bytes;
    DrawIfDue();
}

void TerminalProgress::DrawIfDue() {
    const auto now = clock_();
    // The last draw starts out equal to the start time, so a run shorter than the interval shows
    // its first line only at the end.
    if (now - last_draw_ < kRedrawInterval) return;
    last_draw_ = now;
    Draw();
}

void TerminalProgress::Draw() {
    // The carriage return goes back over the old line, and the escape sequence erases what a
    // longer one left on the right.
    const std::string line =
        "\r" + ProgressLine(range_bytes_, position_, bytes_, Seconds()) + "\x1b[K";
    std::fputs(line.c_str(), terminal_);
    std::fflush(terminal_);
}

void TerminalProgress::Finish(const TransformStats& stats, bool succeeded) {
    // Drawn whatever the interval, as the latest values may have been held back.
    Draw();
    std::fputs("\n", terminal_);
    if (succeeded) {
        const std::string line = SummaryLine(stats.bytes_read, stats.bytes_written, Seconds());
        std::fprintf(terminal_, "%s\n", line.c_str());
    }
    std::fflush(terminal_);
}

}  // namespace skelvane::cli
