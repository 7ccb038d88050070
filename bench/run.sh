#!/usr/bin/env bash
# Times quorril-cli on a page-cached input against a plain copy (cat) of the
# same input, side by side in one run. The aim: at most 1.5 times the copy's
# time per byte moved on every case, with memory that does not grow with the
# input. Figures are printed, never checked.
#
#   bash bench/run.sh [SIZE_MIB]        default 256, or BENCH_SIZE_MIB
#
# BENCH_RUNS (default 3) runs per case, the fastest counts; QUORRIL_CLI names
# the program (default build/cli/quorril-cli, built when missing); BENCH_DIR
# the folder for the input and output (default a new folder in /dev/shm,
# else in TMPDIR). Prints throughput, the ratio of each case's time per byte
# moved (the larger of input and output) to the copy's, and peak memory.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SIZE_MIB="${1:-${BENCH_SIZE_MIB:-256}}"
RUNS="${BENCH_RUNS:-3}"
CLI="${QUORRIL_CLI:-$ROOT/build/cli/quorril-cli}"
CASES=("16 16" "8 8" "12 16" "10 16" "3 8" "8 32" "32 8")

case "$SIZE_MIB" in
  '' | *[!0-9]*) echo "size in MiB must be a whole number: $SIZE_MIB" >&2; exit 2 ;;
esac

if [ ! -x "$CLI" ]; then
  cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$ROOT/build" --target quorril-cli >/dev/null
fi

if [ -n "${BENCH_DIR:-}" ]; then
  DIR="$BENCH_DIR"
  mkdir -p "$DIR"
else
  base=/dev/shm
  [ -d "$base" ] && [ -w "$base" ] || base="${TMPDIR:-/tmp}"
  DIR="$(mktemp -d "$base/skelvane-bench.XXXXXX")"
  trap 'rm -rf "$DIR"' EXIT
fi
INPUT="$DIR/input.bin"
OUTPUT="$DIR/output.bin"
INPUT_BYTES=$((SIZE_MIB * 1024 * 1024))

head -c "$INPUT_BYTES" /dev/urandom > "$INPUT"
cat "$INPUT" > /dev/null  # in the page cache from here on

TIMER=()
if [ -x /usr/bin/time ]; then TIMER=(/usr/bin/time -f %M -o "$DIR/rss"); fi

now_ns() { date +%s%N; }

# Runs a command RUNS times with the output removed before each; sets BEST_NS,
# PEAK_KIB (empty without /usr/bin/time) and OUT_BYTES.
measure() {
  BEST_NS=""
  PEAK_KIB=""
  local i start end took
  for ((i = 0; i < RUNS; i++)); do
    rm -f "$OUTPUT"
    start="$(now_ns)"
    "${TIMER[@]}" "$@"
    end="$(now_ns)"
    took=$((end - start))
    if [ -z "$BEST_NS" ] || [ "$took" -lt "$BEST_NS" ]; then BEST_NS="$took"; fi
    if [ -f "$DIR/rss" ]; then
      local rss; rss="$(tail -n 1 "$DIR/rss")"
      if [ -z "$PEAK_KIB" ] || [ "$rss" -gt "$PEAK_KIB" ]; then PEAK_KIB="$rss"; fi
    fi
  done
  OUT_BYTES="$(stat -c %s "$OUTPUT")"
}

printf 'input %d MiB in %s, fastest of %d runs\n' "$SIZE_MIB" "$DIR" "$RUNS"
printf '%-12s %9s %10s %10s %10s %7s %9s\n' case seconds 'in MiB/s' 'out MiB/s' \
  'moved MiB/s' ratio 'peak MiB'

# One line per case: name, time, output size, peak memory. The ratio is the
# case's time per byte moved over the copy's.
report() {
  awk -v name="$1" -v ns="$2" -v in_b="$INPUT_BYTES" -v out_b="$3" -v peak="$4" \
      -v copy_ns="${COPY_NS:-$2}" '
    BEGIN {
      s = ns / 1e9; mib = 1048576
      moved = in_b > out_b ? in_b : out_b
      ratio = (ns / moved) / (copy_ns / in_b)
      printf "%-12s %9.3f %10.0f %10.0f %10.0f %7.2f %9s\n", name, s, in_b / mib / s,
             out_b / mib / s, moved / mib / s, ratio, peak == "" ? "-" : sprintf("%.1f", peak / 1024)
    }'
}

measure bash -c 'cat "$1" > "$2"' copy "$INPUT" "$OUTPUT"
COPY_NS="$BEST_NS"
report "copy (cat)" "$BEST_NS" "$OUT_BYTES" "$PEAK_KIB"
# cat may copy inside the kernel (copy_file_range); dd moves the bytes through
# a buffer with read and write, as the program does. Shown for scale only.
measure dd if="$INPUT" of="$OUTPUT" bs=256K status=none
report "copy (dd)" "$BEST_NS" "$OUT_BYTES" "$PEAK_KIB"

for c in "${CASES[@]}"; do
  read -r n m <<<"$c"
  measure "$CLI" -q -r "$n" -w "$m" "$INPUT" "$OUTPUT"
  expected=$(( (INPUT_BYTES * 8 + n - 1) / n * (m / 8) ))
  if [ "$OUT_BYTES" -ne "$expected" ]; then
    echo "n=$n m=$m: output has $OUT_BYTES bytes, expected $expected" >&2
    exit 1
  fi
  report "n=$n m=$m" "$BEST_NS" "$OUT_BYTES" "$PEAK_KIB"
done
