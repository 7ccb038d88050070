// SPDX-License-Identifier: MIT
#include "tests/support/memory_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace skelvane::testing {

// Keeps a map of named byte vectors and serves opens, reads, writes and closes on it through
// numbered descriptors. An open resolves links, records a failure or hands out the next
// descriptor, and the transfers then find file and position through that descriptor. Reads and
// writes are numbered as they arrive, and a fault listed for that number changes the result. A
// replacement output collects its bytes under a temporary name until the commit moves them over
// the target; closing it first drops them.
std::string MemoryFileAccess::Resolve(const std::string& path) const {
    auto it = links.find(path);
    return it == links.end() ? path : it->second;
}

// Returns the first entry that matches both direction and number, so a later duplicate has no
// effect. The pointer refers into the faults list and is used before that list can change.
const Fault* MemoryFileAccess::FaultFor(bool on_write, int call) const {
    for (const Fault& f : faults)
        if (f.on_write == on_write && f.call == call) return &f;
    return nullptr;
}

int MemoryFileAccess::OpenInput(const std::string& path) {
    ++opens;
    auto it = files.find(Resolve(path));
    if (it == files.end()) {
        SetFailure(OpenFailure::System, ENOENT);
        return -1;
    }
    if (it->second.directory) {
        SetFailure(OpenFailure::IsDirectory, EISDIR);
        return -1;
    }
    // Stores the resolved name, so an input opened through a link gets the same identity as its
    // target.
    open_[next_fd_] = {it->first, 0};
    return next_fd_++;
}

int MemoryFileAccess::OpenOutput(const std::string& path,
                                 const std::optional<FileIdentity>& input) {
    ++opens;
    const std::string name = Resolve(path);
    if (name.empty() || name.back() == '/') {
        SetFailure(OpenFailure::System, ENOENT);
        return -1;
    }
    auto it = files.find(name);
    if (it != files.end() && (it->second.read_only || it->second.directory)) {
        SetFailure(OpenFailure::System, it->second.directory ? EISDIR : EACCES);
        return -1;
    }
    const FileIdentity id{1, std::hash<std::string>{}(name)};
    // Must come before the clear below: an output that resolves to the input is refused with the
    // input's bytes intact.
    if (input && *input == id) {
        SetFailure(OpenFailure::SameAsInput, 0);
        return -1;
    }
    // Creates a missing file or empties an existing one; its flags, such as stream, stay as they
    // were.
    files[name].bytes.clear();
    open_[next_fd_] = {name, 0};
    return next_fd_++;
}

int MemoryFileAccess::OpenReplacement(const std::string& path,
                                      const std::optional<FileIdentity>& input,
                                      const ReplaceOptions& options) {
    last_replace = options;
    const std::string name = Resolve(path);
    auto it = files.find(name);
    if (it != files.end() && it->second.stream) {
        // A stream has no temporary file and gets no entry in replacing_, so its later commit
        // amounts to a close. OpenOutput counts this open itself.
        if (!options.in_place) return OpenOutput(path, input);
        SetFailure(OpenFailure::NotRegular, 0);
        return -1;
    }
    if (it != files.end() && (it->second.read_only || it->second.directory)) {
        SetFailure(OpenFailure::System, it->second.directory ? EISDIR : EACCES);
        return -1;
    }
    if (name.empty() || name.back() == '/' || create_error != 0) {
        // A set create_error takes precedence over the error for an unusable name.
        SetFailure(OpenFailure::System, create_error != 0 ? create_error : ENOENT);
        return -1;
    }
    const FileIdentity id{1, std::hash<std::string>{}(name)};
    if (input && *input == id) {
        SetFailure(OpenFailure::SameAsInput, 0);
        return -1;
    }
    ++opens;
    const std::string temporary = name + "~new";
    files[temporary] = File{};
    open_[next_fd_] = {temporary, 0};
    replacing_[next_fd_] = name;
    return next_fd_++;
}

bool MemoryFileAccess::CommitReplacement(int fd) {
    const auto it = replacing_.find(fd);
    // A directly written output has nothing to move and succeeds by closing. With commit_error
    // set, the discard removes the temporary file, so a replaced file keeps its old bytes.
    if (it == replacing_.end() || commit_error != 0) {
        DiscardReplacement(fd);
        if (commit_error == 0) return true;
        SetFailure(OpenFailure::System, commit_error);
        return false;
    }
    const std::string temporary = open_[fd].path;
    // Moves the bytes alone, so the target keeps its own flags; a new name gets its entry here.
    files[it->second].bytes = std::move(files[temporary].bytes);
    files.erase(temporary);
    replacing_.erase(it);
    Close(fd);
    return true;
}

void MemoryFileAccess::DiscardReplacement(int fd) {
    const auto it = replacing_.find(fd);
    if (it != replacing_.end()) {
        files.erase(open_[fd].path);
        replacing_.erase(it);
    }
    // A negative descriptor, as a failed open returns, is ignored and not counted as a close.
    if (fd < 0) return;
    ++closes;
    open_.erase(fd);
}

long long MemoryFileAccess::Read(int fd, void* buffer, size_t size) {
    // Takes the number before any check, so a read on a bad descriptor or an interrupted one uses
    // one up. A retry after a fault at 0 is therefore call 1.
    const int call = reads++;
    auto it = open_.find(fd);
    if (it == open_.end()) {
        SetFailure(OpenFailure::System, EBADF);
        return -1;
    }
    if (max_transfer > 0) size = std::min(size, max_transfer);
    if (const Fault* f = FaultFor(false, call)) {
        if (f->kind == FaultKind::Fail) {
            SetFailure(OpenFailure::System, EIO);
            return -1;
        }
        if (f->kind == FaultKind::Interrupt) {
            SetFailure(OpenFailure::System, EINTR);
            return -1;
        }
        // Halves what the limit above left: a request for 100 with max_transfer 10 gives 5. At
        // least 1 is kept, because a count of 0 would look like the end of the file.
        if (f->kind == FaultKind::Short) size = std::max<size_t>(1, size / 2);
    }
    const auto& bytes = files[it->second.path].bytes;
    const uint64_t position = it->second.position;
    // A seek may have gone past the end; testing that first keeps the unsigned subtraction from
    // wrapping.
    const size_t count =
        position >= bytes.size()
            ? 0
            : static_cast<size_t>(std::min<uint64_t>(size, bytes.size() - position));
    if (count > 0) std::memcpy(buffer, bytes.data() + position, count);
    it->second.position += count;
    return static_cast<long long>(count);
}

bool MemoryFileAccess::MayStartThread() {
    if (threads_given == 0) {
        ++threads_refused;
        return false;
    }
    // A negative value is never counted down and so stays unlimited. With 2, two calls return true
    // and the third is refused.
    if (threads_given > 0) --threads_given;
    return true;
}

long long MemoryFileAccess::ReadOnThread(int fd, void* buffer, size_t size, int& error) {
    const std::lock_guard<std::mutex> lock(transfer_);
    const long long r = Read(fd, buffer, size);
    // Fetched while the lock is still held, so that another thread's transfer cannot replace the
    // error in between.
    error = r < 0 ? last_error() : 0;
    return r;
}

long long MemoryFileAccess::WriteOnThread(int fd, const void* buffer, size_t size, int& error) {
    const std::lock_guard<std::mutex> lock(transfer_);
    const long long r = Write(fd, buffer, size);
    error = r < 0 ? last_error() : 0;
    return r;
}

long long MemoryFileAccess::Write(int fd, const void* buffer, size_t size) {
    const int call = writes++;
    auto it = open_.find(fd);
    if (it == open_.end()) {
        SetFailure(OpenFailure::System, EBADF);
        return -1;
    }
    if (max_transfer > 0) size = std::min(size, max_transfer);
    if (const Fault* f = FaultFor(true, call)) {
        switch (f->kind) {
        case FaultKind::Fail: SetFailure(OpenFailure::System, ENOSPC); return -1;
        case FaultKind::Interrupt: SetFailure(OpenFailure::System, EINTR); return -1;
        // Reports 0 bytes without recording a failure, and stores nothing.
        case FaultKind::Nothing: return 0;
        case FaultKind::Short: size = std::max<size_t>(1, size / 2); break;
        }
    }
    auto& bytes = files[it->second.path].bytes;
    const auto* p = static_cast<const uint8_t*>(buffer);
    // Appends at the end of the file whatever the position is.
    bytes.insert(bytes.end(), p, p + size);
    it->second.position += size;
    return static_cast<long long>(size);
}

std::optional<uint64_t> MemoryFileAccess::MeasureSize(int fd) {
    auto it = open_.find(fd);
    if (it == open_.end()) return std::nullopt;
    const File& file = files[it->second.path];
    if (file.stream) return std::nullopt;
    // Measuring also rewinds, so the next read starts at the first byte.
    it->second.position = 0;
    return file.bytes.size();
}

bool MemoryFileAccess::Seek(int fd, uint64_t offset) {
    auto it = open_.find(fd);
    if (!can_seek || it == open_.end() || files[it->second.path].stream) return false;
    ++seeks;
    // The offset is not compared with the size; a read beyond the end returns 0. Refused seeks are
    // not counted.
    it->second.position = offset;
    return true;
}

std::optional<FileIdentity> MemoryFileAccess::Identify(int fd) {
    auto it = open_.find(fd);
    if (it == open_.end()) return std::nullopt;
    // Built in the same way as in the output opens, which makes the two comparable.
    return FileIdentity{1, std::hash<std::string>{}(it->second.path)};
}

// Closing an uncommitted replacement discards it, so a commit has to come first.
void MemoryFileAccess::Close(int fd) { DiscardReplacement(fd); }

}  // namespace skelvane::testing
