// SPDX-License-Identifier: MIT
// The real POSIX file layer on this machine's files: what it measures and
// what it reads as a stream, the descriptors it hands out, and what a
// replaced output keeps of the old file (extended attributes, its ACL) and
// leaves behind while the run is on.
#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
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

// Watches the folder while the run reads.
class FolderWatcher : public FileRunProgress {
public:
    explicit FolderWatcher(const SystemFiles& test) : test_(test) {}
    void OnBytesRead(uint64_t bytes) override {
        (void)bytes;
        seen = test_.Names();
    }
    std::set<std::string> seen;

private:
    const SystemFiles& test_;
};

TEST_F(SystemFiles, TheNewFileHasNoNameUntilItIsComplete) {
    // Regression: a killed run left its `.out.XXXXXX` behind.
    const int probe = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) GTEST_SKIP() << "no unnamed files in " << folder_;
    ::close(probe);
    const Bytes input(100000, 0x5A);
    Write("in", input);
    Write("out", Bytes(5, 1));
    SystemFileAccess files;
    FolderWatcher watcher(*this);
    const FileRunResult r =
        RunFileTransform(Path("in"), Path("out"), Settings(8, 8), {}, files, watcher);
    ASSERT_TRUE(r.failure.ok) << r.failure.error_detail;
    EXPECT_EQ(watcher.seen, (std::set<std::string>{"in", "out"}));
    EXPECT_EQ(Names(), (std::set<std::string>{"in", "out"}));
    EXPECT_EQ(Read("out"), input);
}

// An access ACL as the system stores it (little-endian): the owner rw-, the
// user `nobody` rw-, the owning group r--, the mask rw-, others r--.
std::string NamedUserAcl() {
    std::string acl;
    const auto put = [&](uint32_t value, int bytes) {
        for (int k = 0; k < bytes; ++k) acl += static_cast<char>((value >> (8 * k)) & 0xFF);
    };
    put(2, 4);  // the version
    const struct {
        uint16_t tag, perm;
        uint32_t id;
    } entries[] = {{0x01, 6, 0xFFFFFFFF},
                   {0x02, 6, 65534},
                   {0x04, 4, 0xFFFFFFFF},
                   {0x10, 6, 0xFFFFFFFF},
                   {0x20, 4, 0xFFFFFFFF}};
    for (const auto& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return acl;
}

std::optional<std::string> Attribute(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0) return std::nullopt;
    value.resize(static_cast<size_t>(size));
    return value;
}

TEST_F(SystemFiles, AReplacedOutputKeepsItsAclAndExtendedAttributes) {
    // Regression: the new file took the mode from st_mode, whose group bits
    // are the ACL's mask: the owning group could write, `nobody` could not,
    // and user.* attributes were gone.
    Write("in", Bytes(4000, 0x33));
    const std::string out = Write("out", Bytes(5, 1));
    const std::string acl = NamedUserAcl();
    if (::setxattr(out.c_str(), "user.kept", "a value", 7, 0) != 0 ||
        ::setxattr(out.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no extended attributes or ACLs in " << folder_ << ": "
                     << std::strerror(errno);
    struct stat before {};
    ASSERT_EQ(::stat(out.c_str(), &before), 0);
    ASSERT_EQ(before.st_mode & 07777, 0664u);  // the mask in the group bits
    for (const bool in_place : {false, true}) {
        SystemFileAccess files;
        FileRunProgress progress;
        ReplaceOptions options;
        options.in_place = in_place;
        const FileRunResult r = RunFileTransform(in_place ? out : Path("in"), out, Settings(8, 8),
                                                 {}, files, progress, options);
        ASSERT_TRUE(r.failure.ok) << r.failure.error_detail;
        EXPECT_EQ(Attribute(out, "user.kept"), "a value") << "in place " << in_place;
        EXPECT_EQ(Attribute(out, "system.posix_acl_access"), acl) << "in place " << in_place;
        struct stat after {};
        ASSERT_EQ(::stat(out.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0664u);
    }
}

TEST_F(SystemFiles, AReplacedOutputWithoutAnAclGetsNoneFromItsFolder) {
    // A folder whose default ACL gives new files one: the temporary file
    // takes it, the file it replaces had none.
    Write("in", Bytes(4000, 0x33));
    const std::string out = Write("out", Bytes(5, 1));
    ::chmod(out.c_str(), 0640);
    std::string acl = NamedUserAcl();
    if (::setxattr(folder_.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs in " << folder_;
    SystemFileAccess files;
    FileRunProgress progress;
    const FileRunResult r = RunFileTransform(Path("in"), out, Settings(8, 8), {}, files, progress);
    ASSERT_TRUE(r.failure.ok) << r.failure.error_detail;
    EXPECT_EQ(Attribute(out, "system.posix_acl_access"), std::nullopt);
    struct stat after {};
    ASSERT_EQ(::stat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    ::removexattr(folder_.c_str(), "system.posix_acl_default");
}

}  // namespace
}  // namespace skelvane

#endif
