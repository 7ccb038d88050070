// SPDX-License-Identifier: MIT
// The file run: the transform between two paths with its watcher, its stop
// and the command line's report of a failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/files/file_run.h"
#include "tests/engine/stream_runner.h"
#include "tests/support/memory_files.h"
#include "tests/support/reference_transform.h"

namespace skelvane {
namespace {

using testing::Bytes;
using testing::MemoryFileAccess;
using testing::Settings;

// Records what the run tells it; asks to stop after `stop_after` blocks.
class Watcher : public FileRunProgress {
public:
    // The default of -1 never asks for a stop, because StopRequested tests for a non-negative
    // limit first.
    explicit Watcher(int stop_after = -1) : stop_after_(stop_after) {}
    void OnStart(std::optional<uint64_t> range_bytes) override { started = range_bytes; }
    void OnBytesRead(uint64_t bytes) override { reads.push_back(bytes); }
    bool StopRequested() override {
        // The comparison is strict: with a limit of 2, two recorded reads still give false and the
        // third gives true. The third block is therefore read but not written, as the stop test
        // below expects.
        return stop_after_ >= 0 && static_cast<int>(reads.size()) > stop_after_;
    }
    void OnEnd(const TransformStats& stats, bool succeeded) override {
        ended = true;
        end_ok = succeeded;
        end_stats = stats;
    }

    // Stays empty until OnStart, and also when OnStart passes no size, so a test can compare it
    // directly with a byte count.
    std::optional<uint64_t> started;
    std::vector<uint64_t> reads;
    // Two flags, because end_ok alone could not tell a run that ended in failure from one that
    // never reached OnEnd.
    bool ended = false, end_ok = false;
    TransformStats end_stats;

private:
    int stop_after_;
};

StreamFormat Packing(uint64_t skip = 0) {
    StreamFormat f;
    f.pack_other_widths = true;
    f.skip_bytes = skip;
    return f;
}

TEST(FileRun, RunsBetweenPathsAndTellsTheWatcher) {
    MemoryFileAccess files;
    // The 5 extra bytes are the ones Packing(5) skips, which leaves a range of exactly three
    // blocks.
    Bytes input(3 * kInputBlockBytes + 5);
    // The cast keeps the low byte of i * 7; as 7 is odd, the pattern runs through all 256 values
    // before it repeats.
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7);
    files.files["in"].bytes = input;
    Watcher watcher;
    const FileRunResult r =
        RunFileTransform("in", "out", Settings(12, 10), Packing(5), files, watcher);
    ASSERT_TRUE(r.failure.ok);
    EXPECT_EQ(files.files["out"].bytes,
              testing::ReferenceTransform(input, Settings(12, 10), Packing(5)));
    // The watcher is told the length of the range after the skip, not the size of the file.
    EXPECT_EQ(watcher.started, input.size() - 5);
    // The counts passed to OnBytesRead are running totals, so the last one alone must equal the
    // whole range.
    EXPECT_EQ(watcher.reads.back(), input.size() - 5);
    EXPECT_TRUE(watcher.ended && watcher.end_ok);
    EXPECT_EQ(watcher.end_stats.bytes_written, r.stats.bytes_written);
    EXPECT_EQ(files.open_descriptors(), 0);
}

TEST(FileRun, AStopEndsTheRunAfterTheBlocksBeforeIt) {
    MemoryFileAccess files;
    const Bytes input(4 * kInputBlockBytes, 0x3C);
    files.files["in"].bytes = input;
    // One byte that differs from the 0x3C input, so a partly replaced output could not pass for
    // the old one.
    files.files["out"].bytes = {7};
    Watcher watcher(2);
    const FileRunResult r = RunFileTransform("in", "out", Settings(8, 8), {}, files, watcher);
    EXPECT_FALSE(r.failure.ok);
    EXPECT_EQ(r.failure.error_title, "Stopped!");
    EXPECT_EQ(r.failure.error_detail, "Run stopped before the end of the input!");
    EXPECT_EQ(r.failure.system_error, 0);
    EXPECT_EQ(r.failed_file, FailedFile::None);
    // The blocks before the stop were written to the new file, which is
    // gone: the old output is as it was.
    EXPECT_EQ(r.stats.bytes_written, 2 * kInputBlockBytes);
    EXPECT_EQ(files.files["out"].bytes, Bytes{7});
    // Only "in" and "out" may remain; a temporary file left behind would be a third entry.
    EXPECT_EQ(files.files.size(), 2u);
    EXPECT_TRUE(watcher.ended && !watcher.end_ok);
    // With no file at fault and a system error of 0, the report ends after the error line and
    // names no path.
    EXPECT_EQ(FailureReport(r, "in", "out"),
              "Stopped!\nError:  Run stopped before the end of the input!\n");
}

TEST(FileRun, FailuresNameTheFileThatFailed) {
    MemoryFileAccess files;
    files.files["in"].bytes = {1, 2, 3};
    files.files["old"].bytes = {9};
    files.links["alias"] = "in";
    // All three runs share this watcher, so what one of them records is still there for the next.
    Watcher watcher;

    const FileRunResult missing = RunFileTransform("nothing", "old", {}, {}, files, watcher);
    EXPECT_EQ(missing.failed_file, FailedFile::Input);
    EXPECT_EQ(files.files["old"].bytes, Bytes{9});
    // The reason comes from strerror on the error the run returned, so the test does not depend on
    // the system's wording.
    EXPECT_EQ(FailureReport(missing, "nothing", "old"),
              "File Error!\nError:  Cannot open input file!\nnothing: " +
                  std::string(std::strerror(missing.failure.system_error)) + "\n");

    const FileRunResult same = RunFileTransform("in", "alias", {}, {}, files, watcher);
    EXPECT_EQ(same.failure.error_detail, "Output file is the input file!");
    EXPECT_EQ(same.failed_file, FailedFile::Output);
    EXPECT_EQ(files.files["in"].bytes, (Bytes{1, 2, 3}));
    // Covers both runs above, which were refused without a call to OnEnd. It has to stay ahead of
    // the next run: one that fails after it has started does report its end.
    EXPECT_FALSE(watcher.ended);

    files.faults = {{.on_write = true, .call = 0, .kind = testing::FaultKind::Fail}};
    const FileRunResult write = RunFileTransform("in", "out", {}, {}, files, watcher);
    EXPECT_EQ(write.failure.error_detail, "Write failed!");
    EXPECT_EQ(write.failed_file, FailedFile::Output);
    // The path "-" is worded by the role of the file, so the same name gives two different texts.
    EXPECT_EQ(RunFileName("-", FailedFile::Output), "standard output");
    EXPECT_EQ(RunFileName("-", FailedFile::Input), "standard input");
    EXPECT_EQ(files.open_descriptors(), 0);
}

}  // namespace
}  // namespace skelvane
