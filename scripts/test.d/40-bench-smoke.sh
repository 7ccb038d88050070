#!/usr/bin/env bash
# Runs the benchmark once on a small input so that it keeps working; its
# figures are printed, never checked.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

build_tree "$ROOT/build" -DCMAKE_BUILD_TYPE=Release
BENCH_RUNS=1 bash "$ROOT/bench/run.sh" 4
