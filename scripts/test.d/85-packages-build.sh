#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages, built and checked: builds them (scripts/package.sh),
# then checks their contents, lintian, the manual pages and the AppStream and
# desktop files. 86-packages-install.sh installs and tries them.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
source "$ROOT/scripts/package-parts.sh"

ensure_packages "$ROOT"/scripts/packages/package.txt
started=$SECONDS
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

say "building the packages"
build_packages
echo "built in $((SECONDS - started)) s"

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

echo "packages built and checked: $((SECONDS - started)) s"
