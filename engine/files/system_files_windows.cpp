// SPDX-License-Identifier: MIT
// The file layer on the Windows runtime's descriptors: an output is written
// in place.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>

#include "engine/files/system_files.h"

namespace skelvane {

SystemFileAccess::~SystemFileAccess() = default;

int SystemFileAccess::OpenInput(const std::string& path) {
    int fd = -1;
    if (_sopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0 || fd < 0) {
        SetFailure(OpenFailure::System, errno);
        return -1;
    }
    struct _stat64 st {};
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFDIR)) {
        _close(fd);
        SetFailure(OpenFailure::IsDirectory, EISDIR);
        return -1;
    }
    return fd;
}

int SystemFileAccess::OpenOutput(const std::string& path,
                                 const std::optional<FileIdentity>& input) {
    int fd = -1;
    if (_sopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _SH_DENYNO,
                 _S_IREAD | _S_IWRITE) != 0 ||
        fd < 0) {
        SetFailure(OpenFailure::System, errno);
        return -1;
    }
    if (input && Identify(fd) == input) {
        _close(fd);
        SetFailure(OpenFailure::SameAsInput, 0);
        return -1;
    }
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK &&
        _chsize_s(fd, 0) != 0) {
        const int error = errno;
        _close(fd);
        SetFailure(OpenFailure::System, error);
        return -1;
    }
    return fd;
}

long long SystemFileAccess::ReadOnThread(int fd, void* buffer, size_t size, int& error) {
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    const int r = _read(fd, buffer, chunk);
    error = r < 0 ? errno : 0;
    return r;
}

long long SystemFileAccess::WriteOnThread(int fd, const void* buffer, size_t size, int& error) {
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    const int r = _write(fd, buffer, chunk);
    error = r < 0 ? errno : 0;
    return r;
}

std::optional<uint64_t> SystemFileAccess::MeasureSize(int fd) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
    const long long end = _lseeki64(fd, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    _lseeki64(fd, 0, SEEK_SET);
    return static_cast<uint64_t>(end);
}

bool SystemFileAccess::Seek(int fd, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) ==
           static_cast<long long>(offset);
}

std::optional<FileIdentity> SystemFileAccess::Identify(int fd) {
    BY_HANDLE_FILE_INFORMATION info{};
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool SystemFileAccess::IsRegularFile(int fd) {
    struct _stat64 st {};
    return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

std::optional<uint64_t> SystemFileAccess::Position(int fd) {
    const long long at = _lseeki64(fd, 0, SEEK_CUR);
    if (at < 0) return std::nullopt;
    return static_cast<uint64_t>(at);
}

void SystemFileAccess::Close(int fd) {
    if (fd >= 0) _close(fd);
}

}  // namespace skelvane
