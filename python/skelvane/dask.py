# SPDX-License-Identifier: MIT
"""Packed files as Dask arrays, and the transform of one large file split
across Dask's workers.

Every function here runs on whichever scheduler Dask is set to use: the
threaded one (the default), the process one, or a dask.distributed cluster
(a Client made before the call, or the `client` argument). The workers
read and write the files by their paths, so on a cluster of several
machines the paths must name the same files on each of them (a shared file
system). Only paths, numbers and strings travel with the tasks.

    unpack_file(path, bits)       the file's n-bit groups as a lazy array
    transform_file(src, dst)      the transform of a file, block by block
    pack_array(array, path, bits) an array's values packed into a file
"""
import contextlib
import errno
import math
import mmap
import os
import tempfile

import dask
import dask.array as da
import numpy as np
from dask.base import tokenize
from dask.highlevelgraph import HighLevelGraph

from . import _groups, _skelvane

__all__ = ["FileChangedError", "pack_array", "transform_file", "unpack_file"]

_MIB = 1 << 20
_SETTINGS = ("read_bits", "write_bits", "mask", "op", "pad", "pre", "post", "bit_order",
             "unit_order", "skip", "count")


class FileChangedError(OSError):
    """A file changed its length after the work on it was planned: the
    blocks planned no longer cover it."""


def _byte_range(size: int, skip: int, count) -> int:
    """The bytes from `skip` on, at most `count`, in a file of `size` bytes."""
    for name, value in (("skip", skip), ("count", count)):
        if value is not None and (isinstance(value, bool) or not isinstance(value, int)
                                  or value < 0):
            raise ValueError(f"{name}: {value!r} is not a byte count (a whole number from 0)")
    rest = max(0, size - skip)
    return rest if count is None else min(rest, count)


def _check_length(f, path: str, size: int) -> None:
    now = os.fstat(f.fileno()).st_size
    if now != size:
        raise FileChangedError(f"{path} is {now} bytes long, not the {size} it was when the work "
                               "on it was planned: it changed since")


def _mapped(f, offset: int, length: int) -> tuple[mmap.mmap, int]:
    """A read-only map of the `length` bytes from `offset` on, and where
    they start in it (a map starts on a page). The bytes are read in with
    the map, which costs less than a fault for each page."""
    start = offset - offset % mmap.ALLOCATIONGRANULARITY
    flags = mmap.MAP_SHARED | getattr(mmap, "MAP_POPULATE", 0)
    return mmap.mmap(f.fileno(), offset + length - start, flags=flags, prot=mmap.PROT_READ,
                     offset=start), offset - start


def _read_chunk(path: str, size: int, offset: int, length: int, bits: int, signed: bool,
                bit_order: str) -> np.ndarray:
    with open(path, "rb") as f:
        _check_length(f, path, size)
        mapped, start = _mapped(f, offset, length)
        with mapped, memoryview(mapped) as whole, whole[start:start + length] as view:
            return _skelvane.unpack(view, bits, signed=signed, bit_order=bit_order)


def unpack_file(path, bits: int, *, signed: bool = False, bit_order: str = "msb", skip: int = 0,
                count=None, chunk_bytes: int = 64 * _MIB) -> da.Array:
    """Every `bits`-wide group (1 to 32) of the file's bytes from `skip` on
    (at most `count` of them) as a lazy one-dimensional Dask array.

    Each chunk holds the groups of `chunk_bytes` input bytes, rounded down to
    whole groups (a multiple of lcm(bits, 8) / 8 bytes; at least that many),
    and is read, memory-mapped, and unpacked on the worker that computes it:
    no process reads the whole file. The values are unpack()'s, unsigned in
    the smallest of uint8, uint16 and uint32 that holds them, or two's
    complement in int8, int16 or int32 when `signed`; the last group is
    completed with zero bits. The length and dtype come from the file's size
    alone. A file whose length differs when a chunk is computed raises
    FileChangedError rather than giving an array of other bytes.
    """
    _skelvane.unpack(b"", bits, signed=signed, bit_order=bit_order)  # checks the arguments
    path = os.path.abspath(os.fspath(path))
    status = os.stat(path)
    total = _byte_range(status.st_size, skip, count)
    dtype = _groups.holding_dtype(bits, signed)
    if total == 0:
        return da.from_array(np.empty(0, dtype), chunks=(0,))
    period = _groups.period_bytes(bits)
    chunk = max(period, chunk_bytes // period * period)
    name = "unpack_file-" + tokenize(path, status.st_size, status.st_mtime_ns, bits, signed,
                                     bit_order, skip, total, chunk)
    graph, lengths = {}, []
    for i, first in enumerate(range(0, total, chunk)):
        length = min(chunk, total - first)
        graph[(name, i)] = (_read_chunk, path, status.st_size, skip + first, length, bits,
                            signed, bit_order)
        lengths.append(-(-length * 8 // bits))
    layers = HighLevelGraph.from_collections(name, graph, dependencies=())
    return da.Array(layers, name, chunks=(tuple(lengths),), dtype=dtype)


def _run_error(detail: str, path: str, number=None) -> OSError:
    """The OSError of a failed run, as the module's transform_file raises it
    (with its texts as title and detail)."""
    if number:
        error = OSError(number, f"File Error! {detail} {os.strerror(number)}", path)
    else:
        # Without a number, a filename would hide the message in str().
        error = OSError(f"File Error! {detail}: {path!r}")
    error.title, error.detail = "File Error!", detail
    return error


def _umask() -> int:
    try:
        with open("/proc/self/status", encoding="ascii") as f:
            for line in f:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except OSError:
        pass
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


class _Replacement:
    """A new file beside `path` that takes its place only once complete, as
    the command line's output does: named .NAME.XXXXXX, it keeps the mode
    (and the owner, where it may) of the file it replaces, or gets 0666
    less the umask, and is flushed to the disk before the rename."""

    def __init__(self, path: str, size: int, source=None):
        if path == "-":
            raise ValueError("dst: standard output cannot be written in blocks; give a file")
        self.target = os.path.realpath(path)  # a link keeps pointing to its target
        try:
            status = os.stat(self.target)
        except FileNotFoundError:
            status = None
        if status and source and (status.st_dev, status.st_ino) == source:
            raise _run_error("Output file is the input file!", path)
        if status and not os.path.isfile(self.target):
            raise _run_error("Cannot open output file!", path, errno.EINVAL)
        if status and not os.access(self.target, os.W_OK):
            raise _run_error("Cannot open output file!", path, errno.EACCES)
        self.status = status
        folder, name = os.path.split(self.target)
        try:
            fd, self.temporary = tempfile.mkstemp(prefix=f".{name[:200]}.", dir=folder)
        except OSError as e:
            raise _run_error("Cannot open output file!", path, e.errno) from None
        try:
            os.ftruncate(fd, size)
        except BaseException:
            os.close(fd)
            self.discard()
            raise
        os.close(fd)

    def commit(self) -> None:
        fd = os.open(self.temporary, os.O_WRONLY | os.O_CLOEXEC)
        try:
            if self.status:
                mode = self.status.st_mode & 0o7777
                try:
                    os.fchown(fd, self.status.st_uid, self.status.st_gid)
                except OSError:
                    mode &= ~(0o4000 | 0o2000)
            else:
                mode = 0o666 & ~_umask()
            os.fchmod(fd, mode)
            os.fsync(fd)
        finally:
            os.close(fd)
        os.replace(self.temporary, self.target)
        folder = os.open(os.path.dirname(self.target), os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(folder)
        finally:
            os.close(folder)

    def discard(self) -> None:
        try:
            os.unlink(self.temporary)
        except FileNotFoundError:
            pass

    def run(self, tasks, client) -> None:
        """Computes the tasks that write the file, then puts it in place; a
        failed task, or a stop, removes it, leaving the old file as it was."""
        try:
            dask.compute(*tasks, scheduler=client)
            self.commit()
        except BaseException:
            self.discard()
            raise


@contextlib.contextmanager
def _output_at(temporary: str, offset: int, length: int):
    """The `length` bytes of the new file from `offset` on, mapped to be
    written in place: no copy of the output, and no lock of the file for
    each write that would put the workers in a row. The file is opened,
    never created: a block that runs on after its call failed finds it
    gone and leaves nothing behind."""
    with open(os.open(temporary, os.O_RDWR | os.O_CLOEXEC), "r+b") as f:
        start = offset - offset % mmap.ALLOCATIONGRANULARITY
        with mmap.mmap(f.fileno(), offset + length - start, offset=start) as mapped:
            with memoryview(mapped) as whole, whole[offset - start:][:length] as view:
                yield view
            # Written back now, for a file system that the machines of a
            # cluster share.
            mapped.flush()


def _transform_block(src: str, size: int, offset: int, length: int, temporary: str,
                     out_offset: int, out_length: int, settings: dict) -> None:
    with open(src, "rb") as f:
        _check_length(f, src, size)
        mapped, start = _mapped(f, offset, length)
        with mapped, memoryview(mapped) as whole, whole[start:start + length] as view, \
                _output_at(temporary, out_offset, out_length) as output:
            written = _skelvane.transform(view, **settings, out=output)
    if written != out_length:
        raise RuntimeError(f"block at {offset} gave {written} bytes, not {out_length}")


def transform_file(src, dst, *, client=None, block_bytes: int = 64 * _MIB, **settings) -> None:
    """The module's transform_file(src, dst, **settings), split across Dask's
    workers: each transforms whole blocks of about `block_bytes` input bytes
    (whole input groups that give whole output bytes) and writes them at
    their offsets into a new file beside `dst`, which replaces `dst` once
    every block is written. A failed block fails the call and leaves `dst`
    as it was, with no new file left behind.

    `client` is a dask.distributed Client; without one the blocks run on
    Dask's current scheduler. The settings are transform()'s (skip and count
    included); src and dst are paths of regular files (or a new name for
    dst), and an output that is the input is refused as on the command line.
    """
    unknown = sorted(set(settings) - set(_SETTINGS))
    if unknown:
        raise TypeError(f"transform_file() got an unexpected keyword argument {unknown[0]!r}")
    _skelvane.layout(**settings)  # checks every setting, with the command line's messages
    skip, count = settings.pop("skip", 0), settings.pop("count", None)
    read_bits, write_bits = settings.get("read_bits", 16), settings.get("write_bits", 16)
    src_name = os.fspath(src)
    src = os.path.abspath(src_name)
    try:
        status = os.stat(src)
    except OSError as e:
        raise _run_error("Cannot open input file!", src_name, e.errno) from None
    total = _byte_range(status.st_size, skip, count)
    out_total = _skelvane.output_size(total, **settings)
    period = _groups.period_bytes(read_bits, write_bits)
    block = max(period, block_bytes // period * period)
    out_block = _skelvane.output_size(block, **settings)

    replacement = _Replacement(os.fspath(dst), out_total, (status.st_dev, status.st_ino))
    tasks = []
    for i, first in enumerate(range(0, total, block)):
        length = min(block, total - first)
        out_offset = i * out_block
        out_length = min(out_block, out_total - out_offset)
        tasks.append(dask.delayed(_transform_block, pure=False)(
            src, status.st_size, skip + first, length, replacement.temporary, out_offset,
            out_length, settings))
    replacement.run(tasks, client)


def _pack_block(values: np.ndarray, temporary: str, offset: int, bits: int,
                bit_order: str) -> None:
    length = -(-values.size * bits // 8)
    if length:
        with _output_at(temporary, offset, length) as output:
            _skelvane.pack(values, bits, bit_order=bit_order, out=output)


def pack_array(array, path, bits: int, *, bit_order: str = "msb", client=None) -> None:
    """The reverse of unpack_file(): the low `bits` bits (1 to 32) of each
    value of an integer Dask array (any shape, read in C order), back to back
    in one file, as pack() gives them. Each block is computed and packed on
    its worker and written at its offset into a new file beside `path`,
    which replaces `path` once every block is written, as transform_file()
    does. Blocks are regrouped first where a border would split a byte.
    """
    _skelvane.pack(np.zeros(0, np.uint8), bits, bit_order=bit_order)  # checks the arguments
    array = da.asarray(array)
    if array.dtype.kind not in "biu":
        raise TypeError(f"array must hold integers, not {array.dtype}")
    flat = array.ravel()
    lengths = flat.chunks[0]
    if any(math.isnan(length) for length in lengths):
        raise ValueError("array has chunks of unknown length: call compute_chunk_sizes() first")
    # Every border a multiple of the values that fill whole bytes.
    period = 8 // math.gcd(bits, 8)
    ends = np.cumsum(lengths, dtype=np.int64).tolist()
    borders = sorted({end - end % period for end in ends[:-1]} - {0}) + ends[-1:]
    regrouped = tuple(np.diff([0] + borders).tolist())
    if regrouped and regrouped != lengths:
        flat = flat.rechunk((regrouped,))
    total = ends[-1] if ends else 0
    replacement = _Replacement(os.fspath(path), -(-total * bits // 8))
    tasks, first = [], 0
    for block, length in zip(flat.to_delayed().ravel(), flat.chunks[0]):
        tasks.append(dask.delayed(_pack_block, pure=False)(
            block, replacement.temporary, first * bits // 8, bits, bit_order))
        first += length
    replacement.run(tasks, client)
