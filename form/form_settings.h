// SPDX-License-Identifier: MIT
// The settings of a run as the main window's controls hold them: read
// afresh from the fields, the mask boxes and the radios each time.
#pragma once

#include <cstdint>

#include "engine/compute/transform_settings.h"
#include "form/form_operations.h"

namespace skelvane {

// The mask value from the first n mask boxes, box 0 as the most significant.
uint32_t BuildMaskValue(FormOperations& form);
// The fill word from the pad radios, the read width and the post-padding.
uint32_t BuildFillWord(FormOperations& form);
// The operation from the radios: OR if set, then XOR if set, else AND.
MaskOp ChooseMaskOp(FormOperations& form);

}  // namespace skelvane
