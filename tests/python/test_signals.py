# SPDX-License-Identifier: MIT
"""Signals during the module's calls: Ctrl+C stops a long transform(),
unpack() or pack() in memory at once, and a mapped input cut short under a
run fails it with OSError whichever SIGBUS handler was installed last
(faulthandler's, as pytest installs it), which keeps working outside runs."""
import os
import signal
import subprocess
import sys

import pytest

# Runs one call on a large input whole, twice, for the time it takes (the
# shorter), then once more with SIGINT sent a tenth of that time after the
# start. Prints the whole call's time and how long the last took to raise
# KeyboardInterrupt (or "finished" when it did not), then checks that the
# module still works.
INTERRUPTED = r"""
import os, signal, sys, threading, time
import numpy as np
import skelvane

name = sys.argv[1]
if name.startswith("transform"):
    # The slowest of the transforms, the generic one, on 512 MiB.
    data = bytes(range(256)) * (2 << 20)
    settings = dict(read_bits=3, write_bits=5, mask=1, op="xor", bit_order="lsb")
    out = bytearray(skelvane.output_size(len(data), **settings)) if name == "transform_out" \
        else None
    def call():
        return skelvane.transform(data, **settings, out=out)
elif name == "unpack":
    data = bytes(1 << 30)  # untouched pages, all the system's one page of zeros
    def call():
        return skelvane.unpack(data, 13, signed=True, bit_order="lsb")
else:
    values = np.zeros(1 << 30, np.uint8)
    def call():
        return skelvane.pack(values, 13, bit_order="lsb")

whole = None
for _ in range(2):
    start = time.monotonic()
    result = call()
    took = time.monotonic() - start
    whole = took if whole is None else min(whole, took)
    del result

timer = threading.Timer(whole / 10, os.kill, (os.getpid(), signal.SIGINT))
start = time.monotonic()
timer.start()
outcome = "finished"
try:
    try:
        call()
    except KeyboardInterrupt:
        outcome = time.monotonic() - start
    timer.join()
except KeyboardInterrupt:
    timer.join()  # the signal came after the call had returned
print(whole, outcome)
assert skelvane.transform(b"\xab\xcd\xef", read_bits=12).hex() == "0abc0def"
assert skelvane.unpack(b"\xab\xcd\xef", 12).tolist() == [0xabc, 0xdef]
assert skelvane.pack([0xabc, 0xdef], 12).hex() == "abcdef"
"""


@pytest.mark.parametrize("name", ["transform", "transform_out", "unpack", "pack"])
def test_ctrl_c_stops_a_long_call_in_memory_at_once(name):
    r = subprocess.run([sys.executable, "-c", INTERRUPTED, name], capture_output=True,
                       text=True, timeout=240)
    assert r.returncode == 0, r.stderr[-2000:]
    whole, interrupted = r.stdout.split()
    assert interrupted != "finished", r.stdout
    # Sent at a tenth of the whole call's time, it stops the call well
    # before its end; where the call ran to its end, it would come after.
    assert float(interrupted) < 0.5 * float(whole), r.stdout


def test_a_call_in_pieces_gives_the_bytes_of_one():
    # Large enough for several of the pieces between which signals are
    # looked at (4 to 64 MiB of input), and of lengths that split groups
    # at their borders; each against a path that runs in one piece.
    import numpy as np
    import skelvane
    rng = np.random.default_rng(11)
    data = rng.integers(0, 256, (40 << 20) + 7, dtype=np.uint8).tobytes()
    for settings in (dict(read_bits=3, write_bits=32), dict(read_bits=13, write_bits=17, skip=3),
                     dict(read_bits=7, write_bits=16, pad="sign", count=(30 << 20) + 1)):
        t = skelvane.Transformer(**settings)
        whole = t.feed(data) + t.finish()
        assert skelvane.transform(data, **settings) == whole, settings
        out = bytearray(len(whole) + 3)
        assert skelvane.transform(data, **settings, out=out) == len(whole)
        assert out == whole + bytes(3), settings
    t = skelvane.Transformer(read_bits=5, write_bits=8)
    assert skelvane.unpack(data, 5).tobytes() == t.feed(data) + t.finish()
    # Packed straight from the values, in pieces, against the staged path.
    values = np.frombuffer(data, np.uint8)[: (40 << 20) + 5]
    for bits in (7, 5):
        packed = skelvane.pack(values, bits)
        assert packed == skelvane.pack(values.astype(np.uint16), bits), bits
        assert np.array_equal(skelvane.unpack(packed, bits)[:len(values)],
                              values & ((1 << bits) - 1))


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
