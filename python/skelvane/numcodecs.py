# SPDX-License-Identifier: MIT
"""A numcodecs codec that stores integers in n bits each, for Zarr arrays.

PackBits(bits) packs each value of an integer array into `bits` bits (1 to
32), back to back, so that 12-bit samples held in 16-bit words take 3/4 of
their bytes; decoding gives the array back with its dtype and shape. It
goes anywhere in a Zarr array's filters or as its compressor; a compressor
after it sees the packed bytes.

The codec's id, "skelvane.packbits", is in the package's entry points
(group numcodecs.codecs), so that numcodecs finds it for an array opened in
a process that never imported skelvane.
"""
import re
import struct

import numpy as np
from numcodecs.abc import Codec
from numcodecs.compat import ensure_contiguous_ndarray, ensure_ndarray_like, ndarray_copy
from numcodecs.registry import register_codec

from . import _groups, _skelvane

__all__ = ["PackBits"]

# Before the packed values: the format's number, the values' memory order
# (C or F), their dtype as numpy writes it ("<u2") and the number of
# dimensions, then each dimension's length.
_HEADER = struct.Struct("<Bc3sB")
_DIMENSION = struct.Struct("<Q")
_FORMAT = 1
_NUMPY_BIT_ORDER = {"msb": "big", "lsb": "little"}
_LARGEST_ARRAY = np.iinfo(np.intp).max  # bytes


def _most_dimensions() -> int:
    """numpy's limit on an array's dimensions (32, or 64 from numpy 2)."""
    for n in (64, 32):
        try:
            np.empty((1,) * n, np.uint8)
            return n
        except ValueError:
            pass
    return 32


_MOST_DIMENSIONS = _most_dimensions()


class PackBits(Codec):
    """Packs an integer (or bool) array's values into `bits` bits each.

    Values must fit in `bits`: 0 to 2**bits - 1, or with `signed`
    -2**(bits - 1) to 2**(bits - 1) - 1 in two's complement; any other fails
    encode with ValueError. `bit_order` is "msb" (each byte's most
    significant bit first, and a value's first bit its most significant) or
    "lsb", as for the module's pack() and unpack(). Each encoded chunk is
    the packed values after a header of 6 + 8 * ndim bytes that records the
    dtype, memory order and shape.

    A numpy array keeps its dtype; any other buffer (bytes, bytearray,
    memoryview, array.array, mmap) is read as its raw bytes, values of the
    codec's own dtype: the smallest of uint8, uint16 and uint32 (int8,
    int16, int32 with `signed`) that holds `bits`, in the machine's byte
    order, as numcodecs' codecs read the buffers they are handed. Decoding
    checks every field of the header against the codec: a chunk that this
    codec could not have written raises ValueError naming what is wrong.
    """

    codec_id = "skelvane.packbits"
    # A codec of records (format= or fields=) keeps only what it was given,
    # so that the config and repr of a codec of bits stay as they were.
    bits = None
    signed = False
    format = None
    fields = None
    input_order = None

    def __init__(self, bits=None, signed: bool = False, bit_order=None, *, format=None,
                 fields=None, input_order=None):
        if not isinstance(signed, (bool, np.bool_)):
            raise TypeError(f"signed must be a bool, not {type(signed).__name__}")
        if format is None and fields is None:
            if bits is None:
                raise TypeError("PackBits() needs bits, or format= or fields=")
            bit_order = "msb" if bit_order is None else bit_order
            if input_order is not None:
                raise ValueError("input_order: is taken with format= or fields=")
            _skelvane.pack(b"", bits, bit_order=bit_order)  # checks bits and bit_order
            self.bits = int(bits)
            self.signed = bool(signed)
            self.bit_order = bit_order
            return
        if signed:
            raise ValueError("signed: True is not taken with format= or fields=; allowed: "
                             "False (a signed field is Ns in fields)")
        record = {k: v for k, v in (("bits", bits), ("bit_order", bit_order),
                                    ("format", format), ("fields", fields),
                                    ("input_order", input_order)) if v is not None}
        layout = _skelvane._record_layout(**record)  # checks the record
        self.__dict__.update(record)
        self._layout = layout

    def _record(self) -> dict:
        return {k: getattr(self, k) for k in ("bit_order", "format", "fields", "input_order")
                if k in self.__dict__}

    def _packed_bytes(self, count: int) -> int:
        """The bytes that `count` values pack into."""
        if self.bits is not None:
            return -(-count * self.bits // 8)
        if count == 0:
            return 0
        layout = self._layout
        records = -(-count // layout["kept_fields"])
        word = layout["word_bytes"]
        return -(-(-(-records * layout["period_bits"] // 8)) // word) * word

    def _name(self) -> str:
        if self.bits is not None:
            return f"PackBits({self.bits}, signed={self.signed})"
        return "PackBits(" + ", ".join(f"{k}={v!r}" for k, v in self._record().items()) + ")"

    def _check_fits(self, values: np.ndarray) -> None:
        if self.bits is None:
            return  # pack(strict=True) checks each field
        width = 1 if values.dtype.kind == "b" else 8 * values.itemsize
        if self.bits > width:
            raise ValueError(f"bits: {self.bits} is wider than the array's {width}-bit "
                             f"{values.dtype} values")
        if self.signed:
            low, high = -(1 << (self.bits - 1)), (1 << (self.bits - 1)) - 1
        else:
            low, high = 0, (1 << self.bits) - 1
        kind = values.dtype.kind
        if values.size == 0 or (self.bits == width and (kind == "i") == self.signed):
            return  # every value of the dtype fits
        # One pass where the dtype has no negative values.
        smallest = int(values.min()) if kind == "i" else 0
        largest = int(values.max())
        if smallest < low or largest > high:
            bad = smallest if smallest < low else largest
            raise ValueError(f"the value {bad} does not fit in {self.bits} "
                             f"{'signed' if self.signed else 'unsigned'} bits "
                             f"({low} to {high})")

    def _dtype(self) -> np.dtype:
        if self.bits is None:
            return np.dtype(self._layout["dtype"])
        return _groups.holding_dtype(self.bits, self.signed)

    def encode(self, buf):
        if isinstance(buf, np.ndarray):
            values = buf
        else:
            raw = ensure_contiguous_ndarray(buf).view(np.uint8)
            dtype = self._dtype()
            if raw.size % dtype.itemsize:
                raise ValueError(f"{raw.size} bytes do not hold whole {dtype} values, the "
                                 f"dtype of PackBits({self.bits}) for a buffer that is not a "
                                 "numpy array")
            values = raw.view(dtype)
        if values.dtype.kind not in "biu":
            raise TypeError(f"PackBits encodes integers, not {values.dtype}")
        if values.flags.c_contiguous or not values.flags.f_contiguous:
            order, values = b"C", np.ascontiguousarray(values)
        else:
            order = b"F"  # kept in its memory order, which Zarr reads back as it is
        self._check_fits(values)
        memory = values.reshape(-1, order="A")
        if memory.dtype.kind == "b":
            memory = memory.view(np.uint8)
        header = _HEADER.pack(_FORMAT, order, values.dtype.str.encode("ascii"), values.ndim)
        dimensions = b"".join(_DIMENSION.pack(n) for n in values.shape)
        # The header and the values in one numpy array, whose memory comes
        # in huge pages where a new bytes object's would fault every 4 KiB.
        head = header + dimensions
        encoded = np.empty(len(head) + self._packed_bytes(memory.size), np.uint8)
        encoded[:len(head)] = np.frombuffer(head, np.uint8)
        if self.bits is None:
            kept = self._layout["kept_fields"]
            if "fields" in self.__dict__:
                if memory.size % kept:
                    raise ValueError(f"{self._name()} encodes whole records of {kept} values; "
                                     f"this array holds {memory.size}")
                memory = memory.reshape(-1, kept)
            _skelvane.pack(memory, strict=True, out=encoded[len(head):], **self._record())
        elif self.bits == 1:
            # The same bytes as pack() gives, from numpy's own bit packer,
            # which is faster for this one width.
            encoded[len(head):] = np.packbits(memory, bitorder=_NUMPY_BIT_ORDER[self.bit_order])
        else:
            _skelvane.pack(memory, self.bits, bit_order=self.bit_order, out=encoded[len(head):])
        return encoded

    def _refused(self, what: str) -> ValueError:
        return ValueError(f"a PackBits chunk that {self._name()} did not write: {what}")

    def _header(self, data: memoryview):
        """The chunk's dtype, memory order, shape, number of values and where
        its values start, each field checked against this codec."""
        if len(data) < _HEADER.size:
            raise self._refused(f"{len(data)} bytes are too few for its header")
        number, order, text, ndim = _HEADER.unpack_from(data)
        if number != _FORMAT:
            raise self._refused(f"format {number}; this version reads format {_FORMAT}")
        if order not in (b"C", b"F"):
            raise self._refused(f"memory order {order.decode('latin-1')!r}, not 'C' or 'F'")
        text = text.rstrip(b"\0").decode("ascii", "backslashreplace")
        dtype = None
        # Only what numpy writes for one dtype: numpy reads much more text
        # (lists of fields, shapes), with errors and warnings of every kind.
        if re.fullmatch(r"[<>|][A-Za-z][0-9]{0,2}", text):
            try:
                dtype = np.dtype(text)
            except (TypeError, ValueError):
                pass
        if dtype is not None and dtype.kind not in "biu":
            raise self._refused(f"its dtype {text} is not an integer or bool dtype")
        if dtype is None or dtype.str != text or dtype.itemsize not in (1, 2, 4, 8):
            raise self._refused(f"its dtype '{text}' is no dtype as numpy writes one")
        width = 1 if dtype.kind == "b" else 8 * dtype.itemsize
        if self.bits is not None and width < self.bits:
            raise self._refused(f"its dtype {dtype} holds {width} bits, fewer than the codec's "
                                f"{self.bits}")
        if ndim > _MOST_DIMENSIONS:
            raise self._refused(f"{ndim} dimensions; numpy's arrays have at most "
                                f"{_MOST_DIMENSIONS}")
        start = _HEADER.size + ndim * _DIMENSION.size
        if len(data) < start:
            raise self._refused(f"{len(data)} bytes cannot hold its {ndim} dimensions")
        shape = tuple(n for (n,) in _DIMENSION.iter_unpack(data[_HEADER.size:start]))
        # Exact, in Python's integers: numpy's product would wrap around.
        count = nonzero = 1
        for n in shape:
            count *= n
            nonzero *= max(n, 1)
        if nonzero * dtype.itemsize > _LARGEST_ARRAY:
            raise self._refused(f"its shape {shape} of {dtype} is larger than any array")
        if len(data) != start + self._packed_bytes(count):
            what = f"{self.bits} bits" if self.bits is not None else "its records"
            raise self._refused(f"{len(data)} bytes cannot hold {count} values of {what} "
                                "after its header")
        return dtype, order.decode("ascii"), shape, count, start

    def _check_dtype_holds(self, values: np.ndarray, dtype: np.dtype) -> None:
        """Refuses values that encode would not have taken from an array of
        `dtype`: negative ones for an unsigned dtype (or bool), and for a
        signed dtype of exactly `bits` bits, those above its largest."""
        if values.size == 0:
            return
        if self.bits is None:
            # Each value as unpacking the records gives it, against the dtype.
            low, high = (0, 1) if dtype.kind == "b" else (np.iinfo(dtype).min,
                                                           np.iinfo(dtype).max)
            smallest, largest = int(values.min()), int(values.max())
            if smallest < low or largest > high:
                bad = smallest if smallest < low else largest
                raise self._refused(f"the value {bad} does not fit in its dtype {dtype}")
            return
        if self.signed and dtype.kind != "i":
            smallest = int(values.min())
            if smallest < 0:
                raise self._refused(f"the value {smallest} does not fit in its dtype {dtype}")
        elif not self.signed and dtype.kind == "i" and self.bits == 8 * dtype.itemsize:
            largest = int(values.max())
            if largest > np.iinfo(dtype).max:
                raise self._refused(f"the value {largest} does not fit in its dtype {dtype}")

    def decode(self, buf, out=None):
        if out is not None and ensure_ndarray_like(out).dtype == object:
            raise TypeError("PackBits cannot decode into an object array")
        data = memoryview(ensure_contiguous_ndarray(buf).view(np.uint8))
        dtype, order, shape, count, start = self._header(data)
        if self.bits is None:
            values = _skelvane.unpack(data[start:], **self._record()).reshape(-1)[:count]
        elif self.bits == 1 and not self.signed:
            values = np.unpackbits(np.frombuffer(data[start:], np.uint8), count=count,
                                   bitorder=_NUMPY_BIT_ORDER[self.bit_order])
        else:
            values = _skelvane.unpack(data[start:], self.bits, signed=self.signed,
                                      bit_order=self.bit_order)[:count]
        self._check_dtype_holds(values, dtype)
        if dtype.kind == "b":
            values = values.view(np.bool_)
        elif values.dtype != dtype:
            values = values.astype(dtype)
        values = values.reshape(shape, order=order)
        return ndarray_copy(values, out)


register_codec(PackBits)
