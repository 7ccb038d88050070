#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs clang-tidy with the tree's .clang-tidy on C++ sources: the files
# named, or else every tracked source file of the build's
# compile_commands.json. Headers are checked through the sources that
# include them. Needs a configured build (the default is build/).
# Usage: scripts/check-tidy.sh [-p BUILD_DIR] [FILE...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
clang_tidy="${CLANG_TIDY:-clang-tidy}"
build="build"
if [ "${1:-}" = "-p" ]; then
    build="$2"
    shift 2
fi
database="$build/compile_commands.json"
if [ ! -f "$database" ]; then
    echo "no $database: configure a build first (cmake -S . -B $build -G Ninja)" >&2
    exit 2
fi

# The sources the build compiles, relative to the root.
mapfile -t compiled < <(python3 -c '
import json, os, sys
for entry in json.load(open(sys.argv[1])):
    print(os.path.relpath(os.path.join(entry["directory"], entry["file"]), sys.argv[2]))
' "$database" "$root" | sort -u)

if [ "$#" -gt 0 ]; then
    requested=("$@")
else
    mapfile -t requested < <(git ls-files -- '*.cpp')
fi
files=()
for file in "${requested[@]}"; do
    case "$file" in *.cpp) ;; *) continue ;; esac
    if printf '%s\n' "${compiled[@]}" | grep -qxF "$file"; then
        files+=("$file")
    else
        echo "tidy: $file is not compiled in $build, skipped"
    fi
done
[ "${#files[@]}" -eq 0 ] && { echo "tidy: no files to check"; exit 0; }

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
printf '%s\0' "${files[@]}" |
    xargs -0 -P "$(nproc 2>/dev/null || echo 2)" -n 1 "$clang_tidy" -p "$build" --quiet >"$log" 2>&1 ||
    status=$?
# clang-tidy's own count lines say nothing; the findings are the rest.
grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' "$log" || true
echo "tidy: ${#files[@]} files checked"
exit "$status"
