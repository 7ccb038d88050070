/*
 * Puts file access behind plain descriptors twice, once on POSIX calls and once on the Windows C
 * runtime, with the preprocessor picking one. The open calls hand out the descriptor that the
 * other calls take, and Close ends its use. Opening, reading and writing report failure as -1 and
 * leave the kind and error number in the base class through SetFailure; the size, position, seek
 * and identity calls report it by their return value alone. OpenOutput compares the file with the
 * input's identity before it truncates.
 */
#include "engine/file_access.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace skelvane {

std::string SystemErrorText(int error) { return std::strerror(error); }

#ifndef _WIN32

// Retries an open cut short by a signal, then tests the descriptor rather than the path, so the
// file tested is the one opened. O_RDONLY accepts a directory, which would otherwise fail only at
// the first read.
int SystemFileAccess::OpenInput(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetFailure(OpenFailure::System, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        SetFailure(OpenFailure::IsDirectory, error);
        return -1;
    }
    return fd;
}

int SystemFileAccess::OpenOutput(const std::string& path,
                                 const std::optional<FileIdentity>& input) {
    // Opened without truncation first: only once it is known not to be the
    // input is an ordinary file cut to length 0.
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetFailure(OpenFailure::System, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        SetFailure(OpenFailure::System, error);
        return -1;
    }
    // Device and inode together name the file, so a hard or symbolic link to the input is caught
    // too. This has to come before ftruncate, which would otherwise empty the input.
    if (input && FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} ==
                     *input) {
        ::close(fd);
        SetFailure(OpenFailure::SameAsInput, 0);
        return -1;
    }
    // Pipes and devices have no length to cut and ftruncate would fail on them, so they skip it
    // and still open.
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        SetFailure(OpenFailure::System, error);
        return -1;
    }
    return fd;
}

long long SystemFileAccess::Read(int fd, void* buffer, size_t size) {
    ssize_t r;
    do {
        r = ::read(fd, buffer, size);
    } while (r < 0 && errno == EINTR);
    if (r < 0) SetFailure(OpenFailure::System, errno);
    return r;
}

// May write fewer bytes than asked, as write allows, so a caller has to go on from the count
// returned.
long long SystemFileAccess::Write(int fd, const void* buffer, size_t size) {
    ssize_t r;
    do {
        r = ::write(fd, buffer, size);
    } while (r < 0 && errno == EINTR);
    if (r < 0) SetFailure(OpenFailure::System, errno);
    return r;
}

std::optional<uint64_t> SystemFileAccess::MeasureSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ::lseek(fd, 0, SEEK_SET);
        return static_cast<uint64_t>(st.st_size);
    }
    // A block device need not give its size in st_size but can seek to its end, so the end offset
    // serves as the size; a pipe fails here and has none.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    return static_cast<uint64_t>(end);
}

bool SystemFileAccess::Seek(int fd, uint64_t offset) {
    // off_t is signed: an offset above INT64_MAX would turn negative in the cast.
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::optional<FileIdentity> SystemFileAccess::Identify(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool SystemFileAccess::IsRegularFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<uint64_t> SystemFileAccess::Position(int fd) {
    // Moving by 0 from the current offset changes nothing and returns where the descriptor stands.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return std::nullopt;
    return static_cast<uint64_t>(at);
}

void SystemFileAccess::Close(int fd) {
    if (fd >= 0) ::close(fd);
}

#else  // _WIN32

int SystemFileAccess::OpenInput(const std::string& path) {
    int fd = -1;
    // _O_BINARY keeps the runtime from translating line ends and from stopping at a Ctrl-Z byte;
    // _SH_DENYNO leaves other opens of the file free to read and write.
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

long long SystemFileAccess::Read(int fd, void* buffer, size_t size) {
    // _read returns its count as an int, so one call is held to 0x40000000 bytes (1 GiB), which
    // still fits. A request for 3 GiB returns at most 1 GiB, and the caller asks again for the
    // rest.
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    const int r = _read(fd, buffer, chunk);
    if (r < 0) SetFailure(OpenFailure::System, errno);
    return r;
}

long long SystemFileAccess::Write(int fd, const void* buffer, size_t size) {
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    const int r = _write(fd, buffer, chunk);
    if (r < 0) SetFailure(OpenFailure::System, errno);
    return r;
}

std::optional<uint64_t> SystemFileAccess::MeasureSize(int fd) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // _lseeki64 gives no dependable failure on a pipe or console, so the handle's type decides
    // before any seek.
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
    // Windows hands over the 64-bit file index in two halves: high 2 and low 5 join to
    // 0x200000005. The volume's serial number takes the place of the device number.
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

#endif

}  // namespace skelvane
