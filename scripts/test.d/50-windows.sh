#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The 32-bit Windows program: cross-builds Quorril.exe and its test program
# with mingw-w64 and runs the tests under Wine on a virtual display.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

ensure_packages "$ROOT"/scripts/packages/windows.txt

# Wine for 32-bit programs comes from the i386 architecture.
wine_installed() {
  dpkg-query -W -f='${Status}' wine 2>/dev/null | grep -q 'install ok installed' &&
    dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'
}
if ! wine_installed; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Wine is missing. Run:" >&2
    echo "  sudo dpkg --add-architecture i386 && sudo apt-get update &&" \
         "sudo apt-get install -y wine wine32:i386" >&2
    exit 1
  fi
  say "installing wine and wine32:i386"
  export DEBIAN_FRONTEND=noninteractive
  dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends wine wine32:i386 >/dev/null
fi

say "cross build for 32-bit Windows"
build_tree "$ROOT/build/windows" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
  -DSKELVANE_BUILD_CLI=OFF -DSKELVANE_BUILD_DESKTOP=OFF -DBUILD_TESTING=OFF
bin="$ROOT/build/windows/bin"
test -f "$bin/Quorril.exe"

# The program needs no DLL of its own: only the system's.
imports="$(i686-w64-mingw32-objdump -p "$bin/Quorril.exe" | sed -n 's/^\s*DLL Name: //p')"
for dll in $imports; do
  case "${dll^^}" in
    KERNEL32.DLL | USER32.DLL | GDI32.DLL | COMCTL32.DLL | COMDLG32.DLL | MSVCRT.DLL) ;;
    *) echo "Quorril.exe needs $dll" >&2; exit 1 ;;
  esac
done

# A fresh Wine prefix for every run, removed afterwards.
WINEPREFIX="$(mktemp -d /tmp/skelvane-wine.XXXXXX)"
export WINEPREFIX WINEARCH=win32 WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT

say "preparing the Wine prefix"
xvfb-run -a wineboot --init >/dev/null 2>&1
# Without a window manager on the virtual display, Wine draws the frames
# itself instead of waiting for a manager that never answers.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver -w

say "Windows tests under Wine"
# A window that never shows would hold a modal loop for ever: a hang fails.
timeout 600 xvfb-run -a -s "-screen 0 1024x768x24" wine "$bin/quorril_win32_tests.exe" --gtest_color=no
# The engine's and the form rules' own tests, built for 32-bit Windows.
timeout 600 wine "$bin/skelvane_core_tests_win32.exe" --gtest_color=no
