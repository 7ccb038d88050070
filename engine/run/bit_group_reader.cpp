// SPDX-License-Identifier: MIT
#include "engine/run/bit_group_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace skelvane {

bool BitGroupReader::Refill() {
    const size_t consumed = static_cast<size_t>(bit_ >> 3);
    const size_t keep = valid_ - consumed;
    std::memmove(buffer_.data(), buffer_.data() + consumed, keep);
    valid_ = keep;
    bit_ &= 7;
    while (!at_end_ && valid_ < kInputBlockBytes) {
        size_t want = kInputBlockBytes - valid_;
        if (limited_) want = static_cast<size_t>(std::min<uint64_t>(want, bytes_left_));
        if (want == 0) {
            at_end_ = true;
            break;
        }
        const long long r = files_.Read(fd_, buffer_.data() + valid_, want);
        if (r < 0 && files_.last_error() == EINTR) continue;
        if (r < 0) {
            failure_.Fail(FailureKind::ReadFailed, FailedFile::Input, files_.last_error());
            return false;
        }
        if (r == 0) {
            if (!measured_) {
                at_end_ = true;
                break;
            }
            // The file ended before its measured size (cut short during the
            // run): the range ends with it, as a read that fails, as the
            // mapped bytes past a file's end do.
            failure_.Fail(FailureKind::ReadFailed, FailedFile::Input, kInputEndedEarly);
            return false;
        }
        valid_ += static_cast<size_t>(r);
        bytes_read_ += static_cast<uint64_t>(r);
        if (limited_) bytes_left_ -= static_cast<uint64_t>(r);
        // A stream hands on what has arrived rather than wait for a
        // whole block, so its units follow the input as it comes.
        if (!measured_) break;
    }
    std::memset(buffer_.data() + valid_, 0, kLoadSlack);
    return true;
}

}  // namespace skelvane
