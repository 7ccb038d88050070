#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times this tree's quorril-cli against the one built from an earlier
# revision, case by case, alternating the two in every round so that a slow
# spell of the machine falls on both alike. Shows whether a change made a
# case slower. Figures are printed, never checked.
#
#   bash bench/compare.sh REVISION [SIZE_MIB]     default size 256
#
# BENCH_RUNS (default 5) rounds; the fastest time of each program counts.
# The cases are the desktop program's widths (default byte and bit order),
# run the same way by both programs.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
REVISION="${1:?usage: bench/compare.sh REVISION [SIZE_MIB]}"
SIZE_MIB="${2:-256}"
RUNS="${BENCH_RUNS:-5}"
CASES=("16 16" "8 8" "12 16" "10 16" "3 8" "8 32" "32 8")

case "$SIZE_MIB" in
  '' | *[!0-9]*) echo "size in MiB must be a whole number: $SIZE_MIB" >&2; exit 2 ;;
esac

WORK="$(mktemp -d "${TMPDIR:-/tmp}/skelvane-compare.XXXXXX")"
DATA=/dev/shm
[ -d "$DATA" ] && [ -w "$DATA" ] || DATA="$WORK"
INPUT="$(mktemp "$DATA/skelvane-compare-in.XXXXXX")"
OUTPUT="$INPUT.out"
cleanup() {
  git -C "$ROOT" worktree remove --force "$WORK/tree" >/dev/null 2>&1 || true
  rm -rf "$WORK" "$INPUT" "$OUTPUT"
}
trap cleanup EXIT

build() {  # source folder, build folder
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKELVANE_BUILD_DESKTOP=OFF \
    -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$2" --target quorril-cli >/dev/null
}
git -C "$ROOT" worktree add --quiet --detach "$WORK/tree" "$REVISION"
build "$WORK/tree" "$WORK/before"
build "$ROOT" "$WORK/now"
BEFORE="$WORK/before/cli/quorril-cli"
NOW="$WORK/now/cli/quorril-cli"

head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom > "$INPUT"

now_ns() { date +%s%N; }
time_run() {  # program, n, m: prints nanoseconds
  local start end
  rm -f "$OUTPUT"
  start="$(now_ns)"
  "$1" -q -r "$2" -w "$3" "$INPUT" "$OUTPUT"
  end="$(now_ns)"
  echo $((end - start))
}

declare -A BEST
for ((round = 0; round < RUNS; round++)); do
  for c in "${CASES[@]}"; do
    read -r n m <<<"$c"
    # Each goes first in every other round.
    order=(before now)
    [ $((round % 2)) -eq 1 ] && order=(now before)
    for which in "${order[@]}"; do
      program="$BEFORE"
      [ "$which" = now ] && program="$NOW"
      took="$(time_run "$program" "$n" "$m")"
      key="$which $n $m"
      if [ -z "${BEST[$key]:-}" ] || [ "$took" -lt "${BEST[$key]}" ]; then BEST[$key]="$took"; fi
    done
  done
done

printf 'input %d MiB, fastest of %d rounds; before = %s\n' "$SIZE_MIB" "$RUNS" \
  "$(git -C "$ROOT" rev-parse --short "$REVISION")"
printf '%-10s %10s %10s %8s\n' case 'before s' 'now s' 'now/before'
for c in "${CASES[@]}"; do
  read -r n m <<<"$c"
  awk -v name="n=$n m=$m" -v b="${BEST[before $n $m]}" -v a="${BEST[now $n $m]}" \
    'BEGIN { printf "%-10s %10.3f %10.3f %8.2f\n", name, b / 1e9, a / 1e9, a / b }'
done
