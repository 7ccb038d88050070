// SPDX-License-Identifier: MIT
// The file run: the transform between two paths with its watcher, its stop
// and the command line's report of a failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "engine/files/file_run.h"
#include "engine/files/system_files.h"
#include "engine/run/push_transform.h"
#include "tests/support/memory_files.h"
#include "tests/support/reference_transform.h"
#include "tests/support/stream_runner.h"

namespace skelvane {
namespace {

using testing::Bytes;
using testing::MemoryFileAccess;
using testing::Settings;

// Records what the run tells it; asks to stop after `stop_after` blocks.
class Watcher : public FileRunProgress {
public:
    explicit Watcher(int stop_after = -1) : stop_after_(stop_after) {}
    void OnStart(std::optional<uint64_t> range_bytes) override { started = range_bytes; }
    void OnBytesRead(uint64_t bytes) override { reads.push_back(bytes); }
    bool StopRequested() override {
        return stop_after_ >= 0 && static_cast<int>(reads.size()) > stop_after_;
    }
    void OnEnd(const TransformStats& stats, bool succeeded) override {
        ended = true;
        end_ok = succeeded;
        end_stats = stats;
    }

    std::optional<uint64_t> started;
    std::vector<uint64_t> reads;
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
    Bytes input(3 * kInputBlockBytes + 5);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7);
    files.files["in"].bytes = input;
    Watcher watcher;
    const FileRunResult r =
        RunFileTransform("in", "out", Settings(12, 10), Packing(5), files, watcher);
    ASSERT_TRUE(r.failure.ok);
    EXPECT_EQ(files.files["out"].bytes,
              testing::ReferenceTransform(input, Settings(12, 10), Packing(5)));
    EXPECT_EQ(watcher.started, input.size() - 5);
    EXPECT_EQ(watcher.reads.back(), input.size() - 5);
    EXPECT_TRUE(watcher.ended && watcher.end_ok);
    EXPECT_EQ(watcher.end_stats.bytes_written, r.stats.bytes_written);
    EXPECT_EQ(files.open_descriptors(), 0);
}

TEST(FileRun, AStopEndsTheRunAfterTheBlocksBeforeIt) {
    MemoryFileAccess files;
    const Bytes input(4 * kInputBlockBytes, 0x3C);
    files.files["in"].bytes = input;
    files.files["out"].bytes = {7};
    Watcher watcher(2);
    const FileRunResult r = RunFileTransform("in", "out", Settings(8, 8), {}, files, watcher);
    EXPECT_FALSE(r.failure.ok);
    EXPECT_EQ(r.failure.error_title, "Stopped!");
    EXPECT_EQ(r.failure.error_detail, "Run stopped before the end of the input!");
    EXPECT_EQ(r.failure.system_error, 0);
    EXPECT_EQ(r.failure.file, FailedFile::None);
    // The blocks before the stop were written to the new file, which is
    // gone: the old output is as it was.
    EXPECT_EQ(r.stats.bytes_written, 2 * kInputBlockBytes);
    EXPECT_EQ(files.files["out"].bytes, Bytes{7});
    EXPECT_EQ(files.files.size(), 2u);
    EXPECT_TRUE(watcher.ended && !watcher.end_ok);
    EXPECT_EQ(FailureReport(r, "in", "out"),
              "Stopped!\nError:  Run stopped before the end of the input!\n");
}

TEST(FileRun, FailuresNameTheFileThatFailed) {
    MemoryFileAccess files;
    files.files["in"].bytes = {1, 2, 3};
    files.files["old"].bytes = {9};
    files.links["alias"] = "in";
    Watcher watcher;

    const FileRunResult missing = RunFileTransform("nothing", "old", {}, {}, files, watcher);
    EXPECT_EQ(missing.failure.file, FailedFile::Input);
    EXPECT_EQ(files.files["old"].bytes, Bytes{9});
    EXPECT_EQ(FailureReport(missing, "nothing", "old"),
              "File Error!\nError:  Cannot open input file!\nnothing: " +
                  std::string(std::strerror(missing.failure.system_error)) + "\n");

    const FileRunResult same = RunFileTransform("in", "alias", {}, {}, files, watcher);
    EXPECT_EQ(same.failure.error_detail, "Output file is the input file!");
    EXPECT_EQ(same.failure.file, FailedFile::Output);
    EXPECT_EQ(files.files["in"].bytes, (Bytes{1, 2, 3}));
    EXPECT_FALSE(watcher.ended);

    files.faults = {{.on_write = true, .call = 0, .kind = testing::FaultKind::Fail}};
    const FileRunResult write = RunFileTransform("in", "out", {}, {}, files, watcher);
    EXPECT_EQ(write.failure.error_detail, "Write failed!");
    EXPECT_EQ(write.failure.file, FailedFile::Output);
    EXPECT_EQ(RunFileName("-", FailedFile::Output), "standard output");
    EXPECT_EQ(RunFileName("-", FailedFile::Input), "standard input");
    EXPECT_EQ(files.open_descriptors(), 0);
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// The real layer composes a regular file from a mapping of it: the bytes
// must be those of a run that reads it, over several windows and with jobs,
// and a file cut short under the mapping must end the run as a failed read
// with the system's reason, not with a signal.
class MappedInput : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ::testing::TempDir() + "skelvane_mapped_" + std::to_string(::getpid());
        output_ = path_ + ".out";
    }
    void TearDown() override {
        ::unlink(path_.c_str());
        ::unlink(output_.c_str());
    }
    void Write(const Bytes& bytes) {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    Bytes Output() {
        std::ifstream in(output_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static Bytes InMemory(const TransformSettings& s, const StreamFormat& f, const Bytes& input) {
        PushTransform push(s, f);
        Bytes out;
        AppendFeed(push, input, out);
        AppendFinish(push, out);
        return out;
    }

    std::string path_, output_;
};

// The real layer that maps the first window only, as a system that runs out
// of mappings would: the run reads on from there.
class FirstWindowOnly : public SystemFileAccess {
public:
    std::optional<InputMapping> MapInput(int fd, uint64_t offset, size_t size) override {
        if (maps_++ > 0) return std::nullopt;
        return SystemFileAccess::MapInput(fd, offset, size);
    }

private:
    int maps_ = 0;
};

TEST_F(MappedInput, GivesTheBytesOfARunThatReads) {
    // Large enough for the threads, over several windows of 2 MiB, with an
    // odd tail.
    Bytes input((size_t{9} << 20) + 12345);
    std::mt19937 random(5);
    for (auto& b : input) b = static_cast<uint8_t>(random());
    Write(input);
    for (const unsigned jobs : {1u, 3u}) {
        StreamFormat f = Packing(7);
        f.jobs = jobs;
        f.jobs_at_once = true;
        f.window_bytes = size_t{2} << 20;
        for (const auto& [n, m] : {std::pair{12, 16}, {16, 12}}) {
            SystemFileAccess files;
            Watcher watcher;
            const FileRunResult r =
                RunFileTransform(path_, output_, Settings(n, m), f, files, watcher);
            ASSERT_TRUE(r.failure.ok) << r.failure.error_detail;
            EXPECT_EQ(Output(), InMemory(Settings(n, m), f, input))
                << "n=" << n << " m=" << m << " jobs=" << jobs;
        }
        FirstWindowOnly refusing;
        Watcher watcher;
        const FileRunResult r =
            RunFileTransform(path_, output_, Settings(10, 16), f, refusing, watcher);
        ASSERT_TRUE(r.failure.ok) << r.failure.error_detail;
        EXPECT_EQ(Output(), InMemory(Settings(10, 16), f, input)) << "jobs=" << jobs;
    }
}

// Cuts the input short once the first block has been read.
class Truncating : public Watcher {
public:
    explicit Truncating(std::string path) : path_(std::move(path)) {}
    void OnBytesRead(uint64_t bytes) override {
        Watcher::OnBytesRead(bytes);
        if (reads.size() == 1) cut = ::truncate(path_.c_str(), 1000) == 0;
    }
    bool cut = false;

private:
    std::string path_;
};

// The real layer that maps nothing, as for a file with holes.
class NeverMapping : public SystemFileAccess {
public:
    std::optional<InputMapping> MapInput(int, uint64_t, size_t) override { return std::nullopt; }
};

TEST_F(MappedInput, AFileCutShortUnderTheMappingIsAFailedRead) {
    // Regression: where the file was read rather than mapped, the bytes cut
    // off read as zeros and the run succeeded. One rule for both: the range
    // ends with the file, as a failed read.
    for (const auto& [jobs, mapping] :
         {std::pair{1u, true}, {3u, true}, {1u, false}, {3u, false}}) {
        // Large enough for the threads.
        Write(Bytes(size_t{8} << 20, 0x5A));
        StreamFormat f;
        f.jobs = jobs;
        f.jobs_at_once = true;
        SystemFileAccess mapped;
        NeverMapping read;
        SystemFileAccess& files = mapping ? mapped : read;
        Truncating watcher(path_);
        const FileRunResult r =
            RunFileTransform(path_, output_, Settings(12, 16), f, files, watcher);
        ASSERT_TRUE(watcher.cut);
        EXPECT_FALSE(r.failure.ok) << "jobs=" << jobs << " mapped=" << mapping;
        EXPECT_EQ(r.failure.error_title, "I/O error!");
        EXPECT_EQ(r.failure.error_detail, "Read failed!");
        EXPECT_EQ(r.failure.system_error, EIO);
        EXPECT_EQ(r.failure.file, FailedFile::Input);
        EXPECT_EQ(FailureReport(r, "in", "out"), "I/O error!\nError:  Read failed!\nin: " +
                                                     std::string(std::strerror(EIO)) + "\n");
    }
}
#endif

}  // namespace
}  // namespace skelvane
