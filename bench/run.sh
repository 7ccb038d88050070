#!/usr/bin/env bash
# Times quorril-cli on a page-cached input against a plain copy (cat) of the
# same input, side by side in one run. The aim: at most 1.5 times the copy's
# time per byte moved on every case, with memory that does not grow with the
# input. Figures are printed, never checked.
#
#   bash bench/run.sh [SIZE_MIB]        default 256, or BENCH_SIZE_MIB
#
# BENCH_RUNS (default 5) rounds over every case, the fastest time of each
# counts; QUORRIL_CLI names the program (default build/cli/quorril-cli, built
# when missing); BENCH_DIR the folder for the input and output (default a new
# folder in /dev/shm, else in TMPDIR). Prints throughput, the ratio of each
# case's time per byte moved (the larger of input and output) to the copy's,
# and peak resident memory (with /usr/bin/time). Exits 1 when an output does
# not have the size its widths give.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SIZE_MIB="${1:-${BENCH_SIZE_MIB:-256}}"
RUNS="${BENCH_RUNS:-5}"
CLI="${QUORRIL_CLI:-$ROOT/build/cli/quorril-cli}"
# The desktop program's widths, then a packed width and the other orders,
# each "n m [options]"; the last without the flush of the output to the disk,
# whose price the first case's time less its own shows (on a disk: run with
# BENCH_DIR in a folder there).
CASES=("16 16" "8 8" "12 16" "10 16" "3 8" "8 32" "32 8" "16 12"
       "12 16 --bit-order lsb --unit-order little" "16 16 --no-fsync")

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

# The entries, each a name and its command; the cases are checked for the
# output size that the widths give.
NAMES=("copy (cat)" "copy (dd)")
COMMANDS=("cat \"\$INPUT\" > \"\$OUTPUT\"" "dd if=\"\$INPUT\" of=\"\$OUTPUT\" bs=256K status=none")
for c in "${CASES[@]}"; do
  read -r n m options <<<"$c"
  name="n=$n m=$m"
  if [ -n "$options" ]; then name+=" $(sed -e 's/--[a-z-]* //g; s/ /\//g' <<<"$options")"; fi
  NAMES+=("$name")
  COMMANDS+=("\"\$CLI\" -q -r $n -w $m $options \"\$INPUT\" \"\$OUTPUT\"")
done
export INPUT OUTPUT CLI

# Runs every entry once per round, so that a slow spell of the machine falls
# on all of them alike; keeps each entry's fastest time and largest peak.
declare -a BEST_NS PEAK_KIB OUT_BYTES
for ((round = 0; round < RUNS; round++)); do
  for i in "${!NAMES[@]}"; do
    rm -f "$OUTPUT"
    start="$(now_ns)"
    "${TIMER[@]}" bash -c "${COMMANDS[$i]}"
    end="$(now_ns)"
    took=$((end - start))
    if [ -z "${BEST_NS[$i]:-}" ] || [ "$took" -lt "${BEST_NS[$i]}" ]; then BEST_NS[$i]="$took"; fi
    if [ -f "$DIR/rss" ]; then
      rss="$(tail -n 1 "$DIR/rss")"
      if [ -z "${PEAK_KIB[$i]:-}" ] || [ "$rss" -gt "${PEAK_KIB[$i]}" ]; then
        PEAK_KIB[$i]="$rss"
      fi
    fi
    OUT_BYTES[$i]="$(stat -c %s "$OUTPUT")"
  done
done
rm -f "$OUTPUT"

printf 'input %d MiB in %s, fastest of %d rounds\n' "$SIZE_MIB" "$DIR" "$RUNS"
printf '%-20s %9s %10s %10s %10s %7s %9s\n' case seconds 'in MiB/s' 'out MiB/s' \
  'moved MiB/s' ratio 'peak MiB'

# One line per entry. The ratio is its time per byte moved (the larger of
# input and output) over the copy's. cat may copy inside the kernel
# (copy_file_range); dd moves the bytes through a buffer with read and
# write, as the program does, and is shown for scale.
COPY_NS="${BEST_NS[0]}"
status=0
for i in "${!NAMES[@]}"; do
  if [ "$i" -ge 2 ]; then
    read -r n m _ <<<"${CASES[$((i - 2))]}"
    units=$(( (INPUT_BYTES * 8 + n - 1) / n ))
    case "$m" in
      8 | 16 | 32) expected=$(( units * (m / 8) )) ;;
      *) expected=$(( (units * m + 7) / 8 )) ;;  # packed, the last byte completed
    esac
    if [ "${OUT_BYTES[$i]}" -ne "$expected" ]; then
      echo "${NAMES[$i]}: output has ${OUT_BYTES[$i]} bytes, expected $expected" >&2
      status=1
    fi
  fi
  awk -v name="${NAMES[$i]}" -v ns="${BEST_NS[$i]}" -v in_b="$INPUT_BYTES" \
      -v out_b="${OUT_BYTES[$i]}" -v peak="${PEAK_KIB[$i]:-}" -v copy_ns="$COPY_NS" '
    BEGIN {
      s = ns / 1e9; mib = 1048576
      moved = in_b > out_b ? in_b : out_b
      ratio = (ns / moved) / (copy_ns / in_b)
      shown = peak == "" ? "-" : sprintf("%.1f", peak / 1024)
      printf "%-20s %9.3f %10.0f %10.0f %10.0f %7.2f %9s\n", name, s, in_b / mib / s,
             out_b / mib / s, moved / mib / s, ratio, shown
    }'
done
exit "$status"
