#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The web page: builds it with Emscripten (scripts/web.sh), runs the engine's
# and the form rules' tests built for WebAssembly under node, and drives it in
# headless Chromium, one browser session for every test, the suite of the
# form operations among them; its runs are compared with the command-line
# program of the main build.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

ensure_packages "$ROOT/scripts/packages/web.txt"
build_tree "$ROOT/build" -DCMAKE_BUILD_TYPE=Release
bash "$ROOT/scripts/web.sh" --build-only

say "engine and form rule tests built for WebAssembly, under node"
node "$ROOT/build/web-cmake/tests/web/skelvane_core_tests_wasm.js"

say "web page tests (headless Chromium)"
/usr/bin/python3 "$ROOT/tests/web/web_test.py" "$ROOT/build/web" "$ROOT/build/web-tests" \
  "$ROOT/build/cli/quorril-cli"
