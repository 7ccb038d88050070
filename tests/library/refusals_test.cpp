// SPDX-License-Identifier: MIT
// What the public library refuses before it reads or writes a byte: spans
// whose pointer is null and whose size is not, an output that overlaps its
// own input, a size past 2^64 - 1 bytes, and a path that holds a NUL byte.
#include <gtest/gtest.h>
#include <skelvane/skelvane.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using skelvane::Settings;

Settings With(int read_bits, int write_bits) {
    Settings s;
    s.read_bits = read_bits;
    s.write_bits = write_bits;
    return s;
}

// A span of `size` bytes at a null pointer, as a caller's bad arithmetic
// makes it (std::span's own constructor takes it as it is).
std::span<const uint8_t> NullInput(size_t size) {
    return {static_cast<const uint8_t*>(nullptr), size};
}
std::span<uint8_t> NullOutput(size_t size) { return {static_cast<uint8_t*>(nullptr), size}; }

// The call throws std::invalid_argument whose message holds `text`.
void ExpectRefused(const std::function<void()>& call, const std::string& text,
                   const std::string& what) {
    try {
        call();
        ADD_FAILURE() << what << ": nothing thrown";
    } catch (const skelvane::SettingsError& e) {
        ADD_FAILURE() << what << ": a SettingsError: " << e.what();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << what << ": " << e.what();
    }
}

TEST(LibraryRefusals, ASpanAtANullPointerWithASizeIsRefusedByEveryEntry) {
    const Settings s = With(12, 16);
    Bytes room(64, 0xEE);
    const Bytes input(16, 0x5A);
    const auto msb = skelvane::BitOrder::Msb;
    const auto big = skelvane::UnitOrder::Big;
    const skelvane::CheckedSettings checked(s);
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"Transform", [&] { skelvane::Transform(NullInput(3), s); }, "the input"},
        {"TransformInto input", [&] { skelvane::TransformInto(NullInput(3), room, s); },
         "the input"},
        {"TransformInto output", [&] { skelvane::TransformInto(input, NullOutput(64), s); },
         "the output"},
        {"CheckedSettings::TransformInto", [&] { checked.TransformInto(NullInput(3), room); },
         "the input"},
        {"PackWordsInto input", [&] { skelvane::PackWordsInto(NullInput(4), 12, msb, big, room); },
         "the input"},
        {"PackWordsInto output",
         [&] { skelvane::PackWordsInto(input, 12, msb, big, NullOutput(64)); }, "the output"},
        {"PackWordsInto whole output",
         [&] { skelvane::PackWordsInto(input, 16, msb, big, NullOutput(64)); }, "the output"},
        {"Feed", [&] { skelvane::Transformer(s).Feed(NullInput(3)); }, "the input"},
        {"FeedInto input", [&] { skelvane::Transformer(s).FeedInto(NullInput(3), room); },
         "the input"},
        {"FeedInto output", [&] { skelvane::Transformer(s).FeedInto(input, NullOutput(64)); },
         "the output"},
        {"FinishInto output",
         [&] {
             skelvane::Transformer t(s);
             Bytes fed(8);
             t.FeedInto(Bytes{1, 2, 3, 4}, fed);
             t.FinishInto(NullOutput(64));
         },
         "the output"},
    };
    for (const Case& c : cases) {
        ExpectRefused(c.call, "null pointer", c.what);
        ExpectRefused(c.call, c.text, c.what);
    }
    EXPECT_EQ(room, Bytes(64, 0xEE)) << "nothing is written";
    // A null pointer of size 0 is the empty span: nothing to refuse.
    EXPECT_TRUE(skelvane::Transform(NullInput(0), s).empty());
    EXPECT_EQ(skelvane::TransformInto(NullInput(0), NullOutput(0), s), 0u);
    EXPECT_EQ(skelvane::PackWordsInto(NullInput(0), 12, msb, big, NullOutput(0)), 0u);
    skelvane::Transformer t(s);
    EXPECT_EQ(t.FeedInto(NullInput(0), NullOutput(0)), 0u);
    EXPECT_EQ(t.FinishInto(NullOutput(0)), 0u);
}

TEST(LibraryRefusals, AnOutputOverlappingItsInputIsRefusedWithNothingWritten) {
    std::mt19937 random(7);
    Bytes original(256);
    for (auto& b : original) b = static_cast<uint8_t>(random());
    const auto msb = skelvane::BitOrder::Msb;
    const auto big = skelvane::UnitOrder::Big;
    struct Case {
        const char* what;
        std::function<size_t(std::span<const uint8_t>, std::span<uint8_t>)> call;
    };
    const std::vector<Case> cases = {
        {"TransformInto 12 -> 16",
         [](auto in, auto out) { return skelvane::TransformInto(in, out, With(12, 16)); }},
        {"TransformInto 8 -> 8",
         [](auto in, auto out) { return skelvane::TransformInto(in, out, With(8, 8)); }},
        {"TransformInto 16 -> 12",
         [](auto in, auto out) { return skelvane::TransformInto(in, out, With(16, 12)); }},
        {"CheckedSettings::TransformInto",
         [](auto in, auto out) {
             return skelvane::CheckedSettings(With(12, 16)).TransformInto(in, out);
         }},
        {"PackWordsInto 12",
         [&](auto in, auto out) { return skelvane::PackWordsInto(in, 12, msb, big, out); }},
        {"PackWordsInto 16",
         [&](auto in, auto out) { return skelvane::PackWordsInto(in, 16, msb, big, out); }},
        {"FeedInto",
         [](auto in, auto out) { return skelvane::Transformer(With(12, 16)).FeedInto(in, out); }},
    };
    // The output's bytes at, after and before the input's, each sharing
    // some of them: the call would read bytes it had written.
    for (const Case& c : cases) {
        for (const size_t input_at : {size_t{0}, size_t{40}, size_t{100}}) {
            for (const size_t output_at : {size_t{0}, size_t{30}, size_t{60}, size_t{120}}) {
                Bytes memory = original;
                const std::span<const uint8_t> input(memory.data() + input_at, 64);
                const std::span<uint8_t> output(memory.data() + output_at, 128);
                const bool overlaps = output_at < input_at + 64 && input_at < output_at + 128;
                if (!overlaps) continue;
                const std::string what = std::string(c.what) + " input at " +
                                         std::to_string(input_at) + ", output at " +
                                         std::to_string(output_at);
                ExpectRefused([&] { c.call(input, output); }, "overlap", what);
                EXPECT_EQ(memory, original) << what << ": nothing is written";
            }
        }
        // Side by side, the output right behind the input, is no overlap.
        Bytes memory = original;
        const std::span<const uint8_t> input(memory.data(), 48);
        const std::span<uint8_t> output(memory.data() + 48, 208);
        Bytes apart(208);
        const size_t expected = c.call(Bytes(memory.begin(), memory.begin() + 48), apart);
        EXPECT_EQ(c.call(input, output), expected) << c.what;
        EXPECT_TRUE(std::equal(apart.begin(), apart.begin() + static_cast<ptrdiff_t>(expected),
                               memory.begin() + 48))
            << c.what;
    }
}

TEST(LibraryRefusals, FeedSizeThrowsWhereTheSizeIsPast64Bits) {
    // OutputSize throws for a size it cannot give; so does FeedSize, after
    // the same input, where it wrapped round to a small number.
    skelvane::Transformer unpack(With(1, 32));
    EXPECT_THROW(skelvane::OutputSize(uint64_t{1} << 59, With(1, 32)), std::overflow_error);
    EXPECT_THROW(unpack.FeedSize(size_t{1} << 59), std::overflow_error);
    EXPECT_THROW(unpack.FeedSize(SIZE_MAX), std::overflow_error);
    EXPECT_EQ(unpack.FeedSize((size_t{1} << 59) - 1), ((uint64_t{1} << 59) - 1) * 32);
    skelvane::Transformer packed(With(1, 31));
    EXPECT_THROW(packed.FeedSize(size_t{1} << 60), std::overflow_error);
    EXPECT_THROW(packed.FeedSize(SIZE_MAX), std::overflow_error);
    EXPECT_EQ(packed.FeedSize(size_t{1} << 59), (uint64_t{1} << 59) * 31);
    // A narrow output of the largest input is a size to give: its whole
    // groups, in whole bytes.
    skelvane::Transformer narrow(With(32, 1));
    EXPECT_EQ(narrow.FeedSize(SIZE_MAX), (uint64_t{1} << 59) - 1);
    skelvane::Transformer same(With(8, 8));
    EXPECT_EQ(same.FeedSize(SIZE_MAX), SIZE_MAX);
    // After a piece, with bits of a group carried over, the same.
    Bytes room(64);
    skelvane::Transformer carried(With(3, 32));
    const size_t first = carried.FeedInto(Bytes{0xFF}, room);
    EXPECT_THROW(carried.FeedSize(SIZE_MAX / 4), std::overflow_error);
    EXPECT_EQ(first + carried.FeedSize(1), 5u * 4u);  // the 5 groups of 16 bits
}

class LibraryPaths : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("skelvane-refusals-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// A path is a C string to the system: what follows a NUL byte would be
// cut off, and the run would open another file than the one named.
TEST_F(LibraryPaths, APathWithANulByteIsAFileThatCannotBeOpened) {
    {
        std::ofstream(Path("s.bin"), std::ios::binary) << "ab";
        std::ofstream(Path("old.bin"), std::ios::binary) << "old";
    }
    const std::string nul_input = Path("s.bin") + std::string(1, '\0') + "zz";
    const std::string nul_output = Path("old.bin") + std::string(1, '\0') + "zz";
    struct Case {
        std::string input, output;
        skelvane::RunError::Kind kind;
        skelvane::RunError::File file;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {nul_input, Path("new.bin"), skelvane::RunError::Kind::CannotOpenInput,
         skelvane::RunError::File::Input, "Cannot open input file!"},
        {Path("s.bin"), nul_output, skelvane::RunError::Kind::CannotOpenOutput,
         skelvane::RunError::File::Output, "Cannot open output file!"},
        // Both: the input is the first to be opened.
        {nul_input, nul_output, skelvane::RunError::Kind::CannotOpenInput,
         skelvane::RunError::File::Input, "Cannot open input file!"},
        {std::string(1, '\0'), Path("new.bin"), skelvane::RunError::Kind::CannotOpenInput,
         skelvane::RunError::File::Input, "Cannot open input file!"},
    };
    for (const Case& c : cases) {
        try {
            skelvane::TransformFile(c.input, c.output, With(8, 8));
            ADD_FAILURE() << "no failure: " << c.detail;
        } catch (const skelvane::RunError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.file(), c.file);
            EXPECT_EQ(e.title(), "File Error!");
            EXPECT_EQ(e.detail(), c.detail);
            EXPECT_EQ(e.system_error(), EINVAL);
            EXPECT_EQ(e.path(), c.file == skelvane::RunError::File::Input ? c.input : c.output);
            const std::string what = e.what();
            EXPECT_EQ(what.find('\0'), std::string::npos) << "what() is one C string";
            EXPECT_NE(what.find("\\0"), std::string::npos) << what;
            EXPECT_NE(what.find("embedded null byte"), std::string::npos) << what;
        }
    }
    // Nothing was read, written or replaced.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old.bin", "s.bin"}));
    std::ifstream old(Path("old.bin"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
}

}  // namespace
