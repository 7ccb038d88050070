#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times the Python module skelvane in memory against numpy code for the
same job and against a copy of the same output size.

    PYTHONPATH=build/python python3 bench/memory_bench.py [--size-mib N] [--runs R]

The cases: unpacking 12-, 10- and 3-bit groups (most significant bit first)
into 16-, 16- and 8-bit unsigned integers, and packing the low 12 and 10
bits of 16-bit words back to back. Each has three entries: the module (unpack() or
pack(), a new array or bytes object each time), numpy's vectorised code for
the same job (also a new array each time; whole groups only, the input's
length is chosen for that), and numpy.copy() of an array of the output's
size. Every round runs each entry once, so that a slow spell of the machine
falls on all of them alike; the fastest time of each counts. Prints GB/s of
input (1e9 bytes per second; for the copy, the case's input over the copy's
time) and the ratios module/numpy and copy/module (the copy's time over the
module's: 1.00 is as fast as the copy). Exits 1 when the module and numpy
disagree; the figures are never checked.

Defaults: 64 MiB (or BENCH_SIZE_MIB), 5 rounds (or BENCH_RUNS).
"""
import argparse
import os
import sys
import time

import numpy as np

import skelvane


def big_endian_words(data, offset, stride, count):
    """A strided view of the 16-bit big-endian words at offset, offset +
    stride, ...: two bytes of each group, read in place."""
    return np.ndarray((count,), dtype=">u2", buffer=data, offset=offset, strides=(stride,))


# The numpy code. Each reads the input through strided views without a copy
# and writes each output column with one or two ufuncs into the new array;
# these beat the common astype-then-shift forms by 1.5 to 2 times here.

def numpy_unpack_12(data):
    """3 bytes -> 2 values: the first 12 bits and the next 12."""
    n = len(data) // 3
    out = np.empty((n, 2), np.uint16)
    np.right_shift(big_endian_words(data, 0, 3, n), 4, out=out[:, 0])
    np.bitwise_and(big_endian_words(data, 1, 3, n), 0xFFF, out=out[:, 1])
    return out.reshape(-1)


def numpy_unpack_10(data):
    """5 bytes -> 4 values, each inside one 16-bit window."""
    n = len(data) // 5
    out = np.empty((n, 4), np.uint16)
    np.right_shift(big_endian_words(data, 0, 5, n), 6, out=out[:, 0])
    for k, shift in ((1, 4), (2, 2)):
        column = out[:, k]
        np.right_shift(big_endian_words(data, k, 5, n), shift, out=column)
        column &= 0x3FF
    np.bitwise_and(big_endian_words(data, 3, 5, n), 0x3FF, out=out[:, 3])
    return out.reshape(-1)


def numpy_unpack_3(data):
    """3 bytes -> 8 values: six inside one byte, two across a byte's edge."""
    n = len(data) // 3
    groups = np.frombuffer(data, np.uint8).reshape(n, 3)
    out = np.empty((n, 8), np.uint8)
    # (source: byte 0 to 2, or a 16-bit window at byte 0 or 1; right shift)
    sources = [(0, 5), (0, 2), ("w0", 7), (1, 4), (1, 1), ("w1", 6), (2, 3), (2, 0)]
    for k, (source, shift) in enumerate(sources):
        column = out[:, k]
        if isinstance(source, str):
            words = big_endian_words(data, int(source[1]), 3, n)
            np.right_shift(words, shift, out=column, casting="unsafe")
        else:
            np.right_shift(groups[:, source], shift, out=column)
        if k != 0:
            column &= 7
    return out.reshape(-1)


def numpy_pack_12(words):
    """2 words -> 3 bytes: the low 12 bits of each, most significant first."""
    pairs = words.reshape(-1, 2)
    first, second = pairs[:, 0], pairs[:, 1]
    out = np.empty((len(pairs), 3), np.uint8)
    np.right_shift(first, 4, out=out[:, 0], casting="unsafe")
    middle = out[:, 1]
    np.left_shift(first, 4, out=middle, casting="unsafe")
    middle |= (second >> 8).astype(np.uint8) & 0xF
    out[:, 2] = second  # its low byte
    return out.reshape(-1)


def numpy_pack_10(words):
    """4 words -> 5 bytes: the low 10 bits of each, most significant first."""
    quads = (words.reshape(-1, 4) & 0x3FF).astype(np.uint64)
    joined = quads[:, 0] << 30 | quads[:, 1] << 20 | quads[:, 2] << 10 | quads[:, 3]
    # The 40 bits as the low five bytes of a big-endian 64-bit word.
    return joined.astype(">u8").view(np.uint8).reshape(-1, 8)[:, 3:].reshape(-1)


def fastest(functions, argument, runs):
    """Each function's fastest time over the rounds, and its last result."""
    best = [float("inf")] * len(functions)
    results = [None] * len(functions)
    for _ in range(runs):
        for i, function in enumerate(functions):
            results[i] = None  # the last output is freed before the next
            start = time.perf_counter()
            results[i] = function(argument)
            best[i] = min(best[i], time.perf_counter() - start)
    return best, results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size-mib", type=int, default=int(os.environ.get("BENCH_SIZE_MIB", 64)))
    parser.add_argument("--runs", type=int, default=int(os.environ.get("BENCH_RUNS", 5)))
    args = parser.parse_args()
    if args.size_mib < 1 or args.runs < 1:
        parser.error("the size and the rounds must be at least 1")

    # A whole number of every case's groups: 3, 5, 4 and 8 bytes.
    size = args.size_mib << 20
    size -= size % 120
    data = np.random.default_rng(1).integers(0, 256, size, dtype=np.uint8).tobytes()
    words = np.frombuffer(data, np.uint16)

    cases = [
        ("unpack 12 -> 16", data, lambda d: skelvane.unpack(d, 12), numpy_unpack_12),
        ("unpack 10 -> 16", data, lambda d: skelvane.unpack(d, 10), numpy_unpack_10),
        ("unpack 3 -> 8", data, lambda d: skelvane.unpack(d, 3), numpy_unpack_3),
        ("pack 16 -> 12", words, lambda w: skelvane.pack(w, 12), numpy_pack_12),
        ("pack 16 -> 10", words, lambda w: skelvane.pack(w, 10), numpy_pack_10),
    ]
    print(f"input {size / 2**20:.1f} MiB, fastest of {args.runs} rounds, GB/s of input; "
          f"numpy {np.__version__}, skelvane {skelvane.__version__}")
    print(f"{'case':<16} {'module':>8} {'numpy':>8} {'copy':>8} {'module/numpy':>13} "
          f"{'copy/module':>12}")
    status = 0
    for name, argument, module, vectorised in cases:
        sample = module(argument)
        output_bytes = sample.nbytes if isinstance(sample, np.ndarray) else len(sample)
        del sample
        scratch = np.ones(output_bytes, np.uint8)
        copy = lambda _: np.copy(scratch)
        (module_s, numpy_s, copy_s), (ours, theirs, _) = fastest([module, vectorised, copy],
                                                                 argument, args.runs)
        ours = np.frombuffer(ours, np.uint8) if isinstance(ours, bytes) else ours
        if not np.array_equal(ours.view(np.uint8), theirs.view(np.uint8)):
            print(f"{name}: the module and numpy disagree", file=sys.stderr)
            status = 1
        input_bytes = argument.nbytes if isinstance(argument, np.ndarray) else len(argument)
        rate = lambda seconds: input_bytes / seconds / 1e9
        print(f"{name:<16} {rate(module_s):8.2f} {rate(numpy_s):8.2f} {rate(copy_s):8.2f} "
              f"{numpy_s / module_s:13.2f} {copy_s / module_s:12.2f}")
        del ours, theirs, scratch
    return status


if __name__ == "__main__":
    sys.exit(main())
