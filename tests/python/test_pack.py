# SPDX-License-Identifier: MIT
"""unpack() and pack(): every width in both bit orders against the
reference, the round trip, and the kinds of values pack() takes."""
import array
import math
import random

import numpy as np
import pytest

import reference
import skelvane

WIDTHS = range(1, 33)
ORDERS = ["msb", "lsb"]


def holding_type(bits):
    return np.uint8 if bits <= 8 else np.uint16 if bits <= 16 else np.uint32


@pytest.mark.parametrize("bit_order", ORDERS)
def test_unpack_and_pack_at_every_width_match_the_reference(bit_order):
    rng = random.Random(7)
    for bits in WIDTHS:
        # Lengths whose bits end inside a group, and ones that end on one.
        whole = math.lcm(8, bits) // 8
        for length in (0, 1, 5, whole, 3 * whole):
            data = rng.randbytes(length)
            values = skelvane.unpack(data, bits, bit_order=bit_order)
            assert values.dtype == holding_type(bits) and values.dtype.isnative
            assert values.ndim == 1 and values.flags.c_contiguous and values.flags.writeable
            assert values.tolist() == reference.groups(data, bits, bit_order), (bits, length)
            packed = skelvane.pack(values, bits, bit_order=bit_order)
            assert packed == reference.pack(values.tolist(), bits, bit_order)
            if length % whole == 0:
                assert packed == data, (bits, length)


@pytest.mark.parametrize("bit_order", ORDERS)
def test_pack_keeps_the_low_bits_of_any_value(bit_order):
    rng = random.Random(5)
    for bits in WIDTHS:
        values = [rng.getrandbits(40) for _ in range(21)] + [0, 2**bits - 1, 2**bits, 2**64 + 5]
        assert skelvane.pack(values, bits, bit_order=bit_order) == \
            reference.pack(values, bits, bit_order), bits


@pytest.mark.parametrize("dtype", ["u1", "i1", "<u2", ">u2", "<i2", ">i2", "u4", ">i4", "<u8",
                                   ">i8"])
def test_pack_takes_every_integer_array(dtype):
    rng = np.random.default_rng(1)
    info = np.iinfo(np.dtype(dtype))
    values = rng.integers(info.min, info.max, size=37, dtype=np.dtype(dtype).newbyteorder("="))
    values = values.astype(dtype)
    for bits in (3, 8, 12, 16, 20, 32):
        for bit_order in ORDERS:
            expected = reference.pack([int(v) for v in values], bits, bit_order)
            assert skelvane.pack(values, bits, bit_order=bit_order) == expected, (dtype, bits)


def test_pack_takes_sequences_buffers_and_strided_arrays():
    values = [0x123, 0x456, 0x789, 0xABC, 0xDEF, 0x012, 0x345, 0x678, 0x9AB]
    expected = reference.pack(values, 12)
    as_array = np.array(values, dtype=np.uint16)
    for given in [values, tuple(values), range(0), as_array.reshape(3, 3),
                  np.repeat(np.array(values, dtype=np.int64), 2)[::2],
                  array.array("H", values), memoryview(array.array("I", values)),
                  [np.uint16(v) for v in values]]:
        expect = expected if len(given) else b""
        assert skelvane.pack(given, 12) == expect, given
    # Negative ints are their two's complement.
    assert skelvane.pack([-1, -2], 4) == b"\xfe"
    assert skelvane.pack(np.array([[1, 2], [3, 4]], dtype=np.uint8).T, 8) == b"\x01\x03\x02\x04"


def test_a_long_array_packs_as_a_short_one_does():
    # Past the module's staging runs, and lengths that are not a multiple of 8.
    rng = np.random.default_rng(2)
    for count in (32768 * 3, 32768 * 2 + 5):
        values = rng.integers(0, 2**16, size=count, dtype=np.uint16)
        for bits, bit_order in [(12, "msb"), (10, "lsb"), (16, "msb"), (5, "msb")]:
            packed = skelvane.pack(values, bits, bit_order=bit_order)
            assert len(packed) == (count * bits + 7) // 8
            masked = values & ((1 << bits) - 1)
            assert np.array_equal(skelvane.unpack(packed, bits, bit_order=bit_order)[:count],
                                  masked)


@pytest.mark.parametrize("bit_order", ORDERS)
def test_pack_takes_bools_as_0_and_1_as_numpy_packbits_does(bit_order):
    rng = np.random.default_rng(5)
    for count in (0, 1, 7, 8, 9, 1000, 100_003):
        flags = rng.integers(0, 2, count).astype(bool)
        little = "little" if bit_order == "lsb" else "big"
        assert skelvane.pack(flags, 1, bit_order=bit_order) == \
            np.packbits(flags, bitorder=little).tobytes(), count
        # Wider, each flag a value of 0 or 1; strict, every one fits.
        for bits in (3, 8, 12, 32):
            expected = skelvane.pack(flags.astype(np.uint8), bits, bit_order=bit_order)
            assert skelvane.pack(flags, bits, bit_order=bit_order, strict=True) == expected
    # Any byte other than 0 in a bool's memory is True, as numpy reads it.
    odd = np.array([0, 1, 2, 0x80, 0xFE, 0, 0, 3], np.uint8).view(bool)
    assert skelvane.pack(odd, 1) == np.packbits(odd).tobytes() == bytes([0b01111001])
    assert skelvane.pack(odd, 2).hex() == skelvane.pack(odd.astype(np.uint8), 2).hex() == "1541"
    # A strided, several-dimensional bool array, and into the caller's buffer.
    grid = rng.integers(0, 2, (6, 10)).astype(bool)[:, ::3]
    out = bytearray(4)
    assert skelvane.pack(grid, 1, out=out) == 3
    assert out == np.packbits(grid).tobytes() + b"\0"
    assert skelvane.unpack(skelvane.pack(grid, 1), 1)[:grid.size].tolist() == \
        grid.ravel().astype(np.uint8).tolist()


@pytest.mark.parametrize("call, error, text", [
    (lambda: skelvane.unpack(b"", 0), ValueError, "bits: 0 is out of range; allowed: 1 to 32"),
    (lambda: skelvane.unpack(b"", 33), ValueError, "bits: 33 is out of range"),
    (lambda: skelvane.pack([], 33), ValueError, "bits: 33 is out of range"),
    (lambda: skelvane.pack([], 12, bit_order="up"), ValueError,
     "bit_order: 'up' is not a bit order; allowed: msb, lsb"),
    (lambda: skelvane.unpack(b"", 12, bit_order="LSB0"), ValueError, "is not a bit order"),
    (lambda: skelvane.unpack("abc", 12), TypeError, "bytes-like"),
    (lambda: skelvane.unpack(np.zeros(8, np.uint8)[::2], 4), TypeError, "C-contiguous"),
    (lambda: skelvane.unpack(b"", 12.0), TypeError, "bits must be an int"),
    (lambda: skelvane.unpack(b"", 12, "lsb"), TypeError, ""),
    (lambda: skelvane.pack(np.zeros(4, np.float32), 12), TypeError, "must hold integers"),
    (lambda: skelvane.pack(np.zeros(4, np.float16), 12), TypeError, "format 'e' does not"),
    (lambda: skelvane.pack(np.zeros(4, np.complex64), 12), TypeError, "must hold integers"),
    (lambda: skelvane.pack([1, 2.5], 12), TypeError, "values must be ints; found float"),
    (lambda: skelvane.pack(["1"], 12), TypeError, "values must be ints"),
    (lambda: skelvane.pack("12", 12), TypeError, "sequence of ints"),
    (lambda: skelvane.pack(7, 12), TypeError, "sequence of ints"),
])
def test_errors(call, error, text):
    with pytest.raises(error, match=text):
        call()


@pytest.mark.parametrize("bit_order", ORDERS)
def test_whole_groups_only_are_the_values_of_the_whole_groups(bit_order):
    # Regression: a partial last group always became one more value, zero
    # padded; whole=True leaves it out, as readers of whole groups do.
    assert skelvane.unpack(b"\xab\xcd\xef\x12", 12).tolist() == [0xabc, 0xdef, 0x120]
    assert skelvane.unpack(b"\xab\xcd\xef\x12", 12, whole=True).tolist() == [0xabc, 0xdef]
    rng = random.Random(11)
    for bits in WIDTHS:
        for length in range(0, 14):
            data = rng.randbytes(length)
            groups = length * 8 // bits
            for signed in (False, True):
                full = skelvane.unpack(data, bits, signed=signed, bit_order=bit_order)
                whole = skelvane.unpack(data, bits, signed=signed, bit_order=bit_order, whole=True)
                assert whole.dtype == full.dtype
                assert whole.tolist() == full[:groups].tolist(), (bits, length, signed)
                out = np.full(groups + 2, 7, full.dtype)
                view = skelvane.unpack(data, bits, signed=signed, bit_order=bit_order, out=out,
                                       whole=True)
                assert view.tolist() == whole.tolist()
                assert out[groups:].tolist() == [7, 7]
            # pack(whole=True): whole bytes only, the prefix of the padded bytes.
            values = skelvane.unpack(data, bits, bit_order=bit_order, whole=True)
            packed = skelvane.pack(values, bits, bit_order=bit_order, whole=True)
            assert packed == data[:groups * bits // 8], (bits, length)
            padded = skelvane.pack(values, bits, bit_order=bit_order)
            assert packed == padded[:len(values) * bits // 8]
            assert skelvane.pack(values.tolist(), bits, bit_order=bit_order, whole=True) == packed
            assert skelvane.pack(values.astype(np.int64), bits, bit_order=bit_order,
                                 whole=True) == packed


def test_pack_whole_into_a_buffer_writes_only_the_whole_bytes():
    out = bytearray(b"\xee" * 4)
    assert skelvane.pack([0xabc], 12, whole=True, out=out) == 1
    assert out == bytearray(b"\xab\xee\xee\xee")
    assert skelvane.pack(np.array([1, 2, 3], np.uint8), 3, whole=True) == b"\x29"
    assert skelvane.pack([], 12, whole=True) == b""
    with pytest.raises(TypeError, match="whole"):
        skelvane.unpack(b"", 12, whole="yes")


def test_whole_groups_match_bitstring():
    bitstring = pytest.importorskip("bitstring")
    rng = random.Random(5)
    for bits in WIDTHS:
        for length in (1, 2, 3, 5, 7, 10):
            data = rng.randbytes(length)
            chunks = list(bitstring.Bits(bytes=data).cut(bits))
            ours = skelvane.unpack(data, bits, whole=True).tolist()
            assert ours == [c.uint for c in chunks if c.len == bits], (bits, length)
            signed = skelvane.unpack(data, bits, signed=True, whole=True).tolist()
            assert signed == [c.int for c in chunks if c.len == bits], (bits, length)
            joined = bitstring.Bits().join(bitstring.Bits(uint=v, length=bits) for v in ours)
            # bitstring's tobytes() completes the last byte with zeros, as pack()
            # does; whole=True keeps what its .bytes of the whole bytes gives.
            assert skelvane.pack(ours, bits) == joined.tobytes()
            assert skelvane.pack(ours, bits, whole=True) == joined[:len(joined) // 8 * 8].bytes
