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
import struct

import numpy as np
from numcodecs.abc import Codec
from numcodecs.compat import ensure_contiguous_ndarray, ensure_ndarray, ndarray_copy
from numcodecs.registry import register_codec

from . import _skelvane

__all__ = ["PackBits"]

# Before the packed values: the format's number, the values' memory order
# (C or F), their dtype as numpy writes it ("<u2") and the number of
# dimensions, then each dimension's length.
_HEADER = struct.Struct("<Bc3sB")
_DIMENSION = struct.Struct("<Q")
_FORMAT = 1
_NUMPY_BIT_ORDER = {"msb": "big", "lsb": "little"}


class PackBits(Codec):
    """Packs an integer (or bool) array's values into `bits` bits each.

    Values must fit in `bits`: 0 to 2**bits - 1, or with `signed`
    -2**(bits - 1) to 2**(bits - 1) - 1 in two's complement; any other fails
    encode with ValueError. `bit_order` is "msb" (each byte's most
    significant bit first, and a value's first bit its most significant) or
    "lsb", as for the module's pack() and unpack(). Each encoded chunk is
    the packed values after a header of 6 + 8 * ndim bytes that records the
    dtype, memory order and shape.
    """

    codec_id = "skelvane.packbits"

    def __init__(self, bits: int, signed: bool = False, bit_order: str = "msb"):
        _skelvane.pack(b"", bits, bit_order=bit_order)  # checks bits and bit_order
        if not isinstance(signed, (bool, np.bool_)):
            raise TypeError(f"signed must be a bool, not {type(signed).__name__}")
        self.bits = int(bits)
        self.signed = bool(signed)
        self.bit_order = bit_order

    def _check_fits(self, values: np.ndarray) -> None:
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

    def encode(self, buf):
        values = ensure_ndarray(buf)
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
        encoded = np.empty(len(head) + -(-memory.size * self.bits // 8), np.uint8)
        encoded[:len(head)] = np.frombuffer(head, np.uint8)
        if self.bits == 1:
            # The same bytes as pack() gives, from numpy's own bit packer,
            # which is faster for this one width.
            encoded[len(head):] = np.packbits(memory, bitorder=_NUMPY_BIT_ORDER[self.bit_order])
        else:
            _skelvane.pack(memory, self.bits, bit_order=self.bit_order, out=encoded[len(head):])
        return encoded

    def decode(self, buf, out=None):
        data = memoryview(ensure_contiguous_ndarray(buf).view(np.uint8))
        if len(data) < _HEADER.size:
            raise ValueError(f"{len(data)} bytes are too few for a PackBits chunk")
        number, order, dtype, ndim = _HEADER.unpack_from(data)
        if number != _FORMAT:
            raise ValueError(f"a PackBits chunk of format {number}; this version reads format "
                             f"{_FORMAT}")
        start = _HEADER.size + ndim * _DIMENSION.size
        shape = tuple(_DIMENSION.unpack_from(data, _HEADER.size + i * _DIMENSION.size)[0]
                      for i in range(ndim))
        dtype = np.dtype(dtype.decode("ascii"))
        count = int(np.prod(shape, dtype=np.uint64))
        if len(data) != start + -(-count * self.bits // 8):
            raise ValueError(f"a PackBits chunk of {len(data)} bytes cannot hold {count} values "
                             f"of {self.bits} bits after its header")
        if self.bits == 1 and not self.signed:
            values = np.unpackbits(np.frombuffer(data[start:], np.uint8), count=count,
                                   bitorder=_NUMPY_BIT_ORDER[self.bit_order])
        else:
            values = _skelvane.unpack(data[start:], self.bits, signed=self.signed,
                                      bit_order=self.bit_order)[:count]
        if dtype.kind == "b":
            values = values.view(np.bool_)
        elif values.dtype != dtype:
            values = values.astype(dtype)
        values = values.reshape(shape, order=order.decode("ascii"))
        return ndarray_copy(values, out)


register_codec(PackBits)
