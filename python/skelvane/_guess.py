# SPDX-License-Identifier: MIT
"""The layout guess (guess(), guess_file()), its results as objects that
show as a picture in a notebook, and plot(), which draws samples with
matplotlib, imported only when plot() is called."""
import operator
import os
from xml.sax.saxutils import escape

import numpy as np

from . import _skelvane
from ._groups import holding_dtype


class Guess:
    """One reading of the data that the guess found, best first in the list
    guess() returns:

    unpack    the keyword arguments of unpack() that read the values:
              skelvane.unpack(data, **g.unpack)
    options   the command line's options that write the values as whole
              little-endian units ("-r 12 -w 16 -p sign --unit-order little")
    score     0 (no better than noise) to 1 (each value follows from the last)
    preview   the first values (up to 8), a numpy array of unpack()'s type
    bits, signed, bit_order, input_order, format, skip
              the reading itself: input_order is "little16" or "little32"
              for 16- or 32-bit values in little-endian words, format a
              named format's name; both are "" when unused

    In a notebook a result shows as a line of its first values (SVG).
    """

    __slots__ = ("bits", "signed", "bit_order", "input_order", "format", "skip", "score",
                 "preview", "options", "unpack")

    def __init__(self, found):
        self.bits = found["bits"]
        self.signed = found["signed"]
        self.bit_order = found["bit_order"]
        self.input_order = found["input_order"]
        self.format = found["format"]
        self.skip = found["skip"]
        self.score = found["score"]
        self.options = found["options"]
        self.preview = np.array(found["first_values"], dtype=holding_dtype(self.bits, self.signed))
        if self.format:
            unpack = {"format": self.format}
            if self.signed:
                unpack["signed"] = True
        else:
            unpack = {"bits": self.bits, "signed": self.signed, "bit_order": self.bit_order}
            if self.input_order:
                unpack["input_order"] = self.input_order
        if self.skip:
            unpack["skip"] = self.skip
        self.unpack = unpack

    def describe(self):
        """describe() -> str

        The reading in words: "12-bit signed, msb first, after 44 bytes"."""
        if self.format:
            text = self.format + (" signed" if self.signed else "")
        else:
            text = f"{self.bits}-bit {'signed' if self.signed else 'unsigned'}, "
            text += (f"{self.input_order[:-2]}-endian words" if self.input_order
                     else f"{self.bit_order} first")
        if self.skip:
            text += f", after {self.skip} bytes"
        return text

    def __repr__(self):
        return f"<Guess {self.describe()}, score {self.score:.3f}: {self.options}>"

    def _repr_svg_(self):
        return sparkline_svg(self.preview, title=repr(self))


def _limit(limit):
    if isinstance(limit, bool):
        raise TypeError("limit must be an int, not bool")
    try:
        limit = operator.index(limit)
    except TypeError:
        raise TypeError(f"limit must be an int, not {type(limit).__name__}") from None
    if limit < 1:
        raise ValueError(f"limit: {limit} is out of range; allowed: 1 or more")
    return min(limit, 1 << 20)


def guess(data, *, limit=5):
    """guess(data, *, limit=5) -> list[Guess]

    The layouts that explain the packed bytes of `data` best, best first, at
    most `limit`: each a Guess, whose .unpack reads the values
    (skelvane.unpack(data, **g.unpack)), .options are the command line's,
    .score says how well it explains them (0 to 1) and .preview holds the
    first values. An empty list when no reading stands out from the rest:
    random bytes, one byte value repeated, fewer than 16 bytes. `data` is
    any C-contiguous buffer, read in place; the guess reads at most 8
    windows of it, a few milliseconds whatever its size (docs/guess.md).

    >>> import math, skelvane
    >>> samples = [2048 + round(1000 * math.sin(i / 20)) for i in range(2000)]
    >>> best = guess(skelvane.pack(samples, 12))[0]
    >>> best.unpack, best.options
    ({'bits': 12, 'signed': False, 'bit_order': 'msb'}, '-r 12 -w 16 --unit-order little')
    >>> guess(bytes(1000))
    []
    """
    return [Guess(found) for found in _skelvane._guess(data, _limit(limit))]


def guess_file(path, *, limit=5):
    """guess_file(path, *, limit=5) -> list[Guess]

    guess() on a file (a path as str, bytes or os.PathLike; "-" is standard
    input), of which only a few ranges are read: the whole file up to 2
    MiB, else its first 1 MiB and four ranges of 256 KiB spread over the
    rest. A file that cannot be measured (a pipe, a FIFO, a device, a
    procfs file of size 0, standard input) is read from where it stands,
    up to 2 MiB, and the rest left unread; a FIFO waits for its writer, as
    open() does. A file that cannot be opened or read raises OSError, as
    transform_file() does (FileNotFoundError, IsADirectoryError, ...).
    """
    name = os.fspath(path) if isinstance(path, (str, bytes, os.PathLike)) else None
    if name is None:
        raise TypeError(f"path must be a path (str, bytes or os.PathLike), not "
                        f"{type(path).__name__}")
    encoded = os.fsencode(name)
    if b"\0" in encoded:
        raise ValueError("path: embedded null byte")
    return [Guess(found) for found in _skelvane._guess_file(encoded, name, _limit(limit))]


def value_range(bits, signed):
    """The values a `bits`-wide unit holds: (lowest, highest)."""
    if signed:
        return -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    return 0, (1 << bits) - 1


def sparkline_svg(values, bits=None, signed=False, width=240, height=48, title=None):
    """A line through the values as an SVG picture, written without
    matplotlib: one polyline point a value, the value axis over the unit's
    range when `bits` is given, else over the values' own."""
    values = np.asarray(values, dtype=np.float64).ravel()
    if bits is not None:
        low, high = value_range(bits, signed)
    elif values.size:
        low, high = float(values.min()), float(values.max())
    else:
        low, high = 0.0, 1.0
    span = (high - low) or 1.0
    step = (width - 4) / max(values.size - 1, 1)
    points = " ".join(f"{2 + i * step:.2f},{2 + (height - 4) * (high - v) / span:.2f}"
                      for i, v in enumerate(values))
    heading = f"<title>{escape(title)}</title>" if title else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">{heading}'
            f'<rect x="0.5" y="0.5" width="{width - 1}" height="{height - 1}" fill="none" '
            f'stroke="#ccc"/><polyline fill="none" stroke="#1f77b4" stroke-width="1.5" '
            f'points="{points}"/></svg>')


def _pyplot():
    try:
        import matplotlib.pyplot as pyplot
    except ImportError as error:
        raise ImportError("skelvane.plot() needs matplotlib: install it with "
                          "'pip install matplotlib' (Debian: apt-get install "
                          "python3-matplotlib)", name=error.name) from error
    return pyplot


def plot(values, *, ax=None, bits=None, signed=None, bins=64, title=None):
    """plot(values, *, ax=None, bits=None, signed=None, bins=64, title=None) -> matplotlib.axes.Axes

    Draws the samples with matplotlib: a line of the values in order and,
    beside it on the same value axis, their histogram. `values` is an
    array of integers (unpack()'s), any sequence of numbers, or a Guess
    (its first values). The value axis spans the unit's range where it is
    known: from `bits` and `signed`, from a Guess, or from the array's
    integer type; else the values' own. Into the Axes `ax`, or a new
    figure's; returns the Axes of the line. matplotlib is imported only
    here: without it, ImportError says what to install.
    """
    if isinstance(values, Guess):
        bits = values.bits if bits is None else bits
        signed = values.signed if signed is None else signed
        title = repr(values) if title is None else title
        values = values.preview
    values = np.asarray(values)
    if values.dtype.kind not in "iub" and values.dtype.kind != "f":
        raise TypeError(f"values must be numbers, not an array of {values.dtype}")
    values = values.ravel()
    if bits is None and values.dtype.kind in "iu":
        bits = values.dtype.itemsize * 8
        signed = values.dtype.kind == "i" if signed is None else signed
    pyplot = _pyplot()
    if ax is None:
        _, ax = pyplot.subplots(figsize=(8, 3))
    ax.plot(np.arange(values.size), values, linewidth=0.8)
    ax.set_xlabel("sample")
    ax.set_ylabel("value")
    if bits is not None:
        low, high = value_range(bits, bool(signed))
        ax.set_ylim(low, high)
    if title:
        ax.set_title(title)
    side = ax.inset_axes([1.02, 0.0, 0.2, 1.0], sharey=ax)
    side.hist(values, bins=bins, orientation="horizontal")
    side.tick_params(labelleft=False)
    side.set_xlabel("count")
    return ax
