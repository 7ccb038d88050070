# SPDX-License-Identifier: MIT
"""What skelvane.numcodecs.PackBits is handed: chunks whose header does not
fit the codec or is damaged (one ValueError naming what is wrong, never
values of another width), raw bytes-like buffers, and numcodecs' own test
helpers, which every codec passes."""
import array
import json
import os
import shutil
import struct

import numpy as np
import pytest

numcodecs = pytest.importorskip("numcodecs")
from skelvane.numcodecs import PackBits  # noqa: E402

# A chunk's header: format 1, memory order, dtype as numpy writes it, ndim.
HEADER = struct.Struct("<Bc3sB")


def chunk(dtype="<u2", shape=(10,), order=b"C", number=1, ndim=None, payload=None, bits=12):
    count = int(np.prod(shape)) if shape else 1
    dims = b"".join(struct.pack("<Q", n) for n in shape)
    if payload is None:
        payload = bytes(-(-count * bits // 8))
    return HEADER.pack(number, order, dtype.encode("latin-1"),
                       len(shape) if ndim is None else ndim) + dims + payload


def named(cases):
    """Each case named by its message, its last item (or by its dtype)."""
    return [pytest.param(*case, id=case[-1] or str(case[2].dtype)) for case in cases]


@pytest.mark.parametrize("codec,data,text", named([
    # Dtypes this codec never writes: too narrow for its bits, or no integers.
    (PackBits(12), chunk("|u1"), "uint8 holds 8 bits, fewer than the codec's 12"),
    (PackBits(12), chunk("|i1"), "int8 holds 8 bits, fewer than the codec's 12"),
    (PackBits(12), chunk("<i1"), "dtype '<i1' is no dtype as numpy writes one"),
    (PackBits(12), chunk("<u,"), "dtype '<u,' is no dtype as numpy writes one"),
    (PackBits(12), chunk("|b1"), "bool holds 1 bits, fewer than the codec's 12"),
    (PackBits(12), chunk("<U1"), "dtype <U1 is not an integer"),
    (PackBits(12), chunk("<f8"), "dtype <f8 is not an integer"),
    (PackBits(12), chunk("<c8"), "dtype <c8 is not an integer"),
    (PackBits(12), chunk("|V2"), "dtype |V2 is not an integer"),
    (PackBits(12), chunk("|O"), "dtype |O is not an integer"),
    (PackBits(12), chunk("<M8"), "dtype <M8 is not an integer"),
    (PackBits(12), chunk("<u3"), "dtype '<u3' is no dtype as numpy writes one"),
    (PackBits(12), chunk("=u2"), "dtype '=u2' is no dtype as numpy writes one"),
    (PackBits(12), chunk("\xff\xfe\x00"), "dtype '\\xff\\xfe' is no dtype as numpy writes one"),
    # The rest of the header.
    (PackBits(12), chunk(order=b"X"), "memory order 'X'"),
    (PackBits(12), chunk(number=2), "format 2"),
    (PackBits(12), chunk(ndim=3), "3 dimensions"),
    (PackBits(12), chunk(shape=(1,) * 40), "40 dimensions"),
    (PackBits(12), chunk(shape=(2**32, 2**32), payload=b""), "larger than any array"),
    (PackBits(12), chunk(shape=(0, 2**62), payload=b""), "larger than any array"),
    (PackBits(12), chunk(shape=(0, 2**64 - 1), payload=b""), "larger than any array"),
    (PackBits(12), chunk()[:5], "5 bytes are too few"),
    (PackBits(12), chunk()[:13], "cannot hold its 1 dimensions"),
    (PackBits(12), chunk() + b"\0", "cannot hold 10 values"),
]))
def test_a_header_that_this_codec_never_wrote_is_refused_by_name(codec, data, text):
    with pytest.raises(ValueError, match="PackBits chunk") as refused:
        codec.decode(data)
    assert text in str(refused.value)


@pytest.mark.parametrize("writer,reader,values,text", named([
    # A signed codec's -1 is no uint16, nor an unsigned codec's 65535 an int16.
    (PackBits(12), PackBits(12, signed=True), np.array([5, 4095], np.uint16),
     "the value -1 does not fit in its dtype uint16"),
    (PackBits(16), PackBits(16), np.array([1, 65535], np.uint16), None),
    (PackBits(1), PackBits(1, signed=True), np.array([False, True]), "-1 does not fit in its "
     "dtype bool"),
    (PackBits(32), PackBits(32, signed=True), np.array([1, 2**32 - 1], np.uint64),
     "-1 does not fit in its dtype uint64"),
]))
def test_values_that_do_not_fit_the_chunks_dtype_are_refused(writer, reader, values, text):
    encoded = bytearray(writer.encode(values))
    if text is None:
        # The unsigned 16-bit chunk read as int16, whose dtype it does not fit.
        encoded[2:5] = b"<i2"
        text = "the value 65535 does not fit in its dtype int16"
    with pytest.raises(ValueError, match="PackBits chunk") as refused:
        reader.decode(bytes(encoded))
    assert text in str(refused.value)
    # What fits the dtype is read by either codec.
    small = values[:1]
    assert np.array_equal(reader.decode(writer.encode(small)), small)


def test_damaged_chunks_decode_to_their_values_or_raise_value_error():
    rng = np.random.default_rng(17)
    cases = [(PackBits(12), rng.integers(0, 4096, 50).astype("<u2")),
             (PackBits(5, signed=True, bit_order="lsb"),
              rng.integers(-16, 16, (3, 7)).astype(">i4")),
             (PackBits(1), rng.integers(0, 2, 33).astype(bool)),
             (PackBits(32), rng.integers(0, 2**32, (2, 2, 3), dtype=np.uint64)),
             (PackBits(7), np.asfortranarray(rng.integers(0, 128, (4, 5)).astype("u1")))]
    outcomes = {"same": 0, "refused": 0, "other values": 0}
    for codec, values in cases:
        good = bytes(codec.encode(values))
        header = 6 + 8 * values.ndim
        damaged = [good[:n] for n in rng.integers(0, len(good), 40)]
        damaged += [good + bytes(rng.integers(0, 256, n, dtype=np.uint8)) for n in (1, 2, 9)]
        for _ in range(300):
            flipped = bytearray(good)
            for at in rng.integers(0, len(good), rng.integers(1, 4)):
                flipped[at] ^= int(rng.integers(1, 256))
            damaged.append(bytes(flipped))
        for data in damaged:
            try:
                decoded = codec.decode(data)
            except ValueError:
                outcomes["refused"] += 1
                continue
            assert decoded.shape == values.shape, data
            if data[:header] == good[:header]:
                # Damage in the values gives other values of the same dtype.
                assert decoded.dtype == values.dtype
            else:
                # A header changed to another that this codec writes (C and
                # F, byte order, width) holds the same values in memory.
                assert np.array_equal(decoded.reshape(-1, order="A"),
                                      values.reshape(-1, order="A")), data
            outcomes["same" if np.array_equal(decoded, values) else "other values"] += 1
    assert outcomes["refused"] > 800 and outcomes["other values"] > 100, outcomes


def test_raw_bytes_are_values_of_the_codecs_own_dtype():
    values = np.array([0, 1, 4095, 2048], np.uint16)
    raw = values.tobytes()
    for given in (raw, bytearray(raw), memoryview(raw), array.array("b", raw),
                  np.frombuffer(raw, np.uint16)):
        decoded = PackBits(12).decode(PackBits(12).encode(given))
        assert decoded.dtype == np.uint16 and np.array_equal(decoded, values), type(given)
    signed = np.array([-2048, 2047, -1], np.int16)
    assert np.array_equal(PackBits(12, signed=True).decode(
        PackBits(12, signed=True).encode(signed.tobytes())), signed)
    assert PackBits(20).decode(PackBits(20).encode(bytes(8))).dtype == np.uint32
    assert PackBits(3).decode(PackBits(3).encode(b"\x07\x00")).tolist() == [7, 0]
    with pytest.raises(ValueError, match="3 bytes do not hold whole uint16 values"):
        PackBits(12).encode(b"abc")
    with pytest.raises(ValueError, match="the value 65535 does not fit in 12 unsigned bits"):
        PackBits(12).encode(b"\xff\xff")


def test_decoding_into_an_object_array_is_refused():
    encoded = PackBits(12).encode(np.arange(10, dtype=np.uint16))
    with pytest.raises(TypeError, match="object"):
        PackBits(12).decode(encoded, out=np.empty(10, dtype=object))
    with pytest.raises(TypeError, match="object"):
        PackBits(12).encode(np.array(["a", 1], dtype=object))


# numcodecs' own helpers, as its test of its PackBits runs them.
common = pytest.importorskip("numcodecs.tests.common")
FIXTURE = os.path.join(os.path.dirname(__file__), "fixture")


def helper_arrays(bits, signed):
    rng = np.random.default_rng(bits)
    dtype = PackBits(bits, signed=signed).decode(PackBits(bits, signed=signed).encode(b"")).dtype
    low, high = (-(1 << (bits - 1)), 1 << (bits - 1)) if signed else (0, 1 << bits)
    arrays = [rng.integers(low, high, size=n).astype(dtype) for n in (1, 7, 1000)]
    arrays.append(rng.integers(low, high, size=(10, 10, 10)).astype(dtype))
    arrays.append(np.asfortranarray(rng.integers(low, high, size=(20, 30)).astype(dtype)))
    return arrays


@pytest.mark.parametrize("bits,signed,bit_order", [(12, False, "msb"), (12, True, "lsb"),
                                                    (1, False, "msb"), (3, True, "msb"),
                                                    (20, False, "lsb"), (32, True, "msb")])
def test_numcodecs_helpers_pass(bits, signed, bit_order, monkeypatch):
    codec = PackBits(bits, signed=signed, bit_order=bit_order)
    for values in helper_arrays(bits, signed):
        common.check_encode_decode(values, codec)
    common.check_config(codec)
    if (1 << (bits - signed)) > 9:  # it encodes numpy.arange(10)
        common.check_err_decode_object_buffer(codec)
    common.check_err_encode_object_buffer(codec)
    # check_repr evaluates the text among numcodecs' names, where its own
    # PackBits stands: ours in its place there.
    monkeypatch.setattr(common, "PackBits", PackBits, raising=False)
    common.check_repr(f"PackBits(bit_order='{bit_order}', bits={bits}, signed={signed})")


def test_numcodecs_backwards_compatibility(tmp_path, monkeypatch):
    # Chunks written by an earlier version (tests/python/fixture), read the
    # same; the helper removes the folder it reads, so it reads a copy.
    shutil.copytree(FIXTURE, tmp_path / "fixture")
    monkeypatch.chdir(tmp_path)
    for prefix, codecs in (("words", [PackBits(12), PackBits(12, signed=True, bit_order="lsb"),
                                      PackBits(16)]),
                           ("flags", [PackBits(1), PackBits(1, bit_order="lsb")])):
        folder = tmp_path / "fixture" / PackBits.codec_id / prefix
        stored = sorted(folder.glob("array.*.npy"))
        assert len(stored) >= 4 and all(len(list(folder.glob(f"codec.{j:02d}/encoded.*.dat")))
                                        == len(stored) for j in range(len(codecs)))
        for j, codec in enumerate(codecs):
            with open(folder / f"codec.{j:02d}" / "config.json") as f:
                assert json.load(f) == codec.get_config()
        arrays = [np.load(path) for path in stored]
        common.check_backwards_compatibility(PackBits.codec_id, arrays, codecs, prefix=prefix)
        assert not folder.exists()
