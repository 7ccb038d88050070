// SPDX-License-Identifier: MIT
#include "form/form_settings.h"

#include <algorithm>

#include "engine/compute/decimal_text.h"
#include "form/control_ids.h"

namespace skelvane {

// Reads the mask, fill word and operation from the form's current texts and check states, and
// keeps nothing between calls.
uint32_t BuildMaskValue(FormOperations& form) {
    // Boxes beyond the 32 that exist are never addressed.
    const int n = std::min(ParseDecimal(form.GetText(IDC_READ_BITS)), kMaskBoxCount);
    uint32_t value = 0;
    // Boxes 1, 0, 1 with n = 3 give 1, 2, then 5. A width below 1 runs no step and gives 0.
    for (int i = 0; i < n; ++i) value = value * 2 + (form.IsChecked(MaskBoxId(i)) ? 1u : 0u);
    return value;
}

uint32_t BuildFillWord(FormOperations& form) {
    if (form.IsChecked(IDC_PAD_ZEROS)) return 0;
    const int n = ParseDecimal(form.GetText(IDC_READ_BITS));
    const int p = ParseDecimal(form.GetText(IDC_POST_PADDING));
    return FillWordForOnes(n, p);
}

MaskOp ChooseMaskOp(FormOperations& form) {
    MaskOp op = MaskOp::And;
    if (form.IsChecked(IDC_OP_OR)) op = MaskOp::Or;
    if (form.IsChecked(IDC_OP_XOR)) op = MaskOp::Xor;
    return op;
}

}  // namespace skelvane
