#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the benchmarks once on a small input so that they keep working; their
# figures are printed, never checked.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

build_tree "$ROOT/build" -DCMAKE_BUILD_TYPE=Release
BENCH_RUNS=1 bash "$ROOT/bench/run.sh" 4
# The C++ library in memory against memcpy.
"$ROOT/build/bench/skelvane_memory_bench" --size-mib 4 --runs 1
# The Python module in memory against numpy, when the build has the module.
if [ -d "$ROOT/build/python/skelvane" ]; then
    PYTHONPATH="$ROOT/build/python" /usr/bin/python3 "$ROOT/bench/memory_bench.py" --size-mib 4 \
        --runs 1
    PYTHONPATH="$ROOT/build/python" /usr/bin/python3 "$ROOT/bench/buffers_bench.py" --size-mib 4 \
        --runs 1
else
    echo "bench: no Python module in $ROOT/build (Python 3 headers or pybind11 missing)"
fi
