# SPDX-License-Identifier: MIT
"""Records on Dask and in Zarr: unpack_file(format=, fields=, shape=) in
chunks of whole records (and frames), and PackBits(format=, fields=) with
numcodecs' own test helpers and chunks kept from this version."""
import json
import os
import shutil

import numpy as np
import pytest

import reference
import skelvane

dask = pytest.importorskip("dask")
numcodecs = pytest.importorskip("numcodecs")
import skelvane.dask  # noqa: E402
from skelvane.numcodecs import PackBits  # noqa: E402

HEADER = b"frame-stack v1\n\0"


@pytest.fixture
def stack(tmp_path):
    """A file of a 16-byte header and five 6 x 8 frames of RAW12 values."""
    rng = np.random.default_rng(4)
    values = rng.integers(0, 4096, (5, 6, 8), dtype=np.uint16)
    path = tmp_path / "stack.raw12"
    path.write_bytes(HEADER + skelvane.pack(values.reshape(-1), format="mipi-raw12"))
    return path, values


@pytest.mark.parametrize("chunk_bytes", [1, 7, 72, 100, 1 << 20])
def test_unpack_file_of_a_format_is_unpack_of_its_records(stack, chunk_bytes):
    path, values = stack
    array = skelvane.dask.unpack_file(path, format="mipi-raw12", skip=len(HEADER),
                                      chunk_bytes=chunk_bytes)
    assert array.dtype == np.uint16 and array.shape == (values.size,)
    # Each chunk of whole records: an even number of RAW12 values.
    assert all(n % 2 == 0 for n in array.chunks[0])
    assert np.array_equal(array.compute(), values.reshape(-1))


def test_unpack_file_gives_a_frame_stack_in_chunks_of_whole_frames(stack):
    path, values = stack
    frames = skelvane.dask.unpack_file(path, format="mipi-raw12", skip=len(HEADER),
                                       shape=(-1, 6, 8), chunk_bytes=150)
    assert frames.shape == (5, 6, 8)
    assert frames.chunks == ((2, 2, 1), (6,), (8,))
    assert np.array_equal(frames.compute(), values)
    assert np.array_equal(frames[3].compute(), values[3])
    with pytest.raises(ValueError, match="does not hold the file's 240 values"):
        skelvane.dask.unpack_file(path, format="mipi-raw12", skip=len(HEADER), shape=(4, 6, 8))
    with pytest.raises(ValueError, match="not a whole number of records"):
        skelvane.dask.unpack_file(path, format="mipi-raw12", skip=len(HEADER), shape=(-1, 3))
    with pytest.raises(ValueError, match="bit_order: 'msb' is not the format's bit order"):
        skelvane.dask.unpack_file(path, format="mipi-raw12", bit_order="msb")


def test_unpack_file_of_fields_and_input_orders(tmp_path):
    rng = np.random.default_rng(8)
    data = rng.integers(0, 256, 4 * 301 + 3, dtype=np.uint8).tobytes()
    path = tmp_path / "samples.bin"
    path.write_bytes(data)
    for kwargs in ({"fields": "12s,x4,10,x6", "input_order": "little32"},
                   {"fields": "a[3:0],5s,a[11:4],x3"},
                   {"format": "v210"},
                   {"bits": 12, "signed": True, "input_order": "big16", "bit_order": "lsb"}):
        array = skelvane.dask.unpack_file(path, chunk_bytes=40, skip=3, **kwargs)
        whole = skelvane.unpack(data, skip=3, **kwargs)
        assert array.shape == whole.shape and array.dtype == whole.dtype, kwargs
        assert np.array_equal(array.compute(), whole), kwargs
    fields = skelvane.dask.unpack_file(path, fields="12s,x4,10,x6", input_order="little32")
    expected = reference.signed_record_values(data, "12s,x4,10,x6", "msb", "little32")
    assert fields.compute().reshape(-1).tolist() == expected


CODECS = [PackBits(format="mipi-raw12"), PackBits(format="v210"), PackBits(fields="12s,12s"),
          PackBits(fields="10,x6", bit_order="lsb", input_order="little16")]


def record_arrays(codec):
    rng = np.random.default_rng(2)
    layout = skelvane._skelvane._record_layout(**codec._record())
    width = min(layout["widths"])
    signed = any(layout["signed"])
    low, high = (-(1 << (width - 1)), 1 << (width - 1)) if signed else (0, 1 << width)
    dtype = np.dtype(layout["dtype"])
    return [rng.integers(low, high, size=n).astype(dtype) for n in (2, 10, 1000)] + [
        rng.integers(low, high, size=(10, 10, 10)).astype(dtype),
        np.asfortranarray(rng.integers(low, high, size=(20, 30)).astype(np.int32))]


@pytest.mark.parametrize("codec", CODECS, ids=repr)
def test_record_codecs_pass_numcodecs_helpers(codec, monkeypatch):
    common = pytest.importorskip("numcodecs.tests.common")
    for values in record_arrays(codec):
        common.check_encode_decode(values, codec)
    common.check_config(codec)
    again = numcodecs.get_codec(codec.get_config())
    assert again.get_config() == codec.get_config() and repr(again) == repr(codec)
    common.check_err_encode_object_buffer(codec)
    monkeypatch.setattr(common, "PackBits", PackBits, raising=False)
    common.check_repr(repr(codec))


def test_record_codecs_refuse_what_they_cannot_have_written():
    with pytest.raises(ValueError, match=r"values\[1\] = 5000 does not fit the 12-bit unsigned"):
        PackBits(format="mipi-raw12").encode(np.array([1, 5000], np.uint16))
    with pytest.raises(ValueError, match="whole records of 2 values"):
        PackBits(fields="12s,12s").encode(np.arange(3, dtype=np.int16))
    with pytest.raises(ValueError, match="signed: True is not taken"):
        PackBits(format="v210", signed=True)
    with pytest.raises(ValueError, match="bits: 12 is given with a record"):
        PackBits(12, format="v210")
    encoded = bytes(PackBits(format="mipi-raw12").encode(np.arange(4, dtype=np.uint16)))
    with pytest.raises(ValueError, match="cannot hold 4 values of its records"):
        PackBits(format="mipi-raw12").decode(encoded[:-1])
    # Chunks of a signed dtype's values decoded into an unsigned dtype's header.
    signed = bytearray(PackBits(fields="12s,12s").encode(np.array([-1, 1], np.int16)))
    signed[2:5] = b"<u2"
    with pytest.raises(ValueError, match="-1 does not fit in its dtype uint16"):
        PackBits(fields="12s,12s").decode(bytes(signed))


def test_a_zarr_array_of_raw12_frames(tmp_path):
    zarr = pytest.importorskip("zarr")
    rng = np.random.default_rng(6)
    frames = rng.integers(0, 4096, (4, 16, 24), dtype=np.uint16)
    z = zarr.open(str(tmp_path / "frames.zarr"), mode="w", shape=frames.shape,
                  chunks=(1, 16, 24), dtype=np.uint16, compressor=PackBits(format="mipi-raw12"))
    z[:] = frames
    again = zarr.open(str(tmp_path / "frames.zarr"), mode="r")
    assert np.array_equal(again[:], frames)
    stored = json.loads((tmp_path / "frames.zarr" / ".zarray").read_text())["compressor"]
    assert stored == {"id": "skelvane.packbits", "format": "mipi-raw12"}
    # Each chunk: its header and 16 x 24 values in 3/4 of their bytes.
    chunk = (tmp_path / "frames.zarr" / "0.0.0").read_bytes()
    assert len(chunk) == 6 + 8 * 3 + 16 * 24 * 3 // 2


FIXTURE = os.path.join(os.path.dirname(__file__), "fixture")


def test_record_chunks_of_this_version_read_the_same(tmp_path, monkeypatch):
    common = pytest.importorskip("numcodecs.tests.common")
    shutil.copytree(FIXTURE, tmp_path / "fixture")
    monkeypatch.chdir(tmp_path)
    folder = tmp_path / "fixture" / PackBits.codec_id / "records"
    stored = sorted(folder.glob("array.*.npy"))
    assert len(stored) >= 4
    for j, codec in enumerate(CODECS):
        with open(folder / f"codec.{j:02d}" / "config.json") as f:
            assert json.load(f) == codec.get_config()
    arrays = [np.load(path) for path in stored]
    common.check_backwards_compatibility(PackBits.codec_id, arrays, CODECS, prefix="records")


def test_unpack_file_of_records_refuses_what_is_no_regular_file_and_a_changed_one(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    for path in (fifo, tmp_path, "/dev/null"):
        with pytest.raises(OSError):
            skelvane.dask.unpack_file(path, format="mipi-raw12")
    if os.path.exists("/proc/self/status"):
        with pytest.raises(OSError, match="size is 0, yet it holds bytes"):
            skelvane.dask.unpack_file("/proc/self/status", format="v210")
    path = tmp_path / "frames.raw"
    path.write_bytes(os.urandom(3 * 1000))
    frames = skelvane.dask.unpack_file(path, format="mipi-raw12", shape=(-1, 20), chunk_bytes=90)
    assert np.array_equal(frames.compute(),
                          skelvane.unpack(path.read_bytes(), format="mipi-raw12").reshape(-1, 20))
    os.truncate(path, 2000)
    with pytest.raises(skelvane.dask.FileChangedError, match="changed since"):
        frames.compute(scheduler="threads")
