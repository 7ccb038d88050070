#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The format check on the paths in scripts/checked-paths.txt, and the
# licence line of every tracked source file (scripts/spdx.sh).
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

mapfile -t paths < <(grep -vE '^\s*(#|$)' "$ROOT/scripts/checked-paths.txt")
mapfile -t files < <(cd "$ROOT" && git ls-files -- "${paths[@]}" | grep -E '\.(cpp|h)$')
status=0
bash "$ROOT/scripts/check-format.sh" "${files[@]}" || status=1
bash "$ROOT/scripts/spdx.sh" --check || status=1
exit "$status"
