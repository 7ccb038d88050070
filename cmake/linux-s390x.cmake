# SPDX-License-Identifier: MIT
# Cross build for Linux on IBM Z (s390x), big-endian, with Debian's cross
# compiler (g++-s390x-linux-gnu), run here under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
