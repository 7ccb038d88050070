# SPDX-License-Identifier: MIT
"""skelvane.dask on a local cluster of two worker processes: packed files
read as Dask arrays, a file transformed in blocks and an array packed into
one, a failed block, the Zarr round trip, and the examples of docs/dask-zarr.md."""
import logging
import os
import random
import re
import subprocess
import sys

import numpy as np
import pytest

import skelvane

da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
zarr = pytest.importorskip("zarr")
sd = pytest.importorskip("skelvane.dask")
from skelvane.numcodecs import PackBits  # noqa: E402

ROOT = os.environ.get("SKELVANE_SOURCE_DIR",
                      os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0", silence_logs=logging.ERROR) as cluster:
        with distributed.Client(cluster) as c:
            yield c


def signed_values(values, bits):
    """Unsigned groups read as two's complement, in plain integers."""
    wide = values.astype(np.int64)
    return np.where(wide >= 1 << (bits - 1), wide - (1 << bits), wide)


def test_unpack_file_equals_unpack_of_the_whole_file(client, tmp_path):
    data = random.Random(3).randbytes(5003)
    path = tmp_path / "capture.raw"
    path.write_bytes(data)
    # (bits, signed, bit_order, skip, count, chunk_bytes); the first few with
    # chunks smaller than one period of whole groups, or empty ranges.
    cases = [(12, False, "msb", 0, 60, 1), (7, True, "lsb", 3, 100, 5), (32, True, "msb", 1, 40, 3),
             (5, False, "msb", 0, 0, 64), (9, False, "msb", 6000, None, 64),
             (3, True, "msb", 4990, 10**9, 2)]
    rng = random.Random(11)
    for _ in range(8):
        cases.append((rng.randint(1, 32), rng.random() < 0.5, rng.choice(["msb", "lsb"]),
                      rng.randrange(50), rng.choice([None, rng.randrange(1, 5000)]),
                      rng.randrange(200, 3000)))
    arrays = [sd.unpack_file(path, bits, signed=signed, bit_order=order, skip=skip, count=count,
                             chunk_bytes=chunk)
              for bits, signed, order, skip, count, chunk in cases]
    computed = client.gather(client.compute(arrays))
    for case, array, values in zip(cases, arrays, computed):
        bits, signed, order, skip, count, _ = case
        part = data[skip:] if count is None else data[skip:skip + count]
        expected = skelvane.unpack(part, bits, bit_order=order)
        if signed:
            expected = signed_values(expected, bits)
        # Known before any chunk is read, and then as computed.
        assert array.shape == values.shape == expected.shape, case
        assert array.dtype == values.dtype, case
        assert values.dtype.kind == ("i" if signed else "u") and values.itemsize == \
            skelvane.unpack(b"", bits).itemsize, case
        assert np.array_equal(values, expected), case


def test_every_scheduler_gives_the_same_array(client, tmp_path):
    data = os.urandom(3000)
    path = tmp_path / "capture.raw"
    path.write_bytes(data)
    array = sd.unpack_file(path, 10, signed=True, chunk_bytes=500)
    expected = signed_values(skelvane.unpack(data, 10), 10)
    for scheduler in ("threads", "processes", client):
        values = array.compute(scheduler=scheduler, num_workers=2)
        assert np.array_equal(values, expected), scheduler


def test_a_file_that_changes_length_fails_the_computation(client, tmp_path):
    path = tmp_path / "capture.raw"
    path.write_bytes(bytes(3000))
    array = sd.unpack_file(path, 12, chunk_bytes=600)
    for change in (lambda f: f.write(b"\0"), lambda f: f.truncate(1200)):
        with open(path, "r+b") as f:
            f.seek(0, os.SEEK_END)
            change(f)
        with pytest.raises(sd.FileChangedError, match="it changed since"):
            array.compute()


def cli_arguments(settings):
    names = {"read_bits": "-r", "write_bits": "-w", "mask": "-m", "op": "-o", "pad": "-p",
             "pre": "--pre", "post": "--post", "bit_order": "--bit-order",
             "unit_order": "--unit-order", "skip": "--skip", "count": "--count"}
    arguments = ["-q"]
    for name, value in settings.items():
        arguments += [names[name], hex(value) if name == "mask" else str(value)]
    return arguments


TRANSFORMS = [
    {"read_bits": 12, "write_bits": 16},
    {"read_bits": 16, "write_bits": 12, "skip": 1, "count": 20_001},
    {"read_bits": 3, "write_bits": 8, "bit_order": "lsb", "mask": 0b101, "op": "xor"},
    {"read_bits": 10, "write_bits": 16, "unit_order": "little", "pad": 1, "pre": 2},
    {"read_bits": 5, "write_bits": 7, "pad": 1, "post": 1, "skip": 7},
    {"read_bits": 32, "write_bits": 8, "op": "or", "mask": 0x0F000000},
    {"read_bits": 1, "write_bits": 3, "count": 333},
]


def test_transform_file_equals_the_command_line(client, tmp_path):
    data = os.urandom(30_011)
    src = tmp_path / "in.bin"
    src.write_bytes(data)
    program = os.environ.get("SKELVANE_CLI")
    for settings in TRANSFORMS:
        dst = tmp_path / "out.bin"
        # Blocks of a few hundred bytes: dozens of blocks over two workers.
        sd.transform_file(src, dst, client=client, block_bytes=700, **settings)
        if program:
            subprocess.run([program] + cli_arguments(settings) + [str(src), str(tmp_path / "cli")],
                           check=True, timeout=60)
            expected = (tmp_path / "cli").read_bytes()
        else:
            expected = skelvane.transform(data, **settings)
        assert dst.read_bytes() == expected, settings
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["in.bin", "out.bin"] +
                                                                (["cli"] if program else []))


def test_transform_file_replaces_as_the_command_line_does(client, tmp_path):
    src = tmp_path / "in.bin"
    src.write_bytes(bytes(range(256)) * 8)
    dst = tmp_path / "old.bin"
    dst.write_bytes(b"old")
    dst.chmod(0o640)
    link = tmp_path / "link"
    link.symlink_to("old.bin")
    sd.transform_file(src, link, read_bits=8, write_bits=8, op="xor", mask=0xFF, block_bytes=100)
    assert link.is_symlink() and dst.read_bytes() == bytes(255 - b for b in range(256)) * 8
    assert dst.stat().st_mode & 0o777 == 0o640
    umask = os.umask(0o027)
    try:
        sd.transform_file(src, tmp_path / "new.bin", block_bytes=100)
    finally:
        os.umask(umask)
    assert (tmp_path / "new.bin").stat().st_mode & 0o777 == 0o640
    # The output that is the input is refused, the input left as it was.
    with pytest.raises(OSError, match="Output file is the input file!") as refused:
        sd.transform_file(src, src, read_bits=12)
    assert refused.value.detail == "Output file is the input file!"
    with pytest.raises(FileNotFoundError) as missing:
        sd.transform_file(tmp_path / "missing", dst)
    assert missing.value.filename == str(tmp_path / "missing")
    with pytest.raises(ValueError, match=r"read_bits: 40 is out of range"):
        sd.transform_file(src, dst, read_bits=40)
    with pytest.raises(TypeError, match="progress"):
        sd.transform_file(src, dst, progress=print)
    assert src.read_bytes() == bytes(range(256)) * 8
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.bin", "link", "new.bin", "old.bin"]


def fail_every_transform():
    import skelvane._skelvane as module

    def broken(*args, **kwargs):
        raise OSError(28, "No space left on device (a test's fault)")

    module.original_transform = module.transform
    module.transform = broken


def mend_transform():
    import skelvane._skelvane as module

    module.transform = module.original_transform


def test_a_failed_block_leaves_dst_as_it_was(client, tmp_path):
    src = tmp_path / "in.bin"
    src.write_bytes(os.urandom(40_000))
    dst = tmp_path / "out.bin"
    dst.write_bytes(b"the old output")
    # One worker fails each block it takes; the other writes its own.
    worker = sorted(client.scheduler_info()["workers"])[0]
    client.run(fail_every_transform, workers=[worker])
    try:
        with pytest.raises(OSError, match="a test's fault"):
            sd.transform_file(src, dst, client=client, read_bits=12, write_bits=16,
                              block_bytes=999)
    finally:
        client.run(mend_transform, workers=[worker])
    assert dst.read_bytes() == b"the old output"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.bin", "out.bin"]


def test_pack_array_reverses_unpack_file(client, tmp_path):
    data = os.urandom(9000)
    src = tmp_path / "in.bin"
    src.write_bytes(data)
    for bits, order in ((12, "msb"), (5, "lsb"), (1, "msb"), (24, "lsb")):
        # Blocks whose borders split bytes, regrouped before they are packed.
        array = sd.unpack_file(src, bits, bit_order=order, chunk_bytes=600).rechunk(333)
        sd.pack_array(array, tmp_path / "packed.bin", bits, bit_order=order)
        assert (tmp_path / "packed.bin").read_bytes() == data, bits
    values = np.random.default_rng(2).integers(-3000, 3000, size=(30, 41), dtype=np.int16)
    sd.pack_array(da.from_array(values, chunks=(7, 9)), tmp_path / "packed.bin", 13)
    assert (tmp_path / "packed.bin").read_bytes() == skelvane.pack(values, 13)
    # Bools are 0 and 1, as pack() takes them.
    flags = np.random.default_rng(3).integers(0, 2, size=(20, 37)).astype(bool)
    sd.pack_array(da.from_array(flags, chunks=(3, 10)), tmp_path / "packed.bin", 1)
    assert (tmp_path / "packed.bin").read_bytes() == skelvane.pack(flags, 1) == \
        np.packbits(flags).tobytes()
    with pytest.raises(TypeError, match="integers"):
        sd.pack_array(da.ones(4), tmp_path / "packed.bin", 8)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.bin", "packed.bin"]


def test_a_zarr_archive_round_trips_on_the_cluster(client, tmp_path):
    samples = np.random.default_rng(4).integers(0, 4096, size=(40, 1000), dtype=np.uint16)
    store = str(tmp_path / "archive.zarr")
    from numcodecs import Zstd
    da.from_array(samples, chunks=(10, 500)).to_zarr(store, filters=[PackBits(12)],
                                                     compressor=Zstd(level=1))
    assert np.array_equal(da.from_zarr(store).compute(), samples)
    # Another process finds the codec by its entry point, skelvane unimported.
    probe = ("import sys, numpy, zarr\n"
             "before = 'skelvane' in sys.modules\n"
             f"values = zarr.open({store!r}, mode='r')[:]\n"
             "print(before, values.dtype, values.shape, int(values.astype(numpy.int64).sum()))\n")
    r = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["False", "uint16", "(40,", "1000)",
                                str(int(samples.sum(dtype=np.int64)))]


def dask_zarr_page():
    with open(os.path.join(ROOT, "docs", "dask-zarr.md"), encoding="utf-8") as f:
        return f.read()


def test_documented_examples_run_as_written(tmp_path, monkeypatch):
    # Last: the examples start a cluster and a client of their own.
    import doctest
    monkeypatch.chdir(tmp_path)
    blocks = re.findall(r"```python\n(.*?)```", dask_zarr_page(), re.S)
    assert len(blocks) >= 3
    test = doctest.DocTestParser().get_doctest("\n".join(blocks), {}, "docs/dask-zarr.md",
                                                "docs/dask-zarr.md", 0)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    result = runner.summarize(verbose=False)
    assert result.failed == 0, f"{result.failed} of {result.attempted} examples failed"
