# SPDX-License-Identifier: MIT
"""The Zarr codec skelvane.numcodecs.PackBits: the round trip of every kind
of integer array, values that do not fit, the stored size, and the codec
found by its id in a process that never imported skelvane."""
import os
import subprocess
import sys

import numpy as np
import pytest

import reference

numcodecs = pytest.importorskip("numcodecs")
zarr = pytest.importorskip("zarr")
from skelvane.numcodecs import PackBits  # noqa: E402

# (dtype, bits, signed): narrow and full widths, both byte orders, bool.
KINDS = [("u1", 3, False), ("<u2", 12, False), (">u2", 12, False), ("<i2", 12, True),
         (">i4", 17, True), ("<u4", 32, False), ("<i8", 20, True), ("<u8", 1, False),
         ("<i2", 16, True), ("|b1", 1, False), ("i1", 1, True)]


def random_values(dtype, bits, signed, shape, rng):
    low, high = (-(1 << (bits - 1)), 1 << (bits - 1)) if signed else (0, 1 << bits)
    return rng.integers(low, high, size=shape).astype(dtype)


@pytest.mark.parametrize("dtype,bits,signed", KINDS)
def test_values_come_back_with_their_dtype_and_shape(dtype, bits, signed):
    rng = np.random.default_rng(bits)
    for bit_order in ("msb", "lsb"):
        codec = PackBits(bits, signed=signed, bit_order=bit_order)
        for shape, order in (((0,), "C"), ((7,), "C"), ((3, 5), "C"), ((3, 5), "F"),
                             ((2, 3, 4), "C")):
            values = np.asarray(random_values(dtype, bits, signed, shape, rng), order=order)
            encoded = bytes(codec.encode(values))
            header = 6 + 8 * len(shape)
            # The values are packed after the header, as the bit-by-bit model packs them.
            memory = values.reshape(-1, order="A").astype(np.int64).tolist()
            assert encoded[header:] == reference.pack(memory, bits, bit_order)
            decoded = codec.decode(encoded)
            assert decoded.dtype == values.dtype and decoded.shape == values.shape
            assert np.array_equal(decoded, values), (shape, order, bit_order)
            assert decoded.flags.f_contiguous if order == "F" else decoded.flags.c_contiguous
            into = np.empty_like(values)
            assert codec.decode(encoded, out=into) is into and np.array_equal(into, values)
    # A strided view is packed as its values in C order.
    values = random_values(dtype, bits, signed, (6, 8), rng)[::2, 1::3]
    assert np.array_equal(PackBits(bits, signed=signed).decode(
        PackBits(bits, signed=signed).encode(values)), values)


@pytest.mark.parametrize("values,bits,signed,bad", [
    (np.array([0, 4095, 4096], np.uint16), 12, False, 4096),
    (np.array([5, -1], np.int16), 12, False, -1),
    (np.array([-2048, 2048], np.int16), 12, True, 2048),
    (np.array([-2049, 2047], np.int32), 12, True, -2049),
    (np.array([1, 2], np.uint8), 1, False, 2),
    (np.array([200], np.uint8), 7, True, 200),
])
def test_values_that_do_not_fit_fail_encode(values, bits, signed, bad):
    with pytest.raises(ValueError, match=f"the value {bad} does not fit in {bits} "):
        PackBits(bits, signed=signed).encode(values)


def test_wrong_arguments_and_damaged_chunks_are_refused():
    with pytest.raises(ValueError, match="bits: 33 is out of range"):
        PackBits(33)
    with pytest.raises(ValueError):
        PackBits(12, bit_order="middle")
    with pytest.raises(ValueError, match="wider than the array's 8-bit"):
        PackBits(12).encode(np.zeros(4, np.uint8))
    with pytest.raises(TypeError, match="integers"):
        PackBits(12).encode(np.zeros(4, np.float32))
    encoded = bytes(PackBits(12).encode(np.arange(10, dtype=np.uint16)))
    for damaged in (encoded[:-1], encoded + b"\0", encoded[:3], b"\x09" + encoded[1:]):
        with pytest.raises(ValueError):
            PackBits(12).decode(damaged)


def stored_chunks(path):
    return [os.path.getsize(os.path.join(path, name)) for name in os.listdir(path)
            if not name.startswith(".")]


def test_a_zarr_array_of_12_bit_words_takes_three_quarters_of_the_bytes(tmp_path):
    samples = np.random.default_rng(6).integers(0, 4096, size=(64, 1000), dtype=np.uint16)
    packed = zarr.open(str(tmp_path / "packed.zarr"), mode="w", shape=samples.shape,
                       chunks=(16, 1000), dtype="u2", filters=[PackBits(12)], compressor=None)
    packed[:] = samples
    header = 6 + 8 * 2
    assert sorted(stored_chunks(tmp_path / "packed.zarr")) == [16 * 1000 * 3 // 2 + header] * 4
    assert np.array_equal(packed[:], samples)
    # A compressor after it sees the packed bytes and gives them back.
    compressed = zarr.open(str(tmp_path / "compressed.zarr"), mode="w", shape=samples.shape,
                           chunks=(16, 1000), dtype="u2", filters=[PackBits(12)],
                           compressor=numcodecs.Zstd(level=3))
    compressed[:] = samples
    assert np.array_equal(zarr.open(str(tmp_path / "compressed.zarr"), mode="r")[:], samples)
    # As the compressor itself, decoding into Zarr's own chunk.
    alone = zarr.open(str(tmp_path / "alone.zarr"), mode="w", shape=samples.shape,
                      chunks=(16, 1000), dtype="u2", compressor=PackBits(12))
    alone[:] = samples
    assert np.array_equal(alone[:], samples)


def test_a_fresh_process_finds_the_codec_by_its_id():
    config = PackBits(12, signed=True, bit_order="lsb").get_config()
    assert config == {"id": "skelvane.packbits", "bits": 12, "signed": True, "bit_order": "lsb"}
    probe = ("import sys, numpy, numcodecs\n"
             f"codec = numcodecs.get_codec({config!r})\n"
             "values = numpy.array([-2048, 2047, -1], numpy.int16)\n"
             "print(type(codec).__module__, bytes(codec.encode(values))[-5:].hex(),\n"
             "      codec.decode(codec.encode(values)).tolist())\n")
    r = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    # lsb: 0x800, 0x7ff, 0xfff back to back, low bits first.
    assert r.stdout.split() == ["skelvane.numcodecs", "00f87fff0f", "[-2048,", "2047,", "-1]"]
