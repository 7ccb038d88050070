# SPDX-License-Identifier: MIT
# What the two package parts of the test run share (sourced after lib.sh):
# where the packages are built, their version, the files each must hold, and
# whether those built are of the tree as it is now.
PACKAGES="$ROOT/build/packages"
VERSION="$(project_version)"
STAMP="$PACKAGES/.tree-state"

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

# The tree's state: its commit and every change to it. Empty outside git.
tree_state() {
  git -C "$ROOT" rev-parse --verify -q HEAD >/dev/null 2>&1 || return 0
  { git -C "$ROOT" rev-parse HEAD; git -C "$ROOT" status --porcelain; git -C "$ROOT" diff HEAD; } |
    sha256sum | cut -d' ' -f1
}

# Builds the packages (scripts/package.sh) and notes the tree they are of.
build_packages() {
  bash "$ROOT/scripts/package.sh"
  tree_state > "$STAMP"
}

# Whether the packages built are those of the tree now.
packages_current() {
  local state
  state="$(tree_state)"
  [ -n "$state" ] && [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$state" ] || return 1
  local pkg
  for pkg in "${!expected[@]}"; do
    [ -f "$PACKAGES/${pkg}_${VERSION}_$(dpkg --print-architecture).deb" ] || return 1
  done
}
