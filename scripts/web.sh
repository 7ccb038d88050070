#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the web page into build/web/ (the page, its scripts and its
# WebAssembly module in two builds: portable, and with the 128-bit vector
# instructions) with Debian's Emscripten, then serves it on 127.0.0.1 and
# prints the address. `--build-only` stops after the build. The test page
# of the form operations lands in build/web-tests/.
#   WEB_PORT   the port to serve on (default 8765; 0 for any free one)
# A port that cannot be served on (another server holds it) is said before
# the build, with how to choose another (scripts/web_serve.py).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ensure_packages "$ROOT/scripts/packages/web.txt"

PORT="${WEB_PORT:-8765}"
SERVE=(python3 "$ROOT/scripts/web_serve.py")
[ "${1:-}" = "--build-only" ] || "${SERVE[@]}" --check "$PORT"

SITE="$ROOT/build/web"
BUILD="$ROOT/build/web-cmake"
SIMD_BUILD="$ROOT/build/web-cmake-simd"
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
# The vector build: the module and the engine's tests, no page of its own.
say "web page: the vector build in $SIMD_BUILD"
emcmake cmake -S "$ROOT" -B "$SIMD_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSKELVANE_BUILD_CLI=OFF -DSKELVANE_BUILD_DESKTOP=OFF -DBUILD_TESTING=OFF \
  -DSKELVANE_WASM_SIMD=ON >/dev/null
cmake --build "$SIMD_BUILD" -j "$JOBS" --target skelvane_web skelvane_core_tests_wasm

rm -rf "$SITE"
mkdir -p "$SITE"
# The site's files, as the build lists them (ui/web/CMakeLists.txt).
while read -r file; do
  [ -n "$file" ] && cp "$BUILD/site/$file" "$SITE/"
done <"$BUILD/site-files.txt"
cp "$SIMD_BUILD/site/skelvane-simd.js" "$SIMD_BUILD/site/skelvane-simd.wasm" "$SITE/"
rm -rf "$ROOT/build/web-tests"
cp -r "$BUILD/site-tests" "$ROOT/build/web-tests"
for module in skelvane skelvane-simd; do
  bytes="$(cat "$SITE/$module.js" "$SITE/$module.wasm" | gzip -9 | wc -c)"
  echo "built $SITE: $module.wasm $(stat -c %s "$SITE/$module.wasm") bytes," \
    "$module.js $(stat -c %s "$SITE/$module.js") bytes, $bytes bytes together with gzip -9"
done

[ "${1:-}" = "--build-only" ] && exit 0

say "serving the page"
# The address is printed once the server holds the port.
exec "${SERVE[@]}" "$PORT" "$SITE"
