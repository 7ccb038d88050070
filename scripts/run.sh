#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the programs and starts the desktop program `quorril`. Without a
# display it runs under Xvfb (a virtual screen nobody sees) and says so.
# Under CI (CI=true) nobody is there to click: it starts the program under
# Xvfb, checks that it is still up after a few seconds, and stops it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ensure_packages "$ROOT"/scripts/packages/build.txt
ensure_packages "$ROOT"/scripts/packages/desktop.txt
# The tree the test run builds too, so that neither undoes the other.
build_tree "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON

QUORRIL="$ROOT/build/app/qt/quorril"
if [ ! -x "$QUORRIL" ]; then
  echo "The desktop program was not built (Qt 6 missing?)." >&2
  exit 1
fi
if [ "${CI:-}" = true ]; then
  say "CI: quorril under Xvfb for 5 seconds, then stopped"
  status=0
  timeout -k 5 5 xvfb-run -a "$QUORRIL" >/dev/null 2>&1 || status=$?
  if [ "$status" -ne 124 ]; then
    echo "quorril ended on its own with status $status" >&2
    exit 1
  fi
  echo "quorril was still up after 5 seconds"
  exit 0
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$QUORRIL"
fi
say "no display: starting quorril under Xvfb, a virtual screen; stop it with Ctrl+C"
exec xvfb-run -a "$QUORRIL"
