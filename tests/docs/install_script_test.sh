#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/install.sh as the README gives it, into folders of a test's own:
# --prefix DIR and --user (its user base moved by PYTHONUSERBASE). From each,
# the installed quorril-cli runs through the PATH the script prints, and
# Debian's python3 imports the installed module (through the PYTHONPATH it
# prints for --prefix, by itself for --user) and transforms with it.
#   install_script_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1" build_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
has_module=no
[ -d "$build_dir/python/skelvane" ] && has_module=yes

# check_install OUTPUT PREFIX: the printed exports give the installed
# programs and module, and nothing of the source or build tree.
check_install() {
  local out="$1" prefix="$2"
  grep -q "^  export PATH=\"$prefix/bin:" "$out" || fail "no PATH line for $prefix/bin"
  (
    cd "$work"
    env -u PYTHONPATH bash -c "set -e; $(grep '^  export' "$out")
      [ \"\$(command -v quorril-cli)\" = '$prefix/bin/quorril-cli' ] || exit 3
      printf '\\253\\315\\357' | quorril-cli -r 12 -w 16 - - | od -An -tx1 | tr -d ' \\n'
      echo" >"$work/cli.out" || fail "the installed quorril-cli did not run from PATH"
  )
  [ "$(cat "$work/cli.out")" = 0abc0def ] || fail "installed quorril-cli printed $(cat "$work/cli.out")"
  [ -f "$prefix/include/skelvane/skelvane.h" ] || fail "no header under $prefix"
  if [ "$has_module" = yes ]; then
    (cd / && env -u PYTHONPATH bash -c "$(grep '^  export PYTHONPATH' "$out" || true)
      /usr/bin/python3 -c 'import skelvane, sys
assert skelvane.__file__.startswith(sys.argv[1]), skelvane.__file__
print(skelvane.transform(bytes.fromhex(\"abcdef\"), read_bits=12, write_bits=16).hex())' '$prefix'") \
      >"$work/py.out" || fail "the installed module was not imported from $prefix"
    [ "$(cat "$work/py.out")" = 0abc0def ] || fail "installed module printed $(cat "$work/py.out")"
  fi
}

# --prefix DIR: a folder the user owns, outside Python's search path.
BUILD_DIR="$build_dir" bash "$source_dir/scripts/install.sh" --no-build --prefix "$work/prefix" \
  >"$work/prefix.out"
cat "$work/prefix.out"
if [ "$has_module" = yes ]; then
  grep -q "^  export PYTHONPATH=\"$work/prefix/lib/" "$work/prefix.out" || fail "no PYTHONPATH line"
fi
check_install "$work/prefix.out" "$work/prefix"

# --user: the user base of Debian's python3, the module in its user site.
export PYTHONUSERBASE="$work/base"
BUILD_DIR="$build_dir" bash "$source_dir/scripts/install.sh" --no-build --user >"$work/user.out"
cat "$work/user.out"
if [ "$has_module" = yes ]; then
  site="$(/usr/bin/python3 -m site --user-site)"
  [ -f "$site/skelvane/__init__.py" ] || fail "the module is not in the user site $site"
  ! grep -q 'export PYTHONPATH' "$work/user.out" || fail "--user asks for a PYTHONPATH"
fi
check_install "$work/user.out" "$work/base"

# A wrong call changes nothing and says why.
if BUILD_DIR="$build_dir" bash "$source_dir/scripts/install.sh" --no-build --prefix \
    >"$work/bad.out" 2>&1; then
  fail "--prefix without a folder succeeded"
fi
grep -q 'needs a folder' "$work/bad.out" || fail "$(cat "$work/bad.out")"
echo "install.sh: --prefix and --user installed and ran"
