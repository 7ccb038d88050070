// SPDX-License-Identifier: MIT
#include "engine/run/unit_writer.h"

#include <cerrno>
#include <cstring>

namespace skelvane {

// Advances by what each write takes until the block is out; after a failure, later calls return
// false without writing.
bool UnitWriter::Flush() {
    if (failed_) return false;
    size_t done = 0;
    while (done < used_) {
        const long long r = files_.Write(fd_, buffer_.data() + done, used_ - done);
        if (r < 0 && files_.last_error() == EINTR) continue;
        // Zero bytes taken also counts as failure, recorded with error 0, since retrying might
        // never end.
        if (r <= 0) {
            failure_.Fail(FailureKind::WriteFailed, FailedFile::Output,
                          r < 0 ? files_.last_error() : 0);
            failed_ = true;
            used_ = 0;
            return false;
        }
        done += static_cast<size_t>(r);
        // Counted per write, so written() includes bytes taken before a failure.
        written_ += static_cast<uint64_t>(r);
    }
    used_ = 0;
    return true;
}

}  // namespace skelvane
