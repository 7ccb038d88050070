# SPDX-License-Identifier: MIT
"""The installed module: `cmake --install` into a fresh prefix gives a
package that imports from there and loads the library of that prefix."""
import os
import subprocess
import sys

import pytest


def test_the_installed_module_loads_the_installed_library(tmp_path):
    build = os.environ.get("SKELVANE_BUILD_DIR")
    if not build:
        pytest.skip("SKELVANE_BUILD_DIR is not set: run from CTest")
    if os.path.isabs(os.environ["SKELVANE_PYTHON_INSTALL_DIR"]):
        pytest.skip("the module is installed to a fixed folder, outside any prefix")
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["SKELVANE_CMAKE"], "--install", build, "--prefix", str(prefix)],
                   check=True, capture_output=True, timeout=120)
    site = prefix / os.environ["SKELVANE_PYTHON_INSTALL_DIR"]
    for name in ("__init__.py", "__init__.pyi", "py.typed"):
        assert (site / "skelvane" / name).is_file(), name
    probe = ("import skelvane\n"
             "print(skelvane.__file__)\n"
             "print(skelvane.transform(bytes.fromhex('abcdef'), read_bits=12).hex())\n"
             "print([line.split()[-1] for line in open('/proc/self/maps')"
             " if 'libskelvane.so' in line][0])\n"
             "import importlib.metadata as m\n"
             "print(m.version('skelvane') == skelvane.__version__, m.metadata('skelvane')['License'])\n")
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH",
                                                                     "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = str(site)
    r = subprocess.run([sys.executable, "-c", probe], cwd=tmp_path, env=environment,
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    module_file, output, library, same_version, licence = r.stdout.split()
    assert module_file == str(site / "skelvane" / "__init__.py")
    assert output == "0abc0def"
    assert os.path.realpath(library).startswith(str(prefix))
    # The distribution's metadata was installed beside it.
    assert same_version == "True"
    assert licence == "MIT"
