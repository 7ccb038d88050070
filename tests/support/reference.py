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


# Records of fields: a fields string (N, Ns, xN, K*F, (list), L[H:O] parts
# of split fields), its layout, and the units of its kept fields.

def _fields_items(text, at=0, depth=0):
    """The pieces of a list from `at` up to its end or a ')': each
    ("whole", width, signed), ("x", width) or ("part", label, high, low,
    signed); and the position after it."""
    pieces = []
    while True:
        while at < len(text) and text[at] == " ":
            at += 1
        repeat = 1
        digits = at
        while digits < len(text) and text[digits].isdigit():
            digits += 1
        if digits > at and text[digits:].lstrip(" ").startswith("*"):
            repeat = int(text[at:digits])
            at = text.index("*", digits) + 1
            while at < len(text) and text[at] == " ":
                at += 1
        if text[at:at + 1] == "(":
            inner, at = _fields_items(text, at + 1, depth + 1)
            if text[at:at + 1] != ")":
                raise ValueError(f"fields: no closing parenthesis in {text!r}")
            at += 1
        else:
            end = at
            while end < len(text) and text[end] not in ",)":
                end += 1
            token = text[at:end].strip()
            at = end
            if token[:1] == "x" and token[1:].isdigit():
                inner = [("x", int(token[1:]))]
            elif token.rstrip("s").isdigit() and token.count("s") <= 1:
                inner = [("whole", int(token.rstrip("s")), token.endswith("s"))]
            elif "[" in token:
                label, rest = token.split("[", 1)
                bits, tail = rest.split("]", 1)
                high, _, low = bits.partition(":")
                inner = [("part", label, int(high), int(low or high), tail == "s")]
            else:
                raise ValueError(f"fields: {token!r} is not a field")
        pieces += inner * repeat
        while at < len(text) and text[at] == " ":
            at += 1
        if text[at:at + 1] != ",":
            return pieces, at
        at += 1


def fields_layout(text):
    """The period in bits and the kept fields in output order, each
    (width, signed, parts) with parts (offset, width, shift), most
    significant first."""
    pieces, _ = _fields_items(text)
    fields, labels, offset = [], {}, 0
    for piece in pieces:
        if piece[0] == "whole":
            fields.append([piece[1], piece[2], [(offset, piece[1], 0)]])
            offset += piece[1]
        elif piece[0] == "x":
            offset += piece[1]
        else:
            _, label, high, low, signed = piece
            if label not in labels:
                labels[label] = len(fields)
                fields.append([0, False, []])
            field = fields[labels[label]]
            field[0] = max(field[0], high + 1)
            field[1] = field[1] or signed
            field[2].append((offset, high - low + 1, low))
            offset += high - low + 1
    return offset, [(w, s, sorted(parts, key=lambda p: -p[2])) for w, s, parts in fields]


def word_stream_bits(data, bit_order="msb", word_order=None):
    """The stream bits of `data` read as words ("big16", "little16",
    "big32", "little32" or None), the last completed with zero bytes."""
    size = {None: 1, "big16": 2, "little16": 2, "big32": 4, "little32": 4}[word_order]
    data = bytes(data) + bytes(-len(data) % size)
    byteorder = "little" if word_order and word_order.startswith("little") else "big"
    bits = []
    for k in range(0, len(data), size):
        value = int.from_bytes(data[k:k + size], byteorder)
        places = range(8 * size) if bit_order == "lsb" else range(8 * size - 1, -1, -1)
        bits += [(value >> i) & 1 for i in places]
    return bits


def record_values(data, fields, bit_order="msb", word_order=None):
    """The kept fields' values of every record of `data`, record after
    record; a record that starts before the end is read with zeros past it."""
    period, layout = fields_layout(fields)
    bits = word_stream_bits(data, bit_order, word_order)
    values = []
    for start in range(0, len(bits), period):
        for _, _, parts in layout:
            value = 0
            for offset, width, shift in parts:
                chunk = [bits[k] if k < len(bits) else 0
                         for k in range(start + offset, start + offset + width)]
                value |= value_of(chunk, bit_order) << shift
            values.append(value)
    return values


# The named formats as their descriptions give them, written here apart
# from the program's table: (fields, bit order, word order).
NAMED_FORMATS = {
    "mipi-raw10": ("a[9:2],b[9:2],c[9:2],d[9:2],a[1:0],b[1:0],c[1:0],d[1:0]", "lsb", None),
    "mipi-raw12": ("a[11:4],b[11:4],a[3:0],b[3:0]", "lsb", None),
    "mipi-raw14": ("a[13:6],b[13:6],c[13:6],d[13:6],a[5:0],b[5:0],c[5:0],d[5:0]", "lsb", None),
    "mono10packed": ("a[9:2],a[1:0],x2,b[1:0],x2,b[9:2]", "lsb", None),
    "mono12packed": ("a[11:4],a[3:0],b[3:0],b[11:4]", "lsb", None),
    "mono10p": ("10", "lsb", None),
    "mono12p": ("12", "lsb", None),
    "v210": ("3*10,x2", "lsb", "little32"),
    "p010": ("x6,10", "lsb", "little16"),
    "p012": ("x4,12", "lsb", "little16"),
    "p016": ("16", "lsb", "little16"),
    "iq12": ("2*12s", "msb", None),
}


def signed_record_values(data, fields, bit_order="msb", word_order=None):
    """record_values with each signed field's value read as a two's-complement
    number of its width."""
    _, layout = fields_layout(fields)
    values = record_values(data, fields, bit_order, word_order)
    for k, value in enumerate(values):
        width, signed, _ = layout[k % len(layout)]
        if signed and value >> (width - 1):
            values[k] = value - (1 << width)
    return values


def record_bytes(values, fields, bit_order="msb", word_order=None):
    """The records of `values` (field after field, a last record's missing
    values 0, ignored bits 0) as bytes, in whole words of the word order."""
    period, layout = fields_layout(fields)
    values = list(values) + [0] * (-len(values) % len(layout))
    bits = []
    for start in range(0, len(values), len(layout)):
        record = [0] * period
        for (width, _, parts), value in zip(layout, values[start:start + len(layout)]):
            for offset, part_width, shift in parts:
                chunk = bits_of((value >> shift) & ((1 << part_width) - 1), part_width,
                                bit_order)
                record[offset:offset + part_width] = chunk
        bits += record
    size = {None: 1, "big16": 2, "little16": 2, "big32": 4, "little32": 4}[word_order]
    bits += [0] * (-len(bits) % (8 * size))
    byteorder = "little" if word_order and word_order.startswith("little") else "big"
    out = bytearray()
    for k in range(0, len(bits), 8 * size):
        out += value_of(bits[k:k + 8 * size], bit_order).to_bytes(size, byteorder)
    return bytes(out)
