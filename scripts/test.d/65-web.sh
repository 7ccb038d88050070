#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The web page: builds it with Emscripten (scripts/web.sh), runs the engine's
# and the form rules' tests built for WebAssembly under node (both module
# builds), checks scripts/web.sh on a port that is taken, and drives the page
# in headless Chromium, one browser session for every test, the suite of the
# form operations among them, then its main scenarios in headless Firefox; its runs are compared with the command-line program of
# the main build. Firefox is driven by puppeteer-core, installed from the npm
# registry at the version the lock file holds.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

ensure_packages "$ROOT/scripts/packages/web.txt"
build_tree "$ROOT/build" -DCMAKE_BUILD_TYPE=Release
bash "$ROOT/scripts/web.sh" --build-only

say "engine and form rule tests built for WebAssembly, under node: portable build"
node "$ROOT/build/web-cmake/tests/web/skelvane_core_tests_wasm.js"
say "engine and form rule tests built for WebAssembly, under node: vector build"
node "$ROOT/build/web-cmake-simd/tests/web/skelvane_core_tests_wasm.js"

say "web page: its plot values and guess candidates, under node"
node "$ROOT/build/web-cmake/tests/web/skelvane_web_page_tests_wasm.js"
say "the web page's record code (the record run in pieces, the panel's settings), under node"
node "$ROOT/build/web-cmake/tests/web/skelvane_web_records_tests.js"

say "web page: scripts/web.sh on a port it cannot have, and its server"
/usr/bin/python3 "$ROOT/tests/web/web_script_test.py" "$ROOT/build/web"

say "web page tests (headless Chromium)"
/usr/bin/python3 "$ROOT/tests/web/web_test.py" "$ROOT/build/web" "$ROOT/build/web-tests" \
  "$ROOT/build/cli/quorril-cli"
say "web page tests, the plot and the layout guess (headless Chromium)"
/usr/bin/python3 "$ROOT/tests/web/web_plot_guess_test.py" "$ROOT/build/web" \
  "$ROOT/build/web-tests" "$ROOT/build/cli/quorril-cli"

say "web page tests (headless Firefox)"
# Debian's nodejs comes without npm, which is a package of its own there;
# a nodejs that brings its own npm conflicts with that package, so it is
# installed only where the command is missing.
if ! command -v npm >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm >/dev/null
  else
    echo "npm is missing. Run:  sudo apt-get install -y npm" >&2
    exit 1
  fi
fi
(cd "$ROOT/tests/web/firefox" && npm ci --no-audit --no-fund --loglevel=error)
node "$ROOT/tests/web/firefox/firefox_test.js" "$ROOT/build/web" "$ROOT/build/cli/quorril-cli"
