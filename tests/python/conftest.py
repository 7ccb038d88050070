# SPDX-License-Identifier: MIT
"""Shared helpers of the module's tests: the bit-by-bit reference (in
tests/support), and the command-line program, when built, for its messages."""
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir, "support"))


@pytest.fixture(scope="session")
def cli():
    """Runs the command-line program on arguments; returns (exit code,
    standard output, standard error) as text. Skips when the build has no
    command-line program."""
    program = os.environ.get("SKELVANE_CLI")
    if not program:
        pytest.skip("SKELVANE_CLI is not set: the command-line program is not built")

    def run(args):
        r = subprocess.run([program] + args, capture_output=True, timeout=60)
        return r.returncode, r.stdout.decode(), r.stderr.decode()

    return run
