# SPDX-License-Identifier: MIT
"""guess() and guess_file(): synthetic signals packed by the reference
packer at several widths, orders and signs and in named formats, with and
without a header; noise and constant bytes; recorded sound shipped in
Debian packages; files of every kind; and the results' keywords of
unpack(), options of the command line and pictures."""
import math
import os
import random
import subprocess
import sys
import threading
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

import reference
import skelvane


def signal(kind, count, bits, signed, seed):
    """`count` `bits`-wide values of a sine with noise, steps or ramps:
    unsigned over the whole range, or signed about 0, with noise of 0.3 %
    of the full scale but at most 2 steps."""
    rng = random.Random(seed)
    top = (1 << bits) - 1
    noise = min(0.003, 2.0 / (1 << bits))
    level, left = 0.5, 0
    values = []
    for i in range(count):
        if kind == "sines":
            x = 0.5 + 0.3 * math.sin(2 * math.pi * i / 181) + 0.12 * math.sin(i / 5.9 + 1)
        elif kind == "steps":
            if left == 0:
                level, left = rng.uniform(0.05, 0.95), rng.randint(40, 400)
            left -= 1
            x = level
        else:
            x = 0.05 + 0.9 * (i % 997) / 997
        q = min(top, max(0, round((x + rng.gauss(0, noise)) * top)))
        values.append(q - (1 << (bits - 1)) if signed else q)
    return values


def holding(bits, signed):
    return np.dtype(f"{'i' if signed else 'u'}{1 if bits <= 8 else 2 if bits <= 16 else 4}")


# (signal, bits, bit order, signed, header bytes)
PLAIN = [
    ("sines", 12, "msb", True, 0),
    ("sines", 12, "lsb", False, 0),
    ("steps", 10, "msb", False, 0),
    ("ramps", 14, "lsb", True, 0),
    ("sines", 8, "msb", True, 0),
    ("sines", 16, "msb", True, 0),
    ("sines", 16, "lsb", True, 0),
    ("steps", 20, "msb", False, 0),
    ("sines", 24, "lsb", True, 0),
    ("sines", 12, "msb", True, 96),
    ("ramps", 10, "lsb", False, 200),
    ("sines", 16, "lsb", True, 44),
]


@pytest.fixture(scope="module")
def plain_cases():
    cases = []
    for kind, bits, order, signed, header in PLAIN:
        values = signal(kind, 3000, bits, signed, seed=bits * 7 + header)
        head = random.Random(header).randbytes(header)
        cases.append((kind, bits, order, signed, header, values,
                      head + reference.pack(values, bits, order)))
    return cases


def expected_unpack(bits, order, signed, header):
    """The keywords of unpack() that the guess of such data gives."""
    if bits in (16, 32) and order == "lsb":
        keywords = {"bits": bits, "signed": signed, "bit_order": "msb",
                    "input_order": f"little{bits}"}
    else:
        keywords = {"bits": bits, "signed": signed, "bit_order": order}
    if header:
        keywords["skip"] = header
    return keywords


def expected_options(bits, order, signed, header):
    unit = 8 if bits <= 8 else 16 if bits <= 16 else 32
    text = f"-r {bits} -w {unit}" + (" -p sign" if signed else "")
    text += " --bit-order lsb" if order == "lsb" else ""
    text += " --unit-order little" if unit > 8 else ""
    return text + (f" --skip {header}" if header else "")


def test_plain_widths_orders_and_signs_are_named(plain_cases):
    for kind, bits, order, signed, header, values, data in plain_cases:
        case = f"{kind} {bits} {order} {'signed' if signed else 'unsigned'} header {header}"
        found = skelvane.guess(data)
        assert found, case
        best = found[0]
        assert best.unpack == expected_unpack(bits, order, signed, header), case
        assert best.options == expected_options(bits, order, signed, header), case
        assert 0 < best.score <= 1, case
        # Best first; of nearly equal scores (2e-4 apart) the simplest first.
        assert all(b.score <= a.score + 2e-4 for a, b in zip(found, found[1:])), case
        assert best.preview.dtype == holding(bits, signed), case
        assert best.preview.tolist() == values[:8], case
        # The keywords read the samples as they are: a header skipped, and
        # little-endian words read as words.
        assert skelvane.unpack(data, **best.unpack, whole=True).tolist() == values, case


def test_the_options_read_the_samples_with_the_command_line(plain_cases, cli, tmp_path):
    source, target = tmp_path / "in.raw", tmp_path / "out.raw"
    for kind, bits, order, signed, header, values, data in plain_cases:
        best = skelvane.guess(data)[0]
        source.write_bytes(data)
        code, _, err = cli(best.options.split() + ["--whole-groups", str(source), str(target)])
        assert code == 0, err
        read = np.frombuffer(target.read_bytes(), holding(bits, signed).newbyteorder("<"))
        assert read.tolist() == values, f"{kind} {bits} {order}: {best.options}"


def record_pack(values, fields, bit_order="msb", word_order=None):
    """The reference's records packed: the values into the fields of
    `fields`, record after record, the words in `word_order`."""
    period, layout = reference.fields_layout(fields)
    records = len(values) // len(layout)
    bits = [0] * (period * records)
    for r in range(records):
        for (width, _, parts), value in zip(layout, values[r * len(layout):]):
            for offset, size, shift in parts:
                part = reference.bits_of(value >> shift, size, bit_order)
                bits[r * period + offset:r * period + offset + size] = part
    size = {None: 1, "little16": 2, "little32": 4}[word_order]
    out = bytearray()
    places = range(8 * size) if bit_order == "lsb" else range(8 * size - 1, -1, -1)
    for k in range(0, len(bits), 8 * size):
        word = sum(bit << place for bit, place in zip(bits[k:k + 8 * size], places))
        out += word.to_bytes(size, "little" if word_order else "big")
    return bytes(out)


# (format, fields, bit order, word order, values' bits, header bytes)
FORMATS = [
    ("mipi-raw12", "a[11:4],b[11:4],a[3:0],b[3:0]", "lsb", None, 12, 0),
    ("mipi-raw10", "a[9:2],b[9:2],c[9:2],d[9:2],a[1:0],b[1:0],c[1:0],d[1:0]", "lsb", None, 10,
     0),
    ("p010", "x6,10", "lsb", "little16", 10, 0),
    ("mipi-raw12", "a[11:4],b[11:4],a[3:0],b[3:0]", "lsb", None, 12, 300),
]


def test_named_formats_are_named():
    for name, fields, order, words, bits, header in FORMATS:
        values = signal("sines", 3000, bits, False, seed=len(name) + header)
        packed = record_pack(values, fields, order, words)
        assert reference.record_values(packed, fields, order, words)[:len(values)] == values
        data = random.Random(header).randbytes(header) + packed
        found = skelvane.guess(data)
        assert found, name
        best = found[0]
        # unpack(format=, skip=) as its keywords are spelled.
        assert best.unpack == ({"format": name, "skip": header} if header else {"format": name})
        assert best.options == f"--format {name} -w 16 --unit-order little" + (
            f" --skip {header}" if header else "")
        assert (best.format, best.bits, best.signed, best.skip) == (name, bits, False, header)
        assert best.preview.tolist() == values[:8]
        # The keywords read the samples.
        assert skelvane.unpack(data, **best.unpack)[:len(values)].tolist() == values, name


def test_noise_and_constants_give_nothing():
    rng = np.random.default_rng(11)
    assert skelvane.guess(rng.integers(0, 256, 200000, dtype=np.uint8)) == []
    assert skelvane.guess(rng.integers(0, 256, 3000, dtype=np.uint8).tobytes()) == []
    for value in (0, 0x55, 0xff):
        assert skelvane.guess(bytes([value]) * 50000) == []
    assert skelvane.guess(b"") == []
    assert skelvane.guess(b"\x01\x02\x03") == []


def test_arguments_are_checked():
    data = skelvane.pack(signal("sines", 2000, 12, False, 1), 12)
    assert len(skelvane.guess(data, limit=1)) == 1
    assert 1 < len(skelvane.guess(data, limit=10)) <= 10
    for view in (bytearray(data), memoryview(data), np.frombuffer(data, np.uint8)):
        assert [repr(g) for g in skelvane.guess(view)] == [repr(g) for g in skelvane.guess(data)]
    with pytest.raises(ValueError, match="limit: 0 is out of range"):
        skelvane.guess(data, limit=0)
    with pytest.raises(TypeError, match="limit must be an int, not str"):
        skelvane.guess(data, limit="5")
    with pytest.raises(TypeError, match="limit must be an int, not bool"):
        skelvane.guess(data, limit=True)
    with pytest.raises(TypeError, match="data must be a bytes-like object"):
        skelvane.guess("text")
    with pytest.raises(TypeError, match="C-contiguous"):
        skelvane.guess(np.frombuffer(data, np.uint8)[::2])
    with pytest.raises(TypeError):
        skelvane.guess(data, 5)  # limit is keyword-only


WAVES = ["/usr/share/sounds/alsa/Front_Center.wav", "/usr/share/sounds/alsa/Noise.wav",
         "/usr/share/emscripten/tests/sounds/the_entertainer.wav",
         "/usr/share/emscripten/tests/sounds/alarmcreatemiltaryfoot_1.wav"]


def wave_samples(path):
    """The first channel's signed 16-bit samples of a WAV file, and the
    offset of its data."""
    data = open(path, "rb").read()
    at, channels = 12, 1
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        if kind == b"fmt ":
            channels = int.from_bytes(data[at + 10:at + 12], "little")
        if kind == b"data":
            body = np.frombuffer(data[at + 8:at + 8 + size // 2 * 2], "<i2")
            return body[::channels].astype(np.int64), at + 8
        at += 8 + size + size % 2
    raise AssertionError(f"{path} holds no data chunk")


@pytest.mark.parametrize("path", WAVES)
def test_recorded_sound_is_named_in_its_file_and_repacked(path):
    if not os.path.exists(path):
        pytest.skip(f"{path} is not installed (alsa-utils, emscripten)")
    samples, data_offset = wave_samples(path)
    # The file as it is: 16-bit signed little-endian words after the header,
    # which may end a value or a few early where its last bytes fit the sound.
    best = skelvane.guess_file(path)[0]
    assert (best.bits, best.signed, best.input_order) == (16, True, "little16")
    assert data_offset - 8 <= best.skip <= data_offset and (data_offset - best.skip) % 2 == 0
    # Requantised and packed by the reference, without the header.
    samples = samples[:12000]
    for bits, order in ((12, "msb"), (10, "lsb"), (14, "lsb")):
        values = [int(v) >> (16 - bits) for v in samples]
        found = skelvane.guess(reference.pack(values, bits, order))
        assert found, f"{path} {bits} {order}"
        assert found[0].unpack == {"bits": bits, "signed": True, "bit_order": order}, \
            f"{path} {bits} {order}"


@pytest.fixture(scope="module")
def sines12():
    return skelvane.pack(signal("sines", 6000, 12, True, 3), 12)


def test_guess_file_reads_a_regular_file_as_guess_reads_its_bytes(sines12, tmp_path):
    path = tmp_path / "samples.raw"
    path.write_bytes(sines12)
    from_file = skelvane.guess_file(path, limit=3)
    assert [repr(g) for g in from_file] == [repr(g) for g in skelvane.guess(sines12, limit=3)]
    assert from_file[0].options == "-r 12 -w 16 -p sign --unit-order little"
    for name in (str(path), os.fsencode(path)):
        assert skelvane.guess_file(name)[0].unpack == from_file[0].unpack


def test_guess_file_reads_only_the_sampled_ranges_of_a_large_file(tmp_path):
    # 6 MiB of noise but in the ranges the guess samples, which hold
    # samples: the whole bytes read as noise, the file's ranges do not.
    size, head, each = 6 << 20, 1 << 20, 256 << 10
    data = bytearray(np.random.default_rng(5).integers(0, 256, size, dtype=np.uint8).tobytes())
    values = (2048 + 1500 * np.sin(np.arange(size * 8 // 12) / 40)).astype(np.uint16)
    packed = skelvane.pack(values, 12)
    for offset, length in [(0, head)] + [(head + (size - head - each) * j // 3, each)
                                         for j in range(4)]:
        data[offset:offset + length] = packed[offset:offset + length]
    assert skelvane.guess(data) == []
    path = tmp_path / "large.raw"
    path.write_bytes(data)
    assert skelvane.guess_file(path)[0].options == "-r 12 -w 16 --unit-order little"


def test_guess_file_reads_a_fifo_and_standard_input_from_the_start(sines12, tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)

    def write():
        with open(fifo, "wb") as f:
            f.write(sines12)

    writer = threading.Thread(target=write)
    writer.start()
    found = skelvane.guess_file(fifo)
    writer.join()
    assert found[0].options == "-r 12 -w 16 -p sign --unit-order little"
    # "-" is standard input: here a pipe, read to its end.
    program = "import skelvane; print(skelvane.guess_file('-')[0].options)"
    r = subprocess.run([sys.executable, "-c", program], input=sines12, capture_output=True,
                       timeout=60, env=dict(os.environ))
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode().strip() == "-r 12 -w 16 -p sign --unit-order little"


def test_guess_file_reads_devices_and_procfs_as_streams():
    assert skelvane.guess_file("/dev/zero") == []
    assert skelvane.guess_file("/dev/urandom") == []
    assert skelvane.guess_file("/dev/null") == []
    with open("/proc/version", "rb") as f:
        text = f.read()
    assert os.stat("/proc/version").st_size == 0 and len(text) > 16
    assert [g.options for g in skelvane.guess_file("/proc/version")] == \
        [g.options for g in skelvane.guess(text)]


def test_guess_file_failures_raise_oserror(tmp_path):
    missing = tmp_path / "absent.raw"
    with pytest.raises(FileNotFoundError) as error:
        skelvane.guess_file(missing)
    assert error.value.filename == str(missing)
    assert error.value.detail == "Cannot open input file!"
    with pytest.raises(IsADirectoryError):
        skelvane.guess_file(tmp_path)
    with pytest.raises(ValueError, match="embedded null byte"):
        skelvane.guess_file("a\0b")
    with pytest.raises(TypeError, match="path must be a path"):
        skelvane.guess_file(3)
    with pytest.raises(ValueError, match="limit"):
        skelvane.guess_file("/dev/null", limit=-1)


def test_results_show_as_well_formed_svg(sines12):
    for best in skelvane.guess(sines12, limit=3):
        svg = best._repr_svg_()
        root = ElementTree.fromstring(svg)
        assert root.tag == "{http://www.w3.org/2000/svg}svg"
        line = root.find("{http://www.w3.org/2000/svg}polyline")
        points = [tuple(map(float, p.split(","))) for p in line.get("points").split()]
        assert len(points) == len(best.preview) == 8
        height = float(root.get("height"))
        # The highest value is drawn highest (the smallest y), within the picture.
        ys = [y for _, y in points]
        assert ys.index(min(ys)) == int(np.argmax(best.preview))
        assert all(0 <= y <= height for y in ys)
        assert root.find("{http://www.w3.org/2000/svg}title").text == repr(best)
    # A title's markup is text.
    titled = ElementTree.fromstring(skelvane._guess.sparkline_svg([1, 2], title="<b>&"))
    assert titled.find("{http://www.w3.org/2000/svg}title").text == "<b>&"


def test_repr_says_the_reading_and_the_options(sines12):
    best = skelvane.guess(sines12)[0]
    assert repr(best) == ("<Guess 12-bit signed, msb first, score "
                          f"{best.score:.3f}: -r 12 -w 16 -p sign --unit-order little>")


def test_plot_without_matplotlib_names_the_package(monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    monkeypatch.setitem(sys.modules, "matplotlib.pyplot", None)
    with pytest.raises(ImportError, match="needs matplotlib: install it with 'pip install "
                       "matplotlib' \\(Debian: apt-get install python3-matplotlib\\)"):
        skelvane.plot([1, 2, 3])


def test_plot_draws_the_line_and_the_histogram_in_the_units_range(sines12):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as pyplot

    values = skelvane.unpack(sines12, 12, signed=True)
    ax = skelvane.plot(values, bits=12, signed=True, title="sines")
    (line,) = ax.get_lines()
    assert line.get_ydata().tolist() == values.tolist()
    assert ax.get_ylim() == (-2048, 2047)
    assert ax.get_title() == "sines"
    (side,) = ax.child_axes
    assert sum(p.get_width() for p in side.patches) == len(values)  # the histogram's counts
    # Of an array alone, the range of its type; of a Guess, its reading's.
    assert skelvane.plot(values).get_ylim() == (-32768, 32767)
    best = skelvane.guess(sines12)[0]
    assert skelvane.plot(best).get_ylim() == (-2048, 2047)
    # Into the caller's Axes.
    _, mine = pyplot.subplots()
    assert skelvane.plot([0.5, 1.5, 1.0], ax=mine) is mine
    with pytest.raises(TypeError, match="values must be numbers"):
        skelvane.plot(["a", "b"])
    pyplot.close("all")
