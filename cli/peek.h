// SPDX-License-Identifier: MIT
// --peek: the first units of a run, shown next to the input bits each came
// from. The engine makes the units and their lines (engine/peek_lines.h);
// this file captures what a run reads and writes, so that nothing is written.
#pragma once

#include <cstdint>
#include <string>

#include "engine/compute/peek_lines.h"
#include "engine/compute/transform_settings.h"
#include "engine/run/file_access.h"
#include "engine/run/transform_core.h"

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

}  // namespace skelvane::cli
