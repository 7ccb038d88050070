// SPDX-License-Identifier: MIT
// A run over an input larger than 4 GiB, made as a sparse file, through the
// real file layer: sizes, bit offsets, unit counts and the progress bar must
// all stay 64-bit from the first byte to the last.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files/system_files.h"
#include "engine/run/transform_core.h"
#include "form/control_ids.h"
#include "form/transform_run.h"
#include "tests/support/recording_form.h"

namespace skelvane {
namespace {

using testing::RecordingForm;

// The real layer, counting what it writes and keeping the last bytes.
class CountingFileAccess : public SystemFileAccess {
public:
    long long Write(int fd, const void* buffer, size_t size) override {
        return Count(buffer, SystemFileAccess::Write(fd, buffer, size));
    }
    // The run writes on a thread of its own, one write at a time.
    long long WriteOnThread(int fd, const void* buffer, size_t size, int& error) override {
        return Count(buffer, SystemFileAccess::WriteOnThread(fd, buffer, size, error));
    }
    long long Count(const void* buffer, long long r) {
        if (r > 0) {
            written += static_cast<uint64_t>(r);
            const auto* p = static_cast<const uint8_t*>(buffer);
            tail.insert(tail.end(), p, p + r);
            if (tail.size() > 64) tail.erase(tail.begin(), tail.end() - 64);
        }
        return r;
    }
    uint64_t written = 0;
    std::vector<uint8_t> tail;
};

// Holes read fastest from memory: /dev/shm when it can be written there.
std::string SparseFileFolder() {
    if (::access("/dev/shm", W_OK) == 0) return "/dev/shm/";
    return ::testing::TempDir();
}

class SparseInput {
public:
    // A file of `size` bytes, all holes but the bytes of `end` at its end.
    SparseInput(uint64_t size, const std::vector<uint8_t>& end) {
        path_ = SparseFileFolder() + "skelvane_large_" + std::to_string(::getpid());
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return;
        ok_ = ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
              ::pwrite(fd, end.data(), end.size(), static_cast<off_t>(size - end.size())) ==
                  static_cast<ssize_t>(end.size());
        ::close(fd);
    }
    ~SparseInput() { ::unlink(path_.c_str()); }
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool ok_ = false;
};

// An input of 4 GiB and 6 bytes: holes, then six known bytes.
class LargeInput : public ::testing::Test {
protected:
    static constexpr uint64_t kSize = (uint64_t{1} << 32) + 6;

    void SetUp() override {
        if (!input.ok())
            GTEST_SKIP() << "no sparse file of 4 GiB can be made in " << SparseFileFolder();
    }

    SparseInput input{kSize, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}};
};

TEST_F(LargeInput, OverFourGibibytesCountsEveryUnitAndTheBarEndsAtHundredThenZero) {
    RecordingForm form;
    form.texts[IDC_INPUT_PATH] = input.path();
    form.texts[IDC_OUTPUT_PATH] = "/dev/null";
    form.texts[IDC_READ_BITS] = "16";
    form.texts[IDC_WRITE_BITS] = "16";
    form.texts[IDC_PRE_PADDING] = "0";
    form.texts[IDC_POST_PADDING] = "0";
    for (int i = 0; i < kMaskBoxCount; ++i) form.checks[MaskBoxId(i)] = 1;
    form.checks[IDC_PAD_ZEROS] = 1;
    form.checks[IDC_OP_AND] = 1;
    CountingFileAccess files;
    TransformRun run(form, files);
    run.OnManipulate();

    EXPECT_TRUE(form.boxes.empty());
    // One 16-bit unit per two input bytes: 2^31 + 3 units, past any 32-bit count.
    EXPECT_EQ(files.written, kSize);
    ASSERT_GE(files.tail.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(files.tail.end() - 8, files.tail.end()),
              (std::vector<uint8_t>{0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
    // 0 when the bar starts, each whole percent once up to 100, then 0 again.
    std::vector<int> expected = {0};
    for (int p = 1; p <= 100; ++p) expected.push_back(p);
    expected.push_back(0);
    EXPECT_EQ(form.progress_positions, expected);
    EXPECT_EQ(form.progress_pos, 0);
    EXPECT_FALSE(form.IsEnabled(IDC_PROGRESS));
}

TEST_F(LargeInput, ARangePastFourGibibytesIsFoundBySeeking) {
    CountingFileAccess files;
    const int in = files.OpenInput(input.path());
    const int out = files.OpenOutput("/dev/null", std::nullopt);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    StreamFormat format;
    format.skip_bytes = kSize - 5;
    format.count_bytes = 4;
    TransformSettings s;
    s.read_bits = 8;
    s.write_bits = 8;
    s.mask = 0xFF;
    struct : ProgressSink {
        void OnProgressPosition(int) override {}
    } progress;
    FailureState failure;
    failure.Reset();
    const TransformStats stats =
        TransformStream(s, format, files, in, out, files.MeasureSize(in), progress, failure);
    files.Close(in);
    files.Close(out);
    EXPECT_TRUE(failure.ok);
    EXPECT_EQ(stats.bytes_read, 4u);
    EXPECT_EQ(files.tail, (std::vector<uint8_t>{0x34, 0x56, 0x78, 0x9A}));
}

}  // namespace
}  // namespace skelvane
