#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A short run of each fuzz target from its seed corpus (FUZZ_SECONDS each,
# 60 by default), all at once. A target that finds a failing input fails the
# part; the input is kept under build-fuzz/artifacts/ and printed in base64.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

seconds="${FUZZ_SECONDS:-60}"
build="$ROOT/build-fuzz"
build_tree "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSKELVANE_FUZZ=ON -DSKELVANE_SANITIZE=ON -DBUILD_TESTING=OFF -DSKELVANE_BUILD_DESKTOP=OFF

mkdir -p "$build/artifacts"
pids=()
names=()
for program in "$build"/fuzz/*_fuzzer; do
    name="$(basename "$program" _fuzzer)"
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    # Help and error texts of the argument parser would flood the log.
    quiet=()
    [ "$name" = command_line ] && quiet=(-close_fd_mask=3)
    "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
        "${quiet[@]}" -artifact_prefix="$build/artifacts/$name-" \
        "$corpus" "$ROOT/fuzz/corpus/$name" > "$build/$name.log" 2>&1 &
    pids+=("$!")
    names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
    name="${names[$i]}"
    if wait "${pids[$i]}"; then
        echo "fuzz $name: $(grep -E '^Done [0-9]+ runs' "$build/$name.log" | tail -1)," \
            "$(grep -E 'stat::average_exec_per_sec' "$build/$name.log" | awk '{print $2}') per second"
    else
        failed=1
        echo "fuzz $name FAILED:"
        grep -E 'property broken|ERROR|SUMMARY' "$build/$name.log" | head -5
        for artifact in "$build/artifacts/$name-"*; do
            [ -f "$artifact" ] && echo "  $artifact: $(base64 -w0 "$artifact")"
        done
    fi
done
exit "$failed"
