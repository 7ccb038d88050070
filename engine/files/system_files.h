// SPDX-License-Identifier: MIT
// The real file layer of this platform: POSIX descriptors, or the Windows
// runtime's, with an output that takes the old file's place only once it is
// complete.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/run/file_access.h"

namespace skelvane {

// The real file layer of this platform.
class SystemFileAccess : public FileAccess {
public:
    SystemFileAccess() = default;
    SystemFileAccess(const SystemFileAccess&) = delete;
    SystemFileAccess& operator=(const SystemFileAccess&) = delete;
    // Removes the temporary files of outputs still open.
    ~SystemFileAccess() override;

    int OpenInput(const std::string& path) override;
    int OpenOutput(const std::string& path, const std::optional<FileIdentity>& input) override;
#ifndef _WIN32
    // On Windows the default: the output written in place.
    int OpenReplacement(const std::string& path, const std::optional<FileIdentity>& input,
                        const ReplaceOptions& options) override;
    bool CommitReplacement(int fd) override;
    void DiscardReplacement(int fd) override;
#endif
    long long Read(int fd, void* buffer, size_t size) override;
    long long Write(int fd, const void* buffer, size_t size) override;
    bool TransfersOnThreads() const override { return true; }
    long long ReadOnThread(int fd, void* buffer, size_t size, int& error) override;
    long long WriteOnThread(int fd, const void* buffer, size_t size, int& error) override;
#ifndef _WIN32
    // On Windows the default: the input is read.
    std::optional<InputMapping> MapInput(int fd, uint64_t offset, size_t size) override;
    void UnmapInput(const InputMapping& mapping) override;
    void PrepareMapped(const uint8_t* data, size_t size) override;
    bool GuardMappedReads(void (*work)(void*), void* context, int& error) override;
#endif
    std::optional<uint64_t> MeasureSize(int fd) override;
    bool Seek(int fd, uint64_t offset) override;
    std::optional<FileIdentity> Identify(int fd) override;
    bool IsRegularFile(int fd) override;
    std::optional<uint64_t> Position(int fd) override;
    void Close(int fd) override;

private:
    // An output written to a temporary file, by descriptor.
    struct Replacement {
        std::string temporary;  // the named file's path; empty while unnamed
        std::string pattern;    // ".NAME.", the start of a temporary's name
        bool unnamed = false;   // O_TMPFILE: linked into the folder once complete
        std::string target;
        ReplaceOptions options;
        unsigned mode = 0;  // the permission bits the complete file gets
        bool keep_owner = false;
        unsigned owner = 0;
        unsigned group = 0;
    };
    std::map<int, std::unique_ptr<Replacement>> replacements_;
};

// The system's text for an error number ("No such file or directory").
std::string SystemErrorText(int error);

}  // namespace skelvane
