# SPDX-License-Identifier: MIT
# The package's contents come from the extension module, which holds the
# documentation as well. Submodules beside this file (python/skelvane/*.py)
# are installed with it by every install (CMake, pip).
from ._skelvane import (
    Transformer,
    __doc__,
    __version__,
    formats,
    layout,
    output_size,
    pack,
    transform,
    transform_file,
    unpack,
)
from ._guess import Guess, guess, guess_file, plot

__all__ = [
    "Transformer",
    "guess",
    "guess_file",
    "formats",
    "layout",
    "output_size",
    "pack",
    "plot",
    "transform",
    "transform_file",
    "unpack",
]
