#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times skelvane.dask on local clusters of worker processes, and the Zarr
codec skelvane.numcodecs.PackBits against what a user would pick instead.

    PYTHONPATH=build/python python3 bench/cluster_bench.py [--size-mib N] [--runs R]
        [--workers 1,2,4] [--codec-mib M] [--dir DIR]

unpack_file(path, bits).sum() of a page-cached random file (default 2048
MiB under /dev/shm, made for the run and removed after it) for 3 -> 8 and
12 -> 16, on a LocalCluster of 1, 2 and 4 worker processes of one thread
each: seconds (the fastest of the rounds, after a first run that starts
the workers' imports; each on new task keys), GB/s of input and the
speed-up over one worker (the first of --workers). Beside it, in each round
of the first cluster, unpack() of the whole file, memory-mapped, and its
sum in this one process; each cluster's time over that. Then the same for
transform_file(path, out, read_bits=12, write_bits=16) in 64 MiB blocks
into a new file beside the input, against the module's transform_file() in
this one process; the two outputs are compared once for each cluster.

The codec: encode and decode of an array of `--codec-mib` MiB (default
64), GB/s of the array's bytes, for 1-bit values in a bool array against
numcodecs' own PackBits, and for 12-bit values in uint16 words against the
numpy code for the same bytes (bench/memory_bench.py's, faster than the
usual astype-then-shift forms; it checks no value, where the codec does);
numpy.copy of the array's bytes is the limit. Exits 1 when any two that
should agree do not; the figures are never checked.
"""
import argparse
import filecmp
import logging
import mmap
import os
import sys
import tempfile
import time

import numpy as np

import skelvane
import skelvane.dask
from skelvane.numcodecs import PackBits

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from memory_bench import numpy_pack_12, numpy_unpack_12  # noqa: E402


def fastest(function, runs):
    """The fastest time of `runs` calls, and the last call's result."""
    best, result = float("inf"), None
    for _ in range(runs):
        start = time.perf_counter()
        result = function()
        best = min(best, time.perf_counter() - start)
    return best, result


def whole_file_sum(path, bits):
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
        values = skelvane.unpack(data, bits)
        return int(values.sum(dtype=np.uint64))


def make_input(folder, size):
    fd, path = tempfile.mkstemp(prefix="cluster_bench.", suffix=".raw", dir=folder)
    rng = np.random.default_rng(1)
    with os.fdopen(fd, "wb") as f:
        for start in range(0, size, 64 << 20):
            f.write(rng.integers(0, 256, min(64 << 20, size - start), dtype=np.uint8).tobytes())
    return path


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def bench_cluster(path, size, worker_counts, runs):
    from dask.distributed import Client, LocalCluster
    from dask.graph_manipulation import clone

    status = 0
    cases = [(3, "3 -> 8"), (12, "12 -> 16")]
    baseline, rows = {}, []
    # transform_file: the module's in this process, and the cluster's.
    whole_out, blocks_out = path + ".whole", path + ".blocks"
    transform = {"read_bits": 12, "write_bits": 16}
    whole_transform = float("inf")
    for workers in worker_counts:
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=":0", silence_logs=logging.ERROR) as cluster, \
                Client(cluster) as client:
            best = float("inf")
            for _ in range(runs + 1):  # the first starts the workers' imports
                if workers == worker_counts[0]:
                    seconds, _ = timed(lambda: skelvane.transform_file(path, whole_out,
                                                                       **transform))
                    whole_transform = min(whole_transform, seconds)
                seconds, _ = timed(lambda: skelvane.dask.transform_file(path, blocks_out,
                                                                        client=client,
                                                                        **transform))
                best = min(best, seconds)
            if not filecmp.cmp(whole_out, blocks_out, shallow=False):
                print(f"transform_file: {workers} workers' output differs", file=sys.stderr)
                status = 1
            os.unlink(blocks_out)
            rows.append((None, "transform", workers, best))
            for bits, name in cases:
                total = skelvane.dask.unpack_file(path, bits).sum(dtype=np.uint64)
                # New keys each time: the scheduler may still hold the last
                # round's result under the old ones.
                run = lambda: int(clone(total).compute())
                run()  # the workers' first imports and maps
                best = float("inf")
                first = bits not in baseline
                if first:
                    baseline[bits] = (float("inf"), None)
                for _ in range(runs):
                    # With the first cluster, each round runs the whole file
                    # in this process right beside it, so that a busy spell
                    # of the machine falls on both alike.
                    if first:
                        seconds, whole = timed(lambda: whole_file_sum(path, bits))
                        baseline[bits] = (min(seconds, baseline[bits][0]), whole)
                    seconds, result = timed(run)
                    best = min(best, seconds)
                    if result != baseline[bits][1]:
                        print(f"{name}: the cluster's sum {result} is not {baseline[bits][1]}",
                              file=sys.stderr)
                        status = 1
                rows.append((bits, name, workers, best))
            client.close()
    print(f"input {size / 2**20:.0f} MiB in {os.path.dirname(path)}, fastest of {runs} rounds; "
          f"unpack_file(path, bits).sum() in 64 MiB chunks, transform_file in 64 MiB blocks")
    baseline[None] = (whole_transform, None)
    print(f"{'case':<10} {'workers':>7} {'seconds':>8} {'GB/s':>7} {'speed-up':>9} "
          f"{'/ whole-file':>13}")
    print(f"{'transform':<10} {'module':>7} {whole_transform:8.3f} "
          f"{size / whole_transform / 1e9:7.2f} {'':>9} {'':>13}   (one process: "
          "transform_file(path, out, read_bits=12, write_bits=16))")
    for bits, name in cases:
        seconds, _ = baseline[bits]
        print(f"{name:<10} {'unpack':>7} {seconds:8.3f} {size / seconds / 1e9:7.2f} "
              f"{'':>9} {'':>13}   (one process, the whole file memory-mapped)")
    one_worker = {}
    for bits, name, workers, seconds in sorted(rows, key=lambda row: (row[0] or 0, row[2])):
        one_worker.setdefault(bits, seconds)
        print(f"{name:<10} {workers:>7} {seconds:8.3f} {size / seconds / 1e9:7.2f} "
              f"{one_worker[bits] / seconds:9.2f} {seconds / baseline[bits][0]:13.2f}")
    return status


def rate(nbytes, seconds):
    return f"{nbytes / seconds / 1e9:7.2f}"


def bench_codec(size, runs):
    import numcodecs

    status = 0
    rng = np.random.default_rng(2)
    print(f"\ncodec: an array of {size / 2**20:.0f} MiB, fastest of {runs} rounds, GB/s of the "
          "array's bytes")
    print(f"{'case':<34} {'encode':>7} {'decode':>7} {'stored':>7}")
    flags = rng.integers(0, 2, size, dtype=np.uint8).astype(bool)
    words = rng.integers(0, 4096, size // 2, dtype=np.uint16)
    scratch = np.ones(size, np.uint8)
    copy_s, _ = fastest(lambda: np.copy(scratch), runs)
    print(f"{'numpy.copy (the limit)':<34} {rate(size, copy_s)} {rate(size, copy_s)}")

    ours, theirs = PackBits(1), numcodecs.PackBits()
    for name, codec in (("skelvane PackBits(1), bool", ours),
                        ("numcodecs PackBits(), bool", theirs)):
        encode_s, encoded = fastest(lambda: codec.encode(flags), runs)
        decode_s, decoded = fastest(lambda: codec.decode(encoded), runs)
        if not np.array_equal(np.asarray(decoded).view(bool)[:flags.size], flags):
            print(f"{name}: the round trip differs", file=sys.stderr)
            status = 1
        print(f"{name:<34} {rate(size, encode_s)} {rate(size, decode_s)} "
              f"{len(encoded) / size:7.3f}")

    codec = PackBits(12)
    encode_s, encoded = fastest(lambda: codec.encode(words), runs)
    decode_s, decoded = fastest(lambda: codec.decode(encoded), runs)
    numpy_encode_s, packed = fastest(lambda: numpy_pack_12(words), runs)
    numpy_decode_s, unpacked = fastest(lambda: numpy_unpack_12(packed), runs)
    if not (np.array_equal(decoded, words) and np.array_equal(unpacked, words)
            and bytes(encoded)[-len(packed):] == packed.tobytes()):
        print("12 bits: the codec and numpy disagree", file=sys.stderr)
        status = 1
    print(f"{'skelvane PackBits(12), uint16':<34} {rate(size, encode_s)} {rate(size, decode_s)} "
          f"{len(encoded) / size:7.3f}")
    print(f"{'numpy for 12 bits, uint16':<34} {rate(size, numpy_encode_s)} "
          f"{rate(size, numpy_decode_s)} {packed.nbytes / size:7.3f}")
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size-mib", type=int, default=2048)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--workers", default="1,2,4")
    parser.add_argument("--codec-mib", type=int, default=64)
    parser.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    args = parser.parse_args()
    worker_counts = [int(n) for n in args.workers.split(",")]
    if args.size_mib < 1 or args.runs < 1 or args.codec_mib < 1 or min(worker_counts) < 1:
        parser.error("the sizes, the rounds and the workers must be at least 1")
    if args.dir is not None:
        if not os.path.exists(args.dir):
            parser.error(f"--dir {args.dir}: no such folder")
        if not os.path.isdir(args.dir):
            parser.error(f"--dir {args.dir}: not a folder")
        if not os.access(args.dir, os.W_OK | os.X_OK):
            parser.error(f"--dir {args.dir}: the folder is not writable")
    print(f"skelvane {skelvane.__version__}, numpy {np.__version__}, {os.cpu_count()} cores, "
          f"load average {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    size = args.size_mib << 20
    path = make_input(args.dir, size)
    try:
        status = bench_cluster(path, size, worker_counts, args.runs)
    finally:
        for made in (path, path + ".whole", path + ".blocks"):
            if os.path.exists(made):
                os.unlink(made)
    status |= bench_codec((args.codec_mib << 20) // 4 * 4, args.runs)
    print(f"load average after: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    return status


if __name__ == "__main__":
    sys.exit(main())
