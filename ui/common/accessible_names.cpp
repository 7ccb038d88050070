// SPDX-License-Identifier: MIT
#include "ui/common/accessible_names.h"

namespace skelvane::ui {

// Range-checks a box position, converts it to a bit number counted from the right, then marks the
// end bits.
std::string MaskBoxName(int index, int read_bits) {
    if (index < 0 || index >= read_bits)
        return "Mask bit, not in use at read width " + std::to_string(read_bits);
    const int bit = read_bits - 1 - index;
    std::string name = "Mask bit " + std::to_string(bit);
    // Checked first because at width 1, bit 0 is both ends.
    if (read_bits == 1) return name + " (the only bit)";
    if (bit == read_bits - 1) return name + " (most significant)";
    if (bit == 0) return name + " (least significant)";
    return name;
}

}  // namespace skelvane::ui
