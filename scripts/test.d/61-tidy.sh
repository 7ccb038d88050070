#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# clang-tidy on the sources among the paths in scripts/checked-paths.txt,
# with the compile commands of the main build.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

build_tree "$ROOT/build" -DCMAKE_BUILD_TYPE=Release
mapfile -t paths < <(grep -vE '^\s*(#|$)' "$ROOT/scripts/checked-paths.txt")
mapfile -t files < <(cd "$ROOT" && git ls-files -- "${paths[@]}" | grep -E '\.cpp$')
bash "$ROOT/scripts/check-tidy.sh" -p "$ROOT/build" "${files[@]}"
