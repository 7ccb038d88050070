# SPDX-License-Identifier: MIT
# Cross build for Linux on IBM Z (s390x), big-endian, with Debian's cross
# compiler (g++-s390x-linux-gnu); its programs run here under qemu's user-mode
# emulation, which ctest and GoogleTest's test discovery call through
# CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(SKELVANE_CROSS_TRIPLET s390x-linux-gnu)
find_program(CMAKE_CXX_COMPILER NAMES ${SKELVANE_CROSS_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${SKELVANE_CROSS_TRIPLET}-gcc REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${SKELVANE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(SKELVANE_QEMU qemu-s390x REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SKELVANE_QEMU} -L /usr/${SKELVANE_CROSS_TRIPLET})
