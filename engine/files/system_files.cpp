// SPDX-License-Identifier: MIT
// What the file layer of every platform shares: the error texts and the
// transfers that record their failure. The rest is the platform's own
// (system_files_posix.cpp, system_files_windows.cpp; the build picks one).
#include "engine/files/system_files.h"

#include <cstring>

namespace skelvane {

std::string SystemErrorText(int error) { return std::strerror(error); }

// Read and Write record the failure that this layer's own thread-safe calls
// hand back (not a derived layer's, which would see each transfer twice).
long long SystemFileAccess::Read(int fd, void* buffer, size_t size) {
    int error = 0;
    const long long r = SystemFileAccess::ReadOnThread(fd, buffer, size, error);
    if (r < 0) SetFailure(OpenFailure::System, error);
    return r;
}

long long SystemFileAccess::Write(int fd, const void* buffer, size_t size) {
    int error = 0;
    const long long r = SystemFileAccess::WriteOnThread(fd, buffer, size, error);
    if (r < 0) SetFailure(OpenFailure::System, error);
    return r;
}

}  // namespace skelvane
