// SPDX-License-Identifier: MIT
// The file layer on Windows: binary descriptors, 64-bit sizes and the
// same-file check by volume and file index.
#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "engine/files/system_files.h"
#include "tests/ui/win32/temp_dir.h"

namespace skelvane::win32::testing {
namespace {

// Runs SystemFileAccess on real files in a temporary folder and checks the results against
// contents set or read by other means, through TempDir or the Win32 API. Descriptors are plain
// integers that each test closes itself; -1 means that an open failed, and last_failure and
// last_error then tell why. An output is opened with the identity of the input, if there is one,
// so that a file cannot be overwritten while it is being read.
TEST(WindowsFileAccessTest, WritesAndReadsBytesWithoutLineEndTranslation) {
    TempDir dir;
    SystemFileAccess files;
    // Each byte has a purpose. In text mode the three '\n' bytes would each gain a '\r', making 10
    // bytes of 7, and 0x1A would end the reading early.
    const std::vector<uint8_t> bytes = {'\n', '\r', '\n', 0x1A, 0, 0xFF, '\n'};
    const int out = files.OpenOutput(dir.Path("bin.dat"), std::nullopt);
    ASSERT_GE(out, 0);
    EXPECT_EQ(files.Write(out, bytes.data(), bytes.size()), static_cast<long long>(bytes.size()));
    files.Close(out);
    EXPECT_EQ(dir.Read("bin.dat"), bytes);

    const int in = files.OpenInput(dir.Path("bin.dat"));
    ASSERT_GE(in, 0);
    EXPECT_EQ(files.MeasureSize(in), bytes.size());
    // The buffer is larger than the file, so the first read must report the 7 bytes there are, and
    // the next one 0 for the end.
    std::vector<uint8_t> back(16);
    EXPECT_EQ(files.Read(in, back.data(), back.size()), static_cast<long long>(bytes.size()));
    back.resize(bytes.size());
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(files.Read(in, back.data(), back.size()), 0);
    files.Close(in);
}

TEST(WindowsFileAccessTest, MeasuresAndSeeksInputsBeyondFourGibibytes) {
    TempDir dir;
    const std::string path = dir.Path("large.dat");
    // This is 5368709123 bytes. Cut to 32 bits it would read as 1073741827, so a narrow size or
    // offset shows up at once.
    const long long size = 5LL * 1024 * 1024 * 1024 + 3;
    {
        HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // A sparse file takes no disk space for the gap between its two written bytes. The call
        // needs somewhere to put its byte count, which is of no use here.
        DWORD ignored = 0;
        ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        const char first = 'A';
        DWORD written = 0;
        ::WriteFile(file, &first, 1, &written, nullptr);
        LARGE_INTEGER end;
        // One byte written at size - 1 makes the file exactly size bytes long.
        end.QuadPart = size - 1;
        ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
        ::WriteFile(file, &first, 1, &written, nullptr);
        ::CloseHandle(file);
    }
    SystemFileAccess files;
    const int in = files.OpenInput(path);
    ASSERT_GE(in, 0);
    EXPECT_EQ(files.MeasureSize(in), static_cast<uint64_t>(size));
    char byte = 0;
    EXPECT_EQ(files.Read(in, &byte, 1), 1);
    EXPECT_EQ(byte, 'A');
    // A skip to the last byte, past 4 GiB.
    ASSERT_TRUE(files.Seek(in, static_cast<uint64_t>(size - 1)));
    byte = 0;
    EXPECT_EQ(files.Read(in, &byte, 1), 1);
    EXPECT_EQ(byte, 'A');
    EXPECT_EQ(files.Read(in, &byte, 1), 0);
    files.Close(in);
}

TEST(WindowsFileAccessTest, KnowsTheSameFileUnderAnotherName) {
    TempDir dir;
    dir.MakeFolder("sub");
    dir.Write("one.dat", {1, 2, 3});
    dir.Write("two.dat", {4, 5});
    SystemFileAccess files;
    const int one = files.OpenInput(dir.Path("one.dat"));
    // The path differs as text but leads to the same file, so comparing names would not be enough.
    const int again = files.OpenInput(dir.Path("sub\\..\\one.dat"));
    const int two = files.OpenInput(dir.Path("two.dat"));
    ASSERT_GE(one, 0);
    ASSERT_GE(again, 0);
    ASSERT_GE(two, 0);
    const auto identity = files.Identify(one);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(files.Identify(again), identity);
    EXPECT_NE(files.Identify(two), identity);

    // The refusal must come before the file is cut to length 0; reading the three bytes back below
    // proves that it does.
    EXPECT_EQ(files.OpenOutput(dir.Path("sub\\..\\one.dat"), identity), -1);
    EXPECT_EQ(files.last_failure(), OpenFailure::SameAsInput);
    EXPECT_EQ(dir.Read("one.dat"), (std::vector<uint8_t>{1, 2, 3}));

    // Another file is cut to length 0 and written from the start.
    const int out = files.OpenOutput(dir.Path("two.dat"), identity);
    ASSERT_GE(out, 0);
    files.Close(out);
    EXPECT_TRUE(dir.Read("two.dat").empty());
    for (int fd : {one, again, two}) files.Close(fd);
}

TEST(WindowsFileAccessTest, MissingFilesAndFoldersCannotBeOpenedForReading) {
    TempDir dir;
    dir.MakeFolder("folder");
    SystemFileAccess files;
    EXPECT_EQ(files.OpenInput(dir.Path("missing.dat")), -1);
    EXPECT_EQ(files.last_failure(), OpenFailure::System);
    EXPECT_EQ(files.last_error(), ENOENT);
    EXPECT_EQ(files.OpenInput(dir.Path("folder")), -1);
    // For a folder only the failure itself is required, not its kind.
    EXPECT_NE(files.last_failure(), OpenFailure::None);
    // Missing parent folders are not created for an output.
    EXPECT_EQ(files.OpenOutput(dir.Path("no\\such\\folder\\out.dat"), std::nullopt), -1);
}

}  // namespace
}  // namespace skelvane::win32::testing
