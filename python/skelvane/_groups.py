# SPDX-License-Identifier: MIT
"""What the Dask functions and the Zarr codec share: the arrays that hold
groups of a width, and the byte spans that hold whole groups."""
import math

import numpy as np


def holding_dtype(bits: int, signed: bool) -> np.dtype:
    """The smallest of the 8-, 16- and 32-bit integers that holds `bits`."""
    size = 1 if bits <= 8 else 2 if bits <= 16 else 4
    return np.dtype(f"{'i' if signed else 'u'}{size}")


def period_bytes(*widths: int) -> int:
    """The fewest bytes that hold a whole number of groups of every width:
    a span of that many bytes (or a multiple) starts and ends on groups."""
    groups = math.lcm(*(8 // math.gcd(width, 8) for width in widths))
    return groups * widths[0] // 8

