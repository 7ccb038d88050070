#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Other processors: cross-builds the engine, the form rules, the command line
# and the library with their tests for 64-bit ARM (little-endian) and s390x
# (big-endian) with Debian's cross compilers, and runs them here under qemu's
# user-mode emulation: the platform-free tests, the command line's own, the
# library's against the command line, and the command line against the
# bit-by-bit reference. Only those programs are built.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

ensure_packages "$ROOT"/scripts/packages/cross.txt "$ROOT"/scripts/packages/build.txt

for arch in aarch64 s390x; do
  say "cross build and tests for $arch (under qemu-$arch)"
  started=$SECONDS
  build="$ROOT/build-cross-$arch"
  # CLI11 is headers alone, found where the host keeps it.
  cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/linux-$arch.cmake" \
    -DCLI11_DIR=/usr/share/cmake/CLI11 -DPython3_EXECUTABLE=/usr/bin/python3 \
    -DSKELVANE_BUILD_DESKTOP=OFF -DSKELVANE_BUILD_PYTHON=OFF >/dev/null
  cmake --build "$build" -j "$JOBS" --target skelvane_core_tests_cross skelvane_cli_tests_cross \
    skelvane_library_tests_cross quorril-cli
  "$arch-linux-gnu-readelf" -h "$build/cli/quorril-cli" | sed -n 's/^ *\(Data\|Machine\): *//p' |
    paste -sd ',' | sed 's/^/quorril-cli: /'
  ctest --test-dir "$build" -L cross --output-on-failure -j "$JOBS"
  echo "$arch: $((SECONDS - started)) s"
done
