#!/usr/bin/env python3
"""Drives the built quorril-cli end to end: its arguments, its output bytes,
the standard streams, and the failures of a run.

Usage: cli_test.py QUORRIL_CLI [unittest arguments, e.g. a test class name]
"""
import os
import pty
import random
import select
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

CLI = None


def run(args, stdin=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE, input_bytes=None):
    return subprocess.run([CLI] + args, stdin=stdin, stdout=stdout, stderr=stderr,
                          input=input_bytes, timeout=60)


def reference(data, n, m, pre, post, mask, op, pad):
    """The transform bit by bit, from the options as the user writes them."""
    bits = [(byte >> (7 - i)) & 1 for byte in data for i in range(8)]
    mask_value = int(mask, 2) if mask is not None else (1 << n) - 1
    out = bytearray()
    for start in range(0, len(bits), n):
        group = bits[start:start + n] + [0] * max(0, start + n - len(bits))
        value = int("".join(map(str, group)), 2)
        value = {"and": value & mask_value, "or": value | mask_value,
                 "xor": value ^ mask_value}[op]
        field = [(value >> (n - 1 - i)) & 1 for i in range(n)][max(0, n - m):]
        unit = [pad] * pre + field + [pad] * post
        assert len(unit) == m
        out += int("".join(map(str, unit)), 2).to_bytes(m // 8, "big")
    return bytes(out)


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class ArgumentErrors(unittest.TestCase):
    # Each row: arguments, and a text the error must hold (the option or
    # what it allows). Every one exits 2 and writes nothing.
    CASES = [
        (["-r", "0"], "--read-bits"), (["-r", "33"], "1 to 32"), (["-r", "-3"], "--read-bits"),
        (["--read-bits=-1"], "--read-bits"), (["-r", "x"], "--read-bits"),
        (["-r", "8x"], "1 to 32"),
        (["-r", ""], "--read-bits"), (["-r", "99999999999999999999"], "1 to 32"),
        (["-w", "12"], "8, 16, 32"), (["-w", "0"], "--write-bits"), (["-w", "-8"], "--write-bits"),
        (["-o", "nand"], "and, or, xor"), (["-o", "AND"], "and, or, xor"),
        (["-p", "2"], "0, 1"), (["-p", "-1"], "--pad"),
        (["-r", "4", "-m", "011"], "4 characters"), (["-r", "4", "-m", "01101"], "4 characters"),
        (["-r", "4", "-m", "0120"], "0 or 1"), (["-m", "0x10000"], "--mask"),
        (["-r", "3", "-m", "0x8"], "--mask"), (["-m", "0xG1"], "--mask"), (["-m", "0x"], "--mask"),
        (["-m", ""], "--mask"),
        (["-r", "8", "--pre", "9"], "0 to 8"), (["-r", "8", "--post", "-1"], "--post"),
        (["-r", "8", "--pre", "3", "--post", "3"], "add up to 8"),
        (["-r", "20", "--pre", "1"], "0 to 0"), (["--pre", "a"], "--pre"),
        (["--unknown"], "--unknown"), ([], "INPUT and OUTPUT"),
        (["only-input"], "INPUT and OUTPUT"),
        (["in", "out", "extra"], "extra"),
    ]

    def test_bad_arguments_exit_2_with_a_clear_error(self):
        with tempfile.TemporaryDirectory() as d:
            for args, text in self.CASES:
                full = args + ([] if args in ([], ["only-input"]) or "extra" in args
                               else [os.path.join(d, "in"), os.path.join(d, "out")])
                with self.subTest(args=args):
                    r = run(full)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertIn(text, r.stderr.decode())
                    self.assertEqual(r.stdout, b"")
            self.assertEqual(os.listdir(d), [])

    def test_bad_arguments_with_layout_exit_2(self):
        r = run(["--layout", "-w", "24"])
        self.assertEqual(r.returncode, 2)
        self.assertIn("--write-bits", r.stderr.decode())

    def test_help_and_version_exit_0(self):
        r = run(["--help"])
        self.assertEqual(r.returncode, 0)
        for option in ["--read-bits", "--write-bits", "--mask", "--op", "--pad", "--pre",
                       "--post", "--quiet", "--layout", "--version", "INPUT", "OUTPUT"]:
            self.assertIn(option, r.stdout.decode())
        self.assertEqual(run(["-h"]).returncode, 0)
        r = run(["--version"])
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout.decode(), r"^quorril-cli \d+\.\d+")


class Runs(TempDirTest):
    # Arguments, input, expected output: the worked examples and edge cases.
    CASES = [
        (["-r", "4", "-w", "8", "--pre", "2", "--post", "2", "-p", "1", "-m", "0110", "-o", "xor"],
         b"\xa5", b"\xf3\xcf"),
        (["-r", "3", "-w", "8"], b"\xff", b"\x07\x07\x06"),
        (["-r", "12", "-w", "16"], b"\xab\xcd\xef", b"\x0a\xbc\x0d\xef"),
        (["-r", "12", "-w", "8"], b"\xab\xcd\xef", b"\xbc\xef"),
        ([], b"\x12\x34\x56", b"\x12\x34\x56\x00"),
        (["-r", "1", "-w", "8", "-p", "1", "--post", "7"], b"\x81",
         b"\xff" + b"\x7f" * 6 + b"\xff"),
        (["-r", "32", "-w", "32", "-m", "0xFFFF0000", "-o", "xor"], b"\x12\x34\x56\x78\x9a",
         b"\xed\xcb\x56\x78\x65\xff\x00\x00"),
        (["-r", "24", "-w", "32", "--post", "8", "-p", "1"], b"\x12\x34\x56", b"\x12\x34\x56\xff"),
        (["-r", "8", "-w", "8", "-m", "0x0f", "-o", "or"], b"\x50\xa0", b"\x5f\xaf"),
        (["-r", "8", "-w", "16", "-m", "00000000"], b"\xff", b"\x00\x00"),
        ([], b"", b""),
    ]

    def test_expected_bytes(self):
        for args, data, expected in self.CASES:
            with self.subTest(args=args, data=data):
                source = self.write("in", data)
                r = run(args + [source, self.path("out")])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                self.assertEqual(self.read("out"), expected)

    def test_random_settings_match_the_bit_by_bit_transform(self):
        rng = random.Random(20261222)
        for _ in range(60):
            n = rng.randint(1, 32)
            m = rng.choice([8, 16, 32])
            total = max(0, m - n)
            pre = rng.randint(0, total)
            mask = "".join(rng.choice("01") for _ in range(n))
            op = rng.choice(["and", "or", "xor"])
            pad = rng.randint(0, 1)
            data = bytes(rng.randrange(256) for _ in range(rng.randint(0, 40)))
            # Half the time only --pre, or only --post, is given.
            split = rng.choice([["--pre", str(pre), "--post", str(total - pre)],
                                ["--pre", str(pre)], ["--post", str(total - pre)]])
            mask_arg = mask if rng.random() < 0.5 else "0x%x" % int(mask, 2)
            args = ["-r", str(n), "-w", str(m), "-m", mask_arg, "-o", op, "-p", str(pad)] + split
            with self.subTest(args=args, data=data.hex()):
                r = run(args + ["-", "-"], input_bytes=data)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, reference(data, n, m, pre, total - pre, mask, op, pad))

    def test_without_pre_or_post_all_padding_is_pre_padding(self):
        r = run(["-r", "4", "-w", "8", "-p", "1", "-", "-"], input_bytes=b"\x5a")
        self.assertEqual(r.stdout, b"\xf5\xfa")

    def test_standard_streams_and_a_large_input(self):
        rng = random.Random(7)
        # Larger than the block sizes; 4095 and the last 5 bytes hold whole groups.
        data = bytes(rng.randrange(256) for _ in range(3000005))
        source = self.write("in", data)
        expected = reference(data[:4095], 10, 16, 6, 0, None, "and", 0)
        tail = reference(data[-5:], 10, 16, 6, 0, None, "and", 0)
        for input_arg, output_arg in [(source, "-"), ("-", "-"), ("-", self.path("out"))]:
            with self.subTest(input=input_arg, output=output_arg):
                with open(source, "rb") as stdin:
                    r = run(["-r", "10", input_arg, output_arg], stdin=stdin)
                self.assertEqual(r.returncode, 0, r.stderr)
                out = r.stdout if output_arg == "-" else self.read("out")
                self.assertEqual(len(out), -(-len(data) * 8 // 10) * 2)
                self.assertEqual(out[:len(expected)], expected)
                self.assertEqual(out[-len(tail):], tail)

    def test_standard_input_from_a_pipe(self):
        p = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        r = subprocess.Popen([CLI, "-r", "3", "-w", "8", "-", "-"], stdin=p.stdout,
                             stdout=subprocess.PIPE)
        p.stdout.close()
        p.stdin.write(b"\xff")
        p.stdin.close()
        out, _ = r.communicate(timeout=30)
        p.wait()
        self.assertEqual((r.returncode, out), (0, b"\x07\x07\x06"))

    def test_standard_input_is_read_from_where_it_stands(self):
        source = self.write("in", b"\x01\x02\x03")
        with open(source, "rb") as stdin:
            stdin.seek(1)
            r = run(["-r", "8", "-w", "8", "-", "-"], stdin=stdin)
        self.assertEqual(r.stdout, b"\x02\x03")

    def test_fifo_input_is_read_as_a_stream(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)

        def feed():
            try:
                with open(fifo, "wb") as f:
                    f.write(b"\xa5" * 100000)
            except BrokenPipeError:
                pass

        writer = threading.Thread(target=feed)
        writer.start()
        r = run(["-r", "4", "-w", "8", "--pre", "2", "-p", "1", "-m", "0110", "-o", "xor", fifo,
                 self.path("out")])
        if writer.is_alive():
            # The program never opened the FIFO: let the writer go.
            os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
        writer.join()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("out"), b"\xf3\xcf" * 100000)

    def test_layout(self):
        for args, line in [
            (["-r", "4", "-w", "8", "--pre", "2", "-p", "1"], "1 1 X X X X 1 1"),
            ([], " ".join(["X"] * 16)),
            (["-r", "12", "-w", "8"], "x x x x X X X X X X X X"),
            (["-r", "3", "-w", "8"], "0 0 0 0 0 X X X"),
            (["-r", "3", "-w", "8", "--post", "5"], "X X X 0 0 0 0 0"),
        ]:
            with self.subTest(args=args):
                r = run(["--layout"] + args)
                self.assertEqual((r.returncode, r.stdout.decode()), (0, line + "\n"))

    def test_progress_bar_only_on_a_terminal(self):
        source = self.write("in", bytes(1 << 20))
        r = run(["-r", "8", source, self.path("out")])
        self.assertEqual(r.stderr, b"")
        for quiet, shown in [([], True), (["-q"], False)]:
            with self.subTest(quiet=quiet):
                master, slave = pty.openpty()
                p = subprocess.Popen([CLI] + quiet + [source, self.path("out")], stderr=slave)
                os.close(slave)
                text = b""
                while True:
                    ready, _, _ = select.select([master], [], [], 30)
                    if not ready:
                        break
                    try:
                        chunk = os.read(master, 4096)
                    except OSError:
                        break
                    if not chunk:
                        break
                    text += chunk
                os.close(master)
                self.assertEqual(p.wait(timeout=30), 0)
                self.assertEqual(b"100%" in text and b"MiB" in text, shown, text)

    def test_closed_pipe_on_standard_output_ends_the_run(self):
        source = self.write("in", bytes(8 << 20))
        p = subprocess.Popen([CLI, source, "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdout.read(10)
        p.stdout.close()
        _, err = p.communicate(timeout=30)
        self.assertIn(p.returncode, (-signal.SIGPIPE, 1), err)


class Failures(TempDirTest):
    def assertFailure(self, r, title, detail, reason=None):
        self.assertEqual(r.returncode, 1, r.stderr)
        err = r.stderr.decode()
        self.assertIn(title + "\nError:  " + detail + "\n", err)
        if reason:
            self.assertIn(reason, err)

    def test_write_failure(self):
        source = self.write("in", bytes(range(256)) * 4096)
        r = run([source, "/dev/full"])
        self.assertFailure(r, "I/O error!", "Write failed!", "No space left on device")

    def test_output_that_is_the_input_by_any_link(self):
        data = b"\x12\x34\x56\x78"
        source = self.write("in", data)
        os.link(source, self.path("hard"))
        os.symlink(source, self.path("soft"))
        os.symlink("in", self.path("relative"))
        for output in [source, self.path("hard"), self.path("soft"), self.path("relative"),
                       self.dir + "/./in"]:
            with self.subTest(output=output):
                r = run([source, output])
                self.assertFailure(r, "File Error!", "Output file is the input file!")
                self.assertEqual(self.read("in"), data)
        with open(source, "ab") as stdout:
            r = run([source, "-"], stdout=stdout)
        self.assertFailure(r, "File Error!", "Output file is the input file!")
        with open(source, "rb") as stdin:
            r = run(["-", self.path("hard")], stdin=stdin)
        self.assertFailure(r, "File Error!", "Output file is the input file!")
        self.assertEqual(self.read("in"), data)

    def test_input_that_cannot_be_opened_leaves_the_output_alone(self):
        os.mkdir(self.path("folder"))
        for source, reason in [(self.path("missing"), "No such file or directory"),
                               (self.path("folder"), "Is a directory"), ("", None)]:
            with self.subTest(source=source):
                r = run([source, self.path("out")])
                self.assertFailure(r, "File Error!", "Cannot open input file!", reason)
                self.assertFalse(os.path.exists(self.path("out")))
        self.write("kept", b"old")
        r = run([self.path("missing"), self.path("kept")])
        self.assertFailure(r, "File Error!", "Cannot open input file!")
        self.assertEqual(self.read("kept"), b"old")

    def test_output_that_cannot_be_opened(self):
        source = self.write("in", b"\x00")
        r = run([source, self.path("no/such/folder")])
        self.assertFailure(r, "File Error!", "Cannot open output file!",
                           "No such file or directory")
        r = run([source, self.dir])
        self.assertFailure(r, "File Error!", "Cannot open output file!", "Is a directory")


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=1)
