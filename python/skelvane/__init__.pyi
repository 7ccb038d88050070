# SPDX-License-Identifier: MIT
"""Bit-level rewriting of binary data: n-bit groups, masks and padding."""

import array
import mmap
import os
from collections.abc import Callable, Sequence
from types import TracebackType
from typing import Any, Literal, SupportsIndex, TypeAlias

import numpy as np
import numpy.typing as npt

__version__: str
__all__ = [
    "Transformer",
    "guess",
    "guess_file",
    "layout",
    "output_size",
    "pack",
    "plot",
    "transform",
    "transform_file",
    "unpack",
]

# Anything with the buffer protocol; these are the usual ones.
_Buffer: TypeAlias = bytes | bytearray | memoryview | mmap.mmap | array.array[Any] | npt.NDArray[Any]
_Path: TypeAlias = str | bytes | os.PathLike[str] | os.PathLike[bytes]
_Op: TypeAlias = Literal["and", "or", "xor"]
_BitOrder: TypeAlias = Literal["msb", "lsb"]
_UnitOrder: TypeAlias = Literal["big", "little", "native"]
# Writable buffers: what out= takes.
_WritableBuffer: TypeAlias = bytearray | memoryview | mmap.mmap | array.array[Any] | npt.NDArray[Any]
_Pad: TypeAlias = Literal[0, 1, "sign"]
_Values: TypeAlias = (
    np.uint8 | np.uint16 | np.uint32 | np.int8 | np.int16 | np.int32
)

def transform(
    data: _Buffer,
    read_bits: int = 16,
    write_bits: int = 16,
    mask: int | str | None = None,
    op: _Op = "and",
    pad: _Pad = 0,
    pre: int | None = None,
    post: int | None = None,
    bit_order: _BitOrder = "msb",
    unit_order: _UnitOrder = "big",
    skip: int = 0,
    count: int | None = None,
    *,
    out: _WritableBuffer | None = None,
) -> bytes | int:
    """Rewrites the bytes of `data` under the settings: the output, or with
    `out` the number of bytes written there."""

def transform_file(
    src: _Path,
    dst: _Path,
    *,
    read_bits: int = 16,
    write_bits: int = 16,
    mask: int | str | None = None,
    op: _Op = "and",
    pad: _Pad = 0,
    pre: int | None = None,
    post: int | None = None,
    bit_order: _BitOrder = "msb",
    unit_order: _UnitOrder = "big",
    skip: int = 0,
    count: int | None = None,
    progress: Callable[[float], object] | None = None,
) -> None:
    """Rewrites the file `src` into the file `dst`; progress gets the fraction done."""

def layout(
    read_bits: int = 16,
    write_bits: int = 16,
    mask: int | str | None = None,
    op: _Op = "and",
    pad: _Pad = 0,
    pre: int | None = None,
    post: int | None = None,
    bit_order: _BitOrder = "msb",
    unit_order: _UnitOrder = "big",
    skip: int = 0,
    count: int | None = None,
) -> str:
    """The unit layout of the settings, as the command line's --layout prints it."""

def output_size(
    input_bytes: int,
    *,
    read_bits: int = 16,
    write_bits: int = 16,
    mask: int | str | None = None,
    op: _Op = "and",
    pad: _Pad = 0,
    pre: int | None = None,
    post: int | None = None,
    bit_order: _BitOrder = "msb",
    unit_order: _UnitOrder = "big",
    skip: int = 0,
    count: int | None = None,
) -> int:
    """The bytes transform() gives for `input_bytes` input bytes."""

def unpack(
    data: _Buffer,
    bits: int | None = None,
    *,
    signed: bool = False,
    bit_order: _BitOrder | None = "msb",
    out: _WritableBuffer | None = None,
    whole: bool = False,
    format: str | None = None,
    fields: str | None = None,
    input_order: str | None = None,
    skip: SupportsIndex = 0,
    count: SupportsIndex | None = None,
) -> npt.NDArray[_Values]:
    """Every `bits`-wide group of `data` as an integer array: uint8, uint16 or
    uint32, or with signed=True int8, int16 or int32; with `out`, a view of it.
    With format= the values of a named format's records; with fields= an
    array of shape (records, kept fields)."""

def pack(
    values: (npt.NDArray[np.integer[Any]] | npt.NDArray[np.bool_] | Sequence[SupportsIndex]
             | _Buffer),
    bits: int | None = None,
    *,
    bit_order: _BitOrder | None = "msb",
    strict: bool = False,
    out: _WritableBuffer | None = None,
    whole: bool = False,
    format: str | None = None,
    fields: str | None = None,
    input_order: str | None = None,
) -> bytes | int:
    """The low `bits` bits of each value, back to back: bytes, or with `out`
    the number of bytes written there."""

def formats() -> list[dict[str, str]]:
    """The named formats: name, fields, bit_order, input_order, description."""

class Transformer:
    """transform() on an input fed piece by piece."""

    def __init__(
        self,
        *,
        read_bits: int = 16,
        write_bits: int = 16,
        mask: int | str | None = None,
        op: _Op = "and",
        pad: _Pad = 0,
        pre: int | None = None,
        post: int | None = None,
        bit_order: _BitOrder = "msb",
        unit_order: _UnitOrder = "big",
        skip: int = 0,
        count: int | None = None,
    ) -> None: ...
    def feed(self, data: _Buffer, out: _WritableBuffer | None = None) -> bytes | int:
        """The output the bytes fed so far complete, beyond what was returned;
        ValueError after finish()."""
    def finish(self, out: _WritableBuffer | None = None) -> bytes | int:
        """The rest of the output."""
    def __enter__(self) -> Transformer: ...
    def __exit__(
        self,
        exc_type: type[BaseException] | None,
        exc: BaseException | None,
        traceback: TracebackType | None,
    ) -> Literal[False]: ...

class Guess:
    bits: int
    signed: bool
    bit_order: _BitOrder
    input_order: Literal["", "little16", "little32"]
    format: str
    skip: int
    score: float
    preview: npt.NDArray[_Values]
    options: str
    unpack: dict[str, Any]
    def describe(self) -> str: ...

def guess(data: _Buffer, *, limit: int = 5) -> list[Guess]: ...
def guess_file(path: _Path, *, limit: int = 5) -> list[Guess]: ...
def plot(
    values: npt.ArrayLike | Guess,
    *,
    ax: Any = None,
    bits: int | None = None,
    signed: bool | None = None,
    bins: int = 64,
    title: str | None = None,
) -> Any: ...
