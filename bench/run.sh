#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times quorril-cli on a page-cached input against a plain copy (cat) of the
# same input to a file on the same file system. Every round runs each case
# right beside a copy, in alternating order (the case first in every other
# round), so that a slow spell of the shared machine falls on both alike;
# each pair gives one ratio: the case's time per byte moved (the larger of
# input and output) over the copy's time per byte. The median of the rounds'
# ratios is printed, with the median time and the peak resident memory.
# Figures are printed, never checked. The aim: at most 0.8 times the copy on
# every case, peak memory under 64 MiB beside the window of the input that
# is mapped (64 MiB), whatever the input's size.
#
#   bash bench/run.sh [SIZE_MIB]        default 256, or BENCH_SIZE_MIB
#
# BENCH_RUNS (default 5) rounds; QUORRIL_CLI names the program (default
# build/cli/quorril-cli, built when missing); QUORRIL_OPTIONS adds options to
# every case (say "-j 1"); BENCH_DIR the folder for the input and output
# (default a new folder in /dev/shm, else in TMPDIR). BENCH_LARGE_MIB (default
# off) adds a throughput line per case of BENCH_LARGE_CASES (default "16 16"
# and "12 16") on an input of that size (4096 for 4 GiB), against the same
# cases at SIZE_MIB, over BENCH_LARGE_RUNS rounds (default 1). Exits 1 when an output does not have the size its widths
# give.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SIZE_MIB="${1:-${BENCH_SIZE_MIB:-256}}"
RUNS="${BENCH_RUNS:-5}"
CLI="${QUORRIL_CLI:-$ROOT/build/cli/quorril-cli}"
EXTRA="${QUORRIL_OPTIONS:-}"
LARGE_MIB="${BENCH_LARGE_MIB:-}"
# The desktop program's widths, then a packed width and the other orders,
# each "n m [options]"; the last without the flush of the output to the disk,
# whose price the first case's time less its own shows (on a disk: run with
# BENCH_DIR in a folder there).
# Records: "fmt:NAME m [options]" runs --format NAME -w m.
CASES=("16 16" "8 8" "12 16" "10 16" "3 8" "8 32" "32 8" "16 12"
       "12 16 --bit-order lsb --unit-order little" "16 16 --no-fsync"
       "fmt:mipi-raw12 16" "fmt:v210 16")
# The bytes and units of one record of each named format the cases use.
declare -A RECORD_BYTES=([mipi-raw12]=3 [v210]=4 [mipi-raw10]=5 [p010]=2)
declare -A RECORD_UNITS=([mipi-raw12]=2 [v210]=3 [mipi-raw10]=4 [p010]=1)
if [ -n "${BENCH_LARGE_CASES:-}" ]; then
  IFS=',' read -r -a LARGE_CASES <<<"$BENCH_LARGE_CASES"
else
  LARGE_CASES=("16 16" "12 16")
fi

for size in "$SIZE_MIB" "$LARGE_MIB"; do
  case "$size" in
    *[!0-9]*) echo "size in MiB must be a whole number: $size" >&2; exit 2 ;;
  esac
done
[ -n "$SIZE_MIB" ] || { echo "size in MiB must be a whole number" >&2; exit 2; }

if [ ! -x "$CLI" ]; then
  cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$ROOT/build" --target quorril-cli >/dev/null
fi

if [ -n "${BENCH_DIR:-}" ]; then
  DIR="$(mktemp -d "$BENCH_DIR/skelvane-bench.XXXXXX")"
else
  base=/dev/shm
  [ -d "$base" ] && [ -w "$base" ] || base="${TMPDIR:-/tmp}"
  DIR="$(mktemp -d "$base/skelvane-bench.XXXXXX")"
fi
trap 'rm -rf "$DIR"' EXIT
INPUT="$DIR/input.bin"
OUTPUT="$DIR/output.bin"
export INPUT OUTPUT CLI

TIMER=()
if [ -x /usr/bin/time ]; then TIMER=(/usr/bin/time -f %M -o "$DIR/rss"); fi

now_ns() { date +%s%N; }

# Runs one command; sets TOOK (nanoseconds) and RSS (KiB, or empty).
run_timed() {
  local start end
  rm -f "$OUTPUT" "$DIR/rss"
  start="$(now_ns)"
  "${TIMER[@]}" bash -c "$1"
  end="$(now_ns)"
  TOOK=$((end - start))
  RSS=""
  if [ -f "$DIR/rss" ]; then RSS="$(tail -n 1 "$DIR/rss")"; fi
}

COPY='cat "$INPUT" > "$OUTPUT"'
case_name() {  # "n m [options]"
  local n m options name
  read -r n m options <<<"$1"
  if [[ $n == fmt:* ]]; then name="${n#fmt:} m=$m"; else name="n=$n m=$m"; fi
  if [ -n "$options" ]; then name+=" $(sed -e 's/--[a-z-]* //g; s/ /\//g' <<<"$options")"; fi
  echo "$name"
}
case_command() {
  local n m options
  read -r n m options <<<"$1"
  local widths="-r $n -w $m"
  if [[ $n == fmt:* ]]; then widths="--format ${n#fmt:} -w $m"; fi
  echo "\"\$CLI\" -q $EXTRA $widths $options \"\$INPUT\" \"\$OUTPUT\""
}
expected_bytes() {  # input bytes, "n m ..."
  local n m units
  read -r n m _ <<<"$2"
  if [[ $n == fmt:* ]]; then
    local f="${n#fmt:}"
    units=$(( ($1 + ${RECORD_BYTES[$f]} - 1) / ${RECORD_BYTES[$f]} * ${RECORD_UNITS[$f]} ))
  else
    units=$(( ($1 * 8 + n - 1) / n ))
  fi
  case "$m" in
    8 | 16 | 32) echo $(( units * (m / 8) )) ;;
    *) echo $(( (units * m + 7) / 8 )) ;;  # packed, the last byte completed
  esac
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Measures the cases on an input of $1 MiB over $2 rounds; prints one line per
# case; MOVED_RATE[case] keeps the median bytes moved per second.
STATUS=0
declare -A MOVED_RATE
measure() {
  local size_mib="$1" rounds="$2" label="$3"; shift 3
  local cases=("$@") input_bytes=$(( size_mib * 1024 * 1024 ))
  head -c "$input_bytes" /dev/urandom > "$INPUT"
  cat "$INPUT" > /dev/null  # in the page cache from here on
  declare -A RATIOS TIMES COPIES PEAK OUT
  local round c i first
  for ((round = 0; round < rounds; round++)); do
    for c in "${cases[@]}"; do
      local copy_ns case_ns
      for first in 0 1; do
        if [ $(( (round + first) % 2 )) -eq 0 ]; then
          run_timed "$COPY"; copy_ns="$TOOK"
        else
          run_timed "$(case_command "$c")"; case_ns="$TOOK"
          OUT[$c]="$(stat -c %s "$OUTPUT")"
          if [ -n "$RSS" ] && { [ -z "${PEAK[$c]:-}" ] || [ "$RSS" -gt "${PEAK[$c]}" ]; }; then
            PEAK[$c]="$RSS"
          fi
        fi
      done
      local out_b="${OUT[$c]}"; local moved=$(( out_b > input_bytes ? out_b : input_bytes ))
      RATIOS[$c]+="$(awk -v c="$case_ns" -v k="$copy_ns" -v m="$moved" -v i="$input_bytes" \
        'BEGIN { printf "%.6f", (c / m) / (k / i) }') "
      TIMES[$c]+="$case_ns "
      COPIES[$c]+="$copy_ns "
    done
  done
  rm -f "$OUTPUT"
  printf '%s: input %d MiB in %s, median of %d paired rounds\n' "$label" "$size_mib" "$DIR" \
    "$rounds"
  printf '%-20s %9s %9s %11s %11s %7s %9s\n' case seconds 'copy s' 'in MiB/s' 'moved MiB/s' \
    ratio 'peak MiB'
  for c in "${cases[@]}"; do
    local expected ratio ns copy
    expected="$(expected_bytes "$input_bytes" "$c")"
    if [ "${OUT[$c]}" -ne "$expected" ]; then
      echo "$(case_name "$c"): output has ${OUT[$c]} bytes, expected $expected" >&2
      STATUS=1
    fi
    ratio="$(tr ' ' '\n' <<<"${RATIOS[$c]}" | sed '/^$/d' | median)"
    ns="$(tr ' ' '\n' <<<"${TIMES[$c]}" | sed '/^$/d' | median)"
    copy="$(tr ' ' '\n' <<<"${COPIES[$c]}" | sed '/^$/d' | median)"
    local out_b="${OUT[$c]}"; local moved=$(( out_b > input_bytes ? out_b : input_bytes ))
    MOVED_RATE[$label $c]="$(awk -v m="$moved" -v ns="$ns" 'BEGIN { printf "%.0f", m / (ns / 1e9) }')"
    awk -v name="$(case_name "$c")" -v ns="$ns" -v copy="$copy" -v in_b="$input_bytes" \
        -v moved="$moved" -v ratio="$ratio" -v peak="${PEAK[$c]:-}" '
      BEGIN {
        s = ns / 1e9; mib = 1048576
        shown = peak == "" ? "-" : sprintf("%.1f", peak / 1024)
        printf "%-20s %9.3f %9.3f %11.0f %11.0f %7.2f %9s\n", name, s, copy / 1e9,
               in_b / mib / s, moved / mib / s, ratio, shown
      }'
  done
}

measure "$SIZE_MIB" "$RUNS" "cases" "${CASES[@]}"

# The throughput of a large input against the same cases on the small one.
if [ -n "$LARGE_MIB" ] && [ "$LARGE_MIB" -gt 0 ]; then
  measure "$LARGE_MIB" "${BENCH_LARGE_RUNS:-1}" "large" "${LARGE_CASES[@]}"
  for c in "${LARGE_CASES[@]}"; do
    small="${MOVED_RATE[cases $c]:-}"
    if [ -z "$small" ]; then
      measure "$SIZE_MIB" "$RUNS" "small" "$c" >/dev/null
      small="${MOVED_RATE[small $c]}"
    fi
    awk -v name="$(case_name "$c")" -v big="${MOVED_RATE[large $c]}" -v small="$small" \
        -v l="$LARGE_MIB" -v s="$SIZE_MIB" 'BEGIN {
      printf "%-20s %d MiB: %.0f MiB/s moved, %d MiB: %.0f MiB/s, large/small %.2f\n",
             name, l, big / 1048576, s, small / 1048576, big / small }'
  done
fi
exit "$STATUS"
