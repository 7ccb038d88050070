#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Drives the built quorril-cli end to end: its arguments, its output bytes,
the standard streams, and the failures of a run.

Usage: cli_test.py QUORRIL_CLI [unittest arguments, e.g. a test class name]
"""
import fcntl
import math
import os
import pty
import random
import re
import select
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import termios
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import reference as bit_model  # noqa: E402  (tests/support)

CLI = None


def run(args, stdin=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE, input_bytes=None,
        env=None, preexec_fn=None):
    return subprocess.run([CLI] + args, stdin=stdin, stdout=stdout, stderr=stderr,
                          input=input_bytes, timeout=60, env=env, preexec_fn=preexec_fn)


def reference(data, n, m, pre, post, mask, op, pad, bit_order="msb", unit_order="big", skip=0,
              count=None):
    """The transform bit by bit, from the options as the user writes them
    (the mask as characters 0 and 1)."""
    return bit_model.transform(data, n, m, None if mask is None else int(mask, 2), op, pad, pre,
                               post, bit_order, unit_order, skip, count)


def program_byte_order():
    """The byte order of the processor quorril-cli is built for, from its
    ELF header: "little" or "big". A cross build's CLI is a script that
    starts the program under an emulator: the program is its last path."""
    path = CLI
    with open(path, "rb") as f:
        head = f.read(4096)
    if head.startswith(b"#!"):
        words = [w.strip('"') for w in head.decode().split()]
        path = [w for w in words if os.path.isabs(w) and os.path.isfile(w)][-1]
        with open(path, "rb") as f:
            head = f.read(16)
    assert head[:4] == b"\x7fELF", path
    return {1: "little", 2: "big"}[head[5]]


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name
        # A cleanup, so that those a test adds (a file's attributes put
        # back) come before it.
        self.addCleanup(self._dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    # Each case: the arguments, the input's bytes, the output's bytes.
    def assertCasesGiveBytes(self, cases):
        for args, data, expected in cases:
            with self.subTest(args=args, data=data):
                source = self.write("in", data)
                r = run(args + [source, self.path("out")])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                self.assertEqual(self.read("out"), expected)


class ArgumentErrors(unittest.TestCase):
    # Each row: arguments, and a text the error must hold (the option or
    # what it allows). Every one exits 2 and writes nothing.
    CASES = [
        (["-r", "0"], "--read-bits"), (["-r", "33"], "1 to 32"), (["-r", "-3"], "--read-bits"),
        (["--read-bits=-1"], "--read-bits"), (["-r", "x"], "--read-bits"),
        (["-r", "8x"], "1 to 32"),
        (["-r", ""], "--read-bits"), (["-r", "99999999999999999999"], "1 to 32"),
        (["-w", "33"], "1 to 32"), (["-w", "0"], "--write-bits"), (["-w", "-8"], "--write-bits"),
        (["-w", "12x"], "--write-bits"),
        (["-o", "nand"], "and, or, xor"), (["-o", "AN D"], "and, or, xor"),
        (["-p", "2"], "0, 1, sign"), (["-p", "-1"], "--pad"), (["-p", "SIGNED"], "0, 1, sign"),
        (["-r", "4", "-m", "011"], "4 characters"), (["-r", "4", "-m", "01101"], "4 characters"),
        (["-r", "4", "-m", "0120"], "0 or 1"), (["-m", "0x10000"], "--mask"),
        (["-r", "3", "-m", "0x8"], "--mask"), (["-m", "0xG1"], "--mask"), (["-m", "0x"], "empty hex value"),
        (["-m", ""], "--mask"),
        (["-r", "8", "--pre", "9"], "0 to 8"), (["-r", "8", "--post", "-1"], "--post"),
        (["-r", "8", "--pre", "3", "--post", "3"], "add up to 8"),
        (["-r", "20", "--pre", "1"], "0 to 0"), (["--pre", "a"], "--pre"),
        (["--bit-order", "MSB-"], "msb, lsb"), (["--bit-order", ""], "--bit-order"),
        (["--unit-order", "middle"], "big, little, native"),
        (["-r", "12", "-w", "12", "--unit-order", "little"], "16- and 32-bit units"),
        (["-r", "8", "-w", "24", "--unit-order", "little"], "16- and 32-bit units"),
        (["--skip", "-1"], "--skip"), (["--skip", "1T"], "K, M or G"), (["--skip", "K"], "--skip"),
        (["--skip", "0x10"], "byte count"), (["--skip", " 1"], "--skip"), (["--skip", ""], "--skip"),
        (["--skip", "18446744073709551616"], "out of range"),
        (["--skip", "17179869184G"], "out of range"), (["--count", "1.5K"], "--count"),
        (["--count", "2KB"], "--count"), (["--count", "99999999999999999999k"], "out of range"),
        (["--peek", "0"], "1 to 1000000"), (["--peek", "1000001"], "1 to 1000000"),
        (["--peek", "x"], "--peek"),
        # A width past int64 with a hex mask: the mask is read before the width is refused.
        (["-r", "9999999999999999999992", "-m", "0xAB99"], "-r/--read-bits: 9999999999999999999992"),
        (["-j", "0"], "1 to 1024"), (["--jobs", "1025"], "1 to 1024"), (["-j", "x"], "--jobs"),
        (["--unknown"], "--unknown"), ([], "INPUT and OUTPUT", 0),
        (["only-input"], "INPUT and OUTPUT", 0),
        (["in", "out", "extra"], "extra", 0),
        (["in", "out", "extra"], "an argument too many: `extra`; quorril-cli takes INPUT OUTPUT", 0),
        (["-r", "12", "-r", "12"], "-r/--read-bits: given twice; allowed: once"),
        (["--write-bits=8", "-w", "8", "-w8"], "-w/--write-bits: given 3 times; allowed: once"),
        (["--pre", "1", "--pre", "1"], "--pre: given twice"),
        (["-j", "2", "--jobs", "2"], "-j/--jobs: given twice"),
        (["--unknown=3"], "--unknown: no such option"),
        (["-r"], "-r/--read-bits: takes a value, and none was given", 0),
        (["in", "out", "--peek"], "--peek: takes a value, and none was given", 0),
        (["--", "in", "out", "extra"], "an argument too many: `extra`", 0),
        (["--", "in", "-out", "-x"], "an argument too many: `-x`", 0),
        # --layout reads and writes no file.
        (["--layout"], "--layout: takes no files"), (["--layout"], "--layout: takes no files", 1),
        (["--layout", "-r", "12"], "--layout: takes no files", 1),
        # --peek takes INPUT alone.
        (["--peek", "4"], "INPUT alone"), (["--peek", "4"], "INPUT alone", 0),
        (["--peek", "4", "--layout"], "one of them", 1),
        # --in-place takes INPUT alone, a file.
        (["-i"], "--in-place"), (["--in-place", "-"], "not - for standard input", 0),
        (["-i", "--peek", "4"], "one of them", 1), (["-i", "--layout"], "one of them", 1),
        (["-i"], "INPUT alone", 0),
        # --guess takes INPUT alone, with --skip, --count and -q at most.
        (["--guess"], "--guess: takes INPUT alone (a path, or - for standard input)", 0),
        (["--guess"], "allowed: --guess [--skip BYTES] [--count BYTES] INPUT", 2),
        (["--guess", "a", "b", "c"], "an argument too many: `c`; --guess takes INPUT alone", 0),
        (["--guess", "-r", "12"], "-r/--read-bits and --guess: the guess tries every width", 1),
        (["--guess", "-w", "16"], "-w/--write-bits and --guess", 1),
        (["--guess", "-p", "sign"], "-p/--pad and --guess", 1),
        (["--guess", "--bit-order", "lsb"], "--bit-order and --guess", 1),
        (["--guess", "--unit-order", "little"], "--unit-order and --guess", 1),
        (["--guess", "-m", "0x0f"], "-m/--mask and --guess", 1),
        (["--guess", "--peek", "4"], "--peek and --guess", 1),
        (["--guess", "--layout"], "--layout and --guess", 0),
        (["--guess", "-i"], "-i/--in-place and --guess", 1),
        (["--guess", "-j", "2"], "-j/--jobs and --guess", 1),
        (["--guess", "--whole-groups"], "--whole-groups and --guess", 1),
        (["--guess", "--no-fsync"], "--no-fsync and --guess", 1),
        (["--guess", "--plot"], "allowed with --guess: --skip, --count, -q", 1),
        (["--guess", "--skip", "1T"], "K, M or G", 1), (["--guess", "--count", "x"], "--count", 1),
        (["--guess", "--guess", "--skip", "1", "--skip", "1"], "--skip: given twice", 1),
        # --plot draws the units of --peek.
        (["--plot"], "--plot: draws the units of --peek; allowed: --peek K --plot", 1),
        (["--plot"], "--plot: draws the units of --peek", 2),
        (["--layout", "--plot"], "--plot: draws the units of --peek", 0),
    ]

    def test_bad_arguments_exit_2_with_a_clear_error(self):
        with tempfile.TemporaryDirectory() as d:
            for args, text, *paths in self.CASES:
                full = args + [os.path.join(d, "in"), os.path.join(d, "out")][:(paths or [2])[0]]
                with self.subTest(args=args):
                    r = run(full)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertIn(text, r.stderr.decode())
                    self.assertEqual(r.stdout, b"")
            self.assertEqual(os.listdir(d), [])

    def test_message_repeats_numbers_as_typed_and_reports_the_first_in_order(self):
        # Regression: the engine's checks printed a number's value, not its
        # text ("033", digits past 64 bits), and checked all the numbers' forms
        # before any range, so a later option's typo hid an earlier mistake.
        padding = "; allowed: 0 to 4 (the padding total, write width 16 less read width 12, " \
                  "at least 0)"
        cases = [
            (["-r", "033"], "-r/--read-bits: 033 is out of range; allowed: 1 to 32"),
            (["-r", "99999999999999999999"],
             "-r/--read-bits: 99999999999999999999 is out of range; allowed: 1 to 32"),
            (["-r", "99", "-w", "abc"], "-r/--read-bits: 99 is out of range; allowed: 1 to 32"),
            (["-r", "12", "--pre", "05"], "--pre: 05 is out of range" + padding),
            (["-r", "12", "--pre", "99", "--post", "abc"], "--pre: 99 is out of range" + padding),
            (["-r", "12", "--post", "009"], "--post: 009 is out of range" + padding),
            (["-r", "12", "--pre", "01", "--post", "01"],
             "--pre/--post: 01 + 01 is not the padding total; allowed: two values that add up "
             "to 4"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run(args + ["--layout"])
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stderr.decode(),
                                 f"quorril-cli: {message}\nRun with --help for more information.\n")

    def test_bad_arguments_with_layout_exit_2(self):
        r = run(["--layout", "-w", "33"])
        self.assertEqual(r.returncode, 2)
        self.assertIn("--write-bits", r.stderr.decode())

    def test_help_and_version_exit_0(self):
        r = run(["--help"])
        self.assertEqual(r.returncode, 0)
        for option in ["--read-bits", "--write-bits", "--mask", "--op", "--pad", "--pre",
                       "--post", "--bit-order", "--unit-order", "--skip", "--count", "--peek",
                       "--quiet", "--layout", "--version", "--in-place", "--no-fsync",
                       "INPUT", "OUTPUT", "-r 16 -w 12",
                       "--bit-order lsb", "--unit-order little", "--skip 4K", "--count 1M",
                       "--peek 8", "--whole-groups", "--unit-order native", "--guess",
                       "--plot"]:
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
        self.assertCasesGiveBytes(self.CASES)

    def test_random_settings_match_the_bit_by_bit_transform(self):
        rng = random.Random(20261222)
        for _ in range(60):
            n = rng.randint(1, 32)
            m = rng.choice([8, 16, 32])
            total = max(0, m - n)
            pre = rng.randint(0, total)
            mask = "".join(rng.choice("01") for _ in range(n))
            op = rng.choice(["and", "or", "xor"])
            pad = rng.choice([0, 1, "sign"])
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

    def test_inputs_of_no_known_size_are_read_as_streams(self):
        # Regression: devices and procfs files measured 0 bytes and gave an
        # empty output with exit 0; a sysfs file measured a page and gave
        # its text padded with zeros to it.
        r = run(["-r", "8", "-w", "8", "--count", "1000", "/dev/zero", self.path("out")])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("out"), bytes(1000))
        r = run(["-r", "8", "-w", "8", "--count", "4096", "/dev/urandom", "-"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(r.stdout), 4096)
        self.assertNotEqual(r.stdout, bytes(4096))
        for path in ["/proc/version", "/proc/self/mounts", "/sys/devices/system/cpu/online",
                     "/sys/kernel/mm/transparent_hugepage/enabled"]:
            if not os.access(path, os.R_OK):
                continue
            with self.subTest(path=path):
                with open(path, "rb") as f:
                    data = f.read()
                self.assertGreater(len(data), 0)
                r = run(["-r", "8", "-w", "16", "-p", "1", path, self.path("out")])
                self.assertEqual(r.returncode, 0, r.stderr)
                if "mounts" not in path:  # its text is the reader's own
                    self.assertEqual(self.read("out"),
                                     reference(data, 8, 16, 8, 0, None, "and", 1))
                self.assertGreater(len(self.read("out")), 0)
        r = run(["-r", "8", "-w", "8", "--peek", "3", "/dev/zero"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([line.split() for line in r.stdout.decode().splitlines()[1:]],
                         [[str(k), "00", "bits", "%d-%d" % (8 * k, 8 * k + 7), "00000000"]
                          for k in range(3)])

    def test_any_jobs_and_kernels_give_the_bytes_of_a_stream_run(self):
        # A file large enough to be read, transformed and written on threads,
        # against the same bytes read from a pipe, which the program
        # transforms as it comes on one thread.
        rng = random.Random(12)
        data = rng.randbytes(3 * 1024 * 1024 + 12345)
        source = self.write("in", data)
        for widths in (["-r", "12", "-w", "16"], ["-r", "5", "-w", "7", "--bit-order", "lsb"],
                       ["-r", "11", "-w", "32", "-o", "xor", "-m", "0x5a5"]):
            streamed = run(widths + ["-", "-"], input_bytes=data)
            self.assertEqual(streamed.returncode, 0, streamed.stderr)
            for jobs, kernels in (("1", None), ("3", None), ("8", "portable"), ("2", "ssse3")):
                with self.subTest(widths=widths, jobs=jobs, kernels=kernels):
                    env = dict(os.environ)
                    if kernels:
                        env["SKELVANE_KERNELS"] = kernels
                    r = run(widths + ["-j", jobs, source, self.path("out")], env=env)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(self.read("out"), streamed.stdout)

    def test_a_kernel_level_that_is_none_is_said_and_the_run_goes_on(self):
        source = self.write("in", b"\xab\xcd\xef")
        for kernels, warned in (("bogus", True), ("avx3", True), ("", True), ("portable", False),
                                ("avx512", False)):
            with self.subTest(kernels=kernels):
                env = dict(os.environ, SKELVANE_KERNELS=kernels)
                r = run(["-r", "12", "-w", "16", source, "-"], env=env)
                self.assertEqual((r.returncode, r.stdout), (0, b"\x0a\xbc\x0d\xef"))
                if warned:
                    self.assertRegex(r.stderr.decode(),
                                     "^quorril-cli: warning: SKELVANE_KERNELS: `" + kernels +
                                     r"` is no level; allowed: portable(, \w+)* "
                                     r"\(the processor's own, \w+, is used\)\n$")
                else:
                    self.assertEqual(r.stderr, b"")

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
            (["-r", "4", "-w", "8", "--post", "1", "-p", "sign"], "s s s X X X X 0"),
            (["-r", "12", "-w", "8", "-p", "sign"], "x x x x X X X X X X X X"),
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
                # The run ends with one summary line: 1 MiB in, 1 MiB out, time, rate.
                summary = re.search(
                    rb"\n1\.0 MiB in, 1\.0 MiB out, [0-9.]+ s(, [0-9.]+ [KMGT]?i?B/s)?\r?\n$", text)
                self.assertEqual(summary is not None, shown, text)

    def test_closed_pipe_on_standard_output_ends_the_run(self):
        source = self.write("in", bytes(8 << 20))
        p = subprocess.Popen([CLI, source, "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdout.read(10)
        p.stdout.close()
        _, err = p.communicate(timeout=30)
        self.assertIn(p.returncode, (-signal.SIGPIPE, 1), err)


class Formats(TempDirTest):
    """Packed widths, bit and unit order, the input range."""
    DATA4 = b"\x01\x02\x03\x04"
    # Arguments, input, expected output, worked out by hand.
    CASES = [
        # lsb: stream bit k is bit k mod 8 of byte k / 8, a group's first bit its lowest.
        (["-r", "4", "-w", "8", "--bit-order", "lsb"], b"\xa5", b"\x05\x0a"),
        (["-r", "12", "-w", "16", "--bit-order", "lsb"], b"\xab\xcd\xef", b"\x0d\xab\x0e\xfc"),
        (["-r", "12", "-w", "16", "--bit-order", "lsb", "--unit-order", "little"],
         b"\xab\xcd\xef", b"\xab\x0d\xfc\x0e"),
        (["-r", "24", "-w", "32", "--unit-order", "little"], b"\x12\x34\x56", b"\x56\x34\x12\x00"),
        (["-r", "8", "-w", "8", "--unit-order", "little"], b"\x12\x34", b"\x12\x34"),
        # Packed: the low m bits of each unit back to back, the last byte completed with zeros.
        (["-r", "16", "-w", "12"], b"\xfa\xbc\x3d\xef", b"\xab\xcd\xef"),
        (["-r", "8", "-w", "4"], b"\x12\x34\x56", b"\x24\x60"),
        (["-r", "8", "-w", "4", "--bit-order", "lsb"], b"\x12\x34\x56", b"\x42\x06"),
        (["-r", "4", "-w", "6", "-p", "1"], b"\xa5", b"\xeb\x50"),
        (["-r", "8", "-w", "1"], b"\x01\x02\x03", b"\xa0"),
        (["-r", "16", "-w", "12"], b"", b""),
        # The input range.
        (["-r", "8", "-w", "8", "--skip", "1", "--count", "2"], DATA4, b"\x02\x03"),
        (["-r", "12", "-w", "16", "--skip", "1"], b"\x99\xab\xcd\xef", b"\x0a\xbc\x0d\xef"),
        (["-r", "8", "-w", "8", "--skip", "4"], DATA4, b""),
        (["--skip", "5"], DATA4, b""),
        (["--skip", "2G", "--count", "1"], DATA4, b""),
        (["-r", "8", "-w", "8", "--skip", "2", "--count", "1K"], DATA4, b"\x03\x04"),
        (["--count", "0"], DATA4, b""),
        (["-r", "8", "-w", "8", "--skip", "1k"], bytes(1024) + b"\xaa\xbb", b"\xaa\xbb"),
        (["-r", "8", "-w", "8", "--skip", "1023", "--count", "2"], bytes(1023) + b"\xaa\xbb\xcc",
         b"\xaa\xbb"),
    ]

    def test_expected_bytes(self):
        self.assertCasesGiveBytes(self.CASES)

    def test_arguments_after_a_double_dash_are_files(self):
        source = self.write("-in", b"\x12\x34")
        before = os.getcwd()
        os.chdir(self.dir)
        try:
            r = run(["-r", "8", "-w", "8", "--", "-in", "-out"])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(self.read("-out"), b"\x12\x34")
        finally:
            os.chdir(before)
        self.assertTrue(os.path.exists(source))

    def test_named_values_in_any_case(self):
        # Regression: -o XOR, -p SIGN, --bit-order LSB, --unit-order Little were refused.
        self.assertCasesGiveBytes([
            (["-r", "8", "-w", "8", "-o", "XOR", "-m", "0x0F"], b"\x50", b"\x5f"),
            (["-r", "8", "-w", "8", "-o", "Or", "-m", "0x0f"], b"\x50", b"\x5f"),
            (["-r", "12", "-w", "16", "-p", "SIGN"], b"\x80\x07\xff", b"\xf8\x00\x07\xff"),
            (["-r", "12", "-w", "16", "--bit-order", "LSB", "--unit-order", "Little"],
             b"\xab\xcd\xef", b"\xab\x0d\xfc\x0e"),
            (["-r", "16", "-w", "16", "--unit-order", "BIG"], b"\x12\x34", b"\x12\x34"),
        ])

    def test_native_unit_order_is_the_machines(self):
        # 12-bit signed samples -2048, -1, 0, 1 into the machine's own int16,
        # as numpy reads them with np.fromfile(..., np.int16).
        samples = [-2048, -1, 0, 1]
        packed = bytes.fromhex("800fff000001")
        order = program_byte_order()
        words = b"".join(v.to_bytes(2, order, signed=True) for v in samples)
        self.assertCasesGiveBytes([
            (["-r", "12", "-w", "16", "-p", "sign", "--unit-order", "native"], packed, words),
            (["-r", "12", "-w", "16", "-p", "sign", "--unit-order", "Native"], packed, words),
            (["-r", "12", "-w", "32", "-p", "sign", "--unit-order", "native"], packed,
             b"".join(v.to_bytes(4, order, signed=True) for v in samples)),
            (["-r", "8", "-w", "8", "--unit-order", "native"], b"\x12\x34", b"\x12\x34"),
        ])
        # Packed widths take no byte order: native is refused there as its
        # order is, and the big-endian machine's native is big, the default.
        r = run(["--layout", "-w", "12", "--unit-order", "native"])
        if order == "little":
            self.assertEqual(r.returncode, 2)
            self.assertIn("16- and 32-bit units", r.stderr.decode())
        else:
            self.assertEqual(r.returncode, 0, r.stderr)

    def test_random_formats_match_the_bit_by_bit_transform(self):
        rng = random.Random(7020)
        for _ in range(80):
            n = rng.randint(1, 32)
            m = rng.randint(1, 32)
            total = max(0, m - n)
            pre = rng.randint(0, total)
            mask = "".join(rng.choice("01") for _ in range(n))
            op = rng.choice(["and", "or", "xor"])
            pad = rng.choice([0, 1, "sign"])
            bit_order = rng.choice(["msb", "lsb"])
            unit_order = rng.choice(["big", "little"]) if m in (8, 16, 32) else "big"
            data = bytes(rng.randrange(256) for _ in range(rng.randint(0, 40)))
            skip = rng.randint(0, 45)
            count = rng.choice([None, rng.randint(0, 45)])
            args = ["-r", str(n), "-w", str(m), "-m", mask, "-o", op, "-p", str(pad),
                    "--pre", str(pre), "--bit-order", bit_order, "--unit-order", unit_order,
                    "--skip", str(skip)] + ([] if count is None else ["--count", str(count)])
            with self.subTest(args=args, data=data.hex()):
                r = run(args + ["-", "-"], input_bytes=data)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, reference(data, n, m, pre, total - pre, mask, op, pad,
                                                     bit_order, unit_order, skip, count))

    # The orders that read back what they wrote: a unit's bytes in the order
    # its bits are read.
    ORDERS = [["--bit-order", "msb", "--unit-order", "big"],
              ["--bit-order", "lsb", "--unit-order", "little"]]

    def test_unpack_then_pack_gives_the_input_back(self):
        rng = random.Random(1207)
        data = bytes(rng.randrange(256) for _ in range(3 * 4000))
        source = self.write("in", data)
        for orders in self.ORDERS:
            with self.subTest(orders=orders):
                r = run(["-r", "12", "-w", "16"] + orders + [source, self.path("words")])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(len(self.read("words")), 8000 * 2)
                packing = ["-r", "16", "-w", "12", "--bit-order", orders[1]]
                r = run(packing + [self.path("words"), self.path("back")])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.read("back"), data)

    def test_random_widths_round_trip_through_wider_units(self):
        rng = random.Random(2112)
        for _ in range(40):
            n = rng.randint(1, 32)
            unit = rng.choice([u for u in (8, 16, 32) if u >= n])
            orders = rng.choice(self.ORDERS)
            # A whole number of groups, so that packing adds no bits.
            data = bytes(rng.randrange(256) for _ in range(n * rng.randint(0, 6)))
            there = ["-r", str(n), "-w", str(unit)] + orders
            back = ["-r", str(unit), "-w", str(n), "--bit-order", orders[1]] + (
                orders[2:] if n in (8, 16, 32) else [])
            with self.subTest(there=there, data=data.hex()):
                r = run(there + ["-", "-"], input_bytes=data)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(len(r.stdout), len(data) * 8 // n * unit // 8)
                r = run(back + ["-", "-"], input_bytes=r.stdout)
                self.assertEqual((r.returncode, r.stdout), (0, data), r.stderr)

    @staticmethod
    def whole_groups_of(full, range_bytes, n, m, lsb=False):
        """The output of whole groups only, from the output that completes a
        last partial group: its units but the last, or its packed bits but
        the last unit's, the last byte completed with zeros."""
        groups = range_bytes * 8 // n
        if m in (8, 16, 32):
            return full[:groups * m // 8]
        bits = groups * m
        out = bytearray(full[:(bits + 7) // 8])
        if bits % 8:
            keep = bits % 8
            out[-1] &= ((1 << keep) - 1) if lsb else (0xFF << (8 - keep)) & 0xFF
        return bytes(out)

    def test_whole_groups_leave_a_partial_last_group_out(self):
        # Regression: a partial last group always gave one more unit; peers
        # that read whole groups give none.
        self.assertCasesGiveBytes([
            (["-r", "12", "-w", "16"], b"\xab\xcd\xef\x12", b"\x0a\xbc\x0d\xef\x01\x20"),
            (["-r", "12", "-w", "16", "--whole-groups"], b"\xab\xcd\xef\x12",
             b"\x0a\xbc\x0d\xef"),
            (["-r", "12", "-w", "12", "--whole-groups"], b"\xab\xcd\xef\x12\x34",
             b"\xab\xcd\xef\x12\x30"),
            (["-r", "12", "-w", "16", "--whole-groups", "--skip", "1", "--count", "2"],
             b"\xab\xcd\xef\x12", b"\x0c\xde"),
            (["-r", "12", "-w", "16", "--whole-groups"], b"\xab", b""),
            (["-r", "8", "-w", "16", "--whole-groups"], b"\xab\xcd", b"\x00\xab\x00\xcd"),
        ])
        rng = random.Random(21)
        for n, m, order in ((12, 16, "msb"), (5, 7, "lsb"), (13, 32, "msb"), (3, 5, "msb"),
                            (31, 12, "lsb"), (7, 8, "msb")):
            for length in (1, 2, 3, 7, 100, 1001):
                data = rng.randbytes(length)
                args = ["-r", str(n), "-w", str(m), "--bit-order", order]
                full = reference(data, n, m, None, None, None, "and", 0, order)
                expected = self.whole_groups_of(full, length, n, m, order == "lsb")
                with self.subTest(n=n, m=m, length=length):
                    r = run(args + ["--whole-groups", "-", "-"], input_bytes=data)
                    self.assertEqual((r.returncode, r.stdout), (0, expected), r.stderr)
                    source = self.write("in", data)
                    r = run(args + ["--whole-groups", source, self.path("out")])
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(self.read("out"), expected)

    def test_whole_groups_on_threads_a_pipe_and_in_place_are_the_same(self):
        rng = random.Random(22)
        data = rng.randbytes(3 * 1024 * 1024 + 12349)
        source = self.write("in", data)
        for n, m in ((11, 16), (5, 7), (12, 16)):
            args = ["-r", str(n), "-w", str(m), "--whole-groups"]
            full = run(["-r", str(n), "-w", str(m), "-", "-"], input_bytes=data)
            expected = self.whole_groups_of(full.stdout, len(data), n, m)
            with self.subTest(n=n, m=m):
                self.assertNotEqual(len(data) * 8 % n, 0)
                streamed = run(args + ["-", "-"], input_bytes=data)
                self.assertEqual((streamed.returncode, streamed.stdout), (0, expected))
                for jobs in ("1", "3", "8"):
                    r = run(args + ["-j", jobs, source, self.path("out")])
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(self.read("out"), expected, jobs)
                copy = self.write("copy", data)
                r = run(args + ["-i", copy])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.read("copy"), expected)

    def test_range_of_a_stream(self):
        rng = random.Random(99)
        # Skipped and counted across the reader's blocks, on a pipe.
        data = bytes(rng.randrange(256) for _ in range(300007))
        for skip, count in [(2, 3), (100000, None), (70000, 140001), (299999, 100), (400000, 5)]:
            args = ["-r", "12", "-w", "16", "--skip", str(skip)]
            args += [] if count is None else ["--count", str(count)]
            with self.subTest(skip=skip, count=count):
                p = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                r = subprocess.Popen([CLI] + args + ["-", "-"], stdin=p.stdout,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                p.stdout.close()

                def feed():
                    # The program may stop reading after its count, and cat with it.
                    try:
                        with p.stdin:
                            p.stdin.write(data)
                    except BrokenPipeError:
                        pass

                writer = threading.Thread(target=feed)
                writer.start()
                out, err = r.communicate(timeout=60)
                writer.join()
                p.wait()
                self.assertEqual(r.returncode, 0, err)
                self.assertEqual(out, reference(data, 12, 16, 4, 0, None, "and", 0, skip=skip,
                                                count=count))

    def test_range_of_standard_input_at_an_offset(self):
        source = self.write("in", b"\x01\x02\x03\x04\x05")
        with open(source, "rb") as stdin:
            stdin.seek(1)
            r = run(["-r", "8", "-w", "8", "--skip", "1", "--count", "2", "-", "-"], stdin=stdin)
        self.assertEqual((r.returncode, r.stdout), (0, b"\x03\x04"))


class Peek(TempDirTest):
    # Arguments, input, the text printed: the layout line, then one line per unit.
    CASES = [
        (["-r", "12", "-w", "16", "--peek", "4"], b"\xab\xcd\xef\x12\x34",
         "0 0 0 0 X X X X X X X X X X X X\n"
         "0  0abc  bits 0-11   101010111100\n"
         "1  0def  bits 12-23  110111101111\n"
         "2  0123  bits 24-35  000100100011\n"
         "3  0400  bits 36-47  010000000000  past the end from bit 40\n"),
        (["-r", "12", "-w", "16", "--peek", "2"], b"\xab\xcd\xef\x12\x34",
         "0 0 0 0 X X X X X X X X X X X X\n"
         "0  0abc  bits 0-11   101010111100\n"
         "1  0def  bits 12-23  110111101111\n"),
        # lsb groups read from the low bits up; the bit positions count the skipped byte.
        (["-r", "4", "-w", "6", "-p", "1", "--bit-order", "lsb", "--skip", "1", "--peek", "9"],
         b"\x00\xa5\x3c",
         "1 1 X X X X\n"
         "0  35  bits 8-11   0101\n"
         "1  3a  bits 12-15  1010\n"
         "2  3c  bits 16-19  1100\n"
         "3  33  bits 20-23  0011\n"),
        # --count ends the range: the group that crosses its end is marked.
        (["-r", "3", "-w", "3", "--count", "1", "--peek", "10"], b"\xff\xff",
         "X X X\n"
         "0  7  bits 0-2  111\n"
         "1  7  bits 3-5  111\n"
         "2  6  bits 6-8  110  past the end from bit 8\n"),
        (["-r", "16", "-w", "16", "--bit-order", "lsb", "--unit-order", "little", "--peek", "1"],
         b"\x34\x12\x00\x00",
         " ".join(["X"] * 16) + "\n"
         "0  3412  bits 0-15  0001001000110100\n"),
        (["-r", "8", "-w", "32", "--post", "8", "-p", "1", "--unit-order", "little", "--peek", "1"],
         b"\x12",
         "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 X X X X X X X X 1 1 1 1 1 1 1 1\n"
         "0  ff12ffff  bits 0-7  00010010\n"),
        (["-r", "16", "-w", "12", "--peek", "1"], b"\xfa\xbc",
         "x x x x X X X X X X X X X X X X\n"
         "0  abc  bits 0-15  1111101010111100\n"),
        (["-r", "1", "-w", "8", "--peek", "12"], b"\x80",
         "0 0 0 0 0 0 0 X\n" + "".join(
             "%d  %02x  bit %d  %d\n" % (i, i == 0, i, i == 0) for i in range(8))),
        # Sign padding: the units carry copies of each group's top bit.
        (["-r", "12", "-w", "16", "-p", "sign", "--peek", "3"], b"\x80\x07\xff\xfa",
         "s s s s X X X X X X X X X X X X\n"
         "0  f800  bits 0-11   100000000000\n"
         "1  07ff  bits 12-23  011111111111\n"
         "2  ffa0  bits 24-35  111110100000  past the end from bit 32\n"),
        (["-r", "3", "-w", "6", "-p", "sign", "--post", "1", "--peek", "2"], b"\x8c",
         "s s X X X 0\n"
         "0  38  bits 0-2  100\n"
         "1  06  bits 3-5  011\n"),
        (["--skip", "9", "--peek", "3"], b"\x01\x02", " ".join(["X"] * 16) + "\n"),
        (["-r", "16", "--peek", "3"], b"", " ".join(["X"] * 16) + "\n"),
    ]

    def test_peek_prints_the_units_and_writes_nothing(self):
        for args, data, text in self.CASES:
            with self.subTest(args=args, data=data):
                source = self.write("in", data)
                r = run(args + [source])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                self.assertEqual(r.stdout.decode(), text)
                self.assertEqual(os.listdir(self.dir), ["in"])
                r = run(args + ["-"], input_bytes=data)
                self.assertEqual((r.returncode, r.stdout.decode()), (0, text), r.stderr)

    def test_peek_shows_the_units_as_a_run_writes_them(self):
        rng = random.Random(31)
        data = bytes(rng.randrange(256) for _ in range(64))
        source = self.write("in", data)
        for n, m, orders in [(12, 16, ["--unit-order", "little"]), (7, 32, ["--bit-order", "lsb"]),
                             (16, 10, ["--bit-order", "lsb"]), (5, 3, [])]:
            args = ["-r", str(n), "-w", str(m), "--skip", "3"] + orders
            with self.subTest(args=args):
                r = run(args + [source, self.path("out")])
                out = self.read("out")
                units = len(data[3:]) * 8 // n
                r = run(args + ["--peek", str(units), source])
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = r.stdout.decode().splitlines()[1:]
                self.assertEqual(len(lines), units)
                values = [int(line.split()[1], 16) for line in lines]
                if m in (8, 16, 32):
                    # A whole unit shows as its bytes are written, in either unit order.
                    texts = [line.split()[1] for line in lines]
                    self.assertEqual(texts, [out[i:i + m // 8].hex()
                                             for i in range(0, units * m // 8, m // 8)])
                    expected = [int.from_bytes(out[i:i + m // 8], "big")
                                for i in range(0, units * m // 8, m // 8)]
                else:
                    bits = bit_model.stream_bits(out, "lsb" if "lsb" in orders else "msb")
                    expected = [bits[i * m:(i + 1) * m] for i in range(units)]
                    expected = [int("".join(map(str, u[::-1] if "lsb" in orders else u)), 2)
                                for u in expected]
                self.assertEqual(values, expected)

    def test_peek_with_whole_groups_shows_no_partial_unit(self):
        source = self.write("in", b"\xab\xcd\xef\x12")
        r = run(["-r", "12", "-w", "16", "--whole-groups", "--peek", "5", source])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(), "0 0 0 0 X X X X X X X X X X X X\n"
                         "0  0abc  bits 0-11   101010111100\n"
                         "1  0def  bits 12-23  110111101111\n")
        r = run(["-r", "12", "-w", "16", "--peek", "5", source])
        self.assertIn("past the end", r.stdout.decode())
        r = run(["-r", "12", "-w", "16", "--whole-groups", "--peek", "5", "-"],
                input_bytes=b"\xab\xcd\xef\x12")
        self.assertEqual(r.stdout.decode().count("\n"), 3)
        r = run(["--layout", "-r", "12", "--whole-groups"])
        self.assertEqual((r.returncode, r.stdout), (0, b"0 0 0 0 X X X X X X X X X X X X\n"))

    def test_peek_on_a_pipe_reads_only_what_it_needs(self):
        # The writer keeps the pipe open: the peek must end without its end.
        r = subprocess.Popen([CLI, "-r", "12", "-w", "16", "--skip", "1", "--peek", "2", "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        r.stdin.write(b"\x99\xab\xcd\xef")
        r.stdin.flush()
        try:
            code = r.wait(timeout=30)
        finally:
            r.kill()
            r.stdin.close()
        with r.stdout, r.stderr:
            out, err = r.stdout.read(), r.stderr.read()
        self.assertEqual(code, 0, err)
        self.assertEqual(out.decode().splitlines()[1:],
                         ["0  0abc  bits 8-19   101010111100",
                          "1  0def  bits 20-31  110111101111"])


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
                self.assertIn("-i/--in-place", r.stderr.decode())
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

    def test_a_closed_standard_stream_is_an_error(self):
        # Regression: with standard input closed, the new output file was
        # opened as descriptor 0 and read as standard input: OUTPUT became
        # empty with exit 0. With standard output closed, the input took
        # descriptor 1: "Output file is the input file!".
        source = self.write("in", b"\x12\x34")
        for args, stream, title, detail, reason in [
                (["-", self.path("out")], 0, "File Error!", "Cannot open input file!",
                 "standard input: Bad file descriptor"),
                ([source, "-"], 1, "File Error!", "Cannot open output file!",
                 "standard output: Bad file descriptor"),
                (["--peek", "2", "-"], 0, "File Error!", "Cannot open input file!",
                 "standard input: Bad file descriptor")]:
            with self.subTest(args=args):
                self.write("out", b"old")
                r = run(args, stdin=subprocess.DEVNULL, preexec_fn=lambda: os.close(stream))
                self.assertFailure(r, title, detail, reason)
                self.assertEqual(self.read("out"), b"old")
                self.assertEqual(sorted(os.listdir(self.dir)), ["in", "out"])
        # Standard error closed: the run does what it was asked.
        r = run([source, self.path("out")], preexec_fn=lambda: os.close(2))
        self.assertEqual(r.returncode, 0)
        self.assertEqual(self.read("out"), b"\x12\x34")

    def test_in_place_on_a_folder_is_an_input_that_cannot_be_opened(self):
        # Regression: reported as "Cannot open output file!".
        r = run(["-i", self.dir])
        self.assertFailure(r, "File Error!", "Cannot open input file!",
                           self.dir + ": Is a directory")

    def chattr(self, flag, path):
        r = subprocess.run(["chattr", flag, path], capture_output=True)
        if r.returncode != 0:
            self.skipTest("chattr %s is refused here: %s" % (flag, r.stderr.decode().strip()))
        self.addCleanup(subprocess.run, ["chattr", flag.replace("+", "-"), path])

    def test_an_append_only_or_immutable_output_is_refused_before_the_run(self):
        # Regression: an append-only OUTPUT ran the whole transform and was
        # refused only at the rename, as "Write failed!".
        if not shutil.which("chattr"):
            self.skipTest("chattr is not installed")
        source = self.write("in", bytes(1 << 20))
        for flag in ["+a", "+i"]:
            with self.subTest(flag=flag):
                out = self.write("out-" + flag[1], b"old")
                self.chattr(flag, out)
                r = run([source, out])
                self.assertFailure(r, "File Error!", "Cannot open output file!",
                                   out + ": Operation not permitted")
                self.assertEqual(self.read("out-" + flag[1]), b"old")

    def test_a_folder_that_takes_no_new_file_is_named(self):
        # Regression: the writable OUTPUT was blamed for its folder's refusal.
        if not shutil.which("chattr") and os.geteuid() == 0:
            self.skipTest("chattr is not installed")
        source = self.write("in", b"\x01")
        folder = self.path("folder")
        os.mkdir(folder)
        out = os.path.join(folder, "out")
        with open(out, "wb") as f:
            f.write(b"old")
        if os.geteuid() == 0:
            self.chattr("+i", folder)
            reason = "Operation not permitted"
        else:
            os.chmod(folder, 0o555)
            self.addCleanup(os.chmod, folder, 0o755)
            reason = "Permission denied"
        r = run([source, out])
        self.assertFailure(r, "File Error!", "Cannot open output file!")
        self.assertTrue(r.stderr.decode().endswith("\n" + folder + ": " + reason + "\n"),
                        r.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"old")

    def test_peek_at_an_input_that_cannot_be_opened_or_read(self):
        r = run(["--peek", "4", self.path("missing")])
        self.assertFailure(r, "File Error!", "Cannot open input file!",
                           "No such file or directory")
        self.assertEqual(r.stdout, b"")
        # A directory handed on as standard input opens, and fails its first read.
        directory = os.open(self.dir, os.O_RDONLY)
        try:
            r = run(["--peek", "4", "-"], stdin=directory)
        finally:
            os.close(directory)
        self.assertFailure(r, "I/O error!", "Read failed!", "Is a directory")


class Replacement(TempDirTest):
    """A file output is written beside the old one and renamed over it once
    complete: links, modes, failures, stop signals and --in-place."""
    OLD = b"the old output, kept byte for byte"
    # -r 8 -w 8 -o xor -m 0xff: every byte inverted.
    INVERT = ["-r", "8", "-w", "8", "-o", "xor", "-m", "0xff"]

    def setUp(self):
        super().setUp()
        self.data = bytes(random.Random(14).randrange(256) for _ in range(70000))
        self.source = self.write("in", self.data)
        self.inverted = bytes(b ^ 0xFF for b in self.data)

    def assertNoTemporary(self, *folders):
        for folder in folders or [self.dir]:
            self.assertEqual([n for n in os.listdir(folder) if n.startswith(".")], [])

    def mount_tmpfs(self, options):
        """A small file system of the test's own, or None where it may not mount one."""
        if os.geteuid() != 0:
            return None
        point = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, point)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", point],
                           capture_output=True)
        if r.returncode != 0:
            return None
        self.addCleanup(subprocess.run, ["umount", "-l", point], check=True)
        return point

    def test_replaced_output_keeps_its_mode_and_owner_and_a_new_one_follows_the_umask(self):
        owner = (1234, 2345) if os.geteuid() == 0 else (os.getuid(), os.getgid())
        for mode in [0o600, 0o644, 0o751, 0o4755, 0o2770]:
            with self.subTest(mode=oct(mode)):
                out = self.write("out", self.OLD)
                os.chown(out, *owner)
                os.chmod(out, mode)
                r = run(self.INVERT + [self.source, out])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.read("out"), self.inverted)
                st = os.stat(out)
                self.assertEqual((st.st_mode & 0o7777, st.st_uid, st.st_gid), (mode,) + owner)
        for umask, mode in [(0o022, 0o644), (0o027, 0o640), (0o077, 0o600), (0, 0o666)]:
            with self.subTest(umask=oct(umask)):
                os.unlink(self.path("out"))
                p = subprocess.run([CLI, self.source, self.path("out")],
                                   preexec_fn=lambda u=umask: os.umask(u), timeout=60)
                self.assertEqual(p.returncode, 0)
                self.assertEqual(os.stat(self.path("out")).st_mode & 0o777, mode)
        self.assertNoTemporary()

    def test_a_symbolic_link_stays_and_its_target_is_replaced(self):
        os.mkdir(self.path("sub"))
        # Each case: link name -> link text; the file the links lead to.
        cases = [
            ({"out": self.path("target")}, "target"),
            ({"sub/out": "../target"}, "target"),
            ({"out": "first", "first": "sub/second", "sub/second": "../target"}, "target"),
            ({"out": "sub/dangling"}, "sub/dangling"),
        ]
        for links, target in cases:
            with self.subTest(links=links):
                for name in links:
                    if os.path.lexists(self.path(name)):
                        os.unlink(self.path(name))
                if target != "sub/dangling":
                    os.chmod(self.write(target, self.OLD), 0o640)
                for name, text in links.items():
                    os.symlink(text, self.path(name))
                out = self.path(next(iter(links)))
                r = run(self.INVERT + [self.source, out])
                self.assertEqual(r.returncode, 0, r.stderr)
                for name, text in links.items():
                    self.assertEqual(os.readlink(self.path(name)), text)
                self.assertEqual(self.read(target), self.inverted)
                if target != "sub/dangling":
                    self.assertEqual(os.stat(self.path(target)).st_mode & 0o777, 0o640)
                self.assertNoTemporary(self.dir, self.path("sub"))

    def test_a_hard_linked_output_gets_a_new_file_and_its_other_names_keep_the_old_one(self):
        out = self.write("out", self.OLD)
        os.link(out, self.path("other"))
        r = run(self.INVERT + [self.source, out])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("out"), self.inverted)
        self.assertEqual(self.read("other"), self.OLD)
        self.assertEqual(os.stat(out).st_nlink, 1)

    def test_outputs_that_are_no_regular_file_are_written_directly(self):
        r = run(self.INVERT + [self.source, "/dev/null"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists("/dev/null") and not os.path.isfile("/dev/null"))
        self.assertEqual([n for n in os.listdir("/dev") if n.startswith(".null.")], [])
        r = run(self.INVERT + [self.source, "/dev/stdout"])
        self.assertEqual((r.returncode, r.stdout), (0, self.inverted), r.stderr)
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        got = []

        def read_fifo():
            with open(fifo, "rb") as f:
                got.append(f.read())

        reader = threading.Thread(target=read_fifo)
        reader.start()
        r = run(self.INVERT + [self.source, fifo])
        reader.join(timeout=60)
        self.assertEqual((r.returncode, got), (0, [self.inverted]), r.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["fifo", "in"])

    def test_a_failure_changes_nothing(self):
        # A name for each folder: how it refuses, the texts and the reason.
        full = self.mount_tmpfs("size=256k")
        # Room for the folder and OUTPUT, and not one file more.
        no_room = self.mount_tmpfs("size=256k,nr_inodes=2")
        read_only = self.mount_tmpfs("size=256k")
        if read_only is None and os.geteuid() != 0:
            read_only = self.path("read-only")
            os.mkdir(read_only)
        # The file blamed: OUTPUT, or its folder where that takes no new file.
        cases = [
            ("full half-way", full, "I/O error!", "Write failed!", "No space left on device",
             "out"),
            ("full from the start", no_room, "File Error!", "Cannot open output file!",
             "No space left on device", "folder"),
            ("read-only", read_only, "File Error!", "Cannot open output file!",
             "Read-only file system" if os.geteuid() == 0 else "Permission denied",
             "out" if os.geteuid() == 0 else "folder"),
        ]
        big = self.write("big", bytes(1 << 20))
        for name, folder, title, detail, reason, blamed in cases:
            with self.subTest(folder=name):
                if folder is None:
                    print("\n(no file system of the test's own: %s skipped; the file layer's "
                          "injected faults cover it)" % name, file=sys.stderr)
                    continue
                out = os.path.join(folder, "out")
                with open(out, "wb") as f:
                    f.write(self.OLD)
                if name == "read-only":
                    if os.geteuid() == 0:
                        subprocess.run(["mount", "-o", "remount,ro", folder], check=True)
                    else:
                        os.chmod(folder, 0o555)
                r = run([big, out])
                if name == "read-only" and os.geteuid() != 0:
                    os.chmod(folder, 0o755)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(title + "\nError:  " + detail + "\n" +
                              (out if blamed == "out" else folder) + ": " + reason,
                              r.stderr.decode())
                self.assertEqual(os.listdir(folder), ["out"])
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), self.OLD)

    def test_an_output_name_no_file_can_take_fails_before_the_run(self):
        # Regression: an empty OUTPUT, or a new one ending in a slash, ran the
        # whole transform into a temporary file and failed only at the rename,
        # as "Write failed!".
        os.mkdir(self.path("sub"))
        for output, reason in [("", ": No such file or directory"),
                               # Regression: "Is a directory" for a folder that is not there.
                               (self.path("new") + "/", "new/: No such file or directory"),
                               (self.path("sub") + "/", "sub/: Is a directory")]:
            with self.subTest(output=output):
                r = run([self.source, output])
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertTrue(r.stderr.decode().startswith(
                    "File Error!\nError:  Cannot open output file!\n"), r.stderr)
                self.assertTrue(r.stderr.decode().endswith(reason + "\n"), r.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), ["in", "sub"])
                self.assertEqual(os.listdir(self.path("sub")), [])

    def test_another_users_file_in_a_sticky_folder_fails_before_the_run(self):
        # Regression: writable by all as it was, another user's OUTPUT in a
        # folder such as /tmp ran the whole transform and failed only at the
        # rename, which the sticky bit forbids, as "Write failed!".
        if os.geteuid() != 0:
            self.skipTest("the test gives the file another owner: root only")
        os.chmod(self.dir, 0o711)
        sticky = self.path("sticky")
        os.mkdir(sticky)
        os.chmod(sticky, 0o1777)
        source = os.path.join(sticky, "in")
        out = os.path.join(sticky, "out")
        for name, data, mode in [(source, self.data, 0o644), (out, self.OLD, 0o666)]:
            with open(name, "wb") as f:
                f.write(data)
            os.chmod(name, mode)

        def nobody():
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)

        try:
            r = subprocess.run([CLI, source, out], capture_output=True, preexec_fn=nobody,
                               timeout=60)
        except PermissionError:
            self.skipTest("the program's folder is closed to other users")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stderr.decode(), "File Error!\nError:  Cannot open output file!\n"
                         + out + ": Operation not permitted\n")
        self.assertEqual(sorted(os.listdir(sticky)), ["in", "out"])
        with open(out, "rb") as f:
            self.assertEqual(f.read(), self.OLD)
        # The file's owner may replace it there.
        os.chown(out, 65534, 65534)
        r = subprocess.run([CLI] + self.INVERT + [source, out], capture_output=True,
                           preexec_fn=nobody, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), self.inverted)

    def test_a_file_mounted_over_another_fails_before_the_run(self):
        # Regression: a bind-mounted OUTPUT ran the whole transform and failed
        # only at the rename, which a mount point refuses, as "Write failed!".
        if os.geteuid() != 0:
            self.skipTest("the test mounts a file: root only")
        out = self.write("out", self.OLD)
        other = self.write("other", b"the mounted file")
        if subprocess.run(["mount", "--bind", other, out], capture_output=True).returncode != 0:
            self.skipTest("no bind mount here")
        try:
            for args in [[self.source, out], ["-i", out]]:
                with self.subTest(args=args):
                    r = run(args)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertEqual(r.stderr.decode(),
                                     "File Error!\nError:  Cannot open output file!\n" + out +
                                     ": Device or resource busy\n")
                    self.assertEqual(self.read("out"), b"the mounted file")
                    self.assertNoTemporary()
        finally:
            # Before the folder is removed.
            subprocess.run(["umount", out], check=True)

    def feed_until_stopped(self, args, preexec_fn=None):
        """The program on a pipe that never ends, once its temporary file holds bytes."""
        p = subprocess.Popen(args, stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=preexec_fn)
        stop = threading.Event()

        def feed():
            try:
                while not stop.is_set():
                    p.stdin.write(bytes(1 << 16))
            except (BrokenPipeError, ValueError, OSError):
                pass

        writer = threading.Thread(target=feed)
        writer.start()
        # In this order: the program ended, the writer told and gone.
        self.addCleanup(writer.join)
        self.addCleanup(stop.set)
        self.addCleanup(p.kill)
        for _ in range(3000):
            temporary = self.temporary_of(p.pid)
            if temporary and os.stat(temporary).st_size > 0:
                break
            threading.Event().wait(0.01)
        self.assertTrue(temporary, "no temporary file appeared")
        self.assertEqual(os.stat(temporary).st_mode & 0o777, 0o600)
        return p, stop

    def temporary_of(self, pid):
        """The new file a run (the process or one of its children) writes in
        the test's folder, named or not, by its descriptor, or None."""
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                for child in f.read().split():
                    found = self.temporary_of(int(child))
                    if found:
                        return found
        except OSError:
            pass
        try:
            for fd in os.listdir("/proc/%d/fd" % pid):
                link = "/proc/%d/fd/%s" % (pid, fd)
                try:
                    target = os.readlink(link)
                except OSError:
                    continue
                if os.path.dirname(target) == os.path.realpath(self.dir) and \
                        not target.endswith("/in"):
                    return link
        except OSError:
            pass
        return None

    def test_a_killed_run_leaves_no_file_behind(self):
        # Regression: SIGKILL left the hidden .out.XXXXXX behind, as large as
        # the run had made it. Where the file system keeps a file without a
        # name, the new file has none until it is complete.
        try:
            os.close(os.open(self.dir, os.O_TMPFILE | os.O_WRONLY, 0o600))
        except OSError:
            self.skipTest("no unnamed files here: the named one is left behind")
        self.write("out", self.OLD)
        p, stop = self.feed_until_stopped([CLI, "-", self.path("out")])
        self.assertEqual(sorted(os.listdir(self.dir)), ["in", "out"])
        p.kill()
        self.assertEqual(p.wait(timeout=30), -signal.SIGKILL)
        stop.set()
        p.stdin.close()
        p.stderr.close()
        self.assertEqual(sorted(os.listdir(self.dir)), ["in", "out"])
        self.assertEqual(self.read("out"), self.OLD)

    def test_a_replaced_output_keeps_its_acl_and_extended_attributes(self):
        # Regression: the new file had the old one's st_mode, whose group
        # bits are the ACL's mask: `nobody` lost its access, the owning
        # group could write, and user.* attributes were gone.
        entries = [(0x01, 6, 0xFFFFFFFF), (0x02, 6, 65534), (0x04, 4, 0xFFFFFFFF),
                   (0x10, 6, 0xFFFFFFFF), (0x20, 4, 0xFFFFFFFF)]
        acl = (2).to_bytes(4, "little") + b"".join(
            tag.to_bytes(2, "little") + perm.to_bytes(2, "little") + ident.to_bytes(4, "little")
            for tag, perm, ident in entries)
        for args in [[self.source, self.path("out")], ["-i", self.path("out")]]:
            with self.subTest(args=args):
                out = self.write("out", self.OLD)
                try:
                    os.setxattr(out, "user.origin", b"kept")
                    os.setxattr(out, "system.posix_acl_access", acl)
                except OSError as e:
                    self.skipTest("no extended attributes or ACLs here: %s" % e)
                self.assertEqual(os.stat(out).st_mode & 0o7777, 0o664)
                r = run(self.INVERT + args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.getxattr(out, "user.origin"), b"kept")
                self.assertEqual(os.getxattr(out, "system.posix_acl_access"), acl)
                self.assertEqual(os.stat(out).st_mode & 0o7777, 0o664)
                self.assertNoTemporary()

    def test_a_stop_signal_removes_the_temporary_and_keeps_the_old_output(self):
        def default_hangup():
            signal.signal(signal.SIGHUP, signal.SIG_DFL)

        for sig in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]:
            with self.subTest(signal=sig.name):
                self.write("out", self.OLD)
                p, stop = self.feed_until_stopped([CLI, "-", self.path("out")], default_hangup)
                p.send_signal(sig)
                code = p.wait(timeout=30)
                stop.set()
                p.stdin.close()
                p.stderr.close()
                # Ended by the signal itself: a shell shows 128 + N.
                self.assertEqual(code, -sig)
                self.assertEqual(sorted(os.listdir(self.dir)), ["in", "out"])
                self.assertEqual(self.read("out"), self.OLD)

    def test_a_shell_sees_128_plus_the_signal_and_an_ignored_hangup_stays_ignored(self):
        self.write("out", self.OLD)
        script = '"$0" - "$1"; echo "exit $?" >&2'
        p, stop = self.feed_until_stopped(["bash", "-c", script, CLI, self.path("out")],
                                          lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        with open("/proc/%d/task/%d/children" % (p.pid, p.pid)) as f:
            child = int(f.read().split()[0])
        os.kill(child, signal.SIGHUP)
        threading.Event().wait(0.3)
        self.assertIsNone(p.poll())
        os.kill(child, signal.SIGTERM)
        p.wait(timeout=30)
        stop.set()
        p.stdin.close()
        with p.stderr:
            self.assertEqual(p.stderr.read().decode().splitlines()[-1], "exit 143")
        self.assertEqual(sorted(os.listdir(self.dir)), ["in", "out"])
        self.assertEqual(self.read("out"), self.OLD)

    def test_in_place_gives_the_transform_of_the_input(self):
        cases = [([], {}), (["-r", "12", "-w", "16", "--bit-order", "lsb"], {"n": 12}),
                 (["-r", "16", "-w", "12"], {"n": 16, "m": 12, "pre": 0}),
                 (["-r", "8", "-w", "8", "--skip", "3", "--count", "1000"],
                  {"n": 8, "m": 8, "skip": 3, "count": 1000})]
        for args, ref in cases:
            with self.subTest(args=args):
                os.chmod(self.write("in", self.data), 0o640)
                r = run(["-i"] + args + [self.source])
                self.assertEqual(r.returncode, 0, r.stderr)
                n, m = ref.get("n", 16), ref.get("m", 16)
                expected = reference(self.data, n, m, ref.get("pre", max(0, m - n)), 0, None,
                                     "and", 0, "lsb" if "lsb" in args else "msb",
                                     skip=ref.get("skip", 0), count=ref.get("count"))
                self.assertEqual(self.read("in"), expected)
                self.assertEqual(os.stat(self.source).st_mode & 0o777, 0o640)
                self.assertEqual(os.listdir(self.dir), ["in"])
        os.mkfifo(self.path("fifo"))
        for target in [self.path("fifo"), "/dev/null"]:
            with self.subTest(target=target):
                r = run(["--in-place", target])
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("Only a regular file can be rewritten in place!", r.stderr.decode())

    def test_the_output_is_flushed_before_the_rename_unless_no_fsync(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        log = self.path("calls")
        for args, calls in [([], ["fsync", "rename", "fsync"]), (["--no-fsync"], ["rename"])]:
            with self.subTest(args=args):
                r = subprocess.run(["strace", "-o", log, "-e",
                                    "trace=fsync,fdatasync,rename,renameat,renameat2", CLI] +
                                   args + [self.source, self.path("out")],
                                   capture_output=True, timeout=60)
                if r.returncode != 0 and b"ptrace" in r.stderr:
                    self.skipTest("strace may not trace here: " + r.stderr.decode())
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(log) as f:
                    seen = [line.split("(")[0] for line in f if "(" in line]
                self.assertEqual([c[:6] if c.startswith("rename") else c for c in seen], calls)
                self.assertEqual(len(self.read("out")), len(self.data) + len(self.data) % 2)
                os.unlink(log)


def xorshift(seed):
    """32-bit xorshift: the same numbers on every Python."""
    state = seed
    while True:
        state ^= (state << 13) & 0xffffffff
        state ^= state >> 17
        state ^= (state << 5) & 0xffffffff
        yield state


def sines(count, amplitude, seed=1, first=0):
    """Two sines and noise of two steps either way, at most 0.9 * amplitude + 2;
    from value `first` on."""
    noise = xorshift(seed + first)
    return [round(amplitude * (0.6 * math.sin(i / 37) + 0.3 * math.sin(i / 11.3))) +
            next(noise) % 5 - 2 for i in range(first, first + count)]


def noise_bytes(count, seed):
    noise = xorshift(seed)
    return bytes(next(noise) & 0xff for _ in range(count))


def pack_values(values, width, lsb=False):
    """The low `width` bits of each value back to back (a fast bit_model.pack)."""
    out, acc, have, mask = bytearray(), 0, 0, (1 << width) - 1
    for v in values:
        if lsb:
            acc |= (v & mask) << have
        else:
            acc = acc << width | (v & mask)
        have += width
        while have >= 8:
            if lsb:
                out.append(acc & 0xff)
                acc >>= 8
            else:
                out.append(acc >> (have - 8) & 0xff)
                acc &= (1 << (have - 8)) - 1
            have -= 8
    if have:
        out.append(acc & 0xff if lsb else acc << (8 - have) & 0xff)
    return bytes(out)


def mipi_raw12(values):
    """Two 12-bit values in three bytes: the top 8 bits of each, then both low nibbles."""
    out = bytearray()
    for a, b in zip(values[0::2], values[1::2]):
        out += bytes([a >> 4, b >> 4, (a & 15) | (b & 15) << 4])
    return bytes(out)


SPARK_BLOCKS = "\u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588"
SPARK_ASCII = "_.-~=+*#"


def sparkline(values, low, high, characters):
    """Each value's nearest of eight steps between low and high."""
    if high <= low:
        return characters[3] * len(values)
    return "".join(characters[min(7, max(0, math.floor((v - low) / (high - low) * 7 + 0.5)))]
                   for v in values)


def utf8_env(**more):
    env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_CTYPE", "LANG")}
    return dict(env, LANG="C.UTF-8", **more)


def guessed(text):
    """The report's candidates: [(score, options, values, plot line or None)]."""
    lines = text.splitlines()
    assert lines[0] == "score  options", text
    candidates = []
    for line in lines[1:]:
        if not line.startswith(" "):
            score, options = line.split("  ", 1)
            candidates.append([float(score), options, None, None])
        elif line.startswith("       values"):
            candidates[-1][2] = [int(v) for v in line.split()[1:]]
        else:
            assert line.startswith("       plot   "), line
            candidates[-1][3] = line[len("       plot   "):]
    return [tuple(c) for c in candidates]


class Guess(TempDirTest):
    # Each case: a name, the values, the bytes, the options the best reading
    # is given as. The first values printed are the signal's own.
    @staticmethod
    def cases():
        s12 = sines(60000, 2000)
        u12 = [v + 2048 for v in s12]
        s16 = sines(60000, 20000, seed=3)
        u10 = [v + 512 for v in sines(60000, 500, seed=5)]
        s20 = sines(40000, 500000, seed=7)
        return [
            ("12-bit signed, lsb first", s12, pack_values(s12, 12, lsb=True),
             "-r 12 -w 16 -p sign --bit-order lsb --unit-order little"),
            ("the same after a header", s12, noise_bytes(512, 9) + pack_values(s12, 12, True),
             "-r 12 -w 16 -p sign --bit-order lsb --unit-order little --skip 512"),
            ("12-bit signed, msb first", s12, pack_values(s12, 12), "-r 12 -w 16 -p sign --unit-order little"),
            ("mipi-raw12 frames", u12, mipi_raw12(u12), "--format mipi-raw12 -w 16 --unit-order little"),
            ("16-bit little-endian", s16, struct.pack("<%dh" % len(s16), *s16),
             "-r 16 -w 16 -p sign --bit-order lsb --unit-order little"),
            ("16-bit big-endian after a header", s16,
             noise_bytes(300, 4) + struct.pack(">%dh" % len(s16), *s16),
             "-r 16 -w 16 -p sign --unit-order little --skip 300"),
            ("10-bit unsigned", u10, pack_values(u10, 10), "-r 10 -w 16 --unit-order little"),
            ("20-bit signed", s20, pack_values(s20, 20), "-r 20 -w 32 -p sign --unit-order little"),
        ]

    def test_names_the_layout_of_synthetic_signals(self):
        for name, values, data, options in self.cases():
            with self.subTest(name):
                source = self.write("in", data)
                r = run(["--guess", source], env=utf8_env())
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                candidates = guessed(r.stdout.decode())
                self.assertEqual(len(candidates), 5)
                score, printed, first, plot = candidates[0]
                self.assertEqual(printed, options)
                self.assertEqual(first, values[:8])
                self.assertGreater(score, 0.1)
                self.assertLessEqual(score, 1)
                scores = [c[0] for c in candidates]
                self.assertEqual(scores, sorted(scores, reverse=True))
                # The sparkline of the first 64 values, between their least and greatest.
                head = values[:64]
                low, high = min(head), max(head)
                self.assertEqual(plot, sparkline(head, low, high, SPARK_BLOCKS) +
                                 f"  64 values, {low} to {high}")
                # The same from standard input, in plain ASCII where the locale is not UTF-8.
                r = run(["--guess", "-"], input_bytes=data, env=dict(utf8_env(), LC_ALL="C"))
                self.assertEqual(r.returncode, 0, r.stderr)
                ascii_plot = guessed(r.stdout.decode())[0][3]
                self.assertEqual(ascii_plot, sparkline(head, low, high, SPARK_ASCII) +
                                 f"  64 values, {low} to {high}")

    def test_the_printed_options_read_the_printed_values(self):
        # Every candidate, pasted before --peek, gives the values printed
        # beside it (the units' bytes in their order, sign-extended where the
        # reading is signed); --format where this program takes it.
        unit_line = re.compile(r"^\d+  ([0-9a-f]+)  ")
        pasted = 0
        for _, _, data, _ in [self.cases()[i] for i in (1, 3, 4)]:
            source = self.write("in", data)
            r = run(["--guess", source])
            for _, options, values, _ in guessed(r.stdout.decode()):
                args = options.split()
                width = int(args[args.index("-w") + 1])
                signed = "sign" in args
                order = "little" if "little" in args else "big"
                with self.subTest(options):
                    p = run(args + ["--peek", "8", source])
                    if p.returncode == 2 and b"no such option" in p.stderr:
                        self.assertNotIn("-r", args)
                        continue
                    self.assertEqual(p.returncode, 0, p.stderr)
                    units = [int.from_bytes(bytes.fromhex(m.group(1)), order) for m in
                             map(unit_line.match, p.stdout.decode().splitlines()) if m]
                    if signed:
                        units = [u - (1 << width) if u >> (width - 1) else u for u in units]
                    self.assertEqual(units, values)
                    pasted += 1
        self.assertGreaterEqual(pasted, 6)

    def test_skip_and_count_set_the_range_the_guess_reads(self):
        _, values, data, _ = self.cases()[1]
        source = self.write("in", data)
        for args, options in [(["--skip", "512"], "-r 12 -w 16 -p sign --bit-order lsb --unit-order little --skip 512"),
                              (["--skip", "256"], "-r 12 -w 16 -p sign --bit-order lsb --unit-order little --skip 512"),
                              (["--skip", "515", "--count", "60K"],
                               "-r 12 -w 16 -p sign --bit-order lsb --unit-order little --skip 515")]:
            with self.subTest(args=args):
                r = run(["--guess"] + args + [source])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(guessed(r.stdout.decode())[0][1], options)
        r = run(["--guess", "--skip", "512", "-"], input_bytes=data)
        self.assertEqual((r.returncode, guessed(r.stdout.decode())[0][2]), (0, values[:8]))
        # -q changes nothing: the guess draws no progress.
        self.assertEqual(run(["--guess", "-q", source]).stdout, run(["--guess", source]).stdout)
        r = run(["--guess", "--skip", "1000", "--count", "15", source])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode(), "quorril-cli: no layout stands out: " + source +
                         " holds 15 bytes in the range of --skip and --count, and the guess "
                         "takes 16 at least\n")

    def test_random_and_constant_bytes_give_no_guess(self):
        for name, data, why in [
                ("random", noise_bytes(200000, 11), "the best reading scores 0.0"),
                ("constant", b"\x55" * 100000, "every byte read of {} is 0x55"),
                ("zeros", bytes(5000), "every byte read of {} is 0x00")]:
            with self.subTest(name):
                source = self.write("in", data)
                r = run(["--guess", source])
                self.assertEqual(r.returncode, 1)
                self.assertIn("quorril-cli: no layout stands out: " + why.format(source),
                              r.stderr.decode())
                if name == "random":
                    self.assertTrue(all(c[0] < 0.1 for c in guessed(r.stdout.decode())))
                else:
                    self.assertEqual(r.stdout, b"")
        for device, why in [("/dev/zero", "every byte read of /dev/zero is 0x00"),
                            ("/dev/urandom", "the best reading scores 0.0")]:
            with self.subTest(device):
                r = run(["--guess", device])
                self.assertEqual(r.returncode, 1)
                self.assertIn("no layout stands out: " + why, r.stderr.decode())

    def test_every_kind_of_input(self):
        _, _, data, options = self.cases()[0]
        self.write("signal", data)
        self.write("empty", b"")
        self.write("short", b"\x01\x02\x03\x04\x05")
        os.mkdir(self.path("folder"))
        # Each: the arguments, what stands on standard input, the exit code and
        # a text of standard error (None: nothing), and whether the report is printed.
        cases = [
            ([self.path("signal")], None, 0, None, True),
            (["-"], data, 0, None, True),
            ([self.path("empty")], None, 1, self.path("empty") + " holds no bytes", False),
            (["-"], b"", 1, "standard input holds no bytes", False),
            ([self.path("short")], None, 1, "holds 5 bytes, and the guess takes 16 at least",
             False),
            ([self.path("missing")], None, 1, "No such file or directory", False),
            ([self.path("folder")], None, 1, "Is a directory", False),
            # Opened, but no byte of it can be read.
            (["/proc/self/mem"], None, 1, "/proc/self/mem: Input/output error", False),
            # A procfs file says it is empty and is not.
            (["/proc/self/maps"], None, None, None, True),
        ]
        for args, stdin, code, error, report in cases:
            with self.subTest(args=args):
                r = run(["--guess"] + args, input_bytes=stdin)
                if code is not None:
                    self.assertEqual(r.returncode, code, r.stderr)
                if error is None and code == 0:
                    self.assertEqual(r.stderr, b"")
                elif error is not None:
                    self.assertIn(error, r.stderr.decode())
                self.assertEqual(r.stdout.startswith(b"score  options\n"), report, r.stdout)
                if code == 0:
                    self.assertEqual(guessed(r.stdout.decode())[0][1], options)
        # A folder handed on as standard input opens, and fails its first read.
        folder = os.open(self.dir, os.O_RDONLY)
        try:
            r = run(["--guess", "-"], stdin=folder)
        finally:
            os.close(folder)
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertIn("standard input: Is a directory", r.stderr.decode())
        # A FIFO by its name, and closed standard streams.
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        def feed():
            with open(fifo, "wb") as f:
                f.write(data)
        writer = threading.Thread(target=feed)
        writer.start()
        r = run(["--guess", fifo])
        writer.join()
        self.assertEqual((r.returncode, guessed(r.stdout.decode())[0][1]), (0, options))
        for stream, text in [(0, "Cannot open input file!\nstandard input: Bad file descriptor"),
                             (1, "Cannot open output file!\nstandard output: Bad file descriptor")]:
            with self.subTest(closed=stream):
                r = run(["--guess", "-" if stream == 0 else self.path("signal")],
                        stdin=subprocess.DEVNULL, preexec_fn=lambda: os.close(stream))
                self.assertEqual(r.returncode, 1)
                self.assertIn(text, r.stderr.decode())

    def bytes_read_by(self, args):
        """The bytes quorril-cli has read (read and pread calls, /proc/PID/io's
        rchar) once it has printed its report: its standard output is a pipe
        filled beforehand, so that it waits in its first write, its reading
        done, until the pipe is drained."""
        out_read, out_write = os.pipe()
        os.set_blocking(out_write, False)
        filled = 0
        try:
            while True:
                filled += os.write(out_write, b"\0" * 65536)
        except BlockingIOError:
            pass
        os.set_blocking(out_write, True)
        p = subprocess.Popen([CLI] + args, stdout=out_write, stderr=subprocess.PIPE)
        os.close(out_write)
        try:
            # Waiting in its write (where the kernel says so), or its count
            # unchanged for a second.
            io, steady = None, 0
            while steady < 20 and p.poll() is None:
                with open(f"/proc/{p.pid}/io") as f:
                    now = dict(line.split(": ") for line in f.read().splitlines())
                steady = steady + 1 if now == io else 0
                io = now
                with open(f"/proc/{p.pid}/wchan") as f:
                    if "pipe_write" in f.read():
                        break
                time.sleep(0.05)
            self.assertIsNone(p.poll(), "ended before its output was drained")
        finally:
            drained = b""
            while chunk := os.read(out_read, 1 << 20):
                drained += chunk
            os.close(out_read)
            p.wait(timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr.read())
        p.stderr.close()
        return int(io["rchar"]), drained[filled:].decode()

    def test_a_large_file_is_read_in_the_few_ranges_of_the_guess(self):
        with open(CLI, "rb") as f:
            if f.read(2) == b"#!":
                self.skipTest("an emulator's own reads would count as the program's")
        if not os.path.exists(f"/proc/{os.getpid()}/wchan"):
            self.skipTest("no /proc/PID/wchan here")
        # 1 GiB, sparse: a 12-bit signal after a header where the guess reads
        # (docs/guess.md: the first MiB, four ranges of 256 KiB spread to the
        # end), with a margin either way, and holes elsewhere.
        size, head, each = 1 << 30, 1 << 20, 256 << 10
        ranges = [(0, head)] + [(head + (size - head - each) * j // 3, each) for j in range(4)]
        source = self.path("large")
        with open(source, "wb") as f:
            f.write(noise_bytes(512, 9))
            for offset, length in ranges:
                # Whole pairs of values from the header's end, the signal's own there.
                start = max(512, offset - (64 << 10))
                start -= (start - 512) % 3
                end = min(size, offset + length + (64 << 10))
                first = (start - 512) // 3 * 2
                values = sines((end - start) * 2 // 3 + 2, 2000, first=first)
                f.seek(start)
                f.write(pack_values(values, 12, lsb=True)[:end - start])
            f.truncate(size)
        values = sines(8, 2000)
        options = "-r 12 -w 16 -p sign --bit-order lsb --unit-order little --skip 512"
        read, report = self.bytes_read_by(["--guess", source])
        self.assertEqual(guessed(report)[0][1:3], (options, values[:8]))
        # 2 MiB of samples, and the few KiB the loader reads of the libraries.
        self.assertGreaterEqual(read, 2 << 20)
        self.assertLess(read, (2 << 20) + (256 << 10))

    def test_a_stream_is_read_no_further_than_its_first_bytes(self):
        # The writer never ends: the guess ends on its first 2 MiB. What the
        # pipe took is at most that and the pipe's buffer.
        _, _, data, options = self.cases()[0]
        # Whole records again and again: 3.4 MiB.
        stream = data * 40
        p = subprocess.Popen([CLI, "--guess", "-"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        capacity = fcntl.fcntl(p.stdin.fileno(), 1032)  # F_GETPIPE_SZ
        written = 0
        try:
            while written < len(stream):
                written += os.write(p.stdin.fileno(), stream[written:written + 65536])
        except BrokenPipeError:
            pass
        out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 0, err)
        self.assertEqual(guessed(out.decode())[0][1], options)
        self.assertGreaterEqual(written, 2 << 20)
        self.assertLessEqual(written, (2 << 20) + capacity)

    def test_plot_draws_the_peeks_units_in_the_units_range(self):
        ramp = bytes([0, 36, 73, 109, 146, 182, 219, 255])
        source = self.write("ramp", ramp * 5)
        signed = [b - 256 if b > 127 else b for b in ramp * 5]
        for args, env, plot in [
                (["-r", "8", "-w", "8", "--peek", "8"], utf8_env(),
                 "plot of units 0 to 7, 0 (bottom) to 255 (top):\n0  " + SPARK_BLOCKS + "\n"),
                (["-r", "8", "-w", "8", "--peek", "8"], dict(utf8_env(), LC_ALL="C"),
                 "plot of units 0 to 7, 0 (bottom) to 255 (top):\n0  " + SPARK_ASCII + "\n"),
                # Signed: the ramp's top half is below zero.
                (["-r", "8", "-w", "8", "-p", "sign", "--peek", "8"], dict(utf8_env(), LC_ALL="C"),
                 "plot of units 0 to 7, -128 (bottom) to 127 (top):\n0  =+*#_.-~\n"),
                # Wider units: the same values low in their range; and lines
                # as wide as $COLUMNS where standard output is no terminal.
                (["-r", "8", "-w", "16", "-p", "sign", "--peek", "40"],
                 dict(utf8_env(), LC_ALL="C", COLUMNS="14"),
                 "plot of units 0 to 39, -32768 (bottom) to 32767 (top):\n" +
                 "".join(f"{i:2d}  " + sparkline(signed[i:i + 10], -32768, 32767, SPARK_ASCII) +
                         "\n" for i in range(0, 40, 10))),
        ]:
            with self.subTest(args=args):
                r = run(args + ["--plot", source], env=env)
                self.assertEqual(r.returncode, 0, r.stderr)
                table = run(args + [source]).stdout.decode()
                self.assertEqual(r.stdout.decode(), table + plot)

    def test_plot_on_a_terminal_fits_it_and_draws_no_progress(self):
        # Standard output and standard error on one terminal of 30 columns:
        # the plot's lines fit it, and no progress line comes between them;
        # a run on the same terminal still draws its bar.
        source = self.write("in", bytes(range(256)) * 4096)
        for args, plot in [(["-r", "8", "-w", "8", "--peek", "100", "--plot", source], True),
                           (["-r", "8", "-w", "8", source, self.path("out")], False)]:
            with self.subTest(args=args):
                master, slave = pty.openpty()
                fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 30, 0, 0))
                p = subprocess.Popen([CLI] + args, stdout=slave, stderr=slave,
                                     env=dict(utf8_env(), LC_ALL="C"))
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
                self.assertEqual(p.wait(timeout=30), 0, text)
                lines = text.decode().split("\r\n")
                if plot:
                    self.assertNotIn(b"\r", text.replace(b"\r\n", b""))
                    self.assertNotIn(b"MiB", text)
                    start = lines.index("plot of units 0 to 99, 0 (bottom) to 255 (top):")
                    drawn = lines[start + 1:-1]
                    self.assertEqual([len(line) for line in drawn], [30, 30, 30, 26])
                    self.assertEqual("".join(line[4:] for line in drawn),
                                     sparkline(range(100), 0, 255, SPARK_ASCII))
                else:
                    self.assertIn(b"100%", text)


def named_format_values(name, data):
    """The values of a named format computed from its bit map, byte by byte:
    an independent model of the formats' tables."""
    out = []
    if name in ("mipi-raw10", "mipi-raw14", "mipi-raw12", "mono12packed", "mono10packed"):
        size = {"mipi-raw10": 5, "mipi-raw14": 7}.get(name, 3)
        data = data + bytes(-len(data) % size)
        for at in range(0, len(data), size):
            b = data[at:at + size]
            if name == "mipi-raw10":
                out += [b[i] << 2 | (b[4] >> (2 * i)) & 3 for i in range(4)]
            elif name == "mipi-raw14":
                low = b[4] | b[5] << 8 | b[6] << 16
                out += [b[i] << 6 | (low >> (6 * i)) & 63 for i in range(4)]
            elif name == "mipi-raw12":
                out += [b[0] << 4 | b[2] & 15, b[1] << 4 | b[2] >> 4]
            elif name == "mono12packed":
                out += [b[0] << 4 | b[1] & 15, b[2] << 4 | b[1] >> 4]
            else:
                out += [b[0] << 2 | b[1] & 3, b[2] << 2 | (b[1] >> 4) & 3]
    elif name == "v210":
        data = data + bytes(-len(data) % 4)
        for at in range(0, len(data), 4):
            word = int.from_bytes(data[at:at + 4], "little")
            out += [word & 1023, (word >> 10) & 1023, (word >> 20) & 1023]
    elif name in ("p010", "p012", "p016"):
        bits = {"p010": 10, "p012": 12, "p016": 16}[name]
        data = data + bytes(len(data) % 2)
        out = [int.from_bytes(data[at:at + 2], "little") >> (16 - bits)
               for at in range(0, len(data), 2)]
    elif name in ("mono10p", "mono12p"):
        bits = 10 if name == "mono10p" else 12
        stream = int.from_bytes(data, "little")
        total = len(data) * 8
        out = [(stream >> k) & ((1 << bits) - 1) for k in range(0, total, bits)]
    elif name == "iq12":
        stream = int.from_bytes(data, "big") << (-len(data) * 8 % 24)
        total = len(data) * 8 + (-len(data) * 8 % 24)
        for k in range(0, total, 12):
            v = (stream >> (total - k - 12)) & 4095
            out.append(v - 4096 if v & 2048 else v)
    else:
        raise AssertionError(name)
    return out


def units16(values, order="big"):
    return b"".join((v & 0xFFFF).to_bytes(2, order) for v in values)


class Records(TempDirTest):
    """--format and --fields: the input read as records, each kept field
    into a unit."""

    NAMES = ["mipi-raw10", "mipi-raw12", "mipi-raw14", "mono10packed", "mono12packed",
             "mono10p", "mono12p", "v210", "p010", "p012", "p016", "iq12"]

    def test_list_names_every_format_with_its_line(self):
        r = run(["--format", "list"])
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual([line.split()[0] for line in lines], self.NAMES)
        for line in lines:
            self.assertGreater(len(line.split(None, 1)[1]), 20, line)

    def test_every_named_format_against_its_bit_map(self):
        rng = random.Random(7)
        for name in self.NAMES:
            # Lengths that end inside a record and inside a word too.
            for size in (0, 1, 5, 12, 61, 840, 100003):
                data = rng.randbytes(size)
                values = named_format_values(name, data)
                with open(self.path("in"), "wb") as f:
                    f.write(data)
                for order in ("big", "little"):
                    with self.subTest(name=name, size=size, order=order):
                        out = self.path("out")
                        r = run(["--format", name, "-w", "16", "--unit-order", order,
                                 self.path("in"), out])
                        self.assertEqual(r.returncode, 0, r.stderr)
                        self.assertEqual(self.read("out"), units16(values, order))
                with self.subTest(name=name, size=size, stream="pipe"):
                    r = run(["--format", name, "-", "-"], input_bytes=data)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stdout, units16(values))

    def test_skip_and_count_take_the_range(self):
        data = random.Random(3).randbytes(3000)
        with open(self.path("in"), "wb") as f:
            f.write(data)
        for skip, count in ((7, None), (3, 100), (2999, None), (5000, None), (0, 0)):
            args = ["--skip", str(skip)] + ([] if count is None else ["--count", str(count)])
            part = data[skip:] if count is None else data[skip:skip + count]
            want = units16(named_format_values("mipi-raw12", part))
            with self.subTest(skip=skip, count=count):
                r = run(["--format", "mipi-raw12"] + args + [self.path("in"), self.path("out")])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.read("out"), want)
                r = run(["--format", "mipi-raw12"] + args + ["-", "-"], input_bytes=data)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, want)

    def test_packed_write_widths_run_across_blocks(self):
        # More than one input block, so the packer carries bits between them.
        data = random.Random(5).randbytes(3 * 1024 * 1024 + 5)
        values = named_format_values("mipi-raw12", data)
        with open(self.path("in"), "wb") as f:
            f.write(data)
        for m in (12, 13, 7):
            # The format's own bit order, lsb first, packs the units.
            want = bit_model.pack([v & ((1 << m) - 1) for v in values], m, "lsb")
            with self.subTest(m=m):
                r = run(["--format", "mipi-raw12", "-w", str(m), self.path("in"),
                         self.path("out")])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.read("out"), want)

    def test_random_fields_against_the_reference(self):
        rng = random.Random(11)
        for trial in range(60):
            pieces = []
            for _ in range(rng.randint(1, 4)):
                kind = rng.random()
                if kind < 0.2:
                    pieces.append("x%d" % rng.randint(1, 9))
                elif kind < 0.35:
                    pieces.append("%d*%d" % (rng.randint(2, 3), rng.randint(1, 16)))
                else:
                    pieces.append("%d%s" % (rng.randint(1, 16), "s" if rng.random() < 0.3 else ""))
            fields = ",".join(pieces)
            if all(p.startswith("x") for p in pieces):
                fields += ",5"
            bit_order = rng.choice(["msb", "lsb"])
            word_order = rng.choice([None, "big16", "little16", "big32", "little32"])
            data = rng.randbytes(rng.randint(0, 400))
            _, layout = bit_model.fields_layout(fields)
            raw = bit_model.record_values(data, fields, bit_order, word_order)
            values = []
            for k, v in enumerate(raw):
                width, signed, _ = layout[k % len(layout)]
                values.append(v - (1 << width) if signed and v >> (width - 1) else v)
            args = ["--fields", fields, "--bit-order", bit_order]
            if word_order:
                args += ["--input-order", word_order]
            with self.subTest(fields=fields, bit_order=bit_order, word_order=word_order):
                r = run(args + ["--unit-order", "little", "-", "-"], input_bytes=data)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, units16(values, "little"))

    def test_units_take_the_padding_options(self):
        data = bytes([0xF1, 0x23, 0x45])  # mipi-raw12: 0xF15, 0x234
        cases = [
            ([], [0xF15, 0x234], 16),
            (["-p", "1"], [0xFF15, 0xF234], 16),
            (["-p", "sign"], [0xFF15, 0x0234], 16),
            (["--post", "4"], [0xF150, 0x2340], 16),
            (["-p", "1", "--post", "2"], [0xFC57, 0xC8D3], 16),
            (["-w", "32", "-p", "1"], [0xFFFFFF15, 0xFFFFF234], 32),
            (["-w", "8"], [0x15, 0x34], 8),
        ]
        for args, values, m in cases:
            with self.subTest(args=args):
                r = run(["--format", "mipi-raw12"] + args + ["-", "-"], input_bytes=data)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, b"".join(v.to_bytes(m // 8, "big") for v in values))

    def test_mask_of_a_record_of_one_field(self):
        data = bytes([0x12, 0x34, 0xFF, 0xFF])  # p010: the top 10 bits of 0x3412, 0xFFFF
        values = named_format_values("p010", data)
        r = run(["--format", "p010", "-m", "0x3ff", "-o", "xor", "-", "-"], input_bytes=data)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, units16([v ^ 0x3FF for v in values]))

    def test_in_place_rewrites_through_the_file_layer(self):
        data = random.Random(2).randbytes(999)
        with open(self.path("f"), "wb") as f:
            f.write(data)
        r = run(["--format", "mipi-raw12", "-i", self.path("f")])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("f"), units16(named_format_values("mipi-raw12", data)))

    def test_a_failed_run_leaves_the_old_output(self):
        with open(self.path("out"), "wb") as f:
            f.write(b"old")
        r = run(["--format", "v210", self.path("missing"), self.path("out")])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(self.read("out"), b"old")

    def test_refusals_say_what_to_use(self):
        cases = [
            (["--fields", "12q"], "--fields: '12q' has '12q' at 0: not a field"),
            (["--fields", "12,3*"], "--fields: '12,3*' has nothing at 5: not a field"),
            (["--format", "raw99"], "--format: 'raw99' is not a named format; allowed: "
             "mipi-raw10, mipi-raw12,"),
            (["--format", "v210", "--fields", "10"], "--fields: '10' is given with a named "
             "format; allowed with --format v210: one of --format and --fields"),
            (["--fields", "10", "-r", "10"], "-r/--read-bits: 10 is given with a record; "
             "allowed with --fields 10: none (the record's fields set the widths)"),
            (["--format", "mipi-raw12", "-m", "0xfff"], "-m/--mask: 0xfff is given with a "
             "record of 2 fields; allowed with --format mipi-raw12: none"),
            (["--fields", "2*12", "-o", "xor"], "-o/--op: 'xor' is given with a record of 2 "
             "fields; allowed with --fields 2*12: and"),
            (["--format", "v210", "--bit-order", "msb"], "--bit-order: 'msb' is not the "
             "format's bit order; allowed with --format v210: lsb, or none given"),
            (["--format", "p010", "--input-order", "big16"], "--input-order: 'big16' is not the "
             "format's input order; allowed with --format p010: little16, or none given"),
            (["--fields", "12", "--input-order", "middle"], "--input-order: 'middle' is not an "
             "input order; allowed: none, big16, little16, big32, little32"),
            (["--fields", "12,10", "--pre", "2"], "--pre: 2 is given with fields of several "
             "widths; allowed with --fields 12,10: none (--post places"),
            (["--fields", "12", "-w", "33"], "-w/--write-bits: 33 is out of range"),
            (["--format", "mipi-raw12", "-p", "2"], "-p/--pad: '2' is not a padding value"),
            (["--format", "mipi-raw12", "--pre", "5"], "--pre: 5 is out of range; allowed: 0 to "
             "4 (the padding total"),
            # The first mistake in the engine's order: the record before the widths.
            (["--format", "raw99", "-w", "40", "-r", "50"], "--format: 'raw99'"),
            (["--strict", "--format", "v210"], "--strict: checks the units --pack packs"),
            (["--fields", ""], "--fields: an empty value names no record"),
            (["--format", ""], "--format: an empty value names no record"),
            (["--pack", "--format", "v210", "--peek", "4"], "--pack and --peek"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run(args + [self.path("in"), self.path("out")])
                self.assertEqual(r.returncode, 2)
                self.assertIn(message, r.stderr.decode())
                self.assertFalse(os.path.exists(self.path("out")))

    def test_peek_shows_the_units_of_the_run_with_record_and_field(self):
        rng = random.Random(13)
        data = rng.randbytes(203)
        with open(self.path("in"), "wb") as f:
            f.write(data)
        for args, fields in ((["--format", "mipi-raw10"], 4), (["--format", "v210", "-w", "12"], 3),
                             (["--fields", "5s,x3,7", "-w", "32"], 2),
                             (["--format", "iq12", "--skip", "5", "--count", "17"], 2)):
            m = int(args[args.index("-w") + 1]) if "-w" in args else 16
            whole = run(args + [self.path("in"), "-"]).stdout
            self.assertTrue(whole)
            if m % 8:
                stream = int.from_bytes(whole, "little")
                units = [(stream >> (m * k)) & ((1 << m) - 1) for k in range(len(whole) * 8 // m)]
            else:
                units = [int.from_bytes(whole[k:k + m // 8], "big")
                         for k in range(0, len(whole), m // 8)]
            for k in (1, 5, 1000):
                with self.subTest(args=args, k=k):
                    r = run(args + ["--peek", str(k), self.path("in")])
                    self.assertEqual(r.returncode, 0, r.stderr)
                    lines = r.stdout.decode().splitlines()
                    want = ["%d  %0*x  record %d field %d" % (i, (m + 3) // 4, v, i // fields,
                                                                i % fields)
                            for i, v in enumerate(units[:k])]
                    self.assertEqual(lines, want)

    def test_layout_line_of_units_that_share_one(self):
        cases = [
            (["--format", "mipi-raw12"], "0 0 0 0 " + "X " * 11 + "X"),
            (["--format", "iq12"], "s s s s " + "X " * 11 + "X"),
            (["--format", "p010", "-p", "sign", "-w", "32", "--post", "3"],
             "s " * 19 + "X " * 10 + "0 0 0"),
            (["--fields", "10,x2", "-p", "1", "--post", "2"], "1 1 1 1 " + "X " * 10 + "1 1"),
            (["--format", "mipi-raw12", "-w", "8"], "x x x x " + "X " * 7 + "X"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                r = run(["--layout"] + args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode(), line + "\n")
        # The line is the units': the padding bits as a run writes them.
        r = run(["--fields", "10,x2", "-p", "1", "--post", "2", "-", "-"],
                input_bytes=bytes([0x12, 0x34]))
        # Two records: bits 0-9, and 12-21 with the bits past the end 0.
        self.assertEqual(r.stdout, units16([0xF000 | (0x1234 >> 6) << 2 | 3,
                                            0xF000 | 0x100 << 2 | 3]))
        for args in (["--fields", "10,12"], ["--fields", "12,12s"], ["--format", "iq12", "-p", "1",
                     "--post", "2"]):
            with self.subTest(args=args):
                r = run(["--layout"] + args)
                self.assertEqual(r.returncode, 2)
                self.assertIn("the record's units have no one layout line", r.stderr.decode())
        # A --post past the unit is the engine's fault, as for a run.
        r = run(["--layout", "--format", "mipi-raw12", "--post", "5"])
        self.assertEqual(r.returncode, 2)
        self.assertIn("--post: 5 is out of range; allowed: 0 to 4", r.stderr.decode())


def whole_record_bytes(fields, word_order):
    """The bytes of the shortest input of whole records of whole words."""
    period, _ = bit_model.fields_layout(fields)
    word = {None: 1, "big16": 2, "little16": 2, "big32": 4, "little32": 4}[word_order]
    bits = period
    while bits % (8 * word):
        bits += period
    return bits // 8


def random_fields(rng):
    pieces = []
    for _ in range(rng.randint(1, 4)):
        kind = rng.random()
        if kind < 0.2:
            pieces.append("x%d" % rng.randint(1, 9))
        elif kind < 0.35:
            pieces.append("%d*%d" % (rng.randint(2, 3), rng.randint(1, 16)))
        else:
            pieces.append("%d%s" % (rng.randint(1, 16), "s" if rng.random() < 0.3 else ""))
    fields = ",".join(pieces)
    if all(p.startswith("x") for p in pieces):
        fields += ",5"
    return fields


class Packing(TempDirTest):
    """--pack: units back into records or groups, the inverse of the run;
    --input-order with the plain settings."""

    FORMAT_FIELDS = {"mipi-raw10": (None, 5), "mipi-raw12": (None, 3), "mipi-raw14": (None, 7),
                     "mono10packed": (None, 3), "mono12packed": (None, 3), "mono10p": (None, 5),
                     "mono12p": (None, 3), "v210": ("x", 4), "p010": ("x", 2), "p012": ("x", 2),
                     "p016": (None, 2), "iq12": (None, 3)}

    def unpack_and_pack(self, args, data, through):
        """Unpacks `data` with `args`, then packs the units with the same
        args: through files, or pipes, or one of each."""
        with open(self.path("in"), "wb") as f:
            f.write(data)
        if through == "files":
            r = run(args + [self.path("in"), self.path("units")])
            self.assertEqual(r.returncode, 0, r.stderr)
            units = self.read("units")
            r = run(["--pack"] + args + [self.path("units"), self.path("back")])
            self.assertEqual(r.returncode, 0, r.stderr)
            return units, self.read("back")
        r = run(args + ["-", "-"], input_bytes=data)
        self.assertEqual(r.returncode, 0, r.stderr)
        units = r.stdout
        with open(self.path("units"), "wb") as f:
            f.write(units)
        r = run(["--pack"] + args + [self.path("units"), "-"])
        self.assertEqual(r.returncode, 0, r.stderr)
        return units, r.stdout

    def test_every_named_format_round_trips(self):
        rng = random.Random(31)
        for name, (ignored, size) in self.FORMAT_FIELDS.items():
            for records, write, order in ((1, "16", "big"), (700, "16", "little"),
                                          (40000, "32", "big"), (333, "17", "big")):
                data = bytearray(rng.randbytes(records * size))
                # The bits the format ignores, as packing writes them: 0.
                if name == "v210":
                    for at in range(3, len(data), 4):
                        data[at] &= 0x3F
                elif name == "p010":
                    for at in range(0, len(data), 2):
                        data[at] &= 0xC0
                elif name == "p012":
                    for at in range(0, len(data), 2):
                        data[at] &= 0xF0
                elif name == "mono10packed":
                    for at in range(1, len(data), 3):
                        data[at] &= 0x33
                data = bytes(data)
                args = ["--format", name, "-w", write]
                if write != "17":
                    args += ["--unit-order", order]
                through = rng.choice(["files", "pipes"])
                with self.subTest(name=name, records=records, args=args, through=through):
                    units, back = self.unpack_and_pack(args, data, through)
                    self.assertEqual(back, data)
                    # And the units of the packed records are the same units.
                    r = run(args + ["-", "-"], input_bytes=back)
                    self.assertEqual(r.stdout, units)

    def test_ignored_bits_are_zero(self):
        # v210: the top 2 bits of each little-endian word; p010: the low 6.
        for name, data, want in (("v210", b"\xff\xff\xff\xff", b"\xff\xff\xff\x3f"),
                                 ("p010", b"\xff\xff\x01\x80", b"\xc0\xff\x00\x80")):
            with self.subTest(name=name):
                units, back = self.unpack_and_pack(["--format", name], data, "pipes")
                self.assertEqual(back, want)

    def test_random_fields_round_trip(self):
        rng = random.Random(37)
        for trial in range(50):
            fields = random_fields(rng)
            bit_order = rng.choice(["msb", "lsb"])
            word_order = rng.choice([None, "big16", "little16", "big32", "little32"])
            write = rng.choice(["16", "32", "17"])
            args = ["--fields", fields, "--bit-order", bit_order, "-w", write]
            if word_order:
                args += ["--input-order", word_order]
            data = rng.randbytes(whole_record_bytes(fields, word_order) * rng.randint(1, 60))
            through = rng.choice(["files", "pipes"])
            with self.subTest(args=args, through=through):
                units, back = self.unpack_and_pack(args, data, through)
                self.assertEqual(len(back), len(data))
                r = run(args + ["-", "-"], input_bytes=back)
                self.assertEqual(r.stdout, units)
                if "x" not in fields:
                    self.assertEqual(back, data)

    def test_plain_settings_round_trip(self):
        rng = random.Random(41)
        cases = [
            ["-r", "12", "-w", "16"],
            ["-r", "12", "-w", "16", "-p", "sign", "--unit-order", "little"],
            ["-r", "12", "-w", "16", "-p", "1", "--post", "3"],
            ["-r", "10", "-w", "16", "--bit-order", "lsb", "--pre", "2"],
            ["-r", "12", "-w", "13", "-m", "0x5a5", "-o", "xor"],
            ["-r", "5", "-w", "32", "-p", "sign", "--post", "7"],
            ["-r", "12", "-w", "16", "--input-order", "little16"],
            ["-r", "10", "-w", "32", "--input-order", "big32"],
        ]
        for args in cases:
            n = int(args[1])
            # Whole groups of whole 32-bit words.
            for groups in (32, 32 * 5001):
                data = rng.randbytes(groups * n // 8)
                with self.subTest(args=args, groups=groups):
                    units, back = self.unpack_and_pack(args, data, rng.choice(["files", "pipes"]))
                    self.assertEqual(back, data)

    def test_packing_the_low_bits_of_little_endian_words(self):
        # 16-bit words written little-endian (a numpy uint16 array's tofile()
        # on x86-64), their low 12 bits packed most significant first.
        rng = random.Random(43)
        words = [rng.randrange(1 << 16) for _ in range(5000)]
        data = b"".join(w.to_bytes(2, "little") for w in words)
        want = bit_model.pack([w & 0xFFF for w in words], 12, "msb")
        r = run(["--input-order", "little16", "-r", "16", "-w", "12", "-", "-"], input_bytes=data)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, want)
        # Read as bytes, the words are taken big-endian: other values.
        r = run(["-r", "16", "-w", "12", "-", "-"], input_bytes=data)
        self.assertNotEqual(r.stdout, want)
        try:
            import numpy as np
        except ImportError:
            return
        a = np.frombuffer(data, "<u2") & 0xFFF
        pairs = a.reshape(-1, 2).astype(np.uint32)
        packed = np.stack([pairs[:, 0] >> 4, (pairs[:, 0] & 0xF) << 4 | pairs[:, 1] >> 8,
                           pairs[:, 1] & 0xFF], axis=1).astype(np.uint8)
        self.assertEqual(want, packed.tobytes())

    def test_input_order_reads_the_plain_settings_in_words(self):
        # The groups of little-endian words are those of the words' bytes
        # swapped, read as they come.
        rng = random.Random(47)
        for order, word in (("little16", 2), ("little32", 4), ("big16", 2), ("big32", 4)):
            for n, m in ((12, 16), (16, 12), (10, 32), (7, 8)):
                data = rng.randbytes(word * rng.randint(0, 900))
                swapped = b"".join(data[k:k + word][::-1] if order.startswith("little")
                                   else data[k:k + word] for k in range(0, len(data), word))
                want = reference(swapped, n, m, None, None, None, "and", 0)
                with self.subTest(order=order, n=n, m=m):
                    r = run(["--input-order", order, "-r", str(n), "-w", str(m), "-", "-"],
                            input_bytes=data)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stdout, want)

    def test_strict_refuses_a_unit_unpacking_cannot_give(self):
        cases = [
            (["--fields", "12"], units16([0x0123, 0x1000]), "unit 1 (record 1, field 0)"),
            (["--fields", "12s"], units16([0xF800, 0x0800]), "unit 1 (record 1, field 0)"),
            (["--format", "mipi-raw12"], units16([0x0FFF, 0x0FFF, 0x8000]),
             "unit 2 (record 1, field 0)"),
        ]
        for args, units, where in cases:
            with self.subTest(args=args):
                r = run(["--pack"] + args + ["-", "-"], input_bytes=units)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(self.path("old"), "wb") as f:
                    f.write(b"old")
                r = run(["--pack", "--strict"] + args + ["-", self.path("old")],
                        input_bytes=units)
                self.assertEqual(r.returncode, 1)
                self.assertIn(where, r.stderr.decode())
                self.assertEqual(self.read("old"), b"old")
        # Without --strict the field's low bits are packed.
        r = run(["--pack", "--fields", "12", "-", "-"], input_bytes=units16([0x0123, 0x1abc]))
        self.assertEqual(r.stdout, bytes.fromhex("123abc"))

    def test_pack_in_place_and_the_range(self):
        data = random.Random(53).randbytes(3 * 999)
        r = run(["--format", "mipi-raw12", "-", "-"], input_bytes=data)
        with open(self.path("f"), "wb") as f:
            f.write(b"HEAD" + r.stdout)
        r = run(["--pack", "--format", "mipi-raw12", "-i", "--skip", "4", self.path("f")])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("f"), data)

    def test_the_numpy_code_of_the_docs_recipes_gives_the_units(self):
        # Each ```python block of docs/command-line.md that starts with
        # "# quorril-cli ARGS in.raw out.bin: np.fromfile('out.bin', T) is v"
        # computes v from in.raw; the program's output must equal it.
        try:
            import numpy as np
        except ImportError:
            self.skipTest("numpy is not installed")
        page = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                            "docs", "command-line.md")
        with open(page, encoding="utf-8") as f:
            text = f.read()
        head = re.compile(r"^# quorril-cli (.*) in\.raw out\.bin: "
                          r"np\.fromfile\('out\.bin', np\.(\w+)\) is v$")
        rng = random.Random(61)
        checked = 0
        for block in re.findall(r"^```python\n(.*?)^```", text, re.S | re.M):
            m = head.match(block.splitlines()[0])
            if not m:
                continue
            args = m.group(1).split()
            size = self.FORMAT_FIELDS[args[args.index("--format") + 1]][1]
            with self.subTest(args=args):
                with open(self.path("in.raw"), "wb") as f:
                    f.write(rng.randbytes(size * 997))
                r = run(["-q"] + args + [self.path("in.raw"), self.path("out.bin")])
                self.assertEqual(r.returncode, 0, r.stderr)
                got = np.fromfile(self.path("out.bin"), getattr(np, m.group(2)))
                scope = {"np": np}
                cwd = os.getcwd()
                os.chdir(self.dir)
                try:
                    exec(block, scope)
                finally:
                    os.chdir(cwd)
                self.assertTrue(np.array_equal(got, scope["v"]), args)
                checked += 1
        # One recipe for every named format.
        self.assertEqual(checked, len(self.FORMAT_FIELDS))

    def test_devices_procfs_progress_and_a_closed_pipe(self):
        # Inputs of no known size are read as streams, by the record run and
        # the packing run alike.
        r = run(["--format", "v210", "--count", "4000", "/dev/zero", "-"])
        self.assertEqual((r.returncode, r.stdout), (0, bytes(3000 * 2)), r.stderr)
        r = run(["--pack", "--format", "mipi-raw12", "--count", "4000", "/dev/zero", "-"])
        self.assertEqual((r.returncode, r.stdout), (0, bytes(3000)), r.stderr)
        with open("/proc/version", "rb") as f:
            text = f.read()
        r = run(["--fields", "8", "/proc/version", "-"])
        self.assertEqual((r.returncode, r.stdout), (0, units16(list(text))), r.stderr)
        r = run(["--fields", "8", "--peek", "2", "/dev/zero"])
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["0  0000  record 0 field 0", "1  0000  record 1 field 0"])
        # The progress bar on a terminal, and its summary line.
        source = self.path("in")
        with open(source, "wb") as f:
            f.write(bytes(3 << 20))
        for args in (["--format", "mipi-raw12"], ["--pack", "--format", "mipi-raw12"]):
            with self.subTest(args=args):
                master, slave = pty.openpty()
                p = subprocess.Popen([CLI] + args + [source, self.path("out")], stderr=slave)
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
                out = "4.0" if "--pack" not in args else "2.2"
                self.assertIn(b"100%", text)
                self.assertRegex(text, rb"\n3\.0 MiB in, " + out.encode() + rb" MiB out, ")
        # A closed pipe on standard output ends the run.
        with open(source, "wb") as f:
            f.write(bytes(8 << 20))
        p = subprocess.Popen([CLI, "--format", "v210", source, "-"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        p.stdout.read(10)
        p.stdout.close()
        _, err = p.communicate(timeout=30)
        self.assertIn(p.returncode, (-signal.SIGPIPE, 1), err)

    def test_whole_groups_drops_a_last_record_cut_short(self):
        data = bytes.fromhex("0123456789")  # mipi-raw12: 1 record, then 2 bytes of one
        r = run(["--format", "mipi-raw12", "-", "-"], input_bytes=data)
        self.assertEqual(len(r.stdout), 8)
        r = run(["--format", "mipi-raw12", "--whole-groups", "-", "-"], input_bytes=data)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, units16([0x015, 0x234]))
        with open(self.path("in"), "wb") as f:
            f.write(random.Random(59).randbytes(2 * 1024 * 1024 + 4))
        for extra in ([], ["--count", "1000"]):
            with self.subTest(extra=extra):
                r = run(["--fields", "3*10", "--whole-groups"] + extra + [self.path("in"), "-"])
                self.assertEqual(r.returncode, 0, r.stderr)
                size = 1000 if extra else 2 * 1024 * 1024 + 4
                self.assertEqual(len(r.stdout), size * 8 // 30 * 3 * 2)


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg is not installed (scripts/packages/cli.txt)")
class FfmpegPeers(TempDirTest):
    """Frames that FFmpeg decodes to planar 10-bit samples, against
    quorril-cli's units of the same bytes put in planes."""

    def ffmpeg(self, args):
        r = subprocess.run(["ffmpeg", "-v", "error", "-nostdin"] + args +
                           ["-f", "rawvideo", "-pix_fmt", self.planar, "-y", self.path("ff")],
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return self.read("ff")

    def samples(self, name):
        r = run(["--format", name, "--unit-order", "little", self.path("in"), "-"])
        self.assertEqual(r.returncode, 0, r.stderr)
        return [int.from_bytes(r.stdout[k:k + 2], "little") for k in range(0, len(r.stdout), 2)]

    @staticmethod
    def planes(*planes):
        return b"".join(v.to_bytes(2, "little") for plane in planes for v in plane)

    def test_v210_frames(self):
        self.planar = "yuv422p10le"
        rng = random.Random(21)
        # Widths whose lines need no padding (a multiple of 48 pixels); FFmpeg
        # 5.1 gives zeros for frames of 48x1 and 48x2 (128 and 256 bytes).
        for width, height in ((48, 4), (96, 7), (480, 16)):
            data = rng.randbytes(width // 6 * 16 * height)
            with open(self.path("in"), "wb") as f:
                f.write(data)
            with self.subTest(width=width, height=height):
                want = self.ffmpeg(["-f", "v210", "-s", "%dx%d" % (width, height), "-i",
                                    self.path("in")])
                values = self.samples("v210")
                # The samples come Cb Y Cr Y, over and over.
                got = self.planes(values[1::2], values[0::4], values[2::4])
                self.assertEqual(got, want)

    def test_p010le_frames(self):
        self.planar = "yuv420p10le"
        rng = random.Random(22)
        for width, height in ((2, 2), (32, 8), (640, 36)):
            data = rng.randbytes(width * height * 3)
            with open(self.path("in"), "wb") as f:
                f.write(data)
            with self.subTest(width=width, height=height):
                want = self.ffmpeg(["-f", "rawvideo", "-pix_fmt", "p010le", "-s",
                                    "%dx%d" % (width, height), "-i", self.path("in")])
                values = self.samples("p010")
                luma, chroma = values[:width * height], values[width * height:]
                self.assertEqual(self.planes(luma, chroma[0::2], chroma[1::2]), want)

    def test_y210le_frames(self):
        # Y210: 4:2:2 in little-endian 16-bit words Y0 U Y1 V, each value in
        # the top 10 bits, as P010's words are.
        self.planar = "yuv422p10le"
        rng = random.Random(23)
        for width, height in ((2, 1), (64, 8), (720, 12)):
            data = rng.randbytes(width * height * 4)
            with open(self.path("in"), "wb") as f:
                f.write(data)
            with self.subTest(width=width, height=height):
                want = self.ffmpeg(["-f", "rawvideo", "-pix_fmt", "y210le", "-s",
                                    "%dx%d" % (width, height), "-i", self.path("in")])
                values = self.samples("p010")
                self.assertEqual(len(values), width * height * 2)
                got = self.planes(values[0::2], values[1::4], values[3::4])
                self.assertEqual(got, want)


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=1)
