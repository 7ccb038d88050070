// SPDX-License-Identifier: MIT
#include "cli/terminal_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace skelvane::cli {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Pins the exact text of the progress display, first through the functions that format durations,
// bars and summaries, then through what a TerminalProgress writes to a temporary file. The stream
// tests move the clock by hand, so rates and redraw times come out the same in every run.
// Durations round up before they are split into units: 59.5 becomes 60 and so "1:00", and a
// negative one counts as 0.
TEST(TerminalProgress, FormatsDurationsRoundedUp) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0 s"},    {0.2, "1 s"},    {59, "59 s"},      {59.5, "1:00"},
                 {187, "3:07"}, {3599, "59:59"}, {3723, "1:02:03"}, {-1, "0 s"}};
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(TerminalProgress, LineShowsTimeLeftForAKnownRangeOnly) {
    const uint64_t mib = 1 << 20;
    const struct {
        // Without a value there is no bar, percentage or time left, only the bytes and the rate.
        std::optional<uint64_t> range;
        // A percentage that fills 30 cells, rounded down: 25 gives 7.5 and so seven marks.
        int position;
        uint64_t bytes;
        double seconds;
        const char* line;
    } cases[] = {
        // 25 MiB of 100 in 5 s: 75 MiB left at 5 MiB/s.
        {100 * mib, 25, 25 * mib, 5,
         "[#######-----------------------]  25%  25.0 MiB  5.0 MiB/s  15 s left"},
        {100 * mib, 1, mib, 0.01,
         "[------------------------------]   1%  1.0 MiB  100.0 MiB/s  -- left"},
        {100 * mib, 0, 0, 0, "[------------------------------]   0%  0 B  -- left"},
        // The last group runs past the end: a full bar, nothing left.
        {3, 133, 3, 1, "[##############################] 100%  3 B  3 B/s  0 s left"},
        {1000 * mib, 10, 100 * mib, 60,
         "[###---------------------------]  10%  100.0 MiB  1.7 MiB/s  9:00 left"},
        {std::nullopt, 0, 2 * mib, 2, "2.0 MiB  1.0 MiB/s"},
        {std::nullopt, 0, 512, 0, "512 B"},
    };
    // The time left uses the unrounded rate: 900 MiB at 100 / 60 MiB/s is 540 s, or 9:00, while
    // the displayed 1.7 would give less.
    for (const auto& c : cases)
        EXPECT_EQ(ProgressLine(c.range, c.position, c.bytes, c.seconds), c.line) << c.line;
}

TEST(TerminalProgress, SummaryLine) {
    // The rate counts input, not output: 3 MiB in 1.5 s. With no time elapsed, as in the next
    // check, it is left out.
    EXPECT_EQ(SummaryLine(3 << 20, 4 << 20, 1.5), "3.0 MiB in, 4.0 MiB out, 1.50 s, 2.0 MiB/s");
    EXPECT_EQ(SummaryLine(0, 0, 0), "0 B in, 0 B out, 0.00 s");
}

// What the bar writes to a stream under a clock the test moves.
class ProgressOnAStream : public ::testing::Test {
protected:
    void SetUp() override {
        stream_ = std::tmpfile();
        ASSERT_NE(stream_, nullptr);
    }
    void TearDown() override { std::fclose(stream_); }

    std::string Written() {
        // A stream needs a flush or a seek between writing and reading.
        std::fflush(stream_);
        std::rewind(stream_);
        std::string text;
        for (int c; (c = std::fgetc(stream_)) != EOF;) text += static_cast<char>(c);
        return text;
    }

    std::FILE* stream_ = nullptr;
    steady_clock::time_point now_{};
    // Reads now_ through this, so a progress object that already holds the clock sees later
    // changes.
    TerminalProgress::Clock clock_ = [this] { return now_; };
};

TEST_F(ProgressOnAStream, RedrawsAtMostTenTimesASecond) {
    TerminalProgress progress(stream_, 1000, clock_);
    progress.OnBytesRead(100);  // at the start: not drawn
    now_ += milliseconds(50);
    progress.OnBytesRead(200);  // too soon
    now_ += milliseconds(60);
    progress.OnBytesRead(300);  // drawn
    now_ += milliseconds(10);
    progress.OnProgressPosition(30);  // too soon again
    // 300 bytes in 110 ms make 2.7 KiB/s. The carriage return goes back to the start of the line,
    // and the escape sequence erases what a longer earlier line left behind.
    EXPECT_EQ(Written(),
              "\r[------------------------------]   0%  300 B  2.7 KiB/s  -- left\x1b[K");
}

TEST_F(ProgressOnAStream, FinishedRunEndsWithTheSummaryLine) {
    TerminalProgress progress(stream_, 4 << 20, clock_);
    now_ += milliseconds(2000);
    progress.OnBytesRead(4 << 20);  // drawn, the position not yet sent
    progress.OnProgressPosition(100);
    // The clock has not moved since the last draw, yet the bar at 100% must still appear before
    // the summary.
    progress.Finish(TransformStats{4 << 20, 0, 8 << 20}, true);
    const std::string bar =
        "\r[##############################] 100%  4.0 MiB  2.0 MiB/s  0 s left\x1b[K";
    EXPECT_EQ(Written(),
              "\r[------------------------------]   0%  4.0 MiB  2.0 MiB/s  0 s left\x1b[K" + bar +
                  "\n4.0 MiB in, 8.0 MiB out, 2.00 s, 2.0 MiB/s\n");
}

TEST_F(ProgressOnAStream, FailedRunEndsTheLineWithoutSummary) {
    TerminalProgress progress(stream_, std::nullopt, clock_);
    now_ += milliseconds(1000);
    // The line shows the bytes reported through OnBytesRead, none here, and not the 1024 in the
    // statistics.
    progress.Finish(TransformStats{1024, 0, 0}, false);
    EXPECT_EQ(Written(), "\r0 B  0 B/s\x1b[K\n");
}

}  // namespace
}  // namespace skelvane::cli
