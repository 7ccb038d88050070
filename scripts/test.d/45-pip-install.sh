#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `pip install .` as a Python user runs it, offline, from Debian's packages
# alone: a fresh virtual environment that sees the system's packages
# (numpy, pytest, setuptools), the package built and installed into it, and
# the module's tests run there against that install; a wheel from
# python3 -m build; and a missing build tool named at once.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
python="$work/venv/bin/python"

say "pip install --no-build-isolation ."
(cd "$ROOT" && "$python" -m pip install -q --no-build-isolation --no-index .)

say "the installed package, from outside the source tree"
cd "$work"
env -u PYTHONPATH "$python" - "$ROOT" <<'PY'
import os, sys
import skelvane
where = os.path.dirname(skelvane.__file__)
assert where.startswith(sys.prefix), where
# Every module of python/skelvane/ is installed, the stub and py.typed too.
source = os.path.join(sys.argv[1], "python", "skelvane")
wanted = {n for n in os.listdir(source) if n.endswith((".py", ".pyi")) or n == "py.typed"}
assert wanted <= set(os.listdir(where)), wanted - set(os.listdir(where))
print(skelvane.__version__, where)
PY
version="$("$python" -c 'import skelvane; print(skelvane.__version__)')"
[ "$version" = "$(project_version)" ] || { echo "version $version, not $(project_version)"; exit 1; }
env -u PYTHONPATH SKELVANE_SOURCE_DIR="$ROOT" "$python" -m pytest -q -p no:cacheprovider \
    "$ROOT/tests/python"

say "python3 -m build --no-isolation --wheel"
/usr/bin/python3 -m build --no-isolation --wheel --outdir "$work/dist" "$ROOT" >/dev/null
wheel=("$work"/dist/skelvane-"$(project_version)"-*.whl)
# grep reads the whole listing: with -q it stops at the first match, and the
# listing, cut off, fails the pipeline on a broken pipe.
"$python" -m zipfile -l "${wheel[0]}" | grep 'skelvane/_skelvane\..*\.so' >/dev/null
echo "built ${wheel[0]##*/}"

say "a missing build tool is named"
if out="$(cd "$ROOT" && PATH="$work/venv/bin" "$python" -m pip install --no-build-isolation \
        --no-index . 2>&1)"; then
  echo "pip install without cmake on PATH succeeded"; exit 1
fi
grep -q "needs CMake" <<<"$out" || { echo "$out"; exit 1; }
echo "refused: $(grep -o 'building the module needs CMake[^)]*)' <<<"$out")"

say "an interpreter without the package wheel is told what it lacks"
/usr/bin/python3 -m venv "$work/bare"  # pip and setuptools alone, as pyenv's often are
if "$work/bare/bin/python" -c 'import wheel' 2>/dev/null; then
  echo "skipped: this venv has wheel"
elif out="$(cd "$ROOT" && "$work/bare/bin/python" -m pip install --no-build-isolation \
        --no-index . 2>&1)"; then
  echo "pip install without the package wheel succeeded"; exit 1
else
  grep -q "needs the package wheel" <<<"$out" || { echo "$out"; exit 1; }
  echo "refused: $(grep -o 'building a wheel with [^ ]* needs the package wheel' <<<"$out")"
fi
