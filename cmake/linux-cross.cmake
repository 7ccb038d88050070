# SPDX-License-Identifier: MIT
# What the cross builds for Linux on another processor share: Debian's cross
# compiler for CMAKE_SYSTEM_PROCESSOR (set by the toolchain file that
# includes this one), its libraries under /usr/<triplet>, and qemu's
# user-mode emulation, through which ctest and GoogleTest's test discovery
# run the programs here (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Linux)

set(SKELVANE_CROSS_TRIPLET ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
find_program(CMAKE_CXX_COMPILER NAMES ${SKELVANE_CROSS_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${SKELVANE_CROSS_TRIPLET}-gcc REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${SKELVANE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(SKELVANE_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SKELVANE_QEMU} -L /usr/${SKELVANE_CROSS_TRIPLET})
