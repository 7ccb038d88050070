# SPDX-License-Identifier: MIT
"""A plain, bit-by-bit model of the transform, straight from the description
of the settings: slow, small inputs only, and written without the program.
The command line's and the Python module's tests both check against it."""


def padding(read_bits, write_bits, pre, post):
    """The pre- and post-padding the settings give, completed as described:
    the total is max(0, m - n); with one of them the other is the rest; with
    neither, all of it is pre-padding."""
    total = max(0, write_bits - read_bits)
    if pre is None and post is None:
        return total, 0
    if pre is None:
        return total - post, post
    if post is None:
        return pre, total - pre
    return pre, post


def stream_bits(data, bit_order):
    """The bits of `data` in stream order."""
    order = range(8) if bit_order == "lsb" else range(7, -1, -1)
    return [(byte >> i) & 1 for byte in data for i in order]


def stream_bytes(bits, bit_order):
    """Stream bits back into bytes, the last byte completed with zeros."""
    out = bytearray((len(bits) + 7) // 8)
    for k, bit in enumerate(bits):
        if bit:
            out[k // 8] |= 1 << (k % 8 if bit_order == "lsb" else 7 - k % 8)
    return bytes(out)


def value_of(bits, bit_order):
    """The value of a group or unit's bits in stream order."""
    if bit_order == "lsb":
        bits = bits[::-1]
    value = 0
    for bit in bits:
        value = value * 2 + bit
    return value


def bits_of(value, width, bit_order):
    """A value's `width` low bits in stream order."""
    bits = [(value >> (width - 1 - i)) & 1 for i in range(width)]
    return bits[::-1] if bit_order == "lsb" else bits


def groups(data, bits, bit_order="msb"):
    """Every `bits`-wide group of the input; the last completed with zeros."""
    stream = stream_bits(data, bit_order)
    stream += [0] * (-len(stream) % bits)
    return [value_of(stream[k:k + bits], bit_order) for k in range(0, len(stream), bits)]


def transform(data, read_bits=16, write_bits=16, mask=None, op="and", pad=0, pre=None,
              post=None, bit_order="msb", unit_order="big", skip=0, count=None):
    """The output bytes of the transform; `mask` is an int or None; `pad` 0, 1
    or "sign": each pre-padding bit a copy of the masked group's most
    significant bit, each post-padding bit 0."""
    n, m = read_bits, write_bits
    data = bytes(data)[skip:] if count is None else bytes(data)[skip:skip + count]
    pre, post = padding(n, m, pre, post)
    mask = (1 << n) - 1 if mask is None else mask
    units = []
    for group in groups(data, n, bit_order):
        value = {"and": group & mask, "or": group | mask, "xor": group ^ mask}[op]
        field = [(value >> (n - 1 - i)) & 1 for i in range(n)]  # most significant first
        above, below = (field[0], 0) if pad == "sign" else (pad, pad)
        unit = [above] * pre + field[max(0, n - m):] + [below] * post
        assert len(unit) == m
        units.append(value_of(unit, "msb"))
    if m in (8, 16, 32):
        return b"".join(u.to_bytes(m // 8, unit_order) for u in units)
    return stream_bytes([b for u in units for b in bits_of(u, m, bit_order)], bit_order)


def pack(values, bits, bit_order="msb"):
    """The low `bits` of each value back to back, the last byte completed with zeros."""
    return stream_bytes([b for v in values for b in bits_of(v & ((1 << bits) - 1), bits,
                                                            bit_order)], bit_order)
