#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks, without changing anything, that C++ files follow .clang-format:
# the files named, or else every tracked *.cpp and *.h. Lists the files that
# differ; `clang-format -i FILE` reformats one.
# Usage: scripts/check-format.sh [FILE...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
clang_format="${CLANG_FORMAT:-clang-format}"

if [ "$#" -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
fi

differ=()
for file in "${files[@]}"; do
    case "$file" in *.cpp | *.h) ;; *) continue ;; esac
    if ! "$clang_format" --dry-run --Werror "$file" >/dev/null 2>&1; then differ+=("$file"); fi
done

echo "format: ${#files[@]} files checked, ${#differ[@]} differ"
if [ "${#differ[@]}" -gt 0 ]; then
    printf '  %s\n' "${differ[@]}"
    echo "See the changes with: $clang_format FILE | diff FILE -"
    exit 1
fi
