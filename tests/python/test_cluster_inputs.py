# SPDX-License-Identifier: MIT
"""What skelvane.dask reads: a file that shrinks while its blocks run, one
replaced or rewritten after the work was planned, what is not a regular
file, and block sizes that are no sizes."""
import errno
import os
import subprocess
import sys

import numpy as np
import pytest

import skelvane

da = pytest.importorskip("dask.array")
sd = pytest.importorskip("skelvane.dask")
from dask.callbacks import Callback  # noqa: E402

# A thread cuts the file to half its length and gives it back its length at
# once, over and over, while the blocks are read: a block read through a
# memory map faults on the pages cut away (SIGBUS, which kills the
# interpreter). Each run must give the file's values or FileChangedError,
# the process must live on, and no new file may stay beside the output.
SHRINKING = r"""
import os, sys, threading
import numpy as np
import skelvane.dask as sd

path, mode = sys.argv[1], sys.argv[2]
size = 16 << 20
with open(path, "wb") as f:
    f.write(os.urandom(size))
array = sd.unpack_file(path, 12, chunk_bytes=1 << 20).sum(dtype=np.uint64)
stop = threading.Event()

def shrink():
    with open(path, "r+b") as f:
        while not stop.is_set():
            f.truncate(size // 2)
            f.truncate(size)

thread = threading.Thread(target=shrink)
thread.start()
outcomes = set()
try:
    for _ in range(20):
        try:
            if mode == "unpack_file":
                array.compute(scheduler="threads")
            else:
                sd.transform_file(path, path + ".out", read_bits=12, write_bits=16,
                                  block_bytes=1 << 20)
            outcomes.add("done")
        except sd.FileChangedError:
            outcomes.add("changed")
finally:
    stop.set()
    thread.join()
print(" ".join(sorted(outcomes)))
"""


@pytest.mark.parametrize("function", ["unpack_file", "transform_file"])
def test_a_file_cut_while_its_blocks_run_fails_and_never_crashes(tmp_path, function):
    r = subprocess.run([sys.executable, "-c", SHRINKING, str(tmp_path / "in.raw"), function],
                       capture_output=True, text=True, timeout=240)
    assert r.returncode == 0, (r.returncode, r.stderr[-2000:])
    # A file that changes all the time changes during some run.
    assert "changed" in r.stdout.split(), r.stdout
    assert set(r.stdout.split()) <= {"changed", "done"}, r.stdout
    assert sorted(os.listdir(tmp_path)) == ["in.raw"]


def test_a_file_cut_after_the_plan_fails_each_function(tmp_path):
    src = tmp_path / "in.raw"
    src.write_bytes(os.urandom(30_000))
    array = sd.unpack_file(src, 12, chunk_bytes=4096)
    values = skelvane.unpack(src.read_bytes(), 12)
    assert np.array_equal(array.compute(), values)
    os.truncate(src, 20_000)
    with pytest.raises(sd.FileChangedError, match=r"in\.raw.*changed since"):
        array.compute(scheduler="threads")
    # transform_file plans and runs at once: cut as its blocks start.
    dst = tmp_path / "out.bin"
    dst.write_bytes(b"old")
    with Callback(start=lambda graph: os.truncate(src, 10_000)):
        with pytest.raises(sd.FileChangedError, match="changed since"):
            sd.transform_file(src, dst, read_bits=12, block_bytes=4096)
    assert dst.read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.raw", "out.bin"]


def test_a_file_replaced_or_rewritten_at_its_length_fails_the_computation(tmp_path):
    path = tmp_path / "capture.raw"
    path.write_bytes(bytes(3000))
    planned = os.stat(path)
    array = sd.unpack_file(path, 12, chunk_bytes=600)
    # Another file of the same length and time renamed over it.
    other = tmp_path / "other.raw"
    other.write_bytes(b"\xff" * 3000)
    os.utime(other, ns=(planned.st_atime_ns, planned.st_mtime_ns))
    os.replace(other, path)
    with pytest.raises(sd.FileChangedError, match="another file"):
        array.compute(scheduler="threads")
    # The same file written over in place, at the same length.
    array = sd.unpack_file(path, 12, chunk_bytes=600)
    with open(path, "r+b") as f:
        f.write(b"\0" * 10)
    os.utime(path, ns=(planned.st_atime_ns, planned.st_mtime_ns + 10**9))
    with pytest.raises(sd.FileChangedError, match="modified"):
        array.compute(scheduler="threads")
    # Unchanged, it reads as planned, on every scheduler.
    array = sd.unpack_file(path, 12, chunk_bytes=600)
    expected = skelvane.unpack(path.read_bytes(), 12)
    for scheduler in ("threads", "processes", "sync"):
        assert np.array_equal(array.compute(scheduler=scheduler), expected), scheduler


def not_regular_files(tmp_path):
    """(path, errno name, what the message calls it) for each kind at hand."""
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    kinds = [(str(fifo), "EINVAL", "a FIFO"), (str(tmp_path), "EISDIR", "a folder"),
             ("/dev/null", "EINVAL", "a character device")]
    if os.path.exists("/proc/self/status"):
        # A file of the kernel: regular, of size 0, yet it holds bytes.
        kinds.append(("/proc/self/status", "EINVAL", "size is 0, yet it holds bytes"))
    for device in ("/dev/loop0", "/dev/vda", "/dev/sda"):
        if os.path.exists(device):
            kinds.append((device, "EINVAL", "a block device"))
            break
    return kinds


def test_what_is_not_a_regular_file_is_refused_by_name(tmp_path):
    dst = tmp_path / "out.bin"
    for path, number, kind in not_regular_files(tmp_path):
        with pytest.raises(OSError) as unpacked:
            sd.unpack_file(path, 12)
        with pytest.raises(OSError) as transformed:
            sd.transform_file(path, dst, read_bits=12)
        for raised in (unpacked.value, transformed.value):
            assert raised.filename == path, (path, raised)
            assert raised.errno == getattr(errno, number), (path, raised)
            assert kind in str(raised), (path, str(raised))
            assert not isinstance(raised, sd.FileChangedError)
        assert "Cannot open input file!" in str(transformed.value)
    assert not dst.exists()
    # An empty regular file is an empty array, and an empty output.
    empty = tmp_path / "empty.raw"
    empty.write_bytes(b"")
    assert sd.unpack_file(empty, 12).compute().size == 0
    sd.transform_file(empty, dst)
    assert dst.read_bytes() == b""


@pytest.mark.parametrize("value,error,text", [
    (0, ValueError, r": 0 is not a size; give at least 1 byte"),
    (-5, ValueError, r": -5 is not a size"),
    (1.5, TypeError, r" must be a whole number of bytes, not float \(1\.5\)"),
    (True, TypeError, " must be a whole number of bytes, not bool"),
    ("64", TypeError, " must be a whole number of bytes, not str"),
    (None, TypeError, " must be a whole number of bytes, not NoneType"),
])
def test_block_sizes_that_are_no_sizes_are_refused(tmp_path, value, error, text):
    src = tmp_path / "in.raw"
    src.write_bytes(os.urandom(3000))
    with pytest.raises(error, match=f"chunk_bytes{text}"):
        sd.unpack_file(src, 12, chunk_bytes=value)
    with pytest.raises(error, match=f"block_bytes{text}"):
        sd.transform_file(src, tmp_path / "out.bin", block_bytes=value)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.raw"]


def test_block_sizes_of_any_integer_type_and_below_one_period(tmp_path):
    data = os.urandom(3000)
    src = tmp_path / "in.raw"
    src.write_bytes(data)
    for size in (np.int64(700), np.uint16(1), 1):
        array = sd.unpack_file(src, 12, chunk_bytes=size)
        # Below one period of whole groups: one period (3 bytes) a chunk.
        assert array.chunks[0][0] == max(2, int(size) // 3 * 2)
        assert np.array_equal(array.compute(scheduler="threads"), skelvane.unpack(data, 12))
        sd.transform_file(src, tmp_path / "out.bin", read_bits=12, block_bytes=size)
        assert (tmp_path / "out.bin").read_bytes() == skelvane.transform(data, read_bits=12)


def test_a_worker_on_another_machine_takes_the_device_number_it_sees(tmp_path):
    # A file system shared over the network may number its device otherwise
    # on each machine: the inode, length and time must agree, the device
    # only on the machine that planned the work.
    path = tmp_path / "capture.raw"
    path.write_bytes(bytes(range(256)))
    status = os.stat(path)
    here = sd._planned(str(path), status)
    moved = here[:2] + (status.st_dev + 1,) + here[3:]
    with pytest.raises(sd.FileChangedError, match="another file"):
        sd._read_chunk(moved, 0, 256, 8, False, "msb")
    elsewhere = moved[:5] + ("another machine",)
    assert sd._read_chunk(elsewhere, 10, 20, 8, False, "msb").tolist() == list(range(10, 30))
    renamed = elsewhere[:3] + (status.st_ino + 1,) + elsewhere[4:]
    with pytest.raises(sd.FileChangedError, match="another file"):
        sd._read_chunk(renamed, 0, 256, 8, False, "msb")


@pytest.mark.parametrize("piece", [1, 100, 4096])
def test_blocks_read_piece_by_piece_give_the_whole_files_values(tmp_path, monkeypatch, piece):
    # Each block is read a piece at a time (1 MiB, rounded to whole groups):
    # pieces of one period, a few periods and more, across every width.
    monkeypatch.setattr(sd, "_PIECE_BYTES", piece)
    data = os.urandom(20_011)
    src = tmp_path / "in.raw"
    src.write_bytes(data)
    for bits in (1, 3, 7, 8, 12, 17, 24, 31, 32):
        for signed in (False, True):
            array = sd.unpack_file(src, bits, signed=signed, skip=5, chunk_bytes=6000)
            expected = skelvane.unpack(data[5:], bits, signed=signed)
            assert np.array_equal(array.compute(scheduler="threads"), expected), (bits, signed)
    for settings in ({"read_bits": 12, "write_bits": 16}, {"read_bits": 5, "write_bits": 7,
                                                           "pad": 1, "post": 1, "skip": 7},
                     {"read_bits": 32, "write_bits": 8, "op": "or", "mask": 0x0F000000},
                     {"read_bits": 3, "write_bits": 8, "bit_order": "lsb", "count": 9999}):
        sd.transform_file(src, tmp_path / "out.bin", block_bytes=7000, **settings)
        assert (tmp_path / "out.bin").read_bytes() == skelvane.transform(data, **settings), \
            settings
