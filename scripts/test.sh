#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: installs what is missing, then runs each part
# under scripts/test.d/ in order. A part fails the whole run.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ensure_packages "$ROOT"/scripts/packages/*.txt

failed=()
passed=0
for part in "$ROOT"/scripts/test.d/*.sh; do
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
