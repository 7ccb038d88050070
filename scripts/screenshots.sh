#!/usr/bin/env bash
# Starts the desktop windows under Xvfb and saves PNG pictures of the main
# window, the three help pages and the splash into docs/screenshots/ (or
# SCREENSHOT_DIR). Builds what it needs in build-desktop/ (or
# SKELVANE_BUILD_DIR) first.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ensure_packages "$ROOT"/scripts/packages/build.txt "$ROOT"/scripts/packages/desktop.txt
BUILD="${SKELVANE_BUILD_DIR:-$ROOT/build-desktop}"
OUT="${SCREENSHOT_DIR:-$ROOT/docs/screenshots}"
mkdir -p "$OUT"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target skelvane_screenshots
# A 96 dpi screen, as the window layout is drawn for.
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  env QT_QPA_PLATFORM=xcb "$BUILD/tests/ui/skelvane_screenshots" "$OUT"
