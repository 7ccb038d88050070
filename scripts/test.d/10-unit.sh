#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The unit and program tests of the main build.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

build_tree "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
ctest --test-dir "$ROOT/build" --output-on-failure -j "$JOBS"
