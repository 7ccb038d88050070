// SPDX-License-Identifier: MIT
// The run on threads (a file layer that transfers on threads, a range of at
// least three blocks): the bytes, unit counts and progress positions of the
// bit-by-bit reference for any number of jobs and any block size, and after
// a failed read, a failed write or a stop, the output of the blocks before it
// and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/run/messages.h"
#include "engine/run/threaded_run.h"
#include "engine/run/transform_core.h"
#include "tests/support/memory_files.h"
#include "tests/support/reference_transform.h"
#include "tests/support/stream_runner.h"

namespace skelvane {
namespace {

using testing::Bytes;
using testing::Fault;
using testing::FaultKind;
using testing::MemoryFileAccess;
using testing::ReferencePositions;
using testing::ReferenceTransform;
using testing::RunOptions;
using testing::RunResult;
using testing::RunStream;
using testing::Settings;

Bytes RandomBytes(std::mt19937& random, size_t size) {
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Several jobs start with the first block, so that the workers take every
// block of these small inputs.
RunOptions Threaded(const StreamFormat& format, unsigned jobs, size_t block) {
    RunOptions options;
    options.threads = true;
    options.format = format;
    options.format.jobs = jobs;
    options.format.block_bytes = block;
    options.format.jobs_at_once = true;
    return options;
}

// The block a run takes for a requested size: a multiple of the bytes that
// hold whole groups (and whole packed bytes).
size_t ActualBlock(const TransformSettings& s, const StreamFormat& f, size_t requested) {
    const TransformSettings t = s.Normalised();
    const int n = t.read_bits;
    const int m = t.write_bits;
    const bool packed = f.pack_other_widths && UnitBytes(m) == 0;
    size_t grain = 0;
    for (size_t bytes = 1;; ++bytes)
        if (bytes * 8 % static_cast<size_t>(n) == 0 &&
            (!packed || bytes * 8 / static_cast<size_t>(n) * static_cast<size_t>(m) % 8 == 0)) {
            grain = bytes;
            break;
        }
    return std::max(grain, requested / grain * grain);
}

// A build without threads (WebAssembly) runs every transform on one thread.
class ThreadedRun : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryFileAccess files;
        files.threads = true;
        if (!CanRunOnThreads(files, uint64_t{1} << 30, {}))
            GTEST_SKIP() << "no threads in this build";
    }
};

TEST_F(ThreadedRun, ThreadsAreUsedForALargeRangeOnly) {
    MemoryFileAccess files;
    StreamFormat f;
    f.block_bytes = 100;
    EXPECT_FALSE(CanRunOnThreads(files, 1000, f));
    files.threads = true;
    EXPECT_TRUE(CanRunOnThreads(files, 300, f));
    EXPECT_FALSE(CanRunOnThreads(files, 299, f));
}

TEST_F(ThreadedRun, AnyJobsAndBlocksGiveTheReference) {
    std::mt19937 random(4242);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 1 + static_cast<int>(random() % 32);
        const int m = 1 + static_cast<int>(random() % 32);
        const int total = std::max(0, m - n);
        const int post = total == 0 ? 0 : static_cast<int>(random() % (total + 1));
        TransformSettings s = Settings(n, m, static_cast<uint32_t>(random()),
                                       static_cast<MaskOp>(random() % 3), post, random() % 2);
        if (trial % 3 == 0) s = testing::Signed(s);  // sign padding in every third trial
        StreamFormat f;
        f.bit_order = random() % 2 ? StreamBitOrder::LsbFirst : StreamBitOrder::MsbFirst;
        f.unit_order = (m == 16 || m == 32) && random() % 2 ? StreamUnitOrder::LittleEndian
                                                            : StreamUnitOrder::BigEndian;
        f.pack_other_widths = random() % 4 != 0;
        if (random() % 4 == 0) f.skip_bytes = random() % 50;
        if (random() % 4 == 0) f.count_bytes = 3000 + random() % 3000;
        const unsigned jobs = 1 + static_cast<unsigned>(random() % 9);
        const size_t block = 1 + random() % 700;
        const Bytes input = RandomBytes(random, 2500 + random() % 5000);
        RunOptions options = Threaded(f, jobs, block);
        // Now and then the jobs start when the run finds the transform
        // holding it back, after some blocks on the calling thread alone.
        options.format.jobs_at_once = random() % 4 != 0;
        const RunResult r = RunStream(s, input, options);
        const std::string what = "n=" + std::to_string(n) + " m=" + std::to_string(m) +
                                 (s.sign_extend ? " sign" : "") + " jobs=" + std::to_string(jobs) +
                                 " block=" + std::to_string(block) +
                                 " size=" + std::to_string(input.size());
        ASSERT_TRUE(r.failure.ok) << what;
        ASSERT_EQ(r.output, ReferenceTransform(input, s, f)) << what;
        const uint64_t start = std::min<uint64_t>(f.skip_bytes, input.size());
        const uint64_t range =
            std::min<uint64_t>(input.size() - start, f.count_bytes.value_or(UINT64_MAX));
        const int read_bits = s.Normalised().read_bits;
        EXPECT_EQ(r.positions, ReferencePositions(range, read_bits)) << what;
        EXPECT_EQ(r.stats.units, (range * 8 + read_bits - 1) / read_bits) << what;
        EXPECT_EQ(r.stats.bytes_read, range) << what;
        EXPECT_EQ(r.stats.bytes_written, r.output.size()) << what;
    }
}

TEST_F(ThreadedRun, ShortAndInterruptedTransfersAndAShrunkFile) {
    std::mt19937 random(7);
    const Bytes input = RandomBytes(random, 20000);
    const TransformSettings s = Settings(12, 16, 0xF0F, MaskOp::Xor);
    for (const unsigned jobs : {1u, 4u}) {
        RunOptions options = Threaded({}, jobs, 1000);
        options.max_transfer = 333;
        options.faults = {{false, 3, FaultKind::Interrupt},
                          {true, 2, FaultKind::Interrupt},
                          {false, 5, FaultKind::Short},
                          {true, 4, FaultKind::Short}};
        EXPECT_EQ(RunStream(s, input, options).output, ReferenceTransform(input, s));
        // A file measured longer than it is: the range ends with it, as a
        // failed read (regression: it read as zeros up to the size).
        RunOptions shrunk = Threaded({}, jobs, 1000);
        shrunk.measured_size = input.size() + 5000;
        const RunResult r = RunStream(s, input, shrunk);
        EXPECT_FALSE(r.failure.ok);
        EXPECT_EQ(r.failure.kind, FailureKind::ReadFailed);
        EXPECT_EQ(r.failure.system_error, EIO);
        EXPECT_LE(r.output.size(), ReferenceTransform(input, s).size());
    }
}

TEST_F(ThreadedRun, AFailedReadKeepsTheBlocksBeforeIt) {
    std::mt19937 random(11);
    const Bytes input = RandomBytes(random, 10000);
    for (const auto& [n, m] : {std::pair{12, 16}, {3, 8}, {16, 12}, {5, 11}}) {
        StreamFormat f;
        f.pack_other_widths = true;
        const TransformSettings s = Settings(n, m);
        const size_t block = ActualBlock(s, f, 900);
        for (const unsigned jobs : {1u, 3u}) {
            for (const int call : {0, 1, 4}) {
                RunOptions options = Threaded(f, jobs, 900);
                options.faults = {{false, call, FaultKind::Fail}};
                const RunResult r = RunStream(s, input, options);
                EXPECT_EQ(r.failure.error_detail, messages::kReadFailed);
                EXPECT_NE(r.failure.system_error, 0);
                const Bytes before(input.begin(),
                                   input.begin() + static_cast<ptrdiff_t>(call * block));
                EXPECT_EQ(r.output, ReferenceTransform(before, s, f))
                    << "n=" << n << " m=" << m << " jobs=" << jobs << " call=" << call;
            }
        }
    }
}

TEST_F(ThreadedRun, AFailedWriteWritesNothingAfterIt) {
    std::mt19937 random(13);
    const Bytes input = RandomBytes(random, 10000);
    const TransformSettings s = Settings(10, 16);
    const Bytes expected = ReferenceTransform(input, s);
    for (const unsigned jobs : {1u, 3u}) {
        for (const FaultKind kind : {FaultKind::Fail, FaultKind::Nothing}) {
            for (const int call : {0, 2}) {
                RunOptions options = Threaded({}, jobs, 1000);
                options.faults = {{true, call, kind}};
                const RunResult r = RunStream(s, input, options);
                EXPECT_EQ(r.failure.error_title, messages::kIoError);
                EXPECT_EQ(r.failure.error_detail, messages::kWriteFailed);
                EXPECT_EQ(r.failure.system_error != 0, kind == FaultKind::Fail);
                // Each block is one write: the blocks before the failed one.
                const size_t block_output = 1000 * 8 / 10 * 2;
                EXPECT_EQ(r.output,
                          Bytes(expected.begin(),
                                expected.begin() + static_cast<ptrdiff_t>(call * block_output)))
                    << "jobs=" << jobs << " call=" << call;
                EXPECT_EQ(r.stats.bytes_written, r.output.size());
            }
        }
    }
}

// A system that gives the run fewer threads than it asks for: none (the run
// goes on one thread, nothing read twice), the writer alone (refused the
// reader, the same), the reader and the writer (no worker: the calling
// thread transforms alone), or some of the workers (those started are
// joined, and the calling thread goes on alone). The bytes are the same.
TEST_F(ThreadedRun, AThreadTheSystemRefusesLeavesTheOutputAsItIs) {
    std::mt19937 random(31);
    const Bytes input = RandomBytes(random, 30000);
    for (const auto& [n, m] : {std::pair{12, 16}, {3, 8}, {16, 12}}) {
        StreamFormat f;
        f.pack_other_widths = true;
        const TransformSettings s = Settings(n, m, 0x5A5A5A5A, MaskOp::Xor);
        const Bytes expected = ReferenceTransform(input, s, f);
        for (const int given : {0, 1, 2, 3, 4}) {
            for (const bool at_once : {true, false}) {
                RunOptions options = Threaded(f, 4, 1000);
                options.format.jobs_at_once = at_once;
                options.threads_given = given;
                const RunResult r = RunStream(s, input, options);
                const std::string what = "n=" + std::to_string(n) + " m=" + std::to_string(m) +
                                         " given=" + std::to_string(given) +
                                         " at_once=" + std::to_string(at_once);
                // Workers that start late start only when the reading keeps
                // ahead, which the test cannot count on.
                if (at_once || given < 2) {
                    EXPECT_GE(r.threads_refused, 1) << what;
                }
                EXPECT_TRUE(r.failure.ok) << what;
                EXPECT_EQ(r.output, expected) << what;
                EXPECT_EQ(r.positions, ReferencePositions(input.size(), n)) << what;
                EXPECT_EQ(r.stats.bytes_read, input.size()) << what;
                EXPECT_EQ(r.stats.bytes_written, expected.size()) << what;
            }
        }
    }
}

// A file layer that transfers on threads, holding `input` as "in" and "out"
// open, and a run of `jobs` jobs in 1000-byte blocks that start at once.
struct ThreadedFiles {
    ThreadedFiles(const Bytes& input, unsigned jobs) {
        files.threads = true;
        files.files["in"].bytes = input;
        in = files.OpenInput("in");
        out = files.OpenOutput("out", std::nullopt);
        format.jobs = jobs;
        format.block_bytes = 1000;
        format.jobs_at_once = true;
    }
    void Transform(const TransformSettings& s, ProgressSink& progress, FailureState& failure) {
        TransformStream(s, format, files, in, out, files.MeasureSize(in), progress, failure);
    }
    MemoryFileAccess files;
    int in = -1;
    int out = -1;
    StreamFormat format;
};

// Asks for a stop at the k-th block read (0 for the first).
class StoppingProgress : public ProgressSink {
public:
    explicit StoppingProgress(int at) : at_(at) {}
    void OnProgressPosition(int position) override { positions.push_back(position); }
    void OnBytesRead(uint64_t bytes) override { reads.push_back(bytes); }
    bool StopRequested() override { return asked_++ == at_; }
    std::vector<int> positions;
    std::vector<uint64_t> reads;

private:
    int at_;
    int asked_ = 0;
};

TEST_F(ThreadedRun, AStopWritesTheBlocksBeforeItAndTellsEachBlockRead) {
    std::mt19937 random(17);
    const Bytes input = RandomBytes(random, 10000);
    const TransformSettings s = Settings(12, 16);
    for (const unsigned jobs : {1u, 2u, 5u}) {
        for (const int at : {0, 3}) {
            ThreadedFiles t(input, jobs);  // 1000-byte blocks, 999: whole 12-bit groups
            StoppingProgress progress(at);
            FailureState failure;
            failure.Reset();
            t.Transform(s, progress, failure);
            EXPECT_EQ(failure.error_title, messages::kStopped);
            EXPECT_EQ(failure.error_detail, messages::kRunStopped);
            std::vector<uint64_t> reads;
            for (int k = 1; k <= at + 1; ++k) reads.push_back(999 * static_cast<uint64_t>(k));
            EXPECT_EQ(progress.reads, reads) << "jobs=" << jobs;
            const Bytes before(input.begin(), input.begin() + 999 * at);
            EXPECT_EQ(t.files.files["out"].bytes, ReferenceTransform(before, s))
                << "jobs=" << jobs << " at=" << at;
        }
    }
}

// Throws from the k-th call of one of its reports (0 for the first).
class ThrowingProgress : public ProgressSink {
public:
    ThrowingProgress(bool from_position, int at) : from_position_(from_position), at_(at) {}
    void OnProgressPosition(int position) override {
        (void)position;
        if (from_position_ && calls_++ == at_) throw std::runtime_error("position");
    }
    void OnBytesRead(uint64_t bytes) override {
        (void)bytes;
        if (!from_position_ && calls_++ == at_) throw std::runtime_error("read");
    }

private:
    bool from_position_;
    int at_;
    int calls_ = 0;
};

// What the progress throws reaches the caller, with every thread joined and
// a correct prefix of the output written, whether the calling thread transforms alone or the
// workers hold blocks.
TEST_F(ThreadedRun, AnExceptionFromTheProgressReachesTheCaller) {
    std::mt19937 random(29);
    const Bytes input = RandomBytes(random, 20000);
    const TransformSettings s = Settings(12, 16);
    for (const unsigned jobs : {1u, 2u, 5u}) {
        for (const bool from_position : {false, true}) {
            for (const int at : {0, 2, 7}) {
                ThreadedFiles t(input, jobs);
                ThrowingProgress progress(from_position, at);
                FailureState failure;
                failure.Reset();
                EXPECT_THROW(t.Transform(s, progress, failure), std::runtime_error)
                    << "jobs=" << jobs << " position=" << from_position << " at=" << at;
                // A prefix of the output, never more than the whole.
                const Bytes& written = t.files.files["out"].bytes;
                const Bytes whole = ReferenceTransform(input, s);
                ASSERT_LE(written.size(), whole.size());
                EXPECT_TRUE(std::equal(written.begin(), written.end(), whole.begin()));
            }
        }
    }
}

}  // namespace
}  // namespace skelvane
