#!/usr/bin/env bash
# The format check on the paths in scripts/checked-paths.txt.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

mapfile -t paths < <(grep -vE '^\s*(#|$)' "$ROOT/scripts/checked-paths.txt")
mapfile -t files < <(cd "$ROOT" && git ls-files -- "${paths[@]}" | grep -E '\.(cpp|h)$')
bash "$ROOT/scripts/check-format.sh" "${files[@]}"
