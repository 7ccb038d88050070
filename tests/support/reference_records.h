// SPDX-License-Identifier: MIT
// A bit-by-bit model of records of fields: the input turned word by word
// into a list of stream bits, each field's value gathered one bit at a time
// from its parts, each unit built one bit at a time; and the packing back
// the same way. Slow, small inputs only; it shares nothing with the plan.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/compute/record_layout.h"
#include "engine/compute/record_plan.h"

namespace skelvane::testing {

// The stream bits of the input under a bit order and a word order, the
// last word completed with zero bytes.
std::vector<int> ReferenceStreamBits(const std::vector<uint8_t>& input, RecordBitOrder bit_order,
                                     WordOrder word_order);

// The kept fields' values of every record, record after record.
std::vector<uint32_t> ReferenceFieldValues(const std::vector<uint8_t>& input,
                                           const RecordFormat& format);

// The units of every record, as a run writes them.
std::vector<uint8_t> ReferenceUnpack(const std::vector<uint8_t>& input, const RecordFormat& format,
                                     const UnitLayout& units);

// The records packed from `count` units; nothing when strict refuses one,
// and then `refused` is its index.
std::optional<std::vector<uint8_t>> ReferencePack(const std::vector<uint8_t>& units, uint64_t count,
                                                  const RecordFormat& format,
                                                  const UnitLayout& layout, bool strict,
                                                  uint64_t* refused = nullptr);

}  // namespace skelvane::testing
