# SPDX-License-Identifier: MIT
"""bench/cluster_bench.py's arguments: a folder for its input that is
missing or no folder is named at once, before any cluster starts."""
import os
import subprocess
import sys

import pytest

pytest.importorskip("distributed")
ROOT = os.environ.get("SKELVANE_SOURCE_DIR",
                      os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))


@pytest.mark.parametrize("kind", ["missing", "a file"])
def test_a_dir_that_is_no_folder_is_named(tmp_path, kind):
    folder = tmp_path / "inputs"
    if kind == "a file":
        folder.write_bytes(b"")
    r = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "cluster_bench.py"),
                        "--dir", str(folder), "--size-mib", "1", "--runs", "1"],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 2, (r.returncode, r.stderr)
    assert "Traceback" not in r.stderr and r.stdout == ""
    assert f"--dir {folder}: " in r.stderr, r.stderr
    assert ("no such folder" if kind == "missing" else "not a folder") in r.stderr, r.stderr
    assert sorted(os.listdir(tmp_path)) == ([] if kind == "missing" else ["inputs"])
