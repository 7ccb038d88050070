#include "engine/unit_writer.h"

#include <cerrno>
#include <cstring>

#include "engine/bit_access.h"
#include "engine/messages.h"

namespace skelvane {

bool UnitWriter::Flush() {
    if (failed_) return false;
    size_t done = 0;
    while (done < used_) {
        const long long r = files_.Write(fd_, buffer_.data() + done, used_ - done);
        if (r < 0 && files_.last_error() == EINTR) continue;
        if (r <= 0) {
            failure_.Fail(messages::kIoError, messages::kWriteFailed,
                          r < 0 ? files_.last_error() : 0);
            failed_ = true;
            used_ = 0;
            return false;
        }
        done += static_cast<size_t>(r);
        written_ += static_cast<uint64_t>(r);
    }
    used_ = 0;
    return true;
}

// Units of 16 and 32 bits are composed in the byte order that goes with the
// input's bit order; the other order turns each around in place.
void ReverseUnitBytes(uint8_t* p, size_t units, int unit_bytes) {
    if (unit_bytes == 2) {
        for (size_t i = 0; i < units; ++i, p += 2) StoreLittleEndian16(p, LoadBigEndian16(p));
    } else if (unit_bytes == 4) {
        for (size_t i = 0; i < units; ++i, p += 4) StoreLittleEndian32(p, LoadBigEndian32(p));
    }
}

}  // namespace skelvane
