#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages, installed and tried: as root, installs them, runs what
# they installed and purges them again, with any package their installation
# brought in. Builds them first unless those of 85-packages-build.sh are of
# the tree as it is now.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
source "$ROOT/scripts/package-parts.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the packages are not installed (run as root to try them)"
  exit 0
fi
ensure_packages "$ROOT"/scripts/packages/package.txt
started=$SECONDS
WORK="$(mktemp -d)"

if packages_current; then
  echo "the packages in $PACKAGES are of this tree"
else
  say "building the packages"
  build_packages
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
echo "packages installed and tried: $((SECONDS - started)) s"
