#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages: builds them (scripts/package.sh), checks their
# contents, lintian, the manual pages and the AppStream description, then,
# as root, installs them, runs what they installed and purges them again,
# with any package their installation brought in.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

ensure_packages "$ROOT"/scripts/packages/package.txt
started=$SECONDS
PACKAGES="$ROOT/build/packages"
VERSION="$(project_version)"
WORK="$(mktemp -d)"

say "building the packages"
bash "$ROOT/scripts/package.sh"
echo "built in $((SECONDS - started)) s"

# Each package and the files it must hold; the library's and the module's
# only where the tree has them.
declare -A expected=(
  [skelvane]="usr/bin/quorril usr/share/applications/skelvane.desktop
    usr/share/icons/hicolor/16x16/apps/skelvane.png usr/share/icons/hicolor/32x32/apps/skelvane.png
    usr/share/icons/hicolor/48x48/apps/skelvane.png usr/share/icons/hicolor/256x256/apps/skelvane.png
    usr/share/metainfo/org.skelvane.Skelvane.metainfo.xml usr/share/man/man1/quorril.1.gz
    usr/share/doc/skelvane/copyright usr/share/doc/skelvane/changelog.gz"
  [quorril-cli]="usr/bin/quorril-cli usr/share/man/man1/quorril-cli.1.gz
    usr/share/bash-completion/completions/quorril-cli usr/share/zsh/vendor-completions/_quorril-cli
    usr/share/doc/quorril-cli/copyright"
)
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
if [ -f "$ROOT/library/CMakeLists.txt" ]; then
  expected[libskelvane1]="usr/lib/$multiarch/libskelvane.so.1"
  expected[libskelvane-dev]="usr/include/skelvane/skelvane.h usr/lib/$multiarch/libskelvane.so
    usr/lib/$multiarch/pkgconfig/skelvane.pc usr/lib/$multiarch/cmake/Skelvane"
fi
if [ -f "$ROOT/python/CMakeLists.txt" ]; then
  expected[python3-skelvane]="usr/lib/python3/dist-packages/skelvane/__init__.py"
fi

say "contents"
for pkg in "${!expected[@]}"; do
  deb="$PACKAGES/${pkg}_${VERSION}_$(dpkg --print-architecture).deb"
  [ -f "$deb" ] || { echo "missing package $deb"; exit 1; }
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||; s|/$||' > "$WORK/$pkg.list"
  for path in ${expected[$pkg]}; do
    grep -qxF "$path" "$WORK/$pkg.list" || { echo "$pkg lacks $path"; exit 1; }
  done
  echo "$pkg: $(grep -vc '/$' "$WORK/$pkg.list") entries, $(dpkg-deb -f "$deb" Depends)"
done
built=$(find "$PACKAGES" -name '*.deb' | wc -l)
[ "$built" -eq "${#expected[@]}" ] || { echo "$built packages built, ${#expected[@]} expected"; exit 1; }

say "lintian (errors and warnings fail; informational tags are listed)"
lintian_status=0
lintian --fail-on error,warning --display-info "$PACKAGES"/*.deb >"$WORK/lintian" 2>&1 ||
  lintian_status=$?
grep -v 'root privileges' "$WORK/lintian" || true
[ "$lintian_status" -eq 0 ] || { echo "lintian failed"; exit 1; }

say "manual pages and the desktop files"
mkdir -p "$WORK/tree"
for deb in "$PACKAGES"/skelvane_*.deb "$PACKAGES"/quorril-cli_*.deb; do dpkg-deb -x "$deb" "$WORK/tree"; done
for page in "$WORK"/tree/usr/share/man/man1/*.1.gz; do
  name="$(basename "$page" .1.gz)"
  warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || { echo "$name(1) renders with warnings:"; echo "$warnings"; exit 1; }
  lexgrog "$page" | grep -q "\"$name - " || { echo "lexgrog finds no name line in $name(1)"; exit 1; }
  echo "$name(1): renders without warnings; $(lexgrog "$page" | cut -d: -f2-)"
done
appstreamcli validate --no-net "$WORK"/tree/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$WORK"/tree/usr/share/applications/skelvane.desktop

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the packages are not installed (run as root to try them)"
  exit 0
fi

say "installing"
export DEBIAN_FRONTEND=noninteractive
# Packages of this project left by an earlier run that was killed before
# its clean-up: purged first, so that the run starts from the machine as it
# was before them.
for pkg in "${!expected[@]}"; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed'; then
    echo "$pkg is installed already (left by an earlier run?): purging it first"
    apt-get purge -y -qq "$pkg" >/dev/null
  fi
done
dpkg-query -W -f='${Package}:${Architecture}\n' | sort > "$WORK/before"
cleanup() {
  say "purging what was installed"
  apt-get purge -y -qq "${!expected[@]}" >/dev/null 2>&1 || true
  # What the install brought in, as seen right after it: a package that
  # another install on the machine adds meanwhile is not this part's to purge.
  [ -f "$WORK/installed" ] ||
    dpkg-query -W -f='${Package}:${Architecture}\n' | sort > "$WORK/installed"
  # The project's own packages are gone already (and unknown to apt-get).
  local own
  own="^($(IFS='|'; echo "${!expected[*]}")):"
  mapfile -t added < <(comm -13 "$WORK/before" "$WORK/installed" | grep -vE "$own")
  [ "${#added[@]}" -gt 0 ] && apt-get purge -y -qq "${added[@]}" >/dev/null 2>&1
  dpkg-query -W -f='${Package}:${Architecture}\n' | sort > "$WORK/after"
  if cmp -s "$WORK/before" "$WORK/after"; then echo "the installed packages are as before"
  else echo "the installed packages differ from before:"; diff "$WORK/before" "$WORK/after"; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
apt-get install -y -qq --no-install-recommends "$PACKAGES"/*.deb >/dev/null
dpkg-query -W -f='${Package}:${Architecture}\n' | sort > "$WORK/installed"
echo "installed: ${!expected[*]}"

say "running what the packages installed"
[ "$(/usr/bin/quorril-cli --version)" = "quorril-cli $VERSION" ]
out="$(printf '\253\315\357' | /usr/bin/quorril-cli -r 12 -w 16 - - | od -An -tx1 | tr -d ' \n')"
[ "$out" = "0abc0def" ] || { echo "quorril-cli -r 12 -w 16 gave $out"; exit 1; }
echo "quorril-cli $VERSION: ab cd ef -> $out"
[ "$(man -w quorril-cli)" = /usr/share/man/man1/quorril-cli.1.gz ]
# bash-completion's loader finds the completion by the command's name.
completion="$(bash -c 'source /usr/share/bash-completion/bash_completion
  __load_completion quorril-cli && complete -p quorril-cli')"
[[ "$completion" == *"-F _quorril_cli quorril-cli" ]] || { echo "no bash completion: $completion"; exit 1; }
echo "bash completion: $completion"

if [ -n "${expected[python3-skelvane]:-}" ]; then
  out="$(cd / && /usr/bin/python3 -c 'import skelvane
print(skelvane.transform(b"\xab\xcd\xef", read_bits=12, write_bits=16).hex())')"
  [ "$out" = "0abc0def" ] || { echo "python3 -c 'import skelvane' ... gave $out"; exit 1; }
  echo "python3: import skelvane; transform -> $out"
fi

if [ -n "${expected[libskelvane-dev]:-}" ]; then
  cmake -S "$ROOT/tests/packages/consumer" -B "$WORK/consumer" -G Ninja \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
  found="$(sed -n 's/^Skelvane_DIR:PATH=//p' "$WORK/consumer/CMakeCache.txt")"
  [ "$found" = "/usr/lib/$multiarch/cmake/Skelvane" ] || { echo "Skelvane found in $found"; exit 1; }
  cmake --build "$WORK/consumer" >/dev/null
  printf '%s\n' "0 0 0 0 X X X X X X X X X X X X" "0abc0def" > "$WORK/consumer.expected"
  "$WORK/consumer/consumer" | diff "$WORK/consumer.expected" -
  g++ -std=c++20 "$ROOT/tests/packages/consumer/main.cpp" -o "$WORK/consumer-pc" \
    $(pkg-config --cflags --libs skelvane)
  "$WORK/consumer-pc" | diff "$WORK/consumer.expected" -
  echo "a program built against libskelvane-dev (CMake package and pkg-config) runs"
fi

# The desktop program: Escape leads from the splash to the main window, and
# Escape there ends the program.
cat > "$WORK/desktop.sh" <<'SCRIPT'
/usr/bin/quorril >/dev/null 2>&1 &
pid=$!
xdotool search --sync --onlyvisible --pid "$pid" >/dev/null
sleep 1
kill -0 "$pid" || exit 11
eval "$(xdotool getdisplaygeometry --shell)"
xdotool mousemove $((WIDTH / 2)) $((HEIGHT / 2)) key Escape
xdotool search --sync --onlyvisible --name '^Skelvane' windowfocus --sync
xdotool key Escape
wait "$pid"
SCRIPT
status=0
timeout 60 xvfb-run -a bash "$WORK/desktop.sh" || status=$?
[ "$status" -eq 0 ] || { echo "quorril under Xvfb: status $status"; exit 1; }
echo "quorril started under Xvfb, showed its main window and ended with status 0"
echo "packages part: $((SECONDS - started)) s"
