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
import functools
import math
import mmap
import operator
import os
import socket
import stat
import struct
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
    """A file changed after the work on it was planned (its length, its
    contents or the file at its path): the blocks planned no longer read
    the bytes they were planned for."""


def _byte_range(size: int, skip: int, count) -> int:
    """The bytes from `skip` on, at most `count`, in a file of `size` bytes."""
    for name, value in (("skip", skip), ("count", count)):
        if value is not None and (isinstance(value, bool) or not isinstance(value, int)
                                  or value < 0):
            raise ValueError(f"{name}: {value!r} is not a byte count (a whole number from 0)")
    rest = max(0, size - skip)
    return rest if count is None else min(rest, count)


def _size_in_bytes(name: str, value) -> int:
    """A block size: a whole number (of any integer type) from 1 on."""
    if isinstance(value, (bool, np.bool_)) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{name} must be a whole number of bytes, not {type(value).__name__} "
                        f"({value!r})")
    value = operator.index(value)
    if value < 1:
        raise ValueError(f"{name}: {value} is not a size; give at least 1 byte")
    return value


@functools.lru_cache(maxsize=None)
def _this_system() -> str:
    """The running system (this boot of this machine's kernel): the same
    file has the same device number for every process under it, and maybe
    another one on another machine of a cluster that sees it over the
    network."""
    try:
        with open("/proc/sys/kernel/random/boot_id", encoding="ascii") as f:
            return f.read().strip()
    except OSError:
        return socket.gethostname()


def _kind(mode: int) -> str:
    for test, name in ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"),
                       (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"),
                       (stat.S_ISSOCK, "a socket")):
        if test(mode):
            return name
    return "not a regular file"


def _unreadable_by_offset(path: str, status: os.stat_result):
    """Why the workers cannot read blocks of this input by offset, as an
    error number and a text; None for a regular file, which they can."""
    if not stat.S_ISREG(status.st_mode):
        return (errno.EISDIR if stat.S_ISDIR(status.st_mode) else errno.EINVAL,
                f"Not a regular file ({_kind(status.st_mode)}): Dask's workers read its blocks "
                "by offset")
    if status.st_size == 0:
        with open(path, "rb", buffering=0) as f:
            if f.read(1):
                return (errno.EINVAL, "Its size is 0, yet it holds bytes (a file of the kernel, "
                        "as in /proc): its length is known only once it is read to its end, and "
                        "Dask's workers read it by offset")
    return None


def _planned(path: str, status: os.stat_result) -> tuple:
    """What a block checks that its file still is: the file planned, of the
    length and modification time it had."""
    return (path, status.st_size, status.st_dev, status.st_ino, status.st_mtime_ns,
            _this_system())


def _check_unchanged(f, planned: tuple) -> None:
    path, size, device, inode, mtime, system = planned
    now = os.fstat(f.fileno())
    if now.st_ino != inode or (system == _this_system() and now.st_dev != device) or \
            not stat.S_ISREG(now.st_mode):
        raise FileChangedError(f"{path} is another file than the one the work was planned on "
                               "(one renamed over it): it changed since")
    if now.st_size != size:
        raise FileChangedError(f"{path} is {now.st_size} bytes long, not the {size} it was "
                               "when the work on it was planned: it changed since")
    if now.st_mtime_ns != mtime:
        raise FileChangedError(f"{path} was modified after the work on it was planned (its "
                               f"modification time is {now.st_mtime_ns} ns, not {mtime}): it "
                               "changed since")


# The bytes of a block are read this many at a time (rounded to whole
# groups) into one buffer, which stays in the processor's cache while they
# are unpacked or transformed.
_PIECE_BYTES = 1 * _MIB


def _piece_bytes(period: int) -> int:
    return max(period, _PIECE_BYTES // period * period)


def _read_pieces(planned: tuple, offset: int, length: int, piece: int):
    """The `length` bytes from `offset` on, read `piece` bytes at a time
    into one buffer: yields where each piece starts in the block and the
    piece, good until the next. Read, not memory-mapped: a file cut short
    meanwhile gives fewer bytes (FileChangedError), where a map of it would
    fault (SIGBUS) and kill the worker. The file is checked before the
    first piece and after the last, so the bytes are those it had when the
    work was planned."""
    buffer = np.empty(min(piece, length), np.uint8)
    with open(planned[0], "rb", buffering=0) as f:
        _check_unchanged(f, planned)
        f.seek(offset)
        for first in range(0, length, piece):
            data = buffer[:min(piece, length - first)]
            done = 0
            while done < data.size:
                got = f.readinto(data[done:])
                if not got:
                    raise FileChangedError(
                        f"{planned[0]} ends after {offset + first + done} bytes, not the "
                        f"{planned[1]} it was when the work on it was planned: it changed since")
                done += got
            yield first, data
        _check_unchanged(f, planned)


def _read_chunk(planned: tuple, offset: int, length: int, bits: int, signed: bool,
                bit_order: str) -> np.ndarray:
    values = np.empty(-(-length * 8 // bits), _groups.holding_dtype(bits, signed))
    for first, data in _read_pieces(planned, offset, length,
                                    _piece_bytes(_groups.period_bytes(bits))):
        _skelvane.unpack(data, bits, signed=signed, bit_order=bit_order,
                         out=values[first * 8 // bits:])
    return values


def _record_chunk(planned: tuple, offset: int, length: int, record: dict, piece: int,
                  shape: tuple) -> np.ndarray:
    """The values of the records of `length` bytes from `offset` on (whole
    records and words but maybe the last chunk's), in the chunk's shape."""
    layout = _skelvane._record_layout(**record)
    period, kept = layout["period_bits"], layout["kept_fields"]
    records = _records_in(length, layout)
    values = np.empty((records, kept), layout["dtype"])
    for first, data in _read_pieces(planned, offset, length, piece):
        _skelvane.unpack(data, out=values[first * 8 // period:], **record)
    return values.reshape(shape) if shape else values.reshape(
        -1 if "fields" not in record else (records, kept))


def _records_in(length: int, layout: dict) -> int:
    """The records that start in `length` bytes, completed to whole words."""
    word = layout["word_bytes"]
    return -(-(-(-length // word) * word * 8) // layout["period_bits"])


def _unpack_records(path, name, status, total, skip, chunk_bytes, record, shape):
    layout = _skelvane._record_layout(**record)
    period, kept = layout["period_bits"], layout["kept_fields"]
    # A chunk starts on a record and on a word of the input order.
    unit = math.lcm(period, 8 * layout["word_bytes"]) // 8
    dtype = np.dtype(layout["dtype"])
    values = _records_in(total, layout) * kept
    if shape is not None:
        shape = tuple(operator.index(n) for n in shape)
        frame = math.prod(shape[1:])
        if shape and shape[0] == -1 and frame > 0 and values % frame == 0:
            shape = (values // frame,) + shape[1:]
        if not shape or any(n < 0 for n in shape) or math.prod(shape) != values:
            raise ValueError(f"shape: {shape!r} does not hold the file's {values} values; "
                             f"allowed: a shape of {values} values (-1 first for any number of "
                             "frames)")
        if frame == 0 or frame % kept or frame // kept * period % (8 * unit):
            raise ValueError(f"shape: a frame of {shape[1:]} is not a whole number of "
                             f"records of {unit} bytes; allowed: frames of whole records")
        frame_bytes = frame // kept * period // 8
        per_chunk = max(1, chunk_bytes // frame_bytes)
        chunk = per_chunk * frame_bytes
        frames = [min(per_chunk, shape[0] - i) for i in range(0, shape[0], per_chunk)]
        chunks = (tuple(frames),) + tuple((n,) for n in shape[1:])
        shapes = [(n,) + shape[1:] for n in frames]
    else:
        chunk = max(unit, chunk_bytes // unit * unit)
        lengths = [min(chunk, total - first) for first in range(0, total, chunk)]
        counts = [_records_in(n, layout) for n in lengths]
        if "fields" in record:
            chunks = (tuple(counts), (kept,))
        else:
            chunks = (tuple(n * kept for n in counts),)
        shapes = [None] * len(lengths)
    if total == 0:
        return da.from_array(np.empty(shape or ((0, kept) if "fields" in record else (0,)),
                                      dtype), chunks=-1)
    planned = _planned(path, status)
    piece = max(unit, _PIECE_BYTES // unit * unit)
    name = "unpack_file-" + tokenize(planned, sorted(record.items()), skip, total, chunk, shape)
    graph = {}
    for i, first in enumerate(range(0, total, chunk)):
        length = min(chunk, total - first)
        key = (name, i) + (0,) * (len(chunks) - 1)
        graph[key] = (_record_chunk, planned, skip + first, length, record, piece, shapes[i])
    layers = HighLevelGraph.from_collections(name, graph, dependencies=())
    return da.Array(layers, name, chunks=chunks, dtype=dtype)


def unpack_file(path, bits=None, *, signed: bool = False, bit_order=None, skip: int = 0,
                count=None, chunk_bytes: int = 64 * _MIB, format=None, fields=None,
                input_order=None, shape=None) -> da.Array:
    """Every `bits`-wide group (1 to 32) of the file's bytes from `skip` on
    (at most `count` of them) as a lazy one-dimensional Dask array.

    Each chunk holds the groups of `chunk_bytes` input bytes (a whole number
    from 1), rounded down to whole groups (a multiple of lcm(bits, 8) / 8
    bytes; at least that many), and is read and unpacked on the worker that
    computes it: no process reads the whole file. The values are unpack()'s,
    unsigned in the smallest of uint8, uint16 and uint32 that holds them, or
    two's complement in int8, int16 or int32 when `signed`; the last group
    is completed with zero bits. The length and dtype come from the file's
    size alone, so `path` must be a regular file (OSError otherwise). A file
    that is another one, or of another length or modification time, when a
    chunk is computed raises FileChangedError rather than giving an array
    of other bytes.

    Records: with format= (a named format), fields= or input_order=, the
    values unpack() gives for them, each chunk of whole records and words
    (one-dimensional for a format, (records, kept fields) for fields). With
    `shape`, such as (frames, height, width) (-1 first for as many frames
    as the file holds), the values in that shape, each chunk of whole
    frames, which must be whole records.
    """
    record = {k: v for k, v in (("bits", bits), ("signed", signed), ("bit_order", bit_order),
                                ("format", format), ("fields", fields),
                                ("input_order", input_order)) if v is not None}
    records = format is not None or fields is not None or input_order is not None
    if not records and shape is not None:
        raise ValueError("shape: is taken with format=, fields= or input_order=")
    if records:
        _skelvane.unpack(b"", **record)  # checks the arguments
    else:
        if bits is None:
            raise TypeError("unpack_file() missing required argument 'bits' (or format or "
                            "fields)")
        bit_order = "msb" if bit_order is None else bit_order
        _skelvane.unpack(b"", bits, signed=signed, bit_order=bit_order)
    chunk_bytes = _size_in_bytes("chunk_bytes", chunk_bytes)
    name = os.fspath(path)
    path = os.path.abspath(name)
    status = os.stat(path)
    unreadable = _unreadable_by_offset(path, status)
    if unreadable:
        raise OSError(*unreadable, name)
    total = _byte_range(status.st_size, skip, count)
    if records:
        return _unpack_records(path, name, status, total, skip, chunk_bytes, record, shape)
    dtype = _groups.holding_dtype(bits, signed)
    if total == 0:
        return da.from_array(np.empty(0, dtype), chunks=(0,))
    period = _groups.period_bytes(bits)
    chunk = max(period, chunk_bytes // period * period)
    planned = _planned(path, status)
    name = "unpack_file-" + tokenize(planned, bits, signed, bit_order, skip, total, chunk)
    graph, lengths = {}, []
    for i, first in enumerate(range(0, total, chunk)):
        length = min(chunk, total - first)
        graph[(name, i)] = (_read_chunk, planned, skip + first, length, bits, signed, bit_order)
        lengths.append(-(-length * 8 // bits))
    layers = HighLevelGraph.from_collections(name, graph, dependencies=())
    return da.Array(layers, name, chunks=(tuple(lengths),), dtype=dtype)


def _run_error(detail: str, path, number=None, reason=None, title="File Error!") -> OSError:
    """The OSError of a failed run, as the module's transform_file raises it
    (with its texts as title and detail); `reason` in place of the system's
    text for the error number."""
    if number:
        error = OSError(number, f"{title} {detail} {reason or os.strerror(number)}", path)
    else:
        # Without a number, a filename would hide the message in str().
        error = OSError(f"{title} {detail}: {path!r}")
    error.title, error.detail = title, detail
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


def _is_mount_point(path: str) -> bool:
    """Whether a file is mounted at `path` (bound over another): nothing can
    be renamed over it."""
    try:
        with open("/proc/self/mountinfo", encoding="utf-8", errors="surrogateescape") as f:
            for line in f:
                fields = line.split(" ", 5)
                if len(fields) > 4 and _unescaped(fields[4]) == path:
                    return True
    except OSError:
        pass
    return False


def _unescaped(text: str) -> str:
    """A path of /proc/self/mountinfo, whose blanks and backslashes are
    written as octal escapes (\\040)."""
    parts = text.split("\\")
    return parts[0] + "".join(chr(int(part[:3], 8)) + part[3:] if part[:3].isdigit() else
                              "\\" + part for part in parts[1:])


_ACL = "system.posix_acl_access"
# The ACL entries whose permissions make up the mode's group bits.
_ACL_GROUP_OBJ, _ACL_MASK = 0x04, 0x10


def _extended_attributes(target) -> dict:
    """A file's extended attributes (its ACL among them), to be kept by the
    file that replaces it: every one that can be read, but for a file
    capability, which the system drops from a file that is written."""
    if not hasattr(os, "listxattr"):
        return {}
    try:
        names = os.listxattr(target)
    except OSError:
        return {}
    kept = {}
    for name in names:
        if name == "security.capability":
            continue
        try:
            kept[name] = os.getxattr(target, name)
        except OSError:
            pass
    return kept


def _group_bits_of(acl: bytes, mode: int) -> int:
    """The group bits that grant no more than an ACL granted the owning
    group: its own entry within the mask. Unreadable, no more than others
    had."""
    try:
        (version,), entries = struct.unpack_from("<I", acl), acl[4:]
        if version != 2 or len(entries) % 8:
            raise ValueError
        perms = {tag: perm for tag, perm, _ in struct.iter_unpack("<HHI", entries)}
        return perms[_ACL_GROUP_OBJ] & perms.get(_ACL_MASK, 7)
    except (ValueError, KeyError, struct.error):
        return (mode >> 3) & mode & 7


def _no_wider_group(mode: int) -> int:
    """`mode` with the group bits no wider than the others' bits."""
    return mode & ~0o070 | mode & (mode << 3) & 0o070


def _acl_with_group_limited(acl: bytes, others: int) -> bytes:
    """An ACL whose owning group's entry grants no more than `others`, for
    a file whose group is another than the one the ACL was made for."""
    if len(acl) < 4 or (len(acl) - 4) % 8:
        return acl
    entries = [(tag, perm & others if tag == _ACL_GROUP_OBJ else perm, id_)
               for tag, perm, id_ in struct.iter_unpack("<HHI", acl[4:])]
    return acl[:4] + b"".join(struct.pack("<HHI", *entry) for entry in entries)


def _keep_access(fd: int, status: os.stat_result, attributes: dict) -> None:
    """Gives the new file on `fd` what the file it replaces had: owner and
    group where this process may set them, the mode, the extended
    attributes (the ACL among them). What cannot be kept never leaves the
    new file open to more than the old one was: a set-user-ID or
    set-group-ID bit goes with an owner or group that is not kept, the
    group bits of another group are no wider than the others' bits, and
    the group of an ACL that is not kept gets its own entry's bits."""
    mode = status.st_mode & 0o7777
    try:
        os.fchown(fd, status.st_uid, status.st_gid)
    except OSError:
        mode &= ~stat.S_ISUID
        try:
            os.fchown(fd, -1, status.st_gid)
        except OSError:
            mode &= ~stat.S_ISGID
    other_group = os.fstat(fd).st_gid != status.st_gid
    if other_group:
        mode = _no_wider_group(mode)
    if hasattr(os, "listxattr"):
        # What the new file got from its folder alone (a default ACL's
        # entries) and the old one lacked goes; what the system labels
        # each file with (security.*) stays.
        for name in set(os.listxattr(fd)) - set(attributes):
            if not name.startswith("security."):
                try:
                    os.removexattr(fd, name)
                except OSError:
                    mode = _no_wider_group(mode)
    os.fchmod(fd, mode)
    for name, value in attributes.items():
        if name == _ACL and other_group:
            value = _acl_with_group_limited(value, mode & 7)
        try:
            os.setxattr(fd, name, value)
        except OSError:
            if name == _ACL:
                os.fchmod(fd, mode & ~0o070 | _group_bits_of(value, mode) << 3)


class _Replacement:
    """A new file beside `path` that takes its place only once complete, as
    the command line's output does: named .NAME.XXXXXX, it keeps what the
    file it replaces had (see _keep_access), or gets 0666 less the umask,
    and is flushed to the disk before the rename. What would fail that
    rename is refused before any block runs."""

    def __init__(self, path, size: int, source=None):
        if path == "-":
            raise ValueError("dst: standard output cannot be written in blocks; give a file")
        self.name = path
        self.target = os.path.realpath(path)  # a link keeps pointing to its target
        try:
            status = os.stat(self.target)
        except FileNotFoundError:
            status = None
        except OSError as e:
            raise _run_error("Cannot open output file!", path, e.errno) from None
        if status and source and (status.st_dev, status.st_ino) == source:
            raise _run_error("Output file is the input file!", path)
        if status and not stat.S_ISREG(status.st_mode):
            raise _run_error("Cannot open output file!", path,
                             errno.EISDIR if stat.S_ISDIR(status.st_mode) else errno.EINVAL)
        if not status and os.fsencode(path).endswith(b"/"):
            raise _run_error("Cannot open output file!", path, errno.EISDIR)
        folder, name = os.path.split(self.target)
        if status:
            self._check_replaceable(status, folder)
        self.status = status
        self.attributes = _extended_attributes(self.target) if status else {}
        self.system = _this_system()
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

    def _check_replaceable(self, status: os.stat_result, folder: str) -> None:
        """Refuses, by the output's name, a file this process may not
        write, one in a folder with the sticky bit (/tmp) that another user
        owns (only its owner, the folder's or the superuser may rename over
        it), and one mounted where it is."""
        effective = os.access in os.supports_effective_ids
        if not os.access(self.target, os.W_OK, effective_ids=effective):
            raise _run_error("Cannot open output file!", self.name, errno.EACCES)
        try:
            folder_status = os.stat(folder)
        except OSError as e:
            raise _run_error("Cannot open output file!", self.name, e.errno) from None
        user = os.geteuid()
        if folder_status.st_mode & stat.S_ISVTX and \
                user not in (0, status.st_uid, folder_status.st_uid):
            raise _run_error("Cannot open output file!", self.name, errno.EPERM,
                             "Operation not permitted (another user's file in a folder with "
                             "the sticky bit)")
        if _is_mount_point(self.target):
            raise _run_error("Cannot open output file!", self.name, errno.EBUSY)

    def commit(self) -> None:
        try:
            fd = os.open(self.temporary, os.O_WRONLY | os.O_CLOEXEC)
            try:
                if self.status:
                    _keep_access(fd, self.status, self.attributes)
                else:
                    os.fchmod(fd, 0o666 & ~_umask())
                os.fsync(fd)
            finally:
                os.close(fd)
            os.replace(self.temporary, self.target)
        except OSError as e:
            raise _run_error("Write failed!", self.name, e.errno, title="I/O error!") from None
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

    def output(self) -> tuple:
        """What a block needs to write its bytes: see _output_at."""
        return self.temporary, self.name, self.system


# Linux's madvise(MADV_POPULATE_WRITE) (5.14 on): the pages of a map made
# writable at once, with an error where writing them would fault instead.
_MADV_POPULATE_WRITE = 23


def _write_failed(name, error: OSError) -> OSError:
    return _run_error("Write failed!", name, error.errno, title="I/O error!")


@contextlib.contextmanager
def _output_at(output: tuple, offset: int, length: int):
    """The `length` bytes of the new file from `offset` on, to be written in
    place. The file is opened, never created: a block that runs on after its
    call failed finds it gone and leaves nothing behind.

    The bytes are mapped, and the map's pages made writable before a byte is
    written: the workers write side by side, where each write() would wait
    for the file's lock, and a page that cannot be had (no space left, the
    file cut) is an error then, not a fault (SIGBUS) that kills the worker
    as it writes. Where the system cannot tell that beforehand, the bytes
    go into memory and are written with pwrite, which reports the error.
    A worker on another machine than the one that puts the file in place
    flushes its bytes to the disk, for a file system that the machines of a
    cluster share."""
    temporary, name, system = output
    elsewhere = system != _this_system()
    try:
        fd = os.open(temporary, os.O_RDWR | os.O_CLOEXEC)
    except OSError as e:
        raise _write_failed(name, e) from None
    try:
        start = offset - offset % mmap.ALLOCATIONGRANULARITY
        mapped = None
        if length and hasattr(mmap.mmap, "madvise"):
            try:
                mapped = mmap.mmap(fd, offset + length - start, offset=start)
                mapped.madvise(_MADV_POPULATE_WRITE)
            except (OSError, ValueError):
                if mapped is not None:
                    mapped.close()
                mapped = None
        if mapped is not None:
            view = memoryview(mapped)[offset - start:][:length]
            try:
                yield view
                if elsewhere:
                    try:
                        mapped.flush()
                    except OSError as e:
                        raise _write_failed(name, e) from None
            finally:
                try:
                    view.release()
                    mapped.close()
                except BufferError:
                    pass  # a slice of it lives on in a failure's traceback, and ends with it
            return
        data = np.empty(length, np.uint8)
        yield data
        try:
            with memoryview(data) as view:
                done = 0
                while done < length:
                    done += os.pwrite(fd, view[done:], offset + done)
            if elsewhere:
                os.fdatasync(fd)
        except OSError as e:
            raise _write_failed(name, e) from None
    finally:
        os.close(fd)


def _transform_block(planned: tuple, offset: int, length: int, output: tuple, out_offset: int,
                     out_length: int, settings: dict, piece: int, out_piece: int) -> None:
    written = 0
    with _output_at(output, out_offset, out_length) as out:
        for first, data in _read_pieces(planned, offset, length, piece):
            written += _skelvane.transform(data, **settings, out=out[first // piece * out_piece:])
    if written != out_length:
        raise RuntimeError(f"block at {offset} gave {written} bytes, not {out_length}")


def transform_file(src, dst, *, client=None, block_bytes: int = 64 * _MIB, **settings) -> None:
    """The module's transform_file(src, dst, **settings), split across Dask's
    workers: each transforms whole blocks of about `block_bytes` input bytes
    (a whole number from 1; rounded to whole input groups that give whole
    output bytes) and writes them at their offsets into a new file beside
    `dst`, which replaces `dst` once every block is written, keeping what
    the old file had: owner and group where allowed, mode, ACL and extended
    attributes, and never a wider access. A failed block fails the call and
    leaves `dst` as it was, with no new file left behind.

    `client` is a dask.distributed Client; without one the blocks run on
    Dask's current scheduler. The settings are transform()'s (skip and count
    included); src is a regular file (OSError otherwise) and dst one or a new
    name; an output that is the input is refused as on the command line, and
    one that cannot be replaced (not writable, another user's in a folder
    with the sticky bit) before any block runs. A source that changes while
    the blocks run raises FileChangedError.
    """
    unknown = sorted(set(settings) - set(_SETTINGS))
    if unknown:
        raise TypeError(f"transform_file() got an unexpected keyword argument {unknown[0]!r}")
    _skelvane.layout(**settings)  # checks every setting, in the module's words
    block_bytes = _size_in_bytes("block_bytes", block_bytes)
    skip, count = settings.pop("skip", 0), settings.pop("count", None)
    read_bits, write_bits = settings.get("read_bits", 16), settings.get("write_bits", 16)
    src_name = os.fspath(src)
    src = os.path.abspath(src_name)
    try:
        status = os.stat(src)
        unreadable = _unreadable_by_offset(src, status)
    except OSError as e:
        raise _run_error("Cannot open input file!", src_name, e.errno) from None
    if unreadable:
        raise _run_error("Cannot open input file!", src_name, *unreadable)
    total = _byte_range(status.st_size, skip, count)
    out_total = _skelvane.output_size(total, **settings)
    period = _groups.period_bytes(read_bits, write_bits)
    block = max(period, block_bytes // period * period)
    out_block = _skelvane.output_size(block, **settings)
    piece = _piece_bytes(period)
    out_piece = _skelvane.output_size(piece, **settings)

    replacement = _Replacement(os.fspath(dst), out_total, (status.st_dev, status.st_ino))
    planned, output = _planned(src, status), replacement.output()
    tasks = []
    for i, first in enumerate(range(0, total, block)):
        length = min(block, total - first)
        out_offset = i * out_block
        out_length = min(out_block, out_total - out_offset)
        tasks.append(dask.delayed(_transform_block, pure=False)(
            planned, skip + first, length, output, out_offset, out_length, settings, piece,
            out_piece))
    replacement.run(tasks, client)


def _pack_block(values: np.ndarray, output: tuple, offset: int, bits: int,
                bit_order: str) -> None:
    length = -(-values.size * bits // 8)
    if length:
        with _output_at(output, offset, length) as out:
            _skelvane.pack(values, bits, bit_order=bit_order, out=out)


def pack_array(array, path, bits: int, *, bit_order: str = "msb", client=None) -> None:
    """The reverse of unpack_file(): the low `bits` bits (1 to 32) of each
    value of an integer or bool Dask array (any shape, read in C order; a bool
    is 0 or 1, as numpy.packbits reads it), back to back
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
            block, replacement.output(), first * bits // 8, bits, bit_order))
        first += length
    replacement.run(tasks, client)
