# SPDX-License-Identifier: MIT
"""Bit-level rewriting of binary data: n-bit groups, masks and padding."""

import array
import mmap
import os
from collections.abc import Callable, Sequence
from typing import Any, Literal, SupportsIndex, TypeAlias

import numpy as np
import numpy.typing as npt

__version__: str
__all__ = ["layout", "pack", "transform", "transform_file", "unpack"]

# Anything with the buffer protocol; these are the usual ones.
_Buffer: TypeAlias = bytes | bytearray | memoryview | mmap.mmap | array.array[Any] | npt.NDArray[Any]
_Path: TypeAlias = str | bytes | os.PathLike[str] | os.PathLike[bytes]
_Op: TypeAlias = Literal["and", "or", "xor"]
_BitOrder: TypeAlias = Literal["msb", "lsb"]
_UnitOrder: TypeAlias = Literal["big", "little"]
_Unsigned: TypeAlias = np.uint8 | np.uint16 | np.uint32

def transform(
    data: _Buffer,
    read_bits: int = 16,
    write_bits: int = 16,
    mask: int | str | None = None,
    op: _Op = "and",
    pad: int = 0,
    pre: int | None = None,
    post: int | None = None,
    bit_order: _BitOrder = "msb",
    unit_order: _UnitOrder = "big",
    skip: int = 0,
    count: int | None = None,
) -> bytes:
    """Rewrites the bytes of `data` under the settings and returns the output."""

def transform_file(
    src: _Path,
    dst: _Path,
    *,
    read_bits: int = 16,
    write_bits: int = 16,
    mask: int | str | None = None,
    op: _Op = "and",
    pad: int = 0,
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
    pad: int = 0,
    pre: int | None = None,
    post: int | None = None,
    bit_order: _BitOrder = "msb",
    unit_order: _UnitOrder = "big",
    skip: int = 0,
    count: int | None = None,
) -> str:
    """The unit layout of the settings, as the command line's --layout prints it."""

def unpack(data: _Buffer, bits: int, *, bit_order: _BitOrder = "msb") -> npt.NDArray[_Unsigned]:
    """Every `bits`-wide group of `data` as an unsigned integer array."""

def pack(
    values: npt.NDArray[np.integer[Any]] | Sequence[SupportsIndex] | _Buffer,
    bits: int,
    *,
    bit_order: _BitOrder = "msb",
) -> bytes:
    """The low `bits` bits of each value, back to back."""
