// File access behind one small layer: descriptors, binary, 64-bit sizes.
// The real layer uses the platform's descriptor functions; tests put a
// fault-injecting layer in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace skelvane {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class OpenFailure { None, System, IsDirectory, SameAsInput };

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

    // At most `size` bytes: the count read (0 at the end), or -1 on failure.
    // An interrupted call is retried inside the layer.
    virtual long long Read(int fd, void* buffer, size_t size) = 0;
    // At most `size` bytes: the count written, or -1 on failure.
    virtual long long Write(int fd, const void* buffer, size_t size) = 0;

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

protected:
    void SetFailure(OpenFailure failure, int error) {
        last_failure_ = failure;
        last_error_ = error;
    }

private:
    OpenFailure last_failure_ = OpenFailure::None;
    int last_error_ = 0;
};

// The real file layer of this platform.
class SystemFileAccess : public FileAccess {
public:
    int OpenInput(const std::string& path) override;
    int OpenOutput(const std::string& path, const std::optional<FileIdentity>& input) override;
    long long Read(int fd, void* buffer, size_t size) override;
    long long Write(int fd, const void* buffer, size_t size) override;
    std::optional<uint64_t> MeasureSize(int fd) override;
    bool Seek(int fd, uint64_t offset) override;
    std::optional<FileIdentity> Identify(int fd) override;
    bool IsRegularFile(int fd) override;
    std::optional<uint64_t> Position(int fd) override;
    void Close(int fd) override;
};

// The system's text for an error number ("No such file or directory").
std::string SystemErrorText(int error);

}  // namespace skelvane
