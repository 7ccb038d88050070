#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the programs, the library and the Python module into a folder the
# user owns, without root:
#   bash scripts/install.sh [--user]          into the user's own prefix,
#                                             ~/.local (python3 -m site --user-base)
#   bash scripts/install.sh --prefix DIR      into DIR
# It builds build/ first (the tree scripts/run.sh and scripts/test.sh build,
# reused as it is), runs `cmake --install` into the prefix, and prints what
# it installed and what to add to PATH (and, for --prefix, to PYTHONPATH).
# With --user the Python module goes into the folder where Debian's python3
# looks for the user's packages (python3 -m site --user-site).
#   --no-build    install build/ as it is, without building it first
#   BUILD_DIR     another build tree than build/
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

usage() { sed -n '3,14s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; }

PYTHON=/usr/bin/python3
mode=user prefix="" build=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --user) mode=user ;;
    --prefix)
      [ $# -ge 2 ] || { echo "install.sh: --prefix needs a folder" >&2; exit 2; }
      mode=prefix prefix="$2"; shift ;;
    --prefix=*) mode=prefix prefix="${1#--prefix=}" ;;
    --no-build) build=no ;;
    -h|--help) usage; exit 0 ;;
    *) echo "install.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
[ "$mode" = prefix ] && [ -z "$prefix" ] && { echo "install.sh: --prefix needs a folder" >&2; exit 2; }

user_site=""
if [ "$mode" = user ]; then
  if [ -x "$PYTHON" ]; then
    prefix="$("$PYTHON" -m site --user-base)"
    user_site="$("$PYTHON" -m site --user-site)"
  else
    prefix="$HOME/.local"
  fi
fi
mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"

BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
if [ "$build" = yes ]; then
  ensure_packages "$ROOT"/scripts/packages/build.txt
  # The options of scripts/run.sh's tree, so that neither undoes the other.
  build_tree "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
fi
[ -f "$BUILD_DIR/cmake_install.cmake" ] || { echo "install.sh: $BUILD_DIR is not built" >&2; exit 1; }

say "cmake --install into $prefix"
# Its own list of the files it installed (build/install_manifest.txt is
# shared with any other install of the same tree).
installed="$(cmake --install "$BUILD_DIR" --prefix "$prefix" |
             sed -n 's/^-- \(Installing\|Up-to-date\): //p')"

# The Python module's package folder as installed, if the build made it.
module_dir=""
init="$(grep -m1 '/skelvane/__init__\.py$' <<<"$installed" || true)"
if [ -n "$init" ]; then
  module_dir="$(dirname "$(dirname "$init")")"
fi
python_path=""
if [ -n "$module_dir" ] && [ -n "$user_site" ] && [ "$module_dir" != "$user_site" ]; then
  # The interpreter's folder for the user's packages lies as deep under the
  # prefix as the one chosen at configure time (lib/python3.X/...-packages),
  # so the module's relative run path still finds the library from there.
  if [ "$(dirname "$module_dir")" = "$(dirname "$user_site")" ]; then
    mkdir -p "$user_site"
    for entry in "$module_dir"/skelvane "$module_dir"/skelvane-*.dist-info; do
      rm -rf "$user_site/$(basename "$entry")"
      mv "$entry" "$user_site/"
    done
    rmdir "$module_dir" 2>/dev/null || true
    module_dir="$user_site"
  fi
fi
if [ -n "$module_dir" ]; then
  # Whether Debian's python3 finds it there without help.
  if ! (cd / && env -u PYTHONPATH "$PYTHON" -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' \
        "$module_dir") 2>/dev/null; then
    python_path="$module_dir"
  fi
fi

say "installed under $prefix"
# show LABEL PATTERN: the installed files that match, under the prefix.
show() {
  local file
  { grep -E "$2" <<<"$installed" || true; } | while read -r file; do
    printf '  %-10s %s\n' "$1" "${file#"$prefix"/}"
  done
}
show program '/bin/[^/]*$'
show library '/libskelvane\.so\.[0-9]+$'
show header '/include/skelvane/skelvane\.h$'
show pkg-config '/skelvane\.pc$'
show CMake '/SkelvaneConfig\.cmake$'
show manual '/man1/[^/]*$'
show desktop '/applications/[^/]*\.desktop$'
if [ -n "$module_dir" ]; then
  printf '  %-10s %s\n' Python "$module_dir/skelvane"
else
  echo "  Python     not built (the build found no Python headers or pybind11:" \
       "apt-get install python3-dev pybind11-dev python3-numpy)"
fi

say "to use it"
case ":$PATH:" in
  *":$prefix/bin:"*) echo "  $prefix/bin is on PATH already" ;;
  *) echo "  export PATH=\"$prefix/bin:\$PATH\"     # for quorril-cli, in ~/.profile to keep it" ;;
esac
if [ -n "$python_path" ]; then
  echo "  export PYTHONPATH=\"$python_path\${PYTHONPATH:+:\$PYTHONPATH}\"  # for import skelvane"
elif [ -n "$module_dir" ]; then
  echo "  $PYTHON finds the module there: python3 -c 'import skelvane'"
fi
pc="$(grep -m1 -E '/skelvane\.pc$' <<<"$installed" || true)"
if [ -n "$pc" ]; then
  echo "  export PKG_CONFIG_PATH=\"$(dirname "$pc")\${PKG_CONFIG_PATH:+:\$PKG_CONFIG_PATH}\"  # for pkg-config skelvane"
  echo "  cmake -DCMAKE_PREFIX_PATH=\"$prefix\" ...      # for find_package(Skelvane)"
fi
