#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer: any report fails its test.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

build_tree "$ROOT/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKELVANE_SANITIZE=ON \
    -DSKELVANE_BUILD_DESKTOP=OFF
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$ROOT/build-sanitize" --output-on-failure -j "$JOBS"
