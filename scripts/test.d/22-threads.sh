#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Races: the engine's tests and the command line built with ThreadSanitizer
# (clang). The command line runs on inputs large enough for the run on
# threads with -j 1, 2, 3 and 8: whole runs (the same bytes as a run through
# a pipe, which is one thread), runs whose output fills up part-way
# (/dev/full) and runs stopped part-way by SIGINT and SIGTERM; records and
# their packing among them. Any report fails the part.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

ensure_packages "$ROOT"/scripts/packages/build.txt "$ROOT"/scripts/packages/hardening.txt

build="$ROOT/build-tsan"
cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DSKELVANE_BUILD_DESKTOP=OFF -DSKELVANE_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" -j "$JOBS" --target skelvane_core_tests quorril-cli
cli="$build/cli/quorril-cli"

# A report ends the program at once with status 66, and is also looked for
# in what it printed.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
reports=0
check_log() {  # check_log LOG WHAT: a ThreadSanitizer report in LOG fails the part
  if grep -q "ThreadSanitizer" "$1"; then
    echo "ThreadSanitizer report in $2:"
    sed -n '/WARNING: ThreadSanitizer/,/SUMMARY/p' "$1" | head -60
    reports=$((reports + 1))
  fi
}

say "the sanitizer itself: a known race must be reported"
cat >"$WORK/race.cpp" <<'CPP'
#include <thread>
int shared = 0;
int main() {
    std::thread t([] { ++shared; });
    ++shared;
    t.join();
    return shared == 3;
}
CPP
clang++ -std=c++20 -g -O1 -fsanitize=thread "$WORK/race.cpp" -o "$WORK/race"
status=0
"$WORK/race" >"$WORK/race.log" 2>&1 || status=$?
if [ "$status" -ne 66 ] || ! grep -q "data race" "$WORK/race.log"; then
  echo "ThreadSanitizer did not report a known race (status $status):"
  head -20 "$WORK/race.log"
  exit 1
fi
echo "reported, status 66"

say "engine tests under ThreadSanitizer"
status=0
"$build/tests/skelvane_core_tests" --gtest_brief=1 >"$WORK/core.log" 2>&1 || status=$?
tail -n 3 "$WORK/core.log"
check_log "$WORK/core.log" "the engine's tests"
[ "$status" -eq 0 ] || { echo "the engine's tests failed (status $status)"; exit 1; }

say "quorril-cli under ThreadSanitizer"
# 64 MiB: far more than three blocks, for the run on threads at any -j.
head -c $((64 << 20)) /dev/urandom >"$WORK/in"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# Widths whose transform is slow enough for the workers to take over, one
# packed; the reference of each is a run through a pipe, on one thread.
for settings in "-r 3 -w 8 -m 101 -o xor" "-r 12 -w 16" "-r 5 -w 11" \
  "--format mipi-raw12 -w 16" "--pack --format v210 -w 12"; do
  # shellcheck disable=SC2086
  cat "$WORK/in" | "$cli" -q $settings - "$WORK/expected" 2>"$WORK/pipe.log" ||
    fail "$settings through a pipe"
  check_log "$WORK/pipe.log" "$settings through a pipe"
  for jobs in 1 2 3 8; do
    what="$settings -j $jobs"
    status=0
    # Into a pipe, which takes the bytes faster than a file: the transform
    # holds the run back and the workers take over.
    # shellcheck disable=SC2086
    "$cli" -q -j "$jobs" $settings "$WORK/in" - 2>"$WORK/run.log" | cmp -s - "$WORK/expected" ||
      true
    statuses=("${PIPESTATUS[@]}")
    check_log "$WORK/run.log" "$what"
    [ "${statuses[0]}" -eq 0 ] || fail "$what: status ${statuses[0]}"
    [ "${statuses[1]}" -eq 0 ] || fail "$what: not the bytes of the pipe's run"
    # An output that fills up: a failed run, status 1, at any -j.
    status=0
    # shellcheck disable=SC2086
    "$cli" -q -j "$jobs" $settings "$WORK/in" /dev/full 2>"$WORK/full.log" || status=$?
    check_log "$WORK/full.log" "$what > /dev/full"
    [ "$status" -eq 1 ] || fail "$what > /dev/full: status $status, not 1"
    grep -q "No space left on device" "$WORK/full.log" || fail "$what > /dev/full: no reason given"
    echo "$what: same bytes as one thread; /dev/full fails with status 1"
  done
done

# Stopped part-way: a sparse input of 64 GiB, which takes far longer than
# the test waits. SIGINT comes once the new file has grown past 1 MiB: the
# run ends by the signal, the new file removed and the old output untouched.
# SIGTERM comes to a run into /dev/null once its workers (jobs + 3 threads
# with the reader, the writer and the calling thread) are under way, or
# after ten seconds once the run on threads is.
truncate -s 64G "$WORK/huge"
echo old >"$WORK/old.expected"
for jobs in 1 2 3 8; do
  for signal in INT TERM; do
    what="-j $jobs stopped by SIG$signal"
    cp "$WORK/old.expected" "$WORK/old"
    output="$WORK/old"
    [ "$signal" = TERM ] && output=/dev/null
    # A shell starts a background job with SIGINT ignored; the program
    # keeps an ignored signal ignored, so it is given back its default.
    env --default-signal=INT "$cli" -q -j "$jobs" -r 3 -w 8 "$WORK/huge" "$output" \
      2>"$WORK/stop.log" &
    pid=$!
    want=$((jobs > 1 ? jobs + 3 : 3))
    under_way=0
    for _ in $(seq 200); do
      threads=$(ls "/proc/$pid/task" 2>/dev/null | wc -l || true)
      if [ "$signal" = INT ]; then
        # The new file, unnamed where the file system allows it, found by
        # the run's descriptors.
        for fd in /proc/"$pid"/fd/*; do
          case "$(readlink "$fd" 2>/dev/null)" in
          "$WORK/huge") ;;
          "$WORK"/*) [ "$(stat -L -c %s "$fd" 2>/dev/null || echo 0)" -gt $((1 << 20)) ] &&
            under_way=1 ;;
          esac
        done
      else
        [ "$threads" -ge "$want" ] && under_way=1
      fi
      [ "$under_way" = 1 ] && break
      sleep 0.05
    done
    # The workers start only once the transform holds the run back, which
    # under the sanitizer's pace need not happen: the run on threads (the
    # calling thread, the reader and the writer) is then stopped as it is.
    [ "$signal" = TERM ] && [ "$under_way" = 0 ] && [ "$threads" -ge 3 ] && under_way=1
    kill -"$signal" "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    check_log "$WORK/stop.log" "$what"
    expected=$((128 + $(kill -l "$signal")))
    [ "$under_way" = 1 ] || fail "$what: the run was not under way ($threads threads)"
    [ "$status" -eq "$expected" ] || fail "$what: status $status, not $expected"
    cmp -s "$WORK/old" "$WORK/old.expected" || fail "$what: the old output was changed"
    leftovers=$(find "$WORK" -maxdepth 1 -name '.old.*' | wc -l)
    [ "$leftovers" -eq 0 ] || fail "$what: $leftovers temporary files left"
    echo "$what part-way into ${output##*/} ($threads threads): status $status," \
      "old output kept, no temporary left"
  done
done

echo
echo "ThreadSanitizer reports: $reports; other failures: $failures"
[ "$reports" -eq 0 ] && [ "$failures" -eq 0 ]
