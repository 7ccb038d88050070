// SPDX-License-Identifier: MIT
// The file layer on POSIX descriptors: an output replaced through a new file
// renamed over it, and the input mapped for reading.
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/files/system_files.h"

namespace skelvane {

namespace {

// The links a path may pass through before it is taken for a loop, as the
// system counts them.
constexpr int kMaxLinks = 40;
// The longest part of a file's name that its temporary file repeats, so that
// the temporary's name stays within a folder's limit.
constexpr size_t kNameInTemporary = 200;

FileIdentity IdentityOf(const struct stat& st) {
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows the symbolic links of `path` to the name of the file they lead to,
// a relative link read from its own folder. `exists` tells whether that file
// exists (and `st` is its status); a dangling link leads to the name a new
// file would take. Returns 0, or the system's error number.
int FollowLinks(std::string& path, struct stat& st, bool& exists) {
    for (int links = 0;; ++links) {
        if (::lstat(path.c_str(), &st) != 0) {
            exists = false;
            return errno == ENOENT ? 0 : errno;
        }
        exists = true;
        if (!S_ISLNK(st.st_mode)) return 0;
        if (links == kMaxLinks) return ELOOP;
        std::vector<char> target(static_cast<size_t>(st.st_size) + 256);
        ssize_t length;
        while ((length = ::readlink(path.c_str(), target.data(), target.size())) >= 0 &&
               static_cast<size_t>(length) == target.size())
            target.resize(target.size() * 2);
        if (length < 0) return errno;
        std::string next(target.data(), static_cast<size_t>(length));
        if (next.empty()) return ENOENT;
        if (next[0] != '/' && path.find('/') != std::string::npos)
            next = path.substr(0, path.rfind('/') + 1) + next;
        path = next;
    }
}

// Whether a file of status `st` at `target` may be renamed over: in a folder
// with the sticky bit (/tmp) only the file's owner, the folder's owner or
// the superuser may, so that another user's file, writable as it may be,
// would fail at the rename after the whole run.
bool MayRenameOver(const std::string& target, const struct stat& st) {
    struct stat folder {};
    if (::stat(FolderOf(target).c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0)
        return true;
    const uid_t user = ::geteuid();
    return user == 0 || user == st.st_uid || user == folder.st_uid;
}

// Whether the file at `target` is a mount of its own (a file bound over
// another): nothing can be renamed over it, so the rename after the whole
// run would fail.
bool IsMountRoot(const std::string& target) {
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
    struct statx status {};
    return ::statx(AT_FDCWD, target.c_str(), AT_SYMLINK_NOFOLLOW, 0, &status) == 0 &&
           (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
    (void)target;
    return false;
#endif
}

// The umask, read without changing it where the system tells it; else set
// and put back at once.
mode_t CurrentUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(value);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// A descriptor of the run, moved above the standard streams' when the system
// gave one of theirs (a stream closed when the program started): a file
// there would be read or written as that stream.
int AboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

// Whether a regular file's size is made up by its file system, which makes
// its text as it is read (procfs reports 0 bytes, sysfs a page): such a file
// is read as a stream.
bool SizeIsMadeUp(int fd) {
#ifdef __linux__
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:      // procfs
    case 0x62656572:  // sysfs
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x63677270:  // cgroup2
    case 0x27e0eb:    // cgroup
        return true;
    default: return false;
    }
#else
    (void)fd;
    return false;
#endif
}

// Whether the file at `target` may be neither renamed over nor changed
// (append-only or immutable): the rename after the whole run would fail.
bool IsAppendOnlyOrImmutable(const std::string& target) {
#if defined(__linux__) && defined(STATX_ATTR_APPEND) && defined(STATX_ATTR_IMMUTABLE)
    struct statx status {};
    const uint64_t flags = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    return ::statx(AT_FDCWD, target.c_str(), AT_SYMLINK_NOFOLLOW, 0, &status) == 0 &&
           (status.stx_attributes & status.stx_attributes_mask & flags) != 0;
#else
    (void)target;
    return false;
#endif
}

// A name no file has yet in `folder`, made from `pattern` (".NAME.") and
// six characters that differ from call to call and from process to process.
std::string FreshName(const std::string& folder, const std::string& pattern) {
    static std::atomic<uint64_t> calls{0};
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t x =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<uint64_t>(::getpid()) << 32) ^ (calls.fetch_add(1) * 0x9e3779b97f4a7c15u);
    x ^= x >> 29;
    x *= 0xbf58476d1ce4e5b9u;
    x ^= x >> 32;
    std::string name = folder + "/" + pattern;
    for (int k = 0; k < 6; ++k) {
        name += kDigits[x % 62];
        x /= 62;
    }
    return name;
}

// The parts of an access ACL as the system stores it in
// system.posix_acl_access (little-endian): the owning group's entry and the
// mask, each -1 when absent.
struct AclClass {
    int group = -1;
    int mask = -1;
};

AclClass ReadAclClass(const std::string& value) {
    AclClass c;
    const auto at = [&](size_t k, int bytes) {
        unsigned v = 0;
        for (int b = bytes - 1; b >= 0; --b)
            v = (v << 8) | static_cast<unsigned char>(value[k + static_cast<size_t>(b)]);
        return v;
    };
    for (size_t k = 4; k + 8 <= value.size(); k += 8) {
        const unsigned tag = at(k, 2);
        const int perm = static_cast<int>(at(k + 2, 2) & 7);
        if (tag == 0x04) c.group = perm;
        if (tag == 0x10) c.mask = perm;
    }
    return c;
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The extended attributes of the file at `path` (its ACL among them), by
// name; empty where the file system keeps none.
std::vector<std::pair<std::string, std::string>> ExtendedAttributes(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<char> names(1024);
    ssize_t length;
    while ((length = ::llistxattr(path.c_str(), names.data(), names.size())) < 0 &&
           errno == ERANGE) {
        const ssize_t needed = ::llistxattr(path.c_str(), nullptr, 0);
        if (needed < 0) return attributes;
        names.resize(static_cast<size_t>(needed) + 1);
    }
    if (length <= 0) return attributes;
    for (size_t k = 0; k < static_cast<size_t>(length);) {
        const std::string name(names.data() + k);
        k += name.size() + 1;
        // A folder's default ACL never belongs to a file.
        if (name.empty() || name == "system.posix_acl_default") continue;
        std::string value(256, '\0');
        ssize_t size;
        while ((size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size())) < 0 &&
               errno == ERANGE) {
            const ssize_t needed = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
            if (needed < 0) break;
            value.resize(static_cast<size_t>(needed) + 1);
        }
        if (size < 0) continue;
        value.resize(static_cast<size_t>(size));
        attributes.emplace_back(name, std::move(value));
    }
    return attributes;
}

// Gives the new file at `fd` the extended attributes and the ACL of the
// file it replaces, at `old_path`, once its mode is set. Returns the mode
// the file must have instead where its ACL could not be kept: the owning
// group's own bits in place of the mask's, so that no one gains access.
std::optional<mode_t> KeepExtendedAttributes(int fd, const std::string& old_path, mode_t mode) {
    bool has_acl = false;
    std::optional<mode_t> narrowed;
    for (const auto& [name, value] : ExtendedAttributes(old_path)) {
        const bool acl = name == kAccessAcl;
        has_acl = has_acl || acl;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0 || !acl) continue;
        // The mode's group bits are the ACL's mask: they would give the
        // owning group the named entries' access.
        const AclClass c = ReadAclClass(value);
        const mode_t group = c.group >= 0 ? static_cast<mode_t>(c.group) : 0;
        const mode_t mask = c.mask >= 0 ? static_cast<mode_t>(c.mask) : 7;
        narrowed = (mode & ~static_cast<mode_t>(S_IRWXG)) | ((group & mask) << 3);
    }
    // An ACL the new file took from its folder's default one, which the
    // file it replaces had not, or in place of one it could not keep.
    if (!has_acl || narrowed) ::fremovexattr(fd, kAccessAcl);
    return narrowed;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Runs a change of the temporary file between the watch's Hold and Release.
class Watched {
public:
    explicit Watched(TemporaryFileWatch* watch) : watch_(watch) {
        if (watch_) watch_->Hold();
    }
    void Release(const char* temporary) {
        if (watch_) watch_->Release(temporary);
        watch_ = nullptr;
    }
    ~Watched() { Release(nullptr); }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

private:
    TemporaryFileWatch* watch_;
};

}  // namespace

SystemFileAccess::~SystemFileAccess() {
    while (!replacements_.empty()) DiscardReplacement(replacements_.begin()->first);
}

int SystemFileAccess::OpenReplacement(const std::string& path,
                                      const std::optional<FileIdentity>& input,
                                      const ReplaceOptions& options) {
    // What the path leads to, the links followed as open() follows them.
    struct stat named {};
    const bool named_exists = ::stat(path.c_str(), &named) == 0;
    if (!named_exists && errno != ENOENT) {
        SetFailure(OpenFailure::System, errno);
        return -1;
    }
    if (named_exists && input && IdentityOf(named) == *input) {
        SetFailure(OpenFailure::SameAsInput, 0);
        return -1;
    }
    if (named_exists && !S_ISREG(named.st_mode)) {
        if (!options.in_place) return OpenOutput(path, input);
        SetFailure(S_ISDIR(named.st_mode) ? OpenFailure::System : OpenFailure::NotRegular,
                   S_ISDIR(named.st_mode) ? EISDIR : 0);
        return -1;
    }

    // The name to rename over: the end of the path's links.
    std::string target = path;
    struct stat st {};
    bool exists = false;
    if (const int error = FollowLinks(target, st, exists); error != 0) {
        SetFailure(OpenFailure::System, error);
        return -1;
    }
    if (exists != named_exists ||
        (exists && (st.st_dev != named.st_dev || st.st_ino != named.st_ino))) {
        // A link whose text does not name its file (a process's descriptor
        // link): nothing there can be renamed over.
        if (!options.in_place) return OpenOutput(path, input);
        SetFailure(OpenFailure::NotRegular, 0);
        return -1;
    }
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        SetFailure(OpenFailure::System, errno);
        return -1;
    }
    if (exists && !MayRenameOver(target, st)) {
        SetFailure(OpenFailure::System, EPERM);
        return -1;
    }
    if (exists && IsMountRoot(target)) {
        SetFailure(OpenFailure::System, EBUSY);
        return -1;
    }
    if (exists && IsAppendOnlyOrImmutable(target)) {
        SetFailure(OpenFailure::System, EPERM);
        return -1;
    }
    if (!exists && options.in_place) {
        SetFailure(OpenFailure::System, ENOENT);
        return -1;
    }
    // No new file takes an empty name, nor one that ends in a slash, which
    // names a folder that is not there: refused before the run, not at the
    // rename after it.
    if (!exists && (target.empty() || target.back() == '/')) {
        SetFailure(OpenFailure::System, ENOENT);
        return -1;
    }

    auto replacement = std::make_unique<Replacement>();
    replacement->target = target;
    replacement->options = options;
    if (exists) {
        replacement->mode = st.st_mode & 07777;
        replacement->keep_owner = true;
        replacement->owner = st.st_uid;
        replacement->group = st.st_gid;
    } else {
        replacement->mode = 0666 & ~CurrentUmask();
    }
    const size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string folder = FolderOf(target);
    replacement->pattern = "." + name.substr(0, kNameInTemporary) + ".";

    // A file without a name where the file system keeps one (O_TMPFILE),
    // linked into the folder once complete: a run killed before leaves
    // nothing behind. Its link needs the process's descriptor links (or the
    // right to link any descriptor); without them, and elsewhere, a named
    // file.
    int fd = -1;
#ifdef O_TMPFILE
    fd = AboveStandardStreams(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd >= 0 && ::access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0) {
        ::close(fd);
        fd = -1;
    }
    // Refused (an older system, another file system, a folder that takes
    // no new file): the named file, whose failure tells why.
    replacement->unnamed = fd >= 0;
#endif
    Watched watched(options.watch);
    if (fd < 0) {
        // Created exclusively, mode 0600.
        replacement->temporary = folder + "/" + replacement->pattern + "XXXXXX";
        fd = ::mkostemp(replacement->temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            SetFailure(OpenFailure::System, errno, folder);
            return -1;
        }
        const int moved = AboveStandardStreams(fd);
        if (moved < 0) {
            const int error = errno;
            ::unlink(replacement->temporary.c_str());
            SetFailure(OpenFailure::System, error);
            return -1;
        }
        fd = moved;
        watched.Release(replacement->temporary.c_str());
    }
    watched.Release(nullptr);
    replacements_[fd] = std::move(replacement);
    return fd;
}

namespace {

// Links the complete unnamed file at `fd` into its folder under a fresh name
// (`temporary`), through its descriptor. Returns 0 or the system's error.
int LinkUnnamed(int fd, const std::string& folder, const std::string& pattern,
                std::string& temporary) {
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = FreshName(folder, pattern);
        if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, temporary.c_str(),
                     AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

}  // namespace

bool SystemFileAccess::CommitReplacement(int fd) {
    const auto it = replacements_.find(fd);
    if (it == replacements_.end()) {
        Close(fd);
        return true;
    }
    const Replacement& r = *it->second;
    mode_t mode = r.mode;
    if (r.keep_owner && ::fchown(fd, r.owner, r.group) != 0) {
        // A file that cannot keep its owner does not keep the owner's
        // set-user-ID either; the same for the group.
        mode &= ~S_ISUID;
        if (::fchown(fd, static_cast<uid_t>(-1), r.group) != 0) mode &= ~S_ISGID;
    }
    // A mode the file system cannot hold leaves the file its owner's alone.
    ::fchmod(fd, mode);
    // The old file's extended attributes and ACL; where its ACL cannot be
    // kept, no one gains access.
    if (r.keep_owner) {
        if (const std::optional<mode_t> narrowed = KeepExtendedAttributes(fd, r.target, mode))
            ::fchmod(fd, *narrowed);
    }
    int error = 0;
    if (r.options.sync && ::fsync(fd) != 0) error = errno;

    // The stop signals held from the link to the rename: a name the file
    // takes there is gone again before they come.
    Watched watched(r.options.watch);
    std::string temporary = r.temporary;
    if (error == 0 && r.unnamed) {
        error = LinkUnnamed(fd, FolderOf(r.target), r.pattern, temporary);
        if (error != 0) temporary.clear();
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), r.target.c_str()) != 0) error = errno;
    if (error != 0 && !temporary.empty()) ::unlink(temporary.c_str());
    watched.Release(nullptr);
    // Once renamed the output is in place; the folder's flush is the best
    // the system allows.
    if (error == 0 && r.options.sync) SyncFolder(FolderOf(r.target));
    replacements_.erase(it);
    if (error != 0) SetFailure(OpenFailure::System, error);
    return error == 0;
}

void SystemFileAccess::DiscardReplacement(int fd) {
    const auto it = replacements_.find(fd);
    if (it == replacements_.end()) {
        if (fd >= 0) ::close(fd);
        return;
    }
    Watched watched(it->second->options.watch);
    ::close(fd);
    // An unnamed file goes with its descriptor.
    if (!it->second->unnamed) ::unlink(it->second->temporary.c_str());
    watched.Release(nullptr);
    replacements_.erase(it);
}

int SystemFileAccess::OpenInput(const std::string& path) {
    int fd;
    do {
        fd = AboveStandardStreams(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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
        fd = AboveStandardStreams(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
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
    if (input && IdentityOf(st) == *input) {
        ::close(fd);
        SetFailure(OpenFailure::SameAsInput, 0);
        return -1;
    }
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        SetFailure(OpenFailure::System, error);
        return -1;
    }
    return fd;
}

long long SystemFileAccess::ReadOnThread(int fd, void* buffer, size_t size, int& error) {
    ssize_t r;
    do {
        r = ::read(fd, buffer, size);
    } while (r < 0 && errno == EINTR);
    error = r < 0 ? errno : 0;
    return r;
}

long long SystemFileAccess::WriteOnThread(int fd, const void* buffer, size_t size, int& error) {
    ssize_t r;
    do {
        r = ::write(fd, buffer, size);
    } while (r < 0 && errno == EINTR);
    error = r < 0 ? errno : 0;
    return r;
}

std::optional<uint64_t> SystemFileAccess::MeasureSize(int fd) {
    // Only a file of known size is measured; anything else (a character
    // device such as /dev/zero, which seeks to 0, a procfs or sysfs file, a
    // pipe) is read as a stream, to the count or its end. A regular file
    // of 0 bytes is read so too: a file system that makes its files' text
    // as they are read may report 0 for them.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) {
        if (st.st_size == 0 || SizeIsMadeUp(fd)) return std::nullopt;
        ::lseek(fd, 0, SEEK_SET);
        return static_cast<uint64_t>(st.st_size);
    }
    if (!S_ISBLK(st.st_mode)) return std::nullopt;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    return static_cast<uint64_t>(end);
}

bool SystemFileAccess::Seek(int fd, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::optional<FileIdentity> SystemFileAccess::Identify(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return IdentityOf(st);
}

bool SystemFileAccess::IsRegularFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<uint64_t> SystemFileAccess::Position(int fd) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return std::nullopt;
    return static_cast<uint64_t>(at);
}

void SystemFileAccess::Close(int fd) { DiscardReplacement(fd); }

std::optional<InputMapping> SystemFileAccess::MapInput(int fd, uint64_t offset, size_t size) {
#ifdef __EMSCRIPTEN__
    // Its mmap copies the file into memory: reading it costs no more.
    (void)fd;
    (void)offset;
    (void)size;
    return std::nullopt;
#endif
    struct stat st {};
    if (size == 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // A file with holes is read: read() gives a hole's zeros without
    // storage, where a mapping of it in memory (tmpfs) would fill it.
    if (static_cast<uint64_t>(st.st_blocks) * 512 < static_cast<uint64_t>(st.st_size))
        return std::nullopt;
    const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    const uint64_t start = offset / page * page;
    const auto lead = static_cast<size_t>(offset - start);
    if (start > static_cast<uint64_t>(INT64_MAX) || size > SIZE_MAX - lead) return std::nullopt;
    // Mapped page by page ahead of the reads (PrepareMapped): a window
    // mapped at once would hold back its first block.
    void* base = ::mmap(nullptr, lead + size, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
    if (base == MAP_FAILED) return std::nullopt;
    ::madvise(base, lead + size, MADV_SEQUENTIAL);
    return InputMapping{static_cast<const uint8_t*>(base) + lead, base, lead + size};
}

void SystemFileAccess::UnmapInput(const InputMapping& mapping) {
    if (mapping.base != nullptr) ::munmap(mapping.base, mapping.length);
}

void SystemFileAccess::PrepareMapped(const uint8_t* data, size_t size) {
#ifdef MADV_POPULATE_READ
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(data) / page * page;
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + size;
    // Without it (an older system), the pages come with the reads.
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_READ);
#else
    (void)data;
    (void)size;
#endif
}

namespace {

// A read of a mapping that fails raises SIGBUS in the thread that reads.
// Inside GuardMappedReads the thread's guard takes it back to the guard's
// start. The guard's handler is in place only while guarded reads run (from
// the first of them at a time to the last), so that outside them SIGBUS
// does what the program set up (Python's faulthandler, say); and each
// guarded read installs it again when another handler has taken its place
// since, so that no read depends on which handler was installed last. A
// SIGBUS outside a guarded read goes to the handler it replaced.
thread_local sigjmp_buf* t_guard = nullptr;
std::mutex g_guard_mutex;
int g_guarded_reads = 0;         // under g_guard_mutex
struct sigaction g_replaced {};  // the handler that the guard's took the place of
volatile sig_atomic_t g_forwarded = 0;

void OnMappedReadFailed(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* guard = t_guard) siglongjmp(*guard, 1);
    (void)context;
    // Not a guarded read: the replaced handler takes the signal, once (a
    // handler that hands it back here, as faulthandler does to the one it
    // replaced, gets the default's end). A fault comes again once this
    // handler returns; a signal that was sent is sent again.
    if (g_forwarded != 0) {
        ::signal(signal, SIG_DFL);
    } else {
        g_forwarded = 1;
        ::sigaction(signal, &g_replaced, nullptr);
    }
    if (info == nullptr || info->si_code <= 0) ::raise(signal);
}

bool IsGuardHandler(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &OnMappedReadFailed;
}

// The guard's handler in place while an object lives, under g_guard_mutex.
class GuardHandler {
public:
    GuardHandler() {
        const std::lock_guard<std::mutex> lock(g_guard_mutex);
        struct sigaction current {};
        ::sigaction(SIGBUS, nullptr, &current);
        if (!IsGuardHandler(current)) {
            struct sigaction action {};
            action.sa_sigaction = &OnMappedReadFailed;
            action.sa_flags = SA_SIGINFO | SA_NODEFER;
            sigemptyset(&action.sa_mask);
            ::sigaction(SIGBUS, &action, nullptr);
            g_replaced = current;
        }
        ++g_guarded_reads;
    }
    ~GuardHandler() {
        const std::lock_guard<std::mutex> lock(g_guard_mutex);
        if (--g_guarded_reads > 0) return;
        // A handler installed during the reads stays in place.
        struct sigaction current {};
        ::sigaction(SIGBUS, nullptr, &current);
        if (IsGuardHandler(current)) ::sigaction(SIGBUS, &g_replaced, nullptr);
    }
    GuardHandler(const GuardHandler&) = delete;
    GuardHandler& operator=(const GuardHandler&) = delete;
};

}  // namespace

bool SystemFileAccess::GuardMappedReads(void (*work)(void*), void* context, int& error) {
    const GuardHandler handler;
    sigjmp_buf guard;
    // Set before the jump's target, so that the handler finds the thread's
    // storage in place.
    t_guard = nullptr;
    if (sigsetjmp(guard, 1) != 0) {
        t_guard = nullptr;
        // The system tells no more than that the bytes could not be read.
        error = EIO;
        return false;
    }
    t_guard = &guard;
    work(context);
    t_guard = nullptr;
    error = 0;
    return true;
}

}  // namespace skelvane
