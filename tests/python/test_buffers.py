# SPDX-License-Identifier: MIT
"""Signed samples, the caller's buffers and the stream: unpack(signed=True)
against the reference at every width, pack(strict=True), out= on every
function that takes it (and its refusals, before anything is written),
output_size(), Transformer against one transform(), and messages that never
show the data."""
import array
import math
import mmap
import random
import re

import numpy as np
import pytest

import reference
import skelvane
from test_transform import random_settings

ORDERS = ["msb", "lsb"]


def signed_type(bits):
    return np.int8 if bits <= 8 else np.int16 if bits <= 16 else np.int32


def as_signed(value, bits):
    return value - (1 << bits) if value >> (bits - 1) else value


@pytest.mark.parametrize("bit_order", ORDERS)
def test_signed_unpack_at_every_width_matches_the_reference_and_packs_back(bit_order):
    rng = random.Random(12)
    for bits in range(1, 33):
        whole = math.lcm(8, bits) // 8
        for length in (0, 1, whole, 4 * whole):
            data = rng.randbytes(length)
            values = skelvane.unpack(data, bits, signed=True, bit_order=bit_order)
            assert values.dtype == signed_type(bits) and values.dtype.isnative
            assert values.tolist() == [as_signed(g, bits)
                                       for g in reference.groups(data, bits, bit_order)]
            if length % whole == 0:
                assert skelvane.pack(values, bits, bit_order=bit_order, strict=True) == data


def test_signed_12_bit_extremes():
    # 0x800 is -2048: not 2048, nor -30720 (the 12 bits shifted up and back wrongly).
    data = bytes.fromhex("8007ff" "fff000")
    assert skelvane.unpack(data, 12, signed=True).tolist() == [-2048, 2047, -1, 0]
    assert skelvane.unpack(data, 12).tolist() == [2048, 2047, 4095, 0]


def test_a_long_signed_input_as_the_short_one():
    # Past the composers' runs and the engine's blocks.
    rng = np.random.default_rng(3)
    for bits in (10, 12, 3, 24):
        values = rng.integers(-(1 << (bits - 1)), 1 << (bits - 1), size=300001)
        data = skelvane.pack(values, bits)
        assert np.array_equal(skelvane.unpack(data, bits, signed=True)[:len(values)], values)


@pytest.mark.parametrize("values, bits, message", [
    (np.array([0, 4095, 4096], np.uint16), 12,
     "values[2] = 4096 does not fit in 12 bits; allowed: 0 to 4095 (unsigned 12 bits)"),
    (np.array([-2048, 2047, -2049], np.int16), 12,
     "values[2] = -2049 does not fit in 12 bits; allowed: -2048 to 2047 (signed 12 bits)"),
    (np.array([[1, 2], [3, 64]], np.int64), 7,
     "values[1, 1] = 64 does not fit in 7 bits; allowed: -64 to 63 (signed 7 bits)"),
    (np.array([1, 2**40], ">u8"), 32, "values[1] = 1099511627776 does not fit in 32 bits"),
    ([3, -5], 3, "values[1] = -5 does not fit in 3 bits; allowed: -4 to 3 (signed 3 bits)"),
    ([0, 8], 3, "values[1] = 8 does not fit in 3 bits; allowed: 0 to 7 (unsigned 3 bits)"),
])
def test_strict_pack_names_the_first_misfit_and_writes_nothing(values, bits, message):
    out = bytearray(b"\xee" * 16)
    with pytest.raises(ValueError, match=re.escape(message)):
        skelvane.pack(values, bits, strict=True, out=out)
    assert out == b"\xee" * 16
    # Without strict the low bits are packed.
    masked = [int(v) & ((1 << bits) - 1) for v in np.ravel(values)]
    assert skelvane.pack(values, bits) == reference.pack(masked, bits)


@pytest.mark.parametrize("dtype, bad, bits", [(">u2", 1024, 10), ("<i4", -(1 << 13) - 1, 14),
                                             ("<u2", 1 << 15, 15)])
def test_strict_pack_finds_a_misfit_far_into_the_values(dtype, bad, bits):
    # Past the first blocks that are tested whole, in either byte order.
    values = np.zeros(20000, dtype)
    values[19999] = bad
    values[12345] = bad
    with pytest.raises(ValueError, match=re.escape(f"values[12345] = {bad} does not fit")):
        skelvane.pack(values, bits, strict=True)
    values[12345] = values[19999] = 0
    assert skelvane.pack(values, bits, strict=True) == bytes((20000 * bits + 7) // 8)


def test_strict_takes_the_values_that_fit():
    assert skelvane.pack(np.array([-4, 3], np.int8), 3, strict=True) == \
        reference.pack([4, 3], 3)
    assert skelvane.pack([7, -4, 0], 3, strict=True) == reference.pack([7, 4, 0], 3)
    assert skelvane.pack(np.array([2**32 - 1], np.uint32), 32, strict=True) == b"\xff" * 4


def writable_buffers(size):
    """Each kind of writable buffer out= takes, `size` bytes, filled with 0xEE."""
    mapped = mmap.mmap(-1, size)
    mapped.write(b"\xee" * size)
    return [bytearray(b"\xee" * size), memoryview(bytearray(b"\xee" * size)),
            array.array("B", b"\xee" * size), np.full(size, 0xEE, np.uint8), mapped]


def test_out_takes_every_writable_buffer_and_leaves_the_rest():
    data = bytes(range(30))
    for settings in [{"read_bits": 12}, {"read_bits": 16, "write_bits": 12},
                     {"read_bits": 3, "write_bits": 8, "pad": "sign"}]:
        expected = skelvane.transform(data, **settings)
        assert skelvane.output_size(len(data), **settings) == len(expected)
        for out in writable_buffers(len(expected) + 3):
            assert skelvane.transform(data, **settings, out=out) == len(expected)
            assert bytes(out) == expected + b"\xee" * 3, (settings, type(out))
    values = np.arange(-5, 20, dtype=np.int32)
    expected = skelvane.pack(values, 12)
    for out in writable_buffers(len(expected) + 2):
        assert skelvane.pack(values, 12, out=out) == len(expected)
        assert bytes(out) == expected + b"\xee\xee"


def test_unpack_into_an_array_returns_a_view_of_it():
    data = bytes.fromhex("8007ffabcdef")
    for signed, dtype in [(False, np.uint16), (True, np.int16)]:
        out = np.full(6, 7, dtype)
        values = skelvane.unpack(data, 12, signed=signed, out=out)
        assert np.shares_memory(values, out) and len(values) == 4
        assert values.tolist() == skelvane.unpack(data, 12, signed=signed).tolist()
        assert out[4:].tolist() == [7, 7]
    # A memoryview of the item type, and a two-dimensional array, do as well.
    raw = bytearray(8)
    assert skelvane.unpack(data, 12, out=memoryview(raw).cast("H")).tolist() == \
        [0x800, 0x7ff, 0xabc, 0xdef]
    grid = np.zeros((2, 2), np.uint16)
    skelvane.unpack(data, 12, out=grid)
    assert grid.tolist() == [[0x800, 0x7ff], [0xabc, 0xdef]]


@pytest.mark.parametrize("call, error, text", [
    (lambda out: skelvane.transform(b"\xab\xcd\xef", read_bits=12, out=out), None, "4 bytes"),
    (lambda out: skelvane.pack([1, 2, 3], 12, out=out), None, "5 bytes"),
    (lambda out: skelvane.unpack(b"\xab\xcd\xef", 12, signed=True, out=out), np.int16,
     "2 int16 values \\(4 bytes\\)"),
])
def test_a_buffer_that_cannot_take_the_output_is_refused_before_anything_is_written(call, error,
                                                                                  text):
    dtype = error or np.uint8
    small = np.full(1, 0x5A, dtype)
    strided = np.full(16, 0x5A, dtype)[::2]
    readonly = np.full(8, 0x5A, dtype)
    readonly.flags.writeable = False
    cases = [(small, ValueError, "too small"), (strided, TypeError, "C-contiguous"),
             (readonly, TypeError, "writable"), (b"\x5a" * 8, TypeError, "writable"),
             (7, TypeError, "writable buffer")]
    if error is not None:
        cases.append((np.full(8, 0x5A, np.uint16), TypeError, "int16"))
        cases.append((bytearray(b"\x5a" * 8), TypeError, "int16"))
    for out, kind, what in cases:
        before = bytes(out) if not isinstance(out, int) else None
        with pytest.raises(kind, match=f"{what}.*needs {text}"):
            call(out)
        if before is not None:
            assert bytes(out) == before, (type(out), what)


def test_out_may_not_overlap_the_input():
    data = bytearray(range(16))
    with pytest.raises(ValueError, match="overlaps"):
        skelvane.transform(data, out=data)
    with pytest.raises(ValueError, match="overlaps"):
        skelvane.unpack(data, 8, out=np.frombuffer(data, np.uint8))
    assert data == bytearray(range(16))


def test_output_size_is_the_length_of_the_output():
    rng = random.Random(21)
    for _ in range(200):
        settings = random_settings(rng)
        data = rng.randbytes(rng.randint(0, 40))
        assert skelvane.output_size(len(data), **settings) == \
            len(skelvane.transform(data, **settings)), settings
    with pytest.raises(ValueError, match="read_bits: "):
        skelvane.output_size(10, read_bits=0)
    with pytest.raises(TypeError, match="input_bytes must be an int"):
        skelvane.output_size(b"abc")


def test_any_split_fed_to_a_transformer_gives_one_transform():
    rng = random.Random(8)
    for trial in range(150):
        settings = random_settings(rng)
        data = rng.randbytes(rng.randint(0, 300))
        expected = skelvane.transform(data, **settings)
        with skelvane.Transformer(**settings) as t:
            pieces, at = [], 0
            while at < len(data):
                step = rng.choice([1, 2, 3, 17, 64, 300])
                if trial % 2:
                    pieces.append(t.feed(data[at:at + step]))
                else:
                    # Into a buffer of just the size needed, then one byte less.
                    piece = memoryview(data)[at:at + step]
                    out = bytearray(len(expected) + 1)
                    written = t.feed(piece, out)
                    pieces.append(bytes(out[:written]))
                    assert out[written:] == bytes(len(out) - written)
                at += step
            pieces.append(t.finish())
            assert t.finish() == b""
        assert b"".join(pieces) == expected, settings


def test_a_transformer_refuses_a_small_buffer_without_taking_the_input():
    t = skelvane.Transformer(read_bits=12, write_bits=16, pad="sign")
    with pytest.raises(ValueError, match="the output needs 4 bytes"):
        t.feed(b"\x80\x07\xff", out=bytearray(3))
    assert t.feed(b"\x80\x07\xff") == bytes.fromhex("f80007ff")
    assert t.finish() == b""


def test_a_closed_transformer_says_so():
    with skelvane.Transformer() as t:
        t.feed(b"\x01")
    for call in (lambda: t.feed(b"\x02"), t.finish):
        with pytest.raises(ValueError, match="closed"):
            call()
    with pytest.raises(ValueError, match="pad: 'up' is not a padding value"):
        skelvane.Transformer(pad="up")


def test_a_finished_transformer_refuses_more_input():
    # The output of a feed() after finish() has nowhere to go: no byte of
    # it would ever be given back.
    t = skelvane.Transformer(read_bits=12, write_bits=16)
    assert t.feed(b"\xab\xcd\xef") == bytes.fromhex("0abc0def")
    assert t.finish() == b""
    out = bytearray(b"\x5a" * 8)
    for call in (lambda: t.feed(b"\x12\x34"), lambda: t.feed(b""),
                 lambda: t.feed(b"\x12\x34", out=out)):
        with pytest.raises(ValueError, match=r"^Transformer\.feed: the Transformer is finished "
                                             r"\(finish\(\) was called\)"):
            call()
    assert out == b"\x5a" * 8
    # finish() again gives the nothing that is left.
    assert t.finish() == b"" and t.finish(out=out) == 0
    with skelvane.Transformer() as t:
        t.finish()
        with pytest.raises(ValueError, match="finished"):
            t.feed(b"\x01")
    with pytest.raises(ValueError, match="closed"):
        t.feed(b"\x01")


def test_a_transformer_that_was_never_set_up_says_so():
    # Made by __new__ alone, its __init__ never run: no settings, no state.
    for t in (skelvane.Transformer.__new__(skelvane.Transformer),
              type("Mine", (skelvane.Transformer,), {})
              .__new__(type("Mine", (skelvane.Transformer,), {}))):
        for name, call in (("feed", lambda: t.feed(b"\x01")), ("finish", t.finish),
                           ("feed", lambda: t.feed(b"\x01", out=bytearray(4)))):
            with pytest.raises(ValueError, match=rf"^Transformer\.{name}: the Transformer was "
                                                 r"never set up \(its __init__ did not run\)$"):
                call()
        with pytest.raises(ValueError, match="never set up"):
            with t:
                pass
    with pytest.raises(TypeError):
        skelvane.Transformer.feed(b"\x01", b"\x01")
    with pytest.raises(TypeError, match="Transformer\\(\\) takes no positional arguments"):
        skelvane.Transformer(12)


BIG = bytes(range(256)) * 40000  # 10 MB


@pytest.mark.parametrize("call, text", [
    (lambda: skelvane.unpack(BIG, 12, sign=True),
     "unpack() got an unexpected keyword argument 'sign'; it takes data, bits, signed, "
     "bit_order, out"),
    (lambda: skelvane.unpack(BIG, 12, "lsb"), "unpack() takes at most 2 positional arguments"),
    (lambda: skelvane.pack(BIG, bits=12, values=BIG), "got multiple values for argument"),
    (lambda: skelvane.transform(BIG, 12, 16, read_bits=12), "multiple values for argument"),
    (lambda: skelvane.transform(BIG, colour=1), "unexpected keyword argument 'colour'"),
    (lambda: skelvane.transform(BIG, out=BIG), "out must be writable; this bytes is read-only"),
    (lambda: skelvane.unpack(BIG, 12, signed="yes"), "signed must be a bool, not str"),
    (lambda: skelvane.pack(BIG, 12, strict=1), "strict must be a bool, not int"),
    (lambda: skelvane.transform_file("in", "out", data=BIG), "unexpected keyword argument 'data'"),
    (lambda: skelvane.Transformer().feed(BIG, BIG), "out must be writable"),
    (lambda: skelvane.unpack(), "unpack() missing required argument 'data'"),
])
def test_a_wrong_call_names_the_argument_and_never_shows_the_data(call, text):
    with pytest.raises(TypeError) as error:
        call()
    assert text in str(error.value)
    assert len(str(error.value)) < 300


def test_pad_sign_in_every_entry(tmp_path):
    data = bytes.fromhex("8007ff")
    expected = bytes.fromhex("f80007ff")
    assert skelvane.transform(data, read_bits=12, pad="sign") == expected
    (tmp_path / "in").write_bytes(data)
    skelvane.transform_file(tmp_path / "in", tmp_path / "out", read_bits=12, pad="sign")
    assert (tmp_path / "out").read_bytes() == expected
    t = skelvane.Transformer(read_bits=12, pad="sign")
    assert t.feed(data) + t.finish() == expected
    assert skelvane.layout(read_bits=12, pad="sign") == "s s s s " + " ".join("X" * 12)
    with pytest.raises(TypeError, match="pad must be 0, 1 or \"sign\", not float"):
        skelvane.transform(data, pad=1.0)
