// SPDX-License-Identifier: MIT
#include "cli/peek.h"

namespace skelvane::cli {

// Splits a run's file calls in two: those on the input go to the wrapped layer, those on the
// output are answered from memory. The fixed descriptor returned for the output tells the two
// apart later on. The failure is copied right after a forwarded open, read, measure, seek or
// identify, before another call can change it.
int CapturingFileAccess::OpenInput(const std::string& path) {
    const int fd = files_.OpenInput(path);
    TakeFailure();
    return fd;
}

int CapturingFileAccess::OpenOutput(const std::string& path,
                                    const std::optional<FileIdentity>& input) {
    (void)path;
    (void)input;
    return kCapturedOutput;
}

long long CapturingFileAccess::Read(int fd, void* buffer, size_t size) {
    const long long count = files_.Read(fd, buffer, size);
    TakeFailure();
    // Only the bytes delivered are kept, so a short read adds nothing stale; the test also stops a
    // negative count from turning into a huge size.
    if (count > 0) read_.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
    return count;
}

long long CapturingFileAccess::Write(int fd, const void* buffer, size_t size) {
    (void)fd;
    written_.append(static_cast<const char*>(buffer), size);
    return static_cast<long long>(size);
}

std::optional<uint64_t> CapturingFileAccess::MeasureSize(int fd) {
    // The wrapped layer never opened this descriptor, so the answer is given here.
    if (fd == kCapturedOutput) return std::nullopt;
    const std::optional<uint64_t> size = files_.MeasureSize(fd);
    TakeFailure();
    return size;
}

bool CapturingFileAccess::Seek(int fd, uint64_t offset) {
    if (fd == kCapturedOutput) return false;
    const bool moved = files_.Seek(fd, offset);
    TakeFailure();
    return moved;
}

std::optional<FileIdentity> CapturingFileAccess::Identify(int fd) {
    if (fd == kCapturedOutput) return std::nullopt;
    const std::optional<FileIdentity> identity = files_.Identify(fd);
    TakeFailure();
    return identity;
}

void CapturingFileAccess::Close(int fd) {
    if (fd != kCapturedOutput) files_.Close(fd);
}

}  // namespace skelvane::cli
