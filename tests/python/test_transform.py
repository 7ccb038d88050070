# SPDX-License-Identifier: MIT
"""transform() and layout(): their output against the bit-by-bit reference,
every kind of buffer, and their errors against the command line's."""
import array
import mmap
import random
import sys

import numpy as np
import pytest

import reference
import skelvane


def random_settings(rng):
    """Random settings, each given or left at its default, as keyword
    arguments of the module and as the command line's options."""
    n, m = rng.randint(1, 32), rng.randint(1, 32)
    total = max(0, m - n)
    kwargs = {"read_bits": n, "write_bits": m}
    if rng.random() < 0.7:
        kwargs["mask"] = rng.getrandbits(n)
    kwargs["op"] = rng.choice(["and", "or", "xor"])
    kwargs["pad"] = rng.choice([0, 1, "sign"])
    padding = rng.randint(0, 3)
    if padding in (1, 3):
        kwargs["pre"] = rng.randint(0, total)
    if padding == 2:
        kwargs["post"] = rng.randint(0, total)
    if padding == 3:
        kwargs["post"] = total - kwargs["pre"]
    kwargs["bit_order"] = rng.choice(["msb", "lsb"])
    if m in (16, 32) and rng.random() < 0.5:
        kwargs["unit_order"] = "little"
    if rng.random() < 0.3:
        kwargs["skip"] = rng.randint(0, 6)
    if rng.random() < 0.3:
        kwargs["count"] = rng.randint(0, 12)
    return kwargs


def test_random_settings_match_the_bit_by_bit_reference():
    rng = random.Random(11)
    for _ in range(400):
        kwargs = random_settings(rng)
        data = rng.randbytes(rng.randint(0, 24))
        assert skelvane.transform(data, **kwargs) == reference.transform(data, **kwargs), kwargs


@pytest.mark.parametrize("kwargs, data, expected", [
    # The worked example: A5 becomes F3 CF.
    ({"read_bits": 4, "write_bits": 8, "pre": 2, "post": 2, "pad": 1, "mask": "0110",
      "op": "xor"}, b"\xa5", b"\xf3\xcf"),
    ({}, b"\x12\x34\x56", b"\x12\x34\x56\x00"),
    ({"read_bits": 12, "write_bits": 16, "unit_order": "little", "bit_order": "lsb"},
     b"\xab\xcd\xef", b"\xab\x0d\xfc\x0e"),
    ({"read_bits": 16, "write_bits": 12}, b"\x0a\xbc\x0d\xef", b"\xab\xcd\xef"),
    ({"read_bits": 8, "write_bits": 8, "skip": 1, "count": 2}, b"\x01\x02\x03\x04", b"\x02\x03"),
    ({"read_bits": 8, "write_bits": 8, "skip": 9}, b"\x01\x02", b""),
    ({"read_bits": 8, "write_bits": 8, "mask": "0x0f"}, b"\xab", b"\x0b"),
    ({"read_bits": 8, "write_bits": 8, "mask": 0xF0, "op": "or"}, b"\x0b", b"\xfb"),
    ({"read_bits": 3, "write_bits": 8}, b"", b""),
])
def test_expected_bytes(kwargs, data, expected):
    assert skelvane.transform(data, **kwargs) == expected


def test_mask_as_bits_hex_or_int_is_the_same_mask():
    data = bytes(range(256))
    as_bits = skelvane.transform(data, read_bits=12, mask="101100111000", op="xor")
    assert skelvane.transform(data, read_bits=12, mask="0xb38", op="xor") == as_bits
    assert skelvane.transform(data, read_bits=12, mask=0xB38, op="xor") == as_bits
    assert skelvane.transform(data, read_bits=12, mask=np.uint16(0xB38), op="xor") == as_bits


def test_every_kind_of_buffer_is_read_in_place(tmp_path):
    data = bytes(range(250, 256)) + bytes(range(58))
    expected = reference.transform(data, read_bits=12, write_bits=16)
    path = tmp_path / "data.bin"
    path.write_bytes(data)
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        buffers = [
            data, bytearray(data), memoryview(data), mapped, memoryview(mapped),
            array.array("B", data), array.array("H", np.frombuffer(data, np.uint16).tolist()),
            np.frombuffer(data, np.uint8), np.frombuffer(data, np.uint16),
            np.frombuffer(data, np.uint32).reshape(4, 4),
            memoryview(b"xx" + data + b"yy")[2:-2],
        ]
        for buffer in buffers:
            assert skelvane.transform(buffer, read_bits=12, write_bits=16) == expected, buffer
        del buffers, buffer  # the views of the map, before it closes


def test_a_bytearray_cannot_be_resized_while_it_is_read():
    # The view held for the run keeps the bytes in place; after it they are free again.
    data = bytearray(b"\x12\x34")
    assert skelvane.transform(data, read_bits=8, write_bits=8) == b"\x12\x34"
    data.extend(b"\x56")
    assert skelvane.transform(data, read_bits=8, write_bits=8) == b"\x12\x34\x56"


@pytest.mark.parametrize("data, text", [
    ("text", "bytes-like"), (12, "bytes-like"), (None, "bytes-like"), ([1, 2], "bytes-like"),
    (np.arange(8, dtype=np.uint8)[::2], "C-contiguous"),
    (memoryview(b"abcdef")[::2], "C-contiguous"),
    (np.zeros((4, 4), np.uint8).T, "C-contiguous"),
])
def test_data_without_a_contiguous_buffer_is_a_type_error(data, text):
    with pytest.raises(TypeError, match=text):
        skelvane.transform(data)


@pytest.mark.parametrize("kwargs, text", [
    ({"read_bits": "12"}, "read_bits must be an int"), ({"read_bits": 12.0}, "read_bits"),
    ({"write_bits": None}, "write_bits"), ({"pad": True}, "pad"), ({"pre": "1"}, "pre"),
    ({"op": 1}, "op must be a str"), ({"bit_order": None}, "bit_order"),
    ({"unit_order": b"big"}, "unit_order"), ({"skip": 1.5}, "skip"), ({"count": "4K"}, "count"),
    ({"mask": 1.0}, "mask must be an int, a str"), ({"mask": b"0101"}, "mask"),
])
def test_settings_of_the_wrong_type_are_type_errors(kwargs, text):
    for call in (lambda: skelvane.transform(b"", **kwargs), lambda: skelvane.layout(**kwargs)):
        with pytest.raises(TypeError, match=text):
            call()


# Each case: the module's settings, the same mistake on the command line,
# the command line's message and the module's, the same in its keywords.
SETTINGS_ERRORS = [
    ({"read_bits": 0}, ["-r", "0"], "-r/--read-bits: 0 is out of range; allowed: 1 to 32",
     "read_bits: 0 is out of range; allowed: 1 to 32"),
    ({"read_bits": 33}, ["-r", "33"], "-r/--read-bits: 33 is out of range; allowed: 1 to 32",
     "read_bits: 33 is out of range; allowed: 1 to 32"),
    ({"write_bits": 0}, ["-w", "0"],
     "-w/--write-bits: 0 is out of range; allowed: 1 to 32 (8, 16 and 32 whole units, any other "
     "width packed)",
     "write_bits: 0 is out of range; allowed: 1 to 32 (8, 16 and 32 whole units, any other "
     "width packed)"),
    ({"op": "nand"}, ["-o", "nand"], "-o/--op: 'nand' is not an operation; allowed: and, or, xor",
     "op: 'nand' is not an operation; allowed: and, or, xor"),
    ({"op": "nor"}, ["-o", "nor"], "-o/--op: 'nor' is not an operation; allowed: and, or, xor",
     "op: 'nor' is not an operation; allowed: and, or, xor"),
    ({"pad": 2}, ["-p", "2"], "-p/--pad: '2' is not a padding value; allowed: 0, 1, sign",
     "pad: '2' is not a padding value; allowed: 0, 1, sign"),
    ({"pad": "Signs"}, ["-p", "Signs"],
     "-p/--pad: 'Signs' is not a padding value; allowed: 0, 1, sign",
     "pad: 'Signs' is not a padding value; allowed: 0, 1, sign"),
    ({"read_bits": 4, "mask": "011"}, ["-r", "4", "-m", "011"],
     "-m/--mask: '011' has 3 bits; allowed: 4 characters 0 or 1 (one per bit of the 4-bit group, "
     "most significant first), or 0x and hex digits of a value below 2^4",
     "mask: '011' has 3 bits; allowed: 4 characters 0 or 1 (one per bit of the 4-bit group, "
     "most significant first), or 0x and hex digits of a value below 2^4"),
    ({"read_bits": 4, "mask": "0120"}, ["-r", "4", "-m", "0120"],
     "-m/--mask: '0120' holds a character other than 0 and 1; allowed: 4 characters 0 or 1 (one "
     "per bit of the 4-bit group, most significant first), or 0x and hex digits of a value below "
     "2^4",
     "mask: '0120' holds a character other than 0 and 1; allowed: 4 characters 0 or 1 (one "
     "per bit of the 4-bit group, most significant first), or 0x and hex digits of a value below "
     "2^4"),
    ({"read_bits": 3, "mask": 8}, ["-r", "3", "-m", "0x8"],
     "-m/--mask: 0x8 has more than 3 bits; allowed: 3 characters 0 or 1 (one per bit of the "
     "3-bit group, most significant first), or 0x and hex digits of a value below 2^3",
     "mask: 0x8 has more than 3 bits; allowed: 3 characters 0 or 1 (one per bit of the "
     "3-bit group, most significant first), or 0x and hex digits of a value below 2^3"),
    ({"mask": "0xG1"}, ["-m", "0xG1"],
     "-m/--mask: '0xG1' is not a hex number; allowed: 16 characters 0 or 1 (one per bit of the "
     "16-bit group, most significant first), or 0x and hex digits of a value below 2^16",
     "mask: '0xG1' is not a hex number; allowed: 16 characters 0 or 1 (one per bit of the "
     "16-bit group, most significant first), or 0x and hex digits of a value below 2^16"),
    ({"read_bits": 8, "pre": 9}, ["-r", "8", "--pre", "9"],
     "--pre: 9 is out of range; allowed: 0 to 8 (the padding total, write width 16 less read "
     "width 8, at least 0)",
     "pre: 9 is out of range; allowed: 0 to 8 (the padding total, write width 16 less read "
     "width 8, at least 0)"),
    ({"read_bits": 8, "pre": 3, "post": 3}, ["-r", "8", "--pre", "3", "--post", "3"],
     "--pre/--post: 3 + 3 is not the padding total; allowed: two values that add up to 8",
     "pre/post: 3 + 3 is not the padding total; allowed: two values that add up to 8"),
    ({"bit_order": "MSB1"}, ["--bit-order", "MSB1"],
     "--bit-order: 'MSB1' is not a bit order; allowed: msb, lsb",
     "bit_order: 'MSB1' is not a bit order; allowed: msb, lsb"),
    ({"unit_order": "middle"}, ["--unit-order", "middle"],
     "--unit-order: 'middle' is not a unit order; allowed: big, little, native",
     "unit_order: 'middle' is not a unit order; allowed: big, little, native"),
    ({"read_bits": 12, "write_bits": 12, "unit_order": "little"},
     ["-r", "12", "-w", "12", "--unit-order", "little"],
     "--unit-order: 'little' applies to 16- and 32-bit units, not to packed 12-bit ones; allowed "
     "with -w 12: big (packed units follow --bit-order)",
     "unit_order: 'little' applies to 16- and 32-bit units, not to packed 12-bit ones; allowed "
     "with write_bits=12: big (packed units follow bit_order)"),
    # Of several mistakes, the one the command line reports first.
    ({"read_bits": 0, "op": "nand", "bit_order": "x"}, ["-r", "0", "-o", "nand", "--bit-order", "x"],
     "-r/--read-bits: 0 is out of range; allowed: 1 to 32",
     "read_bits: 0 is out of range; allowed: 1 to 32"),
    ({"read_bits": 4, "mask": "012", "pad": 2}, ["-r", "4", "-m", "012", "-p", "2"],
     "-p/--pad: '2' is not a padding value; allowed: 0, 1, sign",
     "pad: '2' is not a padding value; allowed: 0, 1, sign"),
    ({"unit_order": "x", "op": "y"}, ["--unit-order", "x", "-o", "y"],
     "-o/--op: 'y' is not an operation; allowed: and, or, xor",
     "op: 'y' is not an operation; allowed: and, or, xor"),
]


@pytest.mark.parametrize("kwargs, args, message, module_message", SETTINGS_ERRORS)
def test_bad_settings_raise_the_command_lines_message_in_keywords(kwargs, args, message,
                                                                  module_message):
    for call in (lambda: skelvane.transform(b"\x00", **kwargs), lambda: skelvane.layout(**kwargs),
                 lambda: skelvane.output_size(1, **kwargs), lambda: skelvane.Transformer(**kwargs),
                 lambda: skelvane.transform_file("unused-in", "unused-out", **kwargs)):
        with pytest.raises(ValueError) as error:
            call()
        assert str(error.value) == module_message


@pytest.mark.parametrize("kwargs, args, message, module_message", SETTINGS_ERRORS)
def test_the_command_line_gives_the_same_messages(cli, kwargs, args, message, module_message):
    code, _, stderr = cli(args + ["--layout"])
    assert code == 2
    assert stderr.splitlines()[0] == "quorril-cli: " + message


@pytest.mark.parametrize("kwargs, text", [
    ({"skip": -1}, "skip: -1 is out of range"), ({"count": 2**64}, "count: "),
    ({"mask": -1}, "mask: -1 is negative"), ({"read_bits": 2**70}, "read_bits: %d is out of range" % 2**70),
    ({"read_bits": 8, "pre": -2**40}, "pre: %d is out of range; allowed: 0 to 8" % -2**40),
    # The command line's texts of the padding values are ints here.
    ({"pad": "1"}, "pad: '1' is not a padding value; allowed: 0, 1, sign"),
    ({"pad": 2**70}, "pad: '%d' is not a padding value" % 2**70),
])
def test_values_outside_the_command_lines_reach_are_value_errors(kwargs, text):
    with pytest.raises(ValueError, match=text):
        skelvane.transform(b"", **kwargs)


def test_layout_is_the_command_lines(cli):
    rng = random.Random(3)
    for _ in range(40):
        kwargs = random_settings(rng)
        args = []
        for name, value in kwargs.items():
            if name == "mask":
                value = "0x%x" % value
            args += ["--" + name.replace("_", "-"), str(value)]
        code, stdout, stderr = cli(args + ["--layout"])
        assert code == 0, stderr
        assert skelvane.layout(**kwargs) == stdout.rstrip("\n"), kwargs


@pytest.mark.parametrize("kwargs, expected", [
    ({"read_bits": 4, "write_bits": 8, "pre": 2, "pad": 1}, "1 1 X X X X 1 1"),
    ({"read_bits": 12, "write_bits": 8}, "x x x x X X X X X X X X"),
    ({"read_bits": 3, "write_bits": 5}, "0 0 X X X"),
])
def test_layout(kwargs, expected):
    assert skelvane.layout(**kwargs) == expected


def test_threads_transform_at_once_as_one_thread_does():
    # The lock is released during the work, so these run side by side.
    from concurrent.futures import ThreadPoolExecutor
    rng = random.Random(9)
    jobs = [(rng.randbytes(1 << 18), random_settings(rng)) for _ in range(16)]
    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(lambda job: skelvane.transform(job[0], **job[1]), jobs))
    assert results == [skelvane.transform(data, **settings) for data, settings in jobs]


def test_named_values_in_any_case_and_the_native_unit_order():
    # Regression: op="XOR", pad="SIGN", bit_order="LSB", unit_order="Little"
    # were refused; unit_order="native" is the machine's own byte order.
    data = bytes.fromhex("800fff000001")
    for kwargs, same in [({"op": "XOR", "mask": 0xF0F}, {"op": "xor", "mask": 0xF0F}),
                         ({"pad": "SIGN"}, {"pad": "sign"}),
                         ({"bit_order": "LSB"}, {"bit_order": "lsb"}),
                         ({"unit_order": "Little"}, {"unit_order": "little"}),
                         ({"unit_order": "NATIVE"}, {"unit_order": sys.byteorder})]:
        got = skelvane.transform(data, read_bits=12, write_bits=16, **kwargs)
        assert got == skelvane.transform(data, read_bits=12, write_bits=16, **same), kwargs
    words = skelvane.transform(data, read_bits=12, write_bits=16, pad="sign", unit_order="native")
    assert np.frombuffer(words, np.int16).tolist() == [-2048, -1, 0, 1]
    assert skelvane.transform(data, read_bits=12, write_bits=16, pad="sign",
                              unit_order="big") == bytes.fromhex("f800ffff00000001")
    assert (skelvane.unpack(data, 12, bit_order="LSB") ==
            skelvane.unpack(data, 12, bit_order="lsb")).all()
    assert skelvane.pack([1, 2], 12, bit_order="Lsb") == skelvane.pack([1, 2], 12, bit_order="lsb")
