# SPDX-License-Identifier: MIT
# Cross build for Linux on 64-bit ARM (arm64), little-endian, with Debian's
# cross compiler (g++-aarch64-linux-gnu), run here under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
