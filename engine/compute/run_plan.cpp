// SPDX-License-Identifier: MIT
#include "engine/compute/run_plan.h"

#include <algorithm>
#include <cstring>

#include "engine/compute/bit_access.h"
#include "engine/compute/kernel_level.h"
#include "engine/compute/vector_kernels.h"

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
      composer(settings, unit_bytes, lsb_first),
      reverse_kernel(reverse_units ? PickVectorReverse(unit_bytes, ActiveKernelLevel()) : nullptr) {
}

uint64_t RunPlan::ComposeUnits(const uint8_t* in, uint64_t bit, uint64_t index, uint64_t count,
                               uint8_t* out) const {
    if (!reverse_units) return composer.Compose(in, bit, index, count, out);
    // Runs that stay in the cache, each turned around right after it is
    // composed: the output goes to memory once, not three times.
    constexpr uint64_t kRunUnits = 4096;
    for (uint64_t done = 0; done < count;) {
        const uint64_t run = std::min(count - done, kRunUnits);
        bit = composer.Compose(in, bit, index + done, run, out);
        const size_t turned = reverse_kernel ? reverse_kernel(out, static_cast<size_t>(run)) : 0;
        ReverseUnitBytes(out + turned * static_cast<size_t>(unit_bytes),
                         static_cast<size_t>(run) - turned, unit_bytes);
        out += run * static_cast<uint64_t>(unit_bytes);
        done += run;
    }
    return bit;
}

void ReverseUnitBytes(uint8_t* p, size_t units, int unit_bytes) {
    if (unit_bytes == 2) {
        for (size_t i = 0; i < units; ++i, p += 2) StoreLittleEndian16(p, LoadBigEndian16(p));
    } else if (unit_bytes == 4) {
        for (size_t i = 0; i < units; ++i, p += 4) StoreLittleEndian32(p, LoadBigEndian32(p));
    }
}

}  // namespace skelvane
