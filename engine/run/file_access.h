// SPDX-License-Identifier: MIT
// File access behind one small layer: descriptors, binary, 64-bit sizes.
// The run sees files only through this interface; the real layer
// (engine/files/system_files.h) uses the platform's descriptor functions,
// and tests put a fault-injecting layer in its place.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace skelvane {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The system's error number of an input that ends before its measured size
// (cut short during the run): the range ends with it, as a failed read, as
// a read of mapped bytes past a file's end fails.
inline constexpr int kInputEndedEarly = EIO;

enum class OpenFailure { None, System, IsDirectory, SameAsInput, NotRegular };

// A read-only mapping of bytes of an input file (FileAccess::MapInput).
struct InputMapping {
    const uint8_t* data = nullptr;  // the first byte asked for
    // The layer's own: where the mapping starts and its length.
    void* base = nullptr;
    size_t length = 0;
};

// Told each time a run's temporary file appears or goes, so that a signal
// handler can remove one left behind when the process is stopped. Hold()
// comes before each change and Release() after it, with the temporary's path
// (valid until the next Hold()) or null when there is none.
class TemporaryFileWatch {
public:
    virtual ~TemporaryFileWatch() = default;
    virtual void Hold() = 0;
    virtual void Release(const char* temporary_path) = 0;
};

// How a run's output takes the place of the file its path names.
struct ReplaceOptions {
    // Flush the new file to the disk before it takes the old one's place.
    bool sync = true;
    // The input rewritten in place: the path is the input's own, and only a
    // regular file can be rewritten.
    bool in_place = false;
    TemporaryFileWatch* watch = nullptr;
};

class FileAccess {
public:
    virtual ~FileAccess() = default;

    // Opens a file for reading, binary. Anything that cannot be read as a
    // file (a directory) fails. Returns a descriptor, or -1.
    virtual int OpenInput(const std::string& path) = 0;

    // Opens a file for writing, binary, created with mode 0666 less the
    // umask when absent. When `input` is given and names the same file, the
    // file is left untouched and -1 returned (SameAsInput); otherwise an
    // ordinary file is cut to length 0. Returns a descriptor, or -1.
    virtual int OpenOutput(const std::string& path, const std::optional<FileIdentity>& input) = 0;

    // Opens a run's output so that the file at `path` changes only once the
    // output is complete. A regular file, a symbolic link to one (its target
    // is replaced, the link stays) or a new name gets a new temporary file in
    // the same folder, readable by its owner alone until CommitReplacement
    // renames it over the old file; anything else (a FIFO, a device) is opened
    // as OpenOutput opens it and written directly. Fails as OpenOutput does,
    // and when the folder takes no new file. This layer writes in place, as
    // OpenOutput; it cannot rewrite a file in place (NotRegular).
    virtual int OpenReplacement(const std::string& path, const std::optional<FileIdentity>& input,
                                const ReplaceOptions& options) {
        if (options.in_place) {
            SetFailure(OpenFailure::NotRegular, 0);
            return -1;
        }
        return OpenOutput(path, input);
    }
    // Puts a complete output in place of the old file and closes it. Returns
    // false, the failure recorded, when that fails: the old file is then as
    // it was and the temporary file gone.
    virtual bool CommitReplacement(int fd) {
        Close(fd);
        return true;
    }
    // Closes an output without putting it in place: the temporary file is
    // removed and the old file stays as it was. Close() does the same.
    virtual void DiscardReplacement(int fd) { Close(fd); }

    // At most `size` bytes: the count read (0 at the end), or -1 on failure.
    // An interrupted call is retried inside the layer.
    virtual long long Read(int fd, void* buffer, size_t size) = 0;
    // At most `size` bytes: the count written, or -1 on failure.
    virtual long long Write(int fd, const void* buffer, size_t size) = 0;

    // Whether ReadOnThread on one descriptor and WriteOnThread on another may
    // run on two threads at once; a run then reads, transforms and writes at
    // the same time.
    virtual bool TransfersOnThreads() const { return false; }
    // Read and Write for such a run: the failure's error number comes back in
    // `error` (0 when there is none) instead of last_error(), which both
    // threads would share. An interrupted call is retried inside the layer.
    virtual long long ReadOnThread(int fd, void* buffer, size_t size, int& error) {
        const long long r = Read(fd, buffer, size);
        error = r < 0 ? last_error() : 0;
        return r;
    }
    virtual long long WriteOnThread(int fd, const void* buffer, size_t size, int& error) {
        const long long r = Write(fd, buffer, size);
        error = r < 0 ? last_error() : 0;
        return r;
    }
    // Asked on the calling thread before such a run starts each of its
    // threads (the writer, the reader, each worker): false refuses it, as a
    // system out of threads does, and the run goes on with the threads it
    // has, or on one thread. Tests refuse them; a real layer never does.
    virtual bool MayStartThread() { return true; }

    // Maps `size` bytes of a regular input file from byte `offset` of the
    // file for reading, so that a run composes straight from them instead
    // of reading them into a buffer; nothing where the layer maps no files
    // or the system refuses (the run then reads). The mapping stays valid
    // until UnmapInput; its bytes may be read only inside GuardMappedReads,
    // since a read of them can fail at any time (the file cut short under
    // the mapping, an error of the disk).
    virtual std::optional<InputMapping> MapInput(int fd, uint64_t offset, size_t size) {
        (void)fd;
        (void)offset;
        (void)size;
        return std::nullopt;
    }
    virtual void UnmapInput(const InputMapping& mapping) { (void)mapping; }
    // Brings `size` bytes of a mapping from `data` into memory ahead of
    // their reads, on the calling thread (the one that reads the input), so
    // that the threads that compose them do not wait for them; a failure
    // shows later, in GuardMappedReads.
    virtual void PrepareMapped(const uint8_t* data, size_t size) {
        (void)data;
        (void)size;
    }
    // Runs work(context), which reads the bytes of mappings; returns false
    // with the system's error number in `error` when one of those reads
    // failed, the work then left where it stood. Safe on several threads at
    // once; the work must hold nothing that needs undoing (no lock, no
    // allocation).
    virtual bool GuardMappedReads(void (*work)(void*), void* context, int& error) {
        work(context);
        error = 0;
        return true;
    }

    // The size in bytes of a descriptor that can seek, left at byte 0;
    // nothing for one that cannot (a pipe, a FIFO, a terminal).
    virtual std::optional<uint64_t> MeasureSize(int fd) = 0;

    // Moves a measured descriptor to byte `offset`. Returns false when it
    // cannot; the caller then reads its way there.
    virtual bool Seek(int fd, uint64_t offset) {
        (void)fd;
        (void)offset;
        return false;
    }

    virtual std::optional<FileIdentity> Identify(int fd) = 0;

    // Whether the descriptor is an ordinary file, not a pipe, a terminal or
    // a device.
    virtual bool IsRegularFile(int fd) {
        (void)fd;
        return false;
    }
    // The descriptor's offset, for one that can seek.
    virtual std::optional<uint64_t> Position(int fd) {
        (void)fd;
        return std::nullopt;
    }

    virtual void Close(int fd) = 0;

    // Why the last call of this layer failed: the kind, and the system's
    // error number where there is one (0 otherwise).
    OpenFailure last_failure() const { return last_failure_; }
    int last_error() const { return last_error_; }
    // The file that failed when it is another than the one asked for (the
    // folder that takes no new file); empty otherwise.
    const std::string& last_failure_path() const { return last_failure_path_; }

protected:
    void SetFailure(OpenFailure failure, int error, std::string path = {}) {
        last_failure_ = failure;
        last_error_ = error;
        last_failure_path_ = std::move(path);
    }

private:
    OpenFailure last_failure_ = OpenFailure::None;
    int last_error_ = 0;
    std::string last_failure_path_;
};

}  // namespace skelvane
