#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the desktop program under Xvfb and saves PNG pictures into
# docs/screenshots/ (or SCREENSHOT_DIR): startup.png, the whole screen with
# the splash over the main window as quorril starts, and, as each window
# paints itself, main-window.png, the three help pages and splash.png.
# Builds what it needs in build/ (or SKELVANE_BUILD_DIR) first.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ensure_packages "$ROOT"/scripts/packages/build.txt "$ROOT"/scripts/packages/desktop.txt
BUILD="${SKELVANE_BUILD_DIR:-$ROOT/build}"
OUT="${SCREENSHOT_DIR:-$ROOT/docs/screenshots}"
mkdir -p "$OUT"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target quorril skelvane_screenshots
export BUILD OUT

# A 96 dpi screen, as the window layout is drawn for.
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash -c '
  set -eu
  export QT_QPA_PLATFORM=xcb
  "$BUILD/tests/ui/qt/skelvane_screenshots" "$OUT"
  "$BUILD/app/qt/quorril" & pid=$!
  sleep 2
  import -window root "$OUT/startup.png"
  kill "$pid"
  echo "saved $OUT/startup.png"
'
