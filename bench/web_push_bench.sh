#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The engine's streaming transform in the WebAssembly vector build, under
# node: bench/push_bench.cpp compiled with Emscripten against the engine's
# libraries of each build named, then timed case by case, the builds
# alternating in every round so that a slow spell of the machine falls on
# all alike. Shows whether a change to the kernels made a case slower at
# SIMD128 (compare this tree's build with one of an earlier revision).
# Figures are printed, never checked.
#
#   bash bench/web_push_bench.sh [SIMD_BUILD ...]
#
# Each SIMD_BUILD is a vector build's folder (default build/web-cmake-simd,
# which scripts/web.sh makes), whose libskelvane_compute.a and
# libskelvane_run.a are built when missing. BENCH_SIZE_MIB (default 64) of
# random bytes in 4 MiB slices; BENCH_RUNS (default 5) rounds, each running
# every case of every build once with 3 rounds of its own; the fastest time
# counts, printed as MB/s of input (1e6 bytes a second).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SIZE_MIB="${BENCH_SIZE_MIB:-64}"
RUNS="${BENCH_RUNS:-5}"
SLICE=$((4 << 20))
# "n m": the cut into units of 2, 1 and 4 bytes, whole bytes and words.
CASES=("12 16" "10 16" "3 8" "5 8" "6 32" "8 16" "8 32" "16 32" "16 16")
BUILDS=("$@")
[ "${#BUILDS[@]}" -gt 0 ] || BUILDS=("$ROOT/build/web-cmake-simd")

export NODE_PATH="/usr/share/nodejs:/usr/lib/nodejs${NODE_PATH:+:$NODE_PATH}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/skelvane-web-push.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

binaries=()
for index in "${!BUILDS[@]}"; do
  build="${BUILDS[$index]}"
  [ -d "$build" ] || { echo "no vector build at $build (scripts/web.sh makes one)" >&2; exit 2; }
  # Emscripten's cache as scripts/web.sh linked it where Debian's cannot be
  # written: beside the build, or in the portable build next to it.
  for cache in "$build/em-cache" "$(dirname "$build")/web-cmake/em-cache"; do
    if [ -z "${EM_CACHE:-}" ] && [ -e "$cache" ]; then export EM_CACHE="$cache"; fi
  done
  cmake --build "$build" -j "${JOBS:-4}" --target skelvane_run skelvane_compute >/dev/null
  # The sources of the build: its CMake cache names them.
  source_dir="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")"
  binary="$WORK/push_bench_$index.js"
  em++ -O2 -std=c++20 -msimd128 -I "$source_dir" "$ROOT/bench/push_bench.cpp" \
    "$build/engine/libskelvane_run.a" "$build/engine/libskelvane_compute.a" \
    -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sENVIRONMENT=node -sSINGLE_FILE=1 -o "$binary"
  binaries+=("$binary")
done

declare -A best
for ((round = 0; round < RUNS; round++)); do
  for c in "${CASES[@]}"; do
    read -r n m <<<"$c"
    for index in "${!binaries[@]}"; do
      seconds="$(node "${binaries[$index]}" "$SIZE_MIB" "$SLICE" "$n" "$m" 3 | cut -d' ' -f1)"
      key="$c/$index"
      if [ -z "${best[$key]:-}" ] ||
        awk -v a="$seconds" -v b="${best[$key]}" 'BEGIN { exit !(a < b) }'; then
        best[$key]="$seconds"
      fi
    done
  done
done

printf '%-8s' "case"
for index in "${!BUILDS[@]}"; do printf '  %12s' "build $index"; done
printf '   MB/s of input, fastest of %s rounds, %s MiB\n' "$RUNS" "$SIZE_MIB"
for c in "${CASES[@]}"; do
  printf '%-8s' "$c"
  for index in "${!BUILDS[@]}"; do
    awk -v s="${best[$c/$index]}" -v mib="$SIZE_MIB" \
      'BEGIN { printf "  %12.0f", mib * 1048576 / s / 1e6 }'
  done
  printf '\n'
done
for index in "${!BUILDS[@]}"; do echo "build $index: ${BUILDS[$index]}"; done
