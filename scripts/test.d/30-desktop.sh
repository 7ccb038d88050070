#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The desktop program: builds it with its tests, runs the window tests on the
# offscreen platform, starts the program under Xvfb for a few seconds, takes
# the screenshots there and checks what `cmake --install` puts in place.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

# The main build tree, which the unit tests have built already.
BUILD="$ROOT/build"
build_tree "$BUILD" -DCMAKE_BUILD_TYPE=Release
[ -x "$BUILD/app/qt/quorril" ] || { echo "quorril was not built (is Qt 6 installed?)"; exit 1; }

say "desktop window tests (offscreen)"
QT_QPA_PLATFORM=offscreen "$BUILD/tests/ui/qt/skelvane_desktop_tests"

say "quorril under Xvfb: it must still be up after 5 seconds (the splash waits for a click)"
status=0
timeout 5 xvfb-run -a "$BUILD/app/qt/quorril" --any --argument >/dev/null 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
  echo "quorril ended on its own with status $status"
  exit 1
fi

say "screenshots under Xvfb"
SHOTS="$(mktemp -d)"
trap 'rm -rf "$SHOTS"' EXIT
SCREENSHOT_DIR="$SHOTS" SKELVANE_BUILD_DIR="$BUILD" bash "$ROOT/scripts/screenshots.sh"
for name in startup main-window help-input-output help-masking-padding help-about splash; do
  [ -s "$SHOTS/$name.png" ] || { echo "missing screenshot $name.png"; exit 1; }
done

say "cmake --install"
cmake --install "$BUILD" --prefix "$SHOTS/prefix" >/dev/null
for path in bin/quorril share/applications/skelvane.desktop \
            share/icons/hicolor/32x32/apps/skelvane.png; do
  [ -e "$SHOTS/prefix/$path" ] || { echo "not installed: $path"; exit 1; }
done
echo "installed: bin/quorril, the desktop entry and the icon"
