#include "engine/run/unit_writer.h"

#include <cerrno>
#include <cstring>

#include "engine/run/messages.h"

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
        for (size_t i = 0; i < units; ++i, p += 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            v = __builtin_bswap16(v);
            std::memcpy(p, &v, 2);
        }
    } else if (unit_bytes == 4) {
        for (size_t i = 0; i < units; ++i, p += 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            v = __builtin_bswap32(v);
            std::memcpy(p, &v, 4);
        }
    }
}

}  // namespace skelvane
