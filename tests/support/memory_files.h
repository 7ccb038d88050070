// SPDX-License-Identifier: MIT
// An in-memory file layer with faults on demand: the k-th read or write can
// fail, come back short or be interrupted, and a file can behave as a
// stream that cannot be measured.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/run/file_access.h"

namespace skelvane::testing {

enum class FaultKind { Fail, Short, Interrupt, Nothing };

struct Fault {
    bool on_write = false;  // false: the k-th read; true: the k-th write
    int call = 0;           // 0 for the first call
    FaultKind kind = FaultKind::Fail;
};

class MemoryFileAccess : public FileAccess {
public:
    struct File {
        std::vector<uint8_t> bytes;
        bool stream = false;     // cannot be measured: read to its end
        bool directory = false;  // cannot be read as a file
        bool read_only = false;  // cannot be opened for writing
    };

    int OpenInput(const std::string& path) override;
    int OpenOutput(const std::string& path, const std::optional<FileIdentity>& input) override;
    // A file or a new name is written to a temporary file "NAME~new" beside
    // it, moved over the file on commit; a stream is written directly.
    int OpenReplacement(const std::string& path, const std::optional<FileIdentity>& input,
                        const ReplaceOptions& options) override;
    bool CommitReplacement(int fd) override;
    void DiscardReplacement(int fd) override;
    long long Read(int fd, void* buffer, size_t size) override;
    long long Write(int fd, const void* buffer, size_t size) override;
    // With `threads`, a run reads and writes on threads of its own, each
    // transfer under one lock.
    bool TransfersOnThreads() const override { return threads; }
    // Gives `threads_given` threads (-1: any), then refuses every further
    // one, counted in `threads_refused`.
    bool MayStartThread() override;
    long long ReadOnThread(int fd, void* buffer, size_t size, int& error) override;
    long long WriteOnThread(int fd, const void* buffer, size_t size, int& error) override;
    std::optional<uint64_t> MeasureSize(int fd) override;
    bool Seek(int fd, uint64_t offset) override;
    std::optional<FileIdentity> Identify(int fd) override;
    void Close(int fd) override;

    std::map<std::string, File> files;
    // Another name for an existing file, as a link gives.
    std::map<std::string, std::string> links;
    std::vector<Fault> faults;
    bool threads = false;
    int threads_given = -1;
    int threads_refused = 0;
    // The largest count a single read or write takes (0: no limit).
    size_t max_transfer = 0;
    // Whether a measured file can seek; when not, a skip reads its way.
    bool can_seek = true;
    // The system's error for a temporary file that cannot be created (a
    // folder that takes no new file), and for a commit that fails; 0: none.
    int create_error = 0;
    int commit_error = 0;
    // The options of the last OpenReplacement.
    ReplaceOptions last_replace;

    int reads = 0, writes = 0, opens = 0, closes = 0, seeks = 0;
    int open_descriptors() const { return static_cast<int>(open_.size()); }

private:
    struct Open {
        std::string path;
        uint64_t position = 0;
    };
    std::string Resolve(const std::string& path) const;
    const Fault* FaultFor(bool on_write, int call) const;

    std::map<int, Open> open_;
    std::mutex transfer_;
    // Replacement outputs by descriptor: the file they replace.
    std::map<int, std::string> replacing_;
    int next_fd_ = 3;
};

}  // namespace skelvane::testing
