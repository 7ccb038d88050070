#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the tests: installs what is missing, then runs each part
# under scripts/test.d/ in order. A part fails the whole run.
#
#   bash scripts/test.sh            every part
#   bash scripts/test.sh PART...    the named parts alone, in the order given;
#                                   a part is named by its file (10-unit.sh),
#                                   its name (10-unit, unit) or its number (10)
#
# Each part builds what it needs, so that any one of them runs on its own.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The part files a name stands for: one, or none when nothing matches.
find_part() {
  local name="${1##*/}" part base
  name="${name%.sh}"
  for part in "$ROOT"/scripts/test.d/*.sh; do
    base="$(basename "$part" .sh)"
    if [ "$base" = "$name" ] || [ "${base#*-}" = "$name" ] || [ "${base%%-*}" = "$name" ]; then
      echo "$part"
      return 0
    fi
  done
  return 1
}

parts=()
if [ "$#" -eq 0 ]; then
  parts=("$ROOT"/scripts/test.d/*.sh)
else
  for name in "$@"; do
    part="$(find_part "$name")" || {
      echo "no test part '$name'; the parts:" >&2
      for p in "$ROOT"/scripts/test.d/*.sh; do echo "  $(basename "$p" .sh)" >&2; done
      exit 2
    }
    parts+=("$part")
  done
fi

ensure_packages "$ROOT"/scripts/packages/*.txt

failed=()
passed=0
for part in "${parts[@]}"; do
  name="$(basename "$part" .sh)"
  say "test part $name"
  if bash "$part"; then
    passed=$((passed + 1))
  else
    failed+=("$name")
  fi
done

echo
echo "parts: $passed passed, ${#failed[@]} failed"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
