// SPDX-License-Identifier: MIT
// The sizes of the blocks that the reader and the writer move at a time.
#pragma once

#include <cstddef>

namespace skelvane {

// Block sizes of the reader and the writer.
inline constexpr size_t kInputBlockBytes = size_t{1} << 16;
inline constexpr size_t kOutputBlockBytes = size_t{1} << 16;

}  // namespace skelvane
