# SPDX-License-Identifier: MIT
"""transform_file(): its output, its progress, stopping it, and its
failures as OSError."""
import errno
import os
import signal
import threading
import time

import pytest

import reference
import skelvane


def write(path, data):
    path.write_bytes(data)
    return path


def test_a_file_is_transformed_as_bytes_are(tmp_path):
    data = os.urandom(100_003)
    settings = {"read_bits": 12, "write_bits": 16, "mask": 0xF0F, "op": "xor", "skip": 3,
                "count": 90_000}
    src = write(tmp_path / "in.bin", data)
    for dst in (tmp_path / "out.bin", str(tmp_path / "out2.bin"), os.fsencode(tmp_path / "o3")):
        skelvane.transform_file(src, dst, **settings)
        with open(dst, "rb") as f:
            assert f.read() == skelvane.transform(data, **settings)
    small = write(tmp_path / "small.bin", data[:20])
    skelvane.transform_file(small, tmp_path / "small.out", read_bits=5, write_bits=7, pad=1,
                            bit_order="lsb")
    assert (tmp_path / "small.out").read_bytes() == reference.transform(
        data[:20], read_bits=5, write_bits=7, pad=1, bit_order="lsb")


def test_progress_rises_to_one(tmp_path):
    src = write(tmp_path / "in.bin", os.urandom(3 << 20))
    fractions = []
    skelvane.transform_file(src, tmp_path / "out.bin", read_bits=10, progress=fractions.append)
    assert len(fractions) >= 2
    assert all(0.0 <= f <= 1.0 for f in fractions)
    assert fractions == sorted(fractions)
    assert fractions[-1] == 1.0


@pytest.mark.parametrize("stop", [KeyboardInterrupt, ZeroDivisionError])
def test_an_exception_in_progress_stops_the_run(tmp_path, stop):
    size = 8 << 20
    src = write(tmp_path / "in.bin", bytes(size))
    calls = []

    def progress(fraction):
        calls.append(fraction)
        if fraction > 0:
            raise stop("stopped")

    with pytest.raises(stop, match="stopped"):
        skelvane.transform_file(src, tmp_path / "out.bin", read_bits=8, write_bits=8,
                                progress=progress)
    assert [f for f in calls if f > 0] == [calls[-1]]  # none after the one that raised
    # The output replaces nothing until the run is complete: none is left.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.bin"]


def test_ctrl_c_stops_a_run_without_a_callback(tmp_path):
    # A signal that arrives while the run works, with the interpreter's lock
    # released, stops it at the run's next report.
    size = 1 << 30
    src = tmp_path / "in.bin"
    with open(src, "wb") as f:
        f.truncate(size)  # sparse: reads fast, takes no room
    dst = tmp_path / "out.bin"

    def new_file_size():
        # The run writes a new file in the output's folder, unnamed where the
        # file system allows it, until it is complete: found by its descriptor.
        for fd in os.listdir("/proc/self/fd"):
            try:
                target = os.readlink("/proc/self/fd/" + fd)
                if os.path.dirname(target) == str(tmp_path.resolve()) and \
                        not target.endswith("/in.bin"):
                    return os.stat("/proc/self/fd/" + fd).st_size
            except OSError:
                pass
        return 0

    def interrupt_once_started():
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if new_file_size() > 0:
                break
            time.sleep(0.001)
        os.kill(os.getpid(), signal.SIGINT)

    interrupter = threading.Thread(target=interrupt_once_started)
    interrupter.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            skelvane.transform_file(src, dst, read_bits=32, write_bits=1)
    finally:
        interrupter.join()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.bin"]


def test_the_run_releases_the_interpreter_lock(tmp_path):
    # The input is a FIFO that another Python thread feeds while the run
    # reads it: with the lock held, neither could go on.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    data = os.urandom(1 << 20)

    def feed():
        with open(fifo, "wb") as f:
            for start in range(0, len(data), 65536):
                f.write(data[start:start + 65536])

    feeder = threading.Thread(target=feed)
    feeder.start()
    skelvane.transform_file(fifo, tmp_path / "out.bin", read_bits=8, write_bits=16)
    feeder.join()
    assert (tmp_path / "out.bin").read_bytes() == skelvane.transform(data, read_bits=8)


def test_a_missing_input_is_file_not_found(tmp_path):
    missing = tmp_path / "missing.bin"
    out = write(tmp_path / "out.bin", b"kept")
    with pytest.raises(OSError) as caught:
        skelvane.transform_file(missing, out)
    error = caught.value
    assert isinstance(error, FileNotFoundError)
    assert error.errno == errno.ENOENT
    assert error.filename == str(missing)  # os.fspath(), as open() gives it
    assert (error.title, error.detail) == ("File Error!", "Cannot open input file!")
    assert str(error) == ("[Errno 2] File Error! Cannot open input file! No such file or "
                          f"directory: {str(missing)!r}")
    assert out.read_bytes() == b"kept"


def test_an_output_that_cannot_be_opened_names_the_output(tmp_path):
    src = write(tmp_path / "in.bin", b"abc")
    dst = tmp_path / "no-such-folder" / "out.bin"
    with pytest.raises(FileNotFoundError) as caught:
        skelvane.transform_file(src, str(dst))
    assert caught.value.filename == str(dst)
    assert caught.value.detail == "Cannot open output file!"


def test_an_output_that_is_the_input_is_refused(tmp_path):
    src = write(tmp_path / "in.bin", b"\x01\x02\x03\x04")
    link = tmp_path / "link.bin"
    link.symlink_to(src)
    with pytest.raises(OSError) as caught:
        skelvane.transform_file(src, link)
    error = caught.value
    assert error.errno is None
    assert error.filename == str(link)
    assert error.detail == "Output file is the input file!"
    assert "File Error! Output file is the input file!" in str(error)
    assert src.read_bytes() == b"\x01\x02\x03\x04"


def test_a_write_failure_names_the_output(tmp_path):
    src = write(tmp_path / "in.bin", b"abcd" * 1000)
    with pytest.raises(OSError) as caught:
        skelvane.transform_file(src, "/dev/full")
    assert caught.value.errno == errno.ENOSPC
    assert caught.value.filename == "/dev/full"
    assert caught.value.detail == "Write failed!"


@pytest.mark.parametrize("argument", ["src", "dst"])
@pytest.mark.parametrize("kind", [str, bytes, "PathLike"])
def test_a_path_with_a_null_byte_is_refused_as_open_refuses_it(tmp_path, argument, kind):
    # The system takes a path up to its first NUL: "s.bin\0zz" would be
    # s.bin, another file than the one named.
    src = write(tmp_path / "s.bin", b"ab")
    dst = write(tmp_path / "old.bin", b"old")
    paths = {"src": str(src), "dst": str(dst)}
    paths[argument] += "\0zz"
    with pytest.raises(ValueError) as opened:
        open(paths[argument], "rb")

    def as_kind(path):
        if kind is bytes:
            return os.fsencode(path)
        if kind == "PathLike":
            return type("Named", (), {"__fspath__": lambda self: path})()
        return path

    with pytest.raises(ValueError) as caught:
        skelvane.transform_file(as_kind(paths["src"]), as_kind(paths["dst"]), read_bits=8,
                                write_bits=8)
    assert str(caught.value) == f"{argument}: {opened.value}"  # "embedded null byte"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["old.bin", "s.bin"]
    assert dst.read_bytes() == b"old"


@pytest.mark.parametrize("kwargs, text", [
    ({"src": 1, "dst": "out"}, "src must be a path"),
    ({"src": "in", "dst": None}, "dst must be a path"),
    ({"src": "in", "dst": "out", "progress": 5}, "progress must be callable"),
])
def test_arguments_of_the_wrong_type(kwargs, text):
    with pytest.raises(TypeError, match=text):
        skelvane.transform_file(**kwargs)
    with pytest.raises(TypeError):
        skelvane.transform_file("in", "out", 12)  # the settings are keywords
