#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the web page into build/web/ (the page, its script and its
# WebAssembly module) with Debian's Emscripten, then serves it on 127.0.0.1
# and prints the address. `--build-only` stops after the build. The test
# page of the form operations lands in build/web-tests/.
#   WEB_PORT   the port to serve on (default 8765)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ensure_packages "$ROOT/scripts/packages/web.txt"

SITE="$ROOT/build/web"
BUILD="$ROOT/build/web-cmake"
mkdir -p "$SITE"

# Debian's Emscripten runs its JavaScript tools with the node on the PATH,
# which finds Debian's node modules (acorn, ...) only through NODE_PATH.
export NODE_PATH="/usr/share/nodejs:/usr/lib/nodejs${NODE_PATH:+:$NODE_PATH}"
# Its libraries come built in a frozen cache. Where that folder cannot be
# written (its lock file), the build uses a linked copy with a lock of its own.
if [ ! -w /usr/share/emscripten/cache/cache.lock ]; then
  if [ ! -e "$BUILD/em-cache/sysroot_install.stamp" ]; then
    mkdir -p "$BUILD"
    rm -rf "$BUILD/em-cache"
    cp -rs /usr/share/emscripten/cache "$BUILD/em-cache"
    rm -f "$BUILD/em-cache/cache.lock"
    : >"$BUILD/em-cache/cache.lock"
  fi
  export EM_CACHE="$BUILD/em-cache"
fi

say "web page: Emscripten build in $BUILD"
emcmake cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSKELVANE_BUILD_CLI=OFF -DSKELVANE_BUILD_DESKTOP=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS"

rm -rf "$SITE"
mkdir -p "$SITE"
cp "$BUILD"/site/index.html "$BUILD"/site/page.js "$BUILD"/site/page.css \
  "$BUILD"/site/splash.png "$BUILD"/site/skelvane.js "$BUILD"/site/skelvane.wasm "$SITE/"
rm -rf "$ROOT/build/web-tests"
cp -r "$BUILD/site-tests" "$ROOT/build/web-tests"
bytes="$(cat "$SITE/skelvane.js" "$SITE/skelvane.wasm" | gzip -9 | wc -c)"
echo "built $SITE: skelvane.wasm $(stat -c %s "$SITE/skelvane.wasm") bytes," \
  "skelvane.js $(stat -c %s "$SITE/skelvane.js") bytes, $bytes bytes together with gzip -9"

[ "${1:-}" = "--build-only" ] && exit 0

PORT="${WEB_PORT:-8765}"
say "serving the page"
echo "open http://127.0.0.1:$PORT/ (Ctrl+C stops the server)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$SITE" "$PORT"
