# SPDX-License-Identifier: MIT
"""Signals during the module's calls: a mapped input cut short under a
run fails it with OSError whichever SIGBUS handler was installed last
(faulthandler's, as pytest installs it), which keeps working outside runs."""
import os
import signal
import subprocess
import sys

import pytest

# A mapped run installs the guard of mapped reads; then faulthandler
# installs its own SIGBUS handler over it; then a second mapped run has its
# input cut short under it. The run fails with OSError, and faulthandler
# still reports a SIGBUS of the program's own.
CUT_UNDER_A_RUN = r"""
import faulthandler, os, signal, sys
import skelvane

src, dst, order = sys.argv[1], sys.argv[2], sys.argv[3]
size = 64 << 20
with open(src, "wb") as f:
    f.write(os.urandom(size))  # of real blocks: a sparse file is read, not mapped
if order == "enabled-first":
    faulthandler.enable()
skelvane.transform_file(src, dst, read_bits=12, write_bits=16)
faulthandler.enable()

def cut(fraction):
    if os.path.getsize(src) == size:
        os.truncate(src, size // 16)

try:
    skelvane.transform_file(src, dst, read_bits=12, write_bits=16, progress=cut)
    print("finished", flush=True)
except OSError as e:
    print("OSError", e.errno, e.detail, flush=True)
os.kill(os.getpid(), signal.SIGBUS)
"""


@pytest.mark.parametrize("order", ["enabled-after", "enabled-first"])
def test_a_mapped_input_cut_short_fails_the_run_under_faulthandler(tmp_path, order):
    r = subprocess.run([sys.executable, "-c", CUT_UNDER_A_RUN, str(tmp_path / "in.bin"),
                        str(tmp_path / "out.bin"), order],
                       capture_output=True, text=True, timeout=120)
    assert r.stdout == "OSError 5 Read failed!\n", (r.stdout, r.stderr[-2000:])
    # The run's fault is the run's failure alone: faulthandler reports the
    # program's own SIGBUS, sent after it, and nothing before it.
    assert r.returncode == -signal.SIGBUS, r.stderr[-2000:]
    assert r.stderr.count("Fatal Python error: Bus error") == 1, r.stderr[-2000:]
    kill = CUT_UNDER_A_RUN.split("\n").index("os.kill(os.getpid(), signal.SIGBUS)") + 1
    assert f'File "<string>", line {kill} in <module>' in r.stderr, r.stderr[-2000:]
    assert sorted(os.listdir(tmp_path)) == ["in.bin", "out.bin"]
