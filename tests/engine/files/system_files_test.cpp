// SPDX-License-Identifier: MIT
// The real POSIX file layer on this machine's files: what it measures and
// what it reads as a stream, and the descriptors it hands out.
#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/files/file_run.h"
#include "engine/files/system_files.h"
#include "tests/support/stream_runner.h"

namespace skelvane {
namespace {

using testing::Bytes;
using testing::Settings;

class SystemFiles : public ::testing::Test {
public:
    // The names in the test's folder.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        if (DIR* d = ::opendir(folder_.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.insert(e->d_name);
            ::closedir(d);
        }
        return names;
    }

protected:
    void SetUp() override {
        folder_ = ::testing::TempDir() + "skelvane_files_" + std::to_string(::getpid());
        ::mkdir(folder_.c_str(), 0700);
    }
    void TearDown() override {
        if (DIR* d = ::opendir(folder_.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    ::unlink((folder_ + "/" + e->d_name).c_str());
            ::closedir(d);
        }
        ::rmdir(folder_.c_str());
    }
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }
    Bytes Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::string folder_;
};

// Opens `path` through the layer and measures it.
std::optional<uint64_t> MeasureThrough(SystemFileAccess& files, const std::string& path) {
    const int fd = files.OpenInput(path);
    if (fd < 0) return 12345;  // not openable: never a size a case expects
    const std::optional<uint64_t> size = files.MeasureSize(fd);
    files.Close(fd);
    return size;
}

TEST_F(SystemFiles, OnlyARegularFileOfKnownSizeIsMeasured) {
    // Regression: /dev/zero, /dev/urandom and procfs files measured 0 bytes
    // and were read as empty; sysfs files measured a page and read as
    // zeros past their text.
    SystemFileAccess files;
    EXPECT_EQ(MeasureThrough(files, Write("ten", Bytes(10, 7))), 10u);
    for (const char* path :
         {"/dev/zero", "/dev/urandom", "/proc/self/status", "/proc/version",
          "/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online"}) {
        if (::access(path, R_OK) != 0) continue;
        EXPECT_EQ(MeasureThrough(files, path), std::nullopt) << path;
    }
}

TEST_F(SystemFiles, AFileOfTheRunNeverTakesAStandardStreamsDescriptor) {
    // Regression: with standard input closed, the new output file was
    // opened as descriptor 0 and read as standard input.
    const int kept = ::dup(0);
    ASSERT_GE(kept, 0);
    ::close(0);
    SystemFileAccess files;
    const int input = files.OpenInput(Write("in", Bytes(3, 1)));
    const int output = files.OpenOutput(Path("direct"), std::nullopt);
    const int replacement = files.OpenReplacement(Path("out"), std::nullopt, {});
    const bool zero_free = ::fcntl(0, F_GETFD) < 0;
    ::dup2(kept, 0);
    ::close(kept);
    EXPECT_GT(input, 2);
    EXPECT_GT(output, 2);
    EXPECT_GT(replacement, 2);
    EXPECT_TRUE(zero_free);
    files.Close(input);
    files.Close(output);
    files.DiscardReplacement(replacement);
}

}  // namespace
}  // namespace skelvane

#endif
