#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times the Python module's out= calls against a memcpy of the same output
bytes, signed against unsigned unpacking at every kernel level, and numpy's
best code for each job beside them.

    PYTHONPATH=build/python python3 bench/buffers_bench.py [--size-mib N] [--runs R]

1. out=: unpack() of 12-, 10- and 3-bit groups into 16-, 16- and 8-bit
   values, and pack() of 16-bit words into 12 bits, each into a buffer made
   once, against numpy.copyto() of an array of the output's size into
   another made once (a memcpy of the same output bytes), and against the
   call with a new output each time. tracemalloc then runs the out= call
   in a loop and reports the largest block allocated meanwhile: none of
   the output's size.
2. signed=True against signed=False, 12 -> 16 and 10 -> 16 with out=, at
   every kernel level the processor runs (each in a child process with
   SKELVANE_KERNELS set, which the module reads once).
3. numpy's code for the same jobs into a buffer made once (ufuncs with
   out=), unsigned and, for 12 bits, signed: the unsigned code with the
   sign fix-up a user writes (arithmetic shifts of int16 views).

Every round runs each entry once, so that a slow spell of the machine falls
on all of them alike; the fastest time counts. Prints milliseconds and
ratios. Exits 1 when an entry's output differs from the others'; the
figures are never checked.

Defaults: 64 MiB of input (or BENCH_SIZE_MIB), 5 rounds (or BENCH_RUNS).
"""
import argparse
import os
import subprocess
import sys
import time
import tracemalloc

import numpy as np

import skelvane

LEVELS = ["portable", "sse2", "ssse3", "avx2", "avx512"]


def fastest(entries, runs):
    """Each entry's fastest time in seconds over the rounds."""
    best = [float("inf")] * len(entries)
    for _ in range(runs):
        for i, entry in enumerate(entries):
            start = time.perf_counter()
            entry()
            best[i] = min(best[i], time.perf_counter() - start)
    return best


def be_words(data, offset, stride, count, dtype=">u2"):
    """The 16-bit big-endian words at offset, offset + stride, ..., in place."""
    return np.ndarray((count,), dtype=dtype, buffer=data, offset=offset, strides=(stride,))


# numpy's code, into a buffer made once: the strided views read the input
# in place, and each output column is written by one or two ufuncs.

def numpy_unpack_12(data, out):
    n = len(data) // 3
    cols = out.reshape(n, 2)
    np.right_shift(be_words(data, 0, 3, n), 4, out=cols[:, 0])
    np.bitwise_and(be_words(data, 1, 3, n), 0xFFF, out=cols[:, 1])


def numpy_unpack_12_signed(data, out):
    # The first group is the top of a big-endian word: one arithmetic shift
    # of it as int16. The second is its low 12 bits: up to the top, then an
    # arithmetic shift back down.
    n = len(data) // 3
    cols = out.reshape(n, 2)
    np.right_shift(be_words(data, 0, 3, n, ">i2"), 4, out=cols[:, 0])
    second = cols[:, 1]
    np.left_shift(be_words(data, 1, 3, n, ">i2"), 4, out=second)
    second >>= 4


def numpy_unpack_10(data, out):
    n = len(data) // 5
    cols = out.reshape(n, 4)
    np.right_shift(be_words(data, 0, 5, n), 6, out=cols[:, 0])
    for k, shift in ((1, 4), (2, 2)):
        np.right_shift(be_words(data, k, 5, n), shift, out=cols[:, k])
        cols[:, k] &= 0x3FF
    np.bitwise_and(be_words(data, 3, 5, n), 0x3FF, out=cols[:, 3])


def numpy_unpack_3(data, out):
    n = len(data) // 3
    groups = np.frombuffer(data, np.uint8).reshape(n, 3)
    cols = out.reshape(n, 8)
    sources = [(0, 5), (0, 2), ("w0", 7), (1, 4), (1, 1), ("w1", 6), (2, 3), (2, 0)]
    for k, (source, shift) in enumerate(sources):
        column = cols[:, k]
        if isinstance(source, str):
            np.right_shift(be_words(data, int(source[1]), 3, n), shift, out=column,
                           casting="unsafe")
        else:
            np.right_shift(groups[:, source], shift, out=column)
        if k != 0:
            column &= 7


def numpy_pack_12(words, out):
    pairs = words.reshape(-1, 2)
    first, second = pairs[:, 0], pairs[:, 1]
    cols = out.reshape(-1, 3)
    np.right_shift(first, 4, out=cols[:, 0], casting="unsafe")
    middle = cols[:, 1]
    np.left_shift(first, 4, out=middle, casting="unsafe")
    middle |= (second >> 8).astype(np.uint8) & 0xF
    cols[:, 2] = second


def largest_allocation_in_loop(call, times):
    """The largest block tracemalloc sees allocated and still held, and the
    peak of all traced memory above the start, while `call` runs `times`."""
    tracemalloc.start()
    tracemalloc.reset_peak()
    start, _ = tracemalloc.get_traced_memory()
    largest = 0
    for _ in range(times):
        call()
        snapshot = tracemalloc.take_snapshot()
        sizes = [stat.size for stat in snapshot.statistics("traceback")]
        largest = max([largest] + sizes)
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    return largest, peak - start


def out_section(data, words, runs):
    print("1. out= against a memcpy of the output bytes (numpy.copyto between two buffers "
          "made once)")
    print(f"{'case':<16} {'out=':>8} {'memcpy':>8} {'new out':>8} {'out/memcpy':>11} "
          f"{'new/memcpy':>11} {'largest block in loop':>22} {'output':>10}")
    cases = [
        ("unpack 12 -> 16", lambda out: skelvane.unpack(data, 12, out=out),
         lambda: skelvane.unpack(data, 12), np.uint16, (len(data) * 8 // 12)),
        ("unpack 10 -> 16", lambda out: skelvane.unpack(data, 10, out=out),
         lambda: skelvane.unpack(data, 10), np.uint16, (len(data) * 8 // 10)),
        ("unpack 3 -> 8", lambda out: skelvane.unpack(data, 3, out=out),
         lambda: skelvane.unpack(data, 3), np.uint8, (len(data) * 8 // 3)),
        ("pack 16 -> 12", lambda out: skelvane.pack(words, 12, out=out),
         lambda: skelvane.pack(words, 12), np.uint8, len(words) * 12 // 8),
    ]
    for name, into, fresh, dtype, count in cases:
        out = np.zeros(count, dtype)
        source = np.ones(count, dtype)
        copy_target = np.zeros(count, dtype)
        into(out)
        np.copyto(copy_target, source)
        into_s, copy_s, fresh_s = fastest(
            [lambda: into(out), lambda: np.copyto(copy_target, source), fresh], runs)
        largest, peak = largest_allocation_in_loop(lambda: into(out), 3)
        print(f"{name:<16} {into_s * 1e3:7.1f}ms {copy_s * 1e3:7.1f}ms {fresh_s * 1e3:7.1f}ms "
              f"{into_s / copy_s:11.2f} {fresh_s / copy_s:11.2f} "
              f"{largest:>15} B (peak {peak} B) {out.nbytes:>10}")
    print()


def level_child(level, size, runs):
    """Signed against unsigned, with out=, at the level this process runs."""
    data = np.random.default_rng(1).integers(0, 256, size, dtype=np.uint8).tobytes()
    for bits in (12, 10):
        count = len(data) * 8 // bits
        unsigned_out = np.zeros(count, np.uint16)
        signed_out = np.zeros(count, np.int16)
        unsigned_s, signed_s = fastest(
            [lambda: skelvane.unpack(data, bits, out=unsigned_out),
             lambda: skelvane.unpack(data, bits, signed=True, out=signed_out)], runs)
        expected = unsigned_out.astype(np.int32)
        expected[expected >= 1 << (bits - 1)] -= 1 << bits
        agree = np.array_equal(expected, signed_out)
        print(f"{level:<9} {bits:>2} -> 16 {unsigned_s * 1e3:9.1f}ms {signed_s * 1e3:9.1f}ms "
              f"{signed_s / unsigned_s:15.2f}{'' if agree else '  WRONG'}")
        if not agree:
            return 1
    return 0


def levels_section(size_mib, runs):
    print("2. signed=True against signed=False, with out=, per kernel level")
    print(f"{'level':<9} {'case':<8} {'unsigned':>11} {'signed':>11} {'signed/unsigned':>15}")
    status = 0
    for level in LEVELS:
        environment = dict(os.environ, SKELVANE_KERNELS=level)
        r = subprocess.run([sys.executable, __file__, "--level-child", level,
                            "--size-mib", str(size_mib), "--runs", str(runs)],
                           env=environment, capture_output=True, text=True)
        sys.stdout.write(r.stdout)
        sys.stderr.write(r.stderr)
        status |= r.returncode
    print("(a level above the processor's runs the highest it has)")
    print()
    return status


def numpy_section(data, words, runs):
    print("3. numpy's code into a buffer made once, beside the module's out= call")
    print(f"{'case':<22} {'module':>8} {'numpy':>8} {'numpy/module':>13}")
    status = 0
    cases = [
        ("unpack 12 -> 16", lambda out: skelvane.unpack(data, 12, out=out),
         lambda out: numpy_unpack_12(data, out), np.uint16, 12),
        ("unpack 12 -> 16 signed", lambda out: skelvane.unpack(data, 12, signed=True, out=out),
         lambda out: numpy_unpack_12_signed(data, out), np.int16, 12),
        ("unpack 10 -> 16", lambda out: skelvane.unpack(data, 10, out=out),
         lambda out: numpy_unpack_10(data, out), np.uint16, 10),
        ("unpack 3 -> 8", lambda out: skelvane.unpack(data, 3, out=out),
         lambda out: numpy_unpack_3(data, out), np.uint8, 3),
    ]
    for name, module, vectorised, dtype, bits in cases:
        ours = np.zeros(len(data) * 8 // bits, dtype)
        theirs = np.zeros_like(ours)
        module_s, numpy_s = fastest([lambda: module(ours), lambda: vectorised(theirs)], runs)
        if not np.array_equal(ours, theirs):
            print(f"{name}: the module and numpy disagree", file=sys.stderr)
            status = 1
        print(f"{name:<22} {module_s * 1e3:7.1f}ms {numpy_s * 1e3:7.1f}ms "
              f"{numpy_s / module_s:13.2f}")
    ours = np.zeros(len(words) * 12 // 8, np.uint8)
    theirs = np.zeros_like(ours)
    module_s, numpy_s = fastest([lambda: skelvane.pack(words, 12, out=ours),
                                 lambda: numpy_pack_12(words, theirs)], runs)
    if not np.array_equal(ours, theirs):
        print("pack 16 -> 12: the module and numpy disagree", file=sys.stderr)
        status = 1
    print(f"{'pack 16 -> 12':<22} {module_s * 1e3:7.1f}ms {numpy_s * 1e3:7.1f}ms "
          f"{numpy_s / module_s:13.2f}")
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size-mib", type=int, default=int(os.environ.get("BENCH_SIZE_MIB", 64)))
    parser.add_argument("--runs", type=int, default=int(os.environ.get("BENCH_RUNS", 5)))
    parser.add_argument("--level-child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.size_mib < 1 or args.runs < 1:
        parser.error("the size and the rounds must be at least 1")
    # A whole number of every case's groups: 3, 5 and 4 bytes.
    size = args.size_mib << 20
    size -= size % 60
    if args.level_child:
        return level_child(args.level_child, size, args.runs)

    data = np.random.default_rng(1).integers(0, 256, size, dtype=np.uint8).tobytes()
    words = np.frombuffer(data, np.uint16)
    print(f"input {size / 2**20:.1f} MiB, fastest of {args.runs} rounds; "
          f"numpy {np.__version__}, skelvane {skelvane.__version__}")
    print()
    out_section(data, words, args.runs)
    status = levels_section(args.size_mib, args.runs)
    status |= numpy_section(data, words, args.runs)
    return status


if __name__ == "__main__":
    sys.exit(main())
