#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages into build/packages/: the desktop program
# (skelvane), the command line (quorril-cli) and, where the tree has them,
# the shared library (libskelvane1, libskelvane-dev) and the Python module
# (python3-skelvane). They install in one step:
#   apt-get install ./build/packages/*.deb
# The build tree is build/debian, with Debian's compiler flags and no tests.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ensure_packages "$ROOT"/scripts/packages/package.txt

cd "$ROOT"
version="$(project_version)"
logged="$(dpkg-parsechangelog -S Version)"
if [ "$version" != "$logged" ]; then
  echo "The project's version is $version but debian/changelog's newest entry is $logged:" >&2
  echo "add an entry for $version (dch -v $version)." >&2
  exit 1
fi
# The AppStream description's newest release is the same version.
metainfo=app/qt/org.skelvane.Skelvane.metainfo.xml
released="$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -1)"
if [ "$version" != "$released" ]; then
  echo "The project's version is $version but the newest release in $metainfo is $released." >&2
  exit 1
fi

# A tree without the library or the Python module yet builds the others.
profiles=()
[ -f library/CMakeLists.txt ] || profiles+=(pkg.skelvane.nolibrary)
[ -f python/CMakeLists.txt ] || profiles+=(pkg.skelvane.nopython)
DEB_BUILD_PROFILES="${profiles[*]}"
export DEB_BUILD_PROFILES
[ -n "$DEB_BUILD_PROFILES" ] && echo "build profiles: $DEB_BUILD_PROFILES"

dpkg-checkbuilddeps ${DEB_BUILD_PROFILES:+-P "${DEB_BUILD_PROFILES// /,}"}

# What debhelper leaves under debian/: its logs would make it skip steps of
# the next build. The build tree build/debian stays, so that a second build
# compiles only what changed.
clean_staging() {
  local pkg
  rm -rf debian/.debhelper debian/tmp debian/files debian/debhelper-build-stamp \
    debian/*.substvars debian/*.debhelper.log debian/*.debhelper
  for pkg in $(dh_listpackages 2>/dev/null); do rm -rf "debian/$pkg"; done
}
clean_staging
trap clean_staging EXIT
rm -rf build/packages
mkdir -p build/packages
export DEB_BUILD_OPTIONS="parallel=$JOBS ${DEB_BUILD_OPTIONS:-}"
# The build architecture in the environment, as dpkg-buildpackage sets it.
dpkg-architecture -c debian/rules binary
ls -1 build/packages/*.deb
