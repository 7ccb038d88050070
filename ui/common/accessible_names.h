// SPDX-License-Identifier: MIT
// What assistive technology is told of the main window's controls that show
// no text of their own, the same in every front end.
#pragma once

#include <string>

namespace skelvane::ui {

// The mask box at `index` (0 the leftmost) under read width `read_bits`
// (1 to 32): box i stands for bit n - 1 - i of the n-bit mask, e.g.
// "Mask bit 15 (most significant)", "Mask bit 7", "Mask bit 0 (least
// significant)"; a box past the width stands for none.
std::string MaskBoxName(int index, int read_bits);

inline constexpr const char* kLayoutPreviewName = "Unit layout";
inline constexpr const char* kPaddingSliderName = "Pre-padding slider";
inline constexpr const char* kProgressName = "Progress";
inline constexpr const char* kSplashName = "Skelvane v1.0";
inline constexpr const char* kSplashDescription =
    "Start-up picture: a click, Enter or Escape leads to the main window";

}  // namespace skelvane::ui
