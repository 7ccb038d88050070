// SPDX-License-Identifier: MIT
#include "engine/compute/run_plan.h"

#include "engine/compute/unit_bytes.h"

namespace skelvane {

// Works out a run's plan once, from normalised settings. Members initialise in the struct's
// declaration order and later ones read earlier ones: packed must precede unit_bytes and
// reverse_units, and the composer comes last.
RunPlan::RunPlan(const TransformSettings& requested, const StreamFormat& format)
    : settings(requested.Normalised()),
      read_bits(settings.read_bits),
      write_bits(settings.write_bits),
      lsb_first(format.bit_order == StreamBitOrder::LsbFirst),
      packed(PacksUnits(write_bits, format)),
      unit_bytes(ComposedUnitBytes(write_bits, packed)),
      reverse_units(!packed && lsb_first != (format.unit_order == StreamUnitOrder::LittleEndian)),
      whole_groups(format.whole_groups),
      composer(settings, unit_bytes, lsb_first, reverse_units) {}

}  // namespace skelvane
