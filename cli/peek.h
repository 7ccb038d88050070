// --peek: the first units of a run, shown next to the input bits each came
// from. The engine makes the units; this file captures what it reads and
// writes and prints that instead of writing it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/file_access.h"
#include "engine/transform_core.h"
#include "engine/transform_settings.h"

namespace skelvane::cli {

// A file layer that forwards to another one, keeping a copy of every byte
// read, and takes every write into memory: a peek writes no file.
class CapturingFileAccess : public FileAccess {
public:
    // The descriptor a peek's run writes to; nothing is opened under it.
    static constexpr int kCapturedOutput = 0x7FFFFFF0;

    explicit CapturingFileAccess(FileAccess& files) : files_(files) {}

    int OpenInput(const std::string& path) override;
    int OpenOutput(const std::string& path, const std::optional<FileIdentity>& input) override;
    long long Read(int fd, void* buffer, size_t size) override;
    long long Write(int fd, const void* buffer, size_t size) override;
    std::optional<uint64_t> MeasureSize(int fd) override;
    bool Seek(int fd, uint64_t offset) override;
    std::optional<FileIdentity> Identify(int fd) override;
    void Close(int fd) override;

    const std::string& bytes_read() const { return read_; }
    const std::string& bytes_written() const { return written_; }

private:
    // The failure of the call just forwarded, so that the engine reads the
    // real reason from this layer.
    void TakeFailure() { SetFailure(files_.last_failure(), files_.last_error()); }

    FileAccess& files_;
    std::string read_;
    std::string written_;
};

// Input bytes a peek of `units` units needs at most: its groups end there.
uint64_t PeekInputBytes(int units, int read_bits);

// The peek's unit lines, one per unit up to `units`, from the bytes of the
// input range (starting at input byte `range_start`) and the run's output:
// index, value in hex (ceil(m / 4) digits), the stream bits of the group
// ("bits 96-107", counted from the input's start) and the group's bits, most
// significant first, with a mark where bits past the range's end count as 0.
std::string PeekUnitLines(const TransformSettings& settings, const StreamFormat& format,
                          uint64_t range_start, const std::string& range_bytes,
                          const std::string& output, int units);

}  // namespace skelvane::cli
