# SPDX-License-Identifier: MIT
# Cross build for Linux on 64-bit ARM (arm64), little-endian, with Debian's cross
# compiler (g++-aarch64-linux-gnu); its programs run here under qemu's user-mode
# emulation, which ctest and GoogleTest's test discovery call through
# CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(SKELVANE_CROSS_TRIPLET aarch64-linux-gnu)
find_program(CMAKE_CXX_COMPILER NAMES ${SKELVANE_CROSS_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${SKELVANE_CROSS_TRIPLET}-gcc REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${SKELVANE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(SKELVANE_QEMU qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SKELVANE_QEMU} -L /usr/${SKELVANE_CROSS_TRIPLET})
