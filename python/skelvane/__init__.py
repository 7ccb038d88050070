# SPDX-License-Identifier: MIT
# The package's contents come from the extension module, which holds the
# documentation as well.
from ._skelvane import __doc__, __version__, layout, pack, transform, transform_file, unpack

__all__ = ["layout", "pack", "transform", "transform_file", "unpack"]
