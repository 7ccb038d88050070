// SPDX-License-Identifier: MIT
#include "engine/compute/aligned_bytes.h"

#include <cstring>

namespace skelvane {

void ComposeAlignedBytes(const uint8_t* in, size_t bytes, uint64_t keep, uint64_t flip,
                         uint8_t* out) {
    // keep and flip are memory images (MemoryImage64): the words here are
    // in the host's own order on both sides, so no byte order is needed.
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t v;
        std::memcpy(&v, in + i, 8);
        v = (v & keep) ^ flip;
        std::memcpy(out + i, &v, 8);
    }
    uint8_t keep_bytes[8], flip_bytes[8];
    std::memcpy(keep_bytes, &keep, 8);
    std::memcpy(flip_bytes, &flip, 8);
    for (size_t k = 0; i < bytes; ++i, ++k)
        out[i] = static_cast<uint8_t>((in[i] & keep_bytes[k]) ^ flip_bytes[k]);
}

}  // namespace skelvane
