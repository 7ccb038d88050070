# SPDX-License-Identifier: MIT
"""unpack() and pack() of records: every named format and random fields
strings against the bit-by-bit reference, the round trips, the ranges,
the buffers a caller hands over, and numpy's own unpacking code as users
write it for camera RAW12, video v210 and P010."""
import random
import shutil
import subprocess

import numpy as np
import pytest

import reference
import skelvane

NATIVE = "<" if np.little_endian else ">"


def record_dtype(layout, signed=False):
    """The type unpack() gives a record's values: the fewest bits of 8, 16
    and 32 that hold every field, signed when any field is."""
    any_signed = signed or any(s for _, s, _ in layout)
    need = max(w + (1 if any_signed and not s and not signed else 0) for w, s, _ in layout)
    if need > 32:
        return None  # a 32-bit unsigned field beside signed ones
    bits = 8 if need <= 8 else 16 if need <= 16 else 32
    return np.dtype(f"{'i' if any_signed else 'u'}{bits // 8}")


def random_fields(rng):
    """A fields string of whole fields (1 to 32 bits, some signed), ignored
    bits, repeats and split fields, with its labels' parts in a random order."""
    items = []
    labels = iter("abcdefghijklmnopqrstuvw")
    for _ in range(rng.randint(1, 5)):
        kind = rng.random()
        if kind < 0.45:
            width = rng.choice([1, 2, 3, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, rng.randint(1, 32)])
            items.append(f"{width}{'s' if rng.random() < 0.4 else ''}")
        elif kind < 0.6:
            items.append(f"x{rng.randint(1, 9)}")
        elif kind < 0.75:
            items.append(f"{rng.randint(2, 3)}*({rng.randint(1, 13)},x{rng.randint(1, 3)})")
        else:
            label = next(labels)
            width = rng.randint(2, 32)
            cut = rng.randint(1, width - 1)
            sign = "s" if rng.random() < 0.4 else ""
            parts = [f"{label}[{width - 1}:{cut}]{sign}", f"{label}[{cut - 1}:0]"]
            rng.shuffle(parts)
            items.extend(parts)
    if all(item.startswith("x") for item in items):
        items.append(str(rng.randint(1, 32)))
    rng.shuffle(items)
    return ",".join(items)


@pytest.mark.parametrize("name", sorted(reference.NAMED_FORMATS))
def test_every_named_format_matches_the_reference(name):
    fields, bit_order, word_order = reference.NAMED_FORMATS[name]
    period, layout = reference.fields_layout(fields)
    rng = random.Random(name)
    record_bytes = period // 8
    for length in (0, 1, record_bytes - 1, record_bytes, 5 * record_bytes + 1, 64 * record_bytes):
        data = rng.randbytes(max(0, length))
        values = skelvane.unpack(data, format=name)
        assert values.ndim == 1 and values.dtype == record_dtype(layout), name
        assert values.dtype.isnative and values.flags.c_contiguous
        assert values.tolist() == reference.signed_record_values(data, fields, bit_order,
                                                                 word_order), (name, length)
    # The program's list holds the same format, with a description.
    listed = {f["name"]: f for f in skelvane.formats()}
    assert listed[name]["fields"] == fields
    assert listed[name]["bit_order"] == bit_order
    assert listed[name]["input_order"] == (word_order or "none")
    assert len(listed[name]["description"]) > 10


def test_formats_lists_exactly_the_named_formats():
    names = [f["name"] for f in skelvane.formats()]
    assert sorted(names) == sorted(reference.NAMED_FORMATS)
    assert len(set(names)) == len(names)


@pytest.mark.parametrize("seed", range(40))
def test_random_fields_match_the_reference(seed):
    rng = random.Random(seed)
    fields = random_fields(rng)
    period, layout = reference.fields_layout(fields)
    bit_order = rng.choice(["msb", "lsb"])
    word_order = rng.choice([None, "big16", "little16", "big32", "little32"])
    data = rng.randbytes(rng.randint(0, 3 * period // 8 + 9))
    kwargs = {"fields": fields, "bit_order": bit_order}
    if word_order:
        kwargs["input_order"] = word_order
    if record_dtype(layout) is None:
        with pytest.raises(ValueError, match="no 32-bit numpy type"):
            skelvane.unpack(data, **kwargs)
        kwargs["signed"] = True  # every field signed: int32 holds them
        values = skelvane.unpack(data, **kwargs)
        # Each field sign-extended from its own width.
        expected = [v | (-1 << layout[k % len(layout)][0]) & 0xFFFFFFFF
                    if v >> (layout[k % len(layout)][0] - 1) else v
                    for k, v in enumerate(reference.record_values(data, fields, bit_order,
                                                                  word_order))]
        assert values.reshape(-1).view(np.uint32).tolist() == expected, fields
        return
    values = skelvane.unpack(data, **kwargs)
    expected = reference.signed_record_values(data, fields, bit_order, word_order)
    assert values.dtype == record_dtype(layout), fields
    assert values.shape == (len(expected) // len(layout), len(layout)), fields
    assert values.reshape(-1).tolist() == expected, (fields, bit_order, word_order, data.hex())
    # pack() gives the reference's records of the same values, and they
    # unpack to the values again.
    packed = skelvane.pack(values, **kwargs)
    assert packed == reference.record_bytes(values.reshape(-1).tolist(), fields, bit_order,
                                            word_order), fields
    assert np.array_equal(skelvane.unpack(packed, **kwargs)[:len(values)], values)


def test_signed_reads_every_field_signed():
    data = bytes([0xf0, 0x0f, 0x80])
    values = skelvane.unpack(data, fields="12,12", signed=True)
    assert values.dtype == np.int16
    assert values.tolist() == [[0xf00 - 4096, 0xf80 - 4096]]
    # Beside a signed field an unsigned one keeps its value in a wider type.
    mixed = skelvane.unpack(bytes([0xff, 0xff, 0xff, 0xff]), fields="16,16s")
    assert mixed.dtype == np.int32 and mixed.tolist() == [[65535, -1]]


@pytest.mark.parametrize("name", sorted(reference.NAMED_FORMATS))
def test_pack_inverts_unpack_on_whole_records(name):
    fields, bit_order, word_order = reference.NAMED_FORMATS[name]
    period, _ = reference.fields_layout(fields)
    rng = random.Random(3)
    data = rng.randbytes(24 * period // 8)
    values = skelvane.unpack(data, format=name)
    packed = skelvane.pack(values, format=name, strict=True)
    # Ignored bits come back as 0: the bytes of the data with them cleared.
    assert packed == reference.record_bytes(values.tolist(), fields, bit_order, word_order)
    if "x" not in fields:
        assert packed == data, name
    assert np.array_equal(skelvane.unpack(packed, format=name), values)


def test_skip_and_count_take_a_range_as_the_command_line_does():
    rng = random.Random(5)
    header = b"HEAD" * 4
    body = rng.randbytes(30)
    data = header + body + b"tail"
    values = skelvane.unpack(data, format="mipi-raw12", skip=16, count=30)
    assert values.tolist() == skelvane.unpack(body, format="mipi-raw12").tolist()
    assert skelvane.unpack(data, format="mipi-raw12", skip=len(data) + 5).tolist() == []
    # The plain unpack takes the same range, and an input order too.
    assert skelvane.unpack(data, 12, skip=16, count=30).tolist() == reference.groups(body, 12)
    words = skelvane.unpack(data, 12, skip=16, count=30, input_order="little16", bit_order="lsb")
    assert words.tolist() == reference.record_values(body, "12", "lsb", "little16")
    assert skelvane.pack(words, 12, input_order="little16", bit_order="lsb") == body
    # "none" reads the bytes as they come: the plain unpack and pack.
    plain = skelvane.unpack(body, 12, input_order="none")
    assert plain.tolist() == reference.groups(body, 12)
    assert skelvane.pack(plain, 12, input_order="None") == body


def test_whole_leaves_out_a_record_the_data_does_not_fill():
    data = bytes(range(1, 8))  # two RAW12 records and a byte
    assert len(skelvane.unpack(data, format="mipi-raw12")) == 6
    whole = skelvane.unpack(data, format="mipi-raw12", whole=True)
    assert whole.tolist() == skelvane.unpack(data[:6], format="mipi-raw12").tolist()
    out = np.full(8, 7, np.uint16)
    view = skelvane.unpack(data, format="mipi-raw12", whole=True, out=out)
    assert view.tolist() == whole.tolist() and out[4:].tolist() == [7] * 4
    fields = skelvane.unpack(data, fields="12,12", whole=True)
    assert fields.shape == (2, 2)


def test_out_takes_the_values_and_refuses_bad_buffers():
    data = bytes(range(12))
    expected = skelvane.unpack(data, fields="12s,12s")
    out = np.full(20, 99, np.int16)
    view = skelvane.unpack(data, fields="12s,12s", out=out)
    assert np.shares_memory(view, out) and view.shape == (4, 2)
    assert np.array_equal(view, expected) and out[8:].tolist() == [99] * 12
    with pytest.raises(TypeError, match="out must hold int16"):
        skelvane.unpack(data, fields="12s,12s", out=np.zeros(8, np.uint16))
    with pytest.raises(TypeError, match="out must hold int16"):
        skelvane.unpack(data, fields="12s,12s", out=np.zeros(8, ">i2" if NATIVE == "<" else "<i2"))
    with pytest.raises(ValueError, match="out is too small.*needs 8 int16"):
        skelvane.unpack(data, fields="12s,12s", out=np.zeros(7, np.int16))
    read_only = np.zeros(8, np.int16)
    read_only.flags.writeable = False
    with pytest.raises(TypeError, match="read-only"):
        skelvane.unpack(data, fields="12s,12s", out=read_only)
    with pytest.raises(TypeError, match="strided"):
        skelvane.unpack(data, fields="12s,12s", out=np.zeros(16, np.int16)[::2])
    with pytest.raises(TypeError, match="C-contiguous"):
        skelvane.unpack(np.frombuffer(data * 2, np.uint8)[::2], format="mipi-raw12")
    with pytest.raises(TypeError, match="bytes-like"):
        skelvane.unpack("abc", format="mipi-raw12")
    # pack() into a buffer, and one too small.
    buffer = bytearray(14)
    assert skelvane.pack(expected, fields="12s,12s", out=buffer) == 12
    assert bytes(buffer[:12]) == data and buffer[12:] == b"\0\0"
    with pytest.raises(ValueError, match="too small"):
        skelvane.pack(expected, fields="12s,12s", out=bytearray(11))
    with pytest.raises(TypeError, match="read-only"):
        skelvane.pack(expected, fields="12s,12s", out=bytes(12))
    with pytest.raises(TypeError, match="strided"):
        skelvane.pack(expected, fields="12s,12s", out=np.zeros(24, np.uint8)[::2])


def test_pack_takes_the_values_unpack_gives():
    # A strided array, a list of lists, bools and wider integer types.
    values = np.array([[1, -2], [3, -4], [5, 6]], np.int64)
    packed = skelvane.pack(values, fields="12s,12s")
    assert packed == reference.record_bytes([1, -2, 3, -4, 5, 6], "12s,12s")
    assert skelvane.pack(values.tolist(), fields="12s,12s") == packed
    assert skelvane.pack(np.asfortranarray(values), fields="12s,12s") == packed
    assert skelvane.pack(np.ones((2, 2), bool), fields="4,4") == bytes([0x11, 0x11])
    with pytest.raises(ValueError, match=r"shape \(records, 2\)"):
        skelvane.pack([1, 2, 3, 4], fields="12s,12s")
    with pytest.raises(TypeError, match="integers or bools"):
        skelvane.pack(np.zeros((1, 2)), fields="12s,12s")
    with pytest.raises(TypeError, match="sequence of ints"):
        skelvane.pack("12", format="mipi-raw12")


@pytest.mark.parametrize("fields, values, message", [
    ("12s,12s", [[2048, 0]], r"values\[0, 0\] = 2048 does not fit the 12-bit signed field; "
                             r"allowed: -2048 to 2047"),
    ("12,12", [[0, 1], [-1, 2]], r"values\[1, 0\] = -1 does not fit the 12-bit unsigned field"),
    ("16,16s", [[65535, -32768], [65536, 0]], r"values\[1, 0\] = 65536 does not fit the 16-bit"),
    ("a[3:0],b[7:0],a[7:4]", [[256, 0]], r"values\[0, 0\] = 256 does not fit the 8-bit"),
])
def test_strict_pack_names_the_value_that_does_not_fit(fields, values, message):
    with pytest.raises(ValueError, match=message + ".*nothing was written"):
        skelvane.pack(values, fields=fields, strict=True)
    out = bytearray(8)
    with pytest.raises(ValueError):
        skelvane.pack(values, fields=fields, strict=True, out=out)
    assert out == bytearray(8)
    # Without strict, the low bits.
    assert len(skelvane.pack(values, fields=fields)) > 0
    with pytest.raises(ValueError, match=r"values\[2\] = 4096 does not fit the 12-bit"):
        skelvane.pack([0, 1, 4096], format="mipi-raw12", strict=True)


@pytest.mark.parametrize("kwargs, message", [
    ({"format": "v210", "bit_order": "msb"},
     "bit_order: 'msb' is not the format's bit order; allowed with format=v210: lsb, or none "
     "given"),
    ({"format": "v210", "input_order": "big16"},
     "input_order: 'big16' is not the format's input order; allowed with format=v210: "
     "little32, or none given"),
    ({"format": "mipi-raw12", "bits": 12},
     "bits: 12 is given with a record; allowed with format=mipi-raw12: none"),
    ({"fields": "12,12", "bits": 12}, "bits: 12 is given with a record; allowed with fields=12,12"),
    ({"format": "raw12"}, "format: 'raw12' is not a named format; allowed: mipi-raw10, "),
    ({"format": "v210", "fields": "10"}, "fields: '10' is given with a named format"),
    ({"fields": "12,33"}, "fields: '12,33' has '33' at 3"),
    ({"fields": "a[11:4]"}, "fields: 'a\\[11:4\\]' has"),
    ({"bits": 12, "input_order": "little8"}, "input_order: 'little8' is not an input order"),
    ({"fields": "32,4s"}, "fields: a 32-bit unsigned field beside signed ones has no 32-bit numpy"),
])
def test_record_mistakes_are_worded_in_the_module_keywords(kwargs, message):
    with pytest.raises(ValueError, match="^" + message):
        skelvane.unpack(b"\0" * 8, **kwargs)


def test_a_format_bit_order_that_matches_its_own_is_taken():
    data = bytes(range(8))
    assert np.array_equal(skelvane.unpack(data, format="v210", bit_order="lsb",
                                          input_order="little32"),
                          skelvane.unpack(data, format="v210"))


def test_guess_keywords_work_as_unpack_keywords():
    # The guess hands its results over as unpack()'s keywords.
    rng = random.Random(9)
    data = rng.randbytes(64)
    guesses = [
        {"format": "mipi-raw12", "skip": 4},
        {"format": "p010", "skip": 2, "input_order": "little16"},
        {"bits": 12, "signed": True, "bit_order": "lsb", "skip": 8, "input_order": "little16"},
        {"bits": 10, "signed": False, "bit_order": "msb", "skip": 0},
    ]
    for guess in guesses:
        values = skelvane.unpack(data, **guess)
        body = data[guess["skip"]:]
        if "format" in guess:
            fields, bit_order, word_order = reference.NAMED_FORMATS[guess["format"]]
        else:
            fields = f"{guess['bits']}{'s' if guess['signed'] else ''}"
            bit_order, word_order = guess["bit_order"], guess.get("input_order")
        assert values.tolist() == reference.signed_record_values(body, fields, bit_order,
                                                                 word_order), guess


def test_a_big_input_in_pieces_gives_every_record():
    # Past the size the module works in pieces (4 MiB of input at least).
    rng = np.random.default_rng(1)
    data = rng.integers(0, 256, (12 << 20) + 7, dtype=np.uint8)
    values = skelvane.unpack(data, format="mipi-raw12")
    # 4 Mi whole records and a byte, which starts one more.
    assert np.array_equal(values[:-2], raw12_numpy(data[:len(data) // 3 * 3]))
    assert values[-6:].tolist() == reference.signed_record_values(
        bytes(data[-7:]), *reference.NAMED_FORMATS["mipi-raw12"])[-6:]
    back = skelvane.pack(values, format="mipi-raw12")
    assert back[:len(data)] == data.tobytes()
    words = skelvane.unpack(data[:(9 << 20)], format="v210")
    assert np.array_equal(words, v210_numpy(data[:(9 << 20)]))
    signed = skelvane.unpack(data, fields="12s,x4", input_order="big32")
    assert signed.shape == ((len(data) + 3) // 4 * 2, 1)
    assert np.array_equal(signed[:1000, 0], iq_numpy(data[:2000]))


# numpy's own code for the formats, as users write it.

def raw12_numpy(data):
    b = data.reshape(-1, 3).astype(np.uint16)
    first = (b[:, 0] << 4) | (b[:, 2] & 0xF)
    second = (b[:, 1] << 4) | (b[:, 2] >> 4)
    return np.stack([first, second], axis=1).reshape(-1)


def v210_numpy(data):
    w = data.view("<u4")
    return np.stack([w & 0x3FF, (w >> 10) & 0x3FF, (w >> 20) & 0x3FF], axis=1).reshape(-1)


def iq_numpy(data):
    # Big-endian 32-bit words, each 12s,x4 twice: the top 12 bits of each half.
    w = data.view(">u4").astype(np.int64)
    halves = np.stack([(w >> 20) & 0xFFF, (w >> 4) & 0xFFF], axis=1).reshape(-1)
    return np.where(halves >= 2048, halves - 4096, halves)


@pytest.mark.parametrize("length", [0, 3, 30, 3 * 1001])
def test_raw12_matches_numpy(length):
    data = np.random.default_rng(length).integers(0, 256, length, dtype=np.uint8)
    values = skelvane.unpack(data, format="mipi-raw12")
    assert values.dtype == np.uint16
    assert np.array_equal(values, raw12_numpy(data))


@pytest.mark.parametrize("length", [0, 4, 40, 4 * 999])
def test_v210_and_p010_match_numpy(length):
    data = np.random.default_rng(length).integers(0, 256, length, dtype=np.uint8)
    assert np.array_equal(skelvane.unpack(data, format="v210"), v210_numpy(data))
    assert np.array_equal(skelvane.unpack(data, format="p010"), data.view("<u2") >> 6)
    assert np.array_equal(skelvane.unpack(data, format="p012"), data.view("<u2") >> 4)
    assert np.array_equal(skelvane.unpack(data, format="p016"), data.view("<u2"))
    # v210 packed back: each word's top two bits cleared.
    back = skelvane.pack(v210_numpy(data), format="v210")
    assert back == (data.view("<u4") & 0x3FFFFFFF).astype("<u4").tobytes()


# FFmpeg, where it is installed, as the other peer: its own v210 encoder
# and P010 writer on planar 10-bit frames of known values.

def ffmpeg_convert(tmp_path, planes, in_format, out_args, size):
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg is None:
        pytest.skip("FFmpeg is not installed")
    source = tmp_path / "in.yuv"
    source.write_bytes(b"".join(p.astype("<u2").tobytes() for p in planes))
    target = tmp_path / "out.raw"
    subprocess.run([ffmpeg, "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt",
                    in_format, "-s", size, "-i", str(source)] + out_args + [str(target)],
                   check=True, timeout=60)
    return target.read_bytes()


def test_v210_of_ffmpeg_unpacks_to_the_frame(tmp_path):
    # 48 pixels a row fill v210's rows of 128 bytes: no padding. Values in
    # 4 to 1019, which FFmpeg's encoder keeps (it clips the codes that
    # serial video reserves).
    rng = np.random.default_rng(12)
    y = rng.integers(4, 1020, (2, 48), dtype=np.uint16)
    u = rng.integers(4, 1020, (2, 24), dtype=np.uint16)
    v = rng.integers(4, 1020, (2, 24), dtype=np.uint16)
    data = ffmpeg_convert(tmp_path, [y, u, v], "yuv422p10le",
                          ["-c:v", "v210", "-f", "rawvideo"], "48x2")
    values = skelvane.unpack(data, format="v210").reshape(2, -1)
    # v210's order: Cb Y Cr Y, one pair of chroma values for two pixels.
    expected = np.empty((2, 96), np.uint16)
    expected[:, 0::4], expected[:, 1::2], expected[:, 2::4] = u, y, v
    assert np.array_equal(values, expected)
    assert skelvane.pack(values.reshape(-1), format="v210") == data


def test_p010_of_ffmpeg_unpacks_to_the_frame(tmp_path):
    rng = np.random.default_rng(13)
    y = rng.integers(0, 1024, (4, 8), dtype=np.uint16)
    u = rng.integers(0, 1024, (2, 4), dtype=np.uint16)
    v = rng.integers(0, 1024, (2, 4), dtype=np.uint16)
    data = ffmpeg_convert(tmp_path, [y, u, v], "yuv420p10le",
                          ["-f", "rawvideo", "-pix_fmt", "p010le"], "8x4")
    values = skelvane.unpack(data, format="p010")
    uv = np.stack([u, v], axis=-1).reshape(-1)  # P010's chroma plane: Cb Cr interleaved
    assert np.array_equal(values, np.concatenate([y.reshape(-1), uv]))
    assert skelvane.pack(values, format="p010") == data
