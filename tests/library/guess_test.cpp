// SPDX-License-Identifier: MIT
// The public guess: candidates of packed samples in memory and in files of
// every kind a user can name, only a file's sampled ranges read, and the
// failures as the file runs report them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <skelvane/skelvane.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// `count` 12-bit samples of two sines, most significant bit first, signed
// about 0 when asked, with a step of noise.
Bytes PackedSines(size_t count, bool is_signed, uint32_t seed = 1) {
    // A fixed seed makes the noise, and with it the whole byte string, the same on each run, so
    // the scores and options the tests expect cannot drift.
    std::mt19937 rng(seed);
    Bytes out;
    uint32_t held = 0;
    int bits = 0;
    for (size_t i = 0; i < count; ++i) {
        const double x = 0.35 * std::sin(i / 29.0) + 0.1 * std::sin(i / 6.1 + 1);
        // The sines stay within 0.45 of zero, so v lies within about 1844 of 0 and fits the signed
        // 12-bit range of -2048 to 2047. A larger amplitude would wrap in the mask below and break
        // the smooth signal the guess is to find.
        int v = static_cast<int>(std::lround(x * 4095)) + static_cast<int>(rng() % 3) - 1;
        // Moving the middle to 2048 gives unsigned samples of about 204 to 3892, with no wrap at
        // either end.
        if (!is_signed) v += 2048;
        // Masking takes the two's complement low 12 bits, so -1 is packed as 0xfff. Bits shifted
        // out at the top of held were written out long before.
        held = held << 12 | (static_cast<uint32_t>(v) & 0xfff);
        // Whole bytes leave from the top of the bits not yet written. The first sample gives one
        // byte and keeps 4 bits, the second makes those 16 and gives two, so two samples take 3
        // bytes. After an odd count the last 4 bits are not written.
        for (bits += 12; bits >= 8; bits -= 8)
            out.push_back(static_cast<uint8_t>(held >> (bits - 8)));
    }
    return out;
}

Bytes RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(count);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

std::string WriteFile(const std::string& name, const Bytes& bytes) {
    std::string path = testing::TempDir() + "guess_" + name;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before a test opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(GuessLayout, NamesSignedTwelveBitSamplesWithTheirOptions) {
    const Bytes data = PackedSines(6000, true);
    // 6000 samples make 9000 bytes, and 3 is the most candidates the call may give back.
    const std::vector<skelvane::LayoutCandidate> guess = skelvane::GuessLayout(data, 3);
    ASSERT_FALSE(guess.empty());
    EXPECT_LE(guess.size(), 3u);
    const skelvane::LayoutCandidate& best = guess.front();
    EXPECT_EQ(best.bits, 12);
    EXPECT_TRUE(best.is_signed);
    EXPECT_EQ(best.bit_order, skelvane::BitOrder::Msb);
    EXPECT_EQ(best.input_order, "");
    EXPECT_EQ(best.format, "");
    EXPECT_EQ(best.skip, 0u);
    EXPECT_EQ(best.options, "-r 12 -w 16 -p sign --unit-order little");
    EXPECT_GT(best.score, 0.3);
    EXPECT_LE(best.score, 1.0);
    // Candidates come best first. Ties are allowed, so only a rise in score fails.
    for (size_t i = 1; i < guess.size(); ++i) EXPECT_LE(guess[i].score, guess[i - 1].score);
    // The first values are the samples, read as a signed transform reads them.
    skelvane::Settings read;
    read.read_bits = 12;
    read.write_bits = 16;
    read.pad = skelvane::kPadSign;
    // 12 bytes are 96 bits, exactly the 8 samples that first_values holds. Sign padding widens
    // each to 16 bits, high byte first, so the words can be put together as int16_t below.
    const Bytes words = skelvane::Transform(std::span(data).first(12), read);
    ASSERT_EQ(best.first_values.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(best.first_values[i], static_cast<int16_t>(words[2 * i] << 8 | words[2 * i + 1]));
}

TEST(GuessLayout, GivesNothingForNoiseConstantsAndShortInputs) {
    // Finding no layout is an empty result and no exception. A limit of 0 and a null span with a
    // length are errors of the caller and do throw.
    EXPECT_TRUE(skelvane::GuessLayout(RandomBytes(100000, 7)).empty());
    EXPECT_TRUE(skelvane::GuessLayout(Bytes(100000, 0x5a)).empty());
    EXPECT_TRUE(skelvane::GuessLayout(Bytes{1, 2, 3}).empty());
    EXPECT_TRUE(skelvane::GuessLayout({}).empty());
    EXPECT_THROW(skelvane::GuessLayout(Bytes{1, 2}, 0), std::invalid_argument);
    EXPECT_THROW(
        skelvane::GuessLayout(std::span<const uint8_t>(static_cast<const uint8_t*>(nullptr), 5)),
        std::invalid_argument);
}

TEST(GuessFileLayout, ReadsASmallFileWhole) {
    const Bytes data = PackedSines(6000, false);
    const std::string path = WriteFile("small.raw", data);
    const auto from_file = skelvane::GuessFileLayout(path, 4);
    const auto from_memory = skelvane::GuessLayout(data, 4);
    // Without this check two empty results would agree and the comparison would prove nothing.
    ASSERT_FALSE(from_file.empty());
    ASSERT_EQ(from_file.size(), from_memory.size());
    for (size_t i = 0; i < from_file.size(); ++i) {
        EXPECT_EQ(from_file[i].options, from_memory[i].options);
        // Exact equality of doubles is meant: the same bytes through the same computation must
        // give the same score, to the last bit.
        EXPECT_EQ(from_file[i].score, from_memory[i].score);
        EXPECT_EQ(from_file[i].first_values, from_memory[i].first_values);
    }
    // Samples about 2048 are unsigned, so the options have no -p sign, unlike those of the signed
    // signal.
    EXPECT_EQ(from_file.front().options, "-r 12 -w 16 --unit-order little");
    std::filesystem::remove(path);
}

TEST(GuessFileLayout, ReadsOnlyTheSampledRangesOfALargeFile) {
    // 8 MiB of noise but where the guess samples a large file (its first
    // MiB and four ranges of 256 KiB, the last at the end): those hold the
    // samples. The whole bytes read as noise; the file's ranges do not.
    constexpr size_t kSize = size_t{8} << 20;
    Bytes data = RandomBytes(kSize, 3);
    const Bytes signal = PackedSines(kSize * 8 / 12, false, 5);
    const auto copy = [&](size_t offset, size_t size) {
        std::copy(signal.begin() + static_cast<long>(offset),
                  signal.begin() + static_cast<long>(offset + size),
                  data.begin() + static_cast<long>(offset));
    };
    constexpr size_t kHead = size_t{1} << 20;
    // The head and the four ranges come to 2 MiB of the 8, so three quarters of the data stays
    // noise.
    constexpr size_t kEach = size_t{256} << 10;
    copy(0, kHead);
    for (size_t j = 0; j < 4; ++j) copy(kHead + (kSize - kHead - kEach) * j / 3, kEach);
    EXPECT_TRUE(skelvane::GuessLayout(data).empty());
    const std::string path = WriteFile("large.raw", data);
    const auto guess = skelvane::GuessFileLayout(path);
    ASSERT_FALSE(guess.empty());
    EXPECT_EQ(guess.front().options, "-r 12 -w 16 --unit-order little");
    std::filesystem::remove(path);
}

TEST(GuessFileLayout, ReadsAFifoFromItsStart) {
    const Bytes data = PackedSines(6000, true);
    const std::string path = testing::TempDir() + "guess_fifo";
    // A FIFO left by an earlier run would make mkfifo fail with EEXIST.
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening a FIFO blocks until its other end is opened too, so the writer needs a thread of its
    // own while the guess reads on this one.
    std::thread writer([&] {
        const int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (size_t at = 0; at < data.size();) {
            // Pieces of at most 1000 bytes make the reader meet short reads. write may take less
            // than it was given, so the position moves by what it returned.
            const ssize_t r = write(fd, data.data() + at, std::min<size_t>(1000, data.size() - at));
            ASSERT_GT(r, 0);
            at += static_cast<size_t>(r);
        }
        // Closing the one write end is what shows the reader the end of the input.
        close(fd);
    });
    const auto guess = skelvane::GuessFileLayout(path);
    // The join comes before the assertions: a failed ASSERT returns from the test, and destroying
    // a thread not yet joined ends the process. The thread also holds data and path by reference.
    writer.join();
    ASSERT_FALSE(guess.empty());
    EXPECT_EQ(guess.front().options, "-r 12 -w 16 -p sign --unit-order little");
    std::filesystem::remove(path);
}

TEST(GuessFileLayout, ReadsDevicesAndProcfsAsStreams) {
    // /dev/zero and /dev/urandom have no end, so these calls return only if the guess bounds what
    // it reads from a stream.
    EXPECT_TRUE(skelvane::GuessFileLayout("/dev/zero").empty());
    EXPECT_TRUE(skelvane::GuessFileLayout("/dev/urandom").empty());
    EXPECT_TRUE(skelvane::GuessFileLayout("/dev/null").empty());
    // Of size 0 to stat, yet text: read as it is read, with no failure.
    std::ifstream version("/proc/version", std::ios::binary);
    // The extra parentheses keep this from being parsed as the declaration of a function.
    const Bytes text((std::istreambuf_iterator<char>(version)), std::istreambuf_iterator<char>());
    ASSERT_GT(text.size(), 16u);
    const auto from_file = skelvane::GuessFileLayout("/proc/version");
    const auto from_memory = skelvane::GuessLayout(text);
    // The text may well have no candidates. What counts is that the file gives what its bytes give
    // in memory.
    ASSERT_EQ(from_file.size(), from_memory.size());
    for (size_t i = 0; i < from_file.size(); ++i)
        EXPECT_EQ(from_file[i].options, from_memory[i].options);
}

TEST(GuessFileLayout, FailsAsAFileRunFails) {
    // The error is returned by value so that several of its parts can be checked after the catch.
    // Another kind of exception passes through and fails the test.
    const auto failure = [](const std::string& path) {
        try {
            skelvane::GuessFileLayout(path);
        } catch (const skelvane::RunError& e) {
            return e;
        }
        ADD_FAILURE() << path << " gave no RunError";
        // ADD_FAILURE does not leave the lambda, so an empty error is returned for the checks that
        // follow.
        return skelvane::RunError("", "", "", 0, "");
    };
    const skelvane::RunError missing = failure(testing::TempDir() + "guess_no_such_file");
    EXPECT_EQ(missing.kind(), skelvane::RunError::Kind::CannotOpenInput);
    EXPECT_EQ(missing.file(), skelvane::RunError::File::Input);
    EXPECT_EQ(missing.system_error(), ENOENT);
    EXPECT_EQ(missing.detail(), "Cannot open input file!");
    EXPECT_NE(std::string(missing.what()).find("guess_no_such_file: "), std::string::npos);
    EXPECT_EQ(failure(testing::TempDir()).system_error(), EISDIR);
    // The length of 3 keeps the zero byte in the string. Cut at that byte, the path would name the
    // file "a"; it must be refused with EINVAL instead.
    EXPECT_EQ(failure(std::string("a\0b", 3)).system_error(), EINVAL);
    // A limit of 0 is the caller's mistake, so it is an invalid_argument and no RunError, even for
    // a path that can be read.
    EXPECT_THROW(skelvane::GuessFileLayout("/dev/null", 0), std::invalid_argument);
}

}  // namespace
