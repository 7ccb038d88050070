# SPDX-License-Identifier: MIT
"""numpy's best plain code for two packed formats beside the module's
unpack(data, format=NAME), and skelvane_records_bench (the engine's
unpacking of records): camera RAW12 (two 12-bit values in 3 bytes) and
video v210 (three 10-bit values in each little-endian 32-bit word), both
into 16-bit values, on one thread.

    PYTHONPATH=build/python python3 bench/records_numpy_bench.py [--size-mib N] [--runs R]

Prints GB/s (1e9 bytes per second) of input; the fastest round counts. Each
way is checked against the formulas on the first bytes, and the module's
arrays against numpy's whole. Without the module on the path, numpy alone."""

import argparse
import time

import numpy as np

try:
    import skelvane
except ImportError:  # numpy's figures alone
    skelvane = None


def raw12(data):
    b = data.reshape(-1, 3)
    out = np.empty((b.shape[0], 2), dtype=np.uint16)
    low = b[:, 2]
    np.left_shift(b[:, 0], 4, out=out[:, 0], dtype=np.uint16)
    out[:, 0] |= low & 15
    np.left_shift(b[:, 1], 4, out=out[:, 1], dtype=np.uint16)
    out[:, 1] |= low >> 4
    return out.reshape(-1)


def v210(data):
    w = data.view("<u4")
    out = np.empty((w.shape[0], 3), dtype=np.uint16)
    out[:, 0] = w & 1023
    out[:, 1] = (w >> 10) & 1023
    out[:, 2] = (w >> 20) & 1023
    return out.reshape(-1)


def check(data):
    d = [int(x) for x in data[:12]]
    assert list(raw12(data[:12])) == [
        v for i in range(0, 12, 3)
        for v in (d[i] << 4 | d[i + 2] & 15, d[i + 1] << 4 | d[i + 2] >> 4)]
    words = [int.from_bytes(bytes(d[i:i + 4]), "little") for i in range(0, 12, 4)]
    assert list(v210(data[:12])) == [w >> s & 1023 for w in words for s in (0, 10, 20)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size-mib", type=int, default=64)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    size = args.size_mib << 20
    size -= size % 12
    data = np.random.default_rng(7).integers(0, 256, size, dtype=np.uint8)
    check(data)
    print(f"numpy {np.__version__}: {size >> 20} MiB of input, fastest of {args.runs}")
    for name, way in (("mipi-raw12", raw12), ("v210", v210)):
        best = min(timed(way, data) for _ in range(args.runs))
        line = f"  {name:12s} numpy {size / best / 1e9:6.2f} GB/s of input"
        if skelvane is not None:
            def module(d, name=name):
                return skelvane.unpack(d, format=name)
            assert np.array_equal(module(data), way(data)), name
            fastest = min(timed(module, data) for _ in range(args.runs))
            line += (f"   unpack(format=) {size / fastest / 1e9:6.2f} GB/s"
                     f"   {best / fastest:5.2f} x numpy")
        print(line)


def timed(way, data):
    start = time.perf_counter()
    way(data)
    return time.perf_counter() - start


if __name__ == "__main__":
    main()
