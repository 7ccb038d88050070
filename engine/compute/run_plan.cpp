// SPDX-License-Identifier: MIT
#include "engine/compute/run_plan.h"

#include <cstring>

namespace skelvane {

RunPlan::RunPlan(const TransformSettings& requested, const StreamFormat& format)
    : settings(requested.Normalised()),
      read_bits(settings.read_bits),
      write_bits(settings.write_bits),
      lsb_first(format.bit_order == BitOrder::LsbFirst),
      packed(PacksUnits(write_bits, format)),
      unit_bytes(ComposedUnitBytes(write_bits, packed)),
      // Units come out of the composer in the byte order of the bit order.
      reverse_units(!packed && lsb_first != (format.unit_order == UnitOrder::LittleEndian)),
      composer(settings, unit_bytes, lsb_first) {}

uint64_t RunPlan::ComposeUnits(const uint8_t* in, uint64_t bit, uint64_t index, uint64_t count,
                               uint8_t* out) const {
    const uint64_t next = composer.Compose(in, bit, index, count, out);
    if (reverse_units) ReverseUnitBytes(out, static_cast<size_t>(count), unit_bytes);
    return next;
}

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
