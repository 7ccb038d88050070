// SPDX-License-Identifier: MIT
// An independent, bit-by-bit model of the transform: one group at a time,
// one bit at a time, straight from the description of the file formats.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/compute/transform_settings.h"
#include "engine/run/transform_core.h"

namespace skelvane::testing {

// Group j of n bits (n = 1 to 32) of the input; bits past its end are 0.
uint32_t ReferenceGroup(const std::vector<uint8_t>& input, uint64_t group_index, int n);

// The whole output file for the input under the settings.
std::vector<uint8_t> ReferenceTransform(const std::vector<uint8_t>& input,
                                        const TransformSettings& s);

// The whole output under a stream format: the range of the input; groups
// cut in its bit order; 8-, 16- and 32-bit units in their byte order; other
// widths, when packed, as a bit stream in the bit order.
std::vector<uint8_t> ReferenceTransform(const std::vector<uint8_t>& input,
                                        const TransformSettings& s, const StreamFormat& format);

// The progress positions the run reports for an input of `bytes` bytes read
// `n` bits at a time: each distinct value of floor(100 B / T) after a group,
// leaving out a repeat of the position before it (0 at the start).
std::vector<int> ReferencePositions(uint64_t bytes, int n);

}  // namespace skelvane::testing
