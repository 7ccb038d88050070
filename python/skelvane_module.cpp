// SPDX-License-Identifier: MIT
// The Python module skelvane: the public library's transform on buffers,
// numpy arrays and files. This file is the module block, its functions and
// their documentation; they live beside it by concern: the arguments
// (arguments.*), the settings (settings.*), the buffers (buffers.*), the
// errors (errors.*), transform() and transform_file() (transform.*),
// unpack() and pack() (pack.*) and the Transformer (transformer.*).
// Arguments are checked in the module, in its own words where the command
// line has none; the work runs in the library with the interpreter's lock
// released. The module sees the public library alone.
#include <pybind11/pybind11.h>

#include "errors.h"
#include "guess.h"
#include "pack.h"
#include "records.h"
#include "transform.h"
#include "transformer.h"

namespace py = pybind11;

using skelvane::python::Formats;
using skelvane::python::Guess;
using skelvane::python::GuessFile;
using skelvane::python::Layout;
using skelvane::python::NewTransformer;
using skelvane::python::OutputSize;
using skelvane::python::Pack;
using skelvane::python::RecordLayout;
using skelvane::python::RegisterSettingErrors;
using skelvane::python::StreamTransformer;
using skelvane::python::Transform;
using skelvane::python::TransformFile;
using skelvane::python::Unpack;

// Runs once, when Python imports _skelvane; the name must match the compiled module's file name,
// or the import finds no init function. The functions of transform.h take bare py::args and
// py::kwargs, so pybind11 checks neither names nor types for them: the Arguments object each one
// builds matches the call against its parameter lists. No call_guard is given in this block, so a
// function starts with the interpreter's lock held and must release it itself around long work, as
// TransformFile() does.
PYBIND11_MODULE(_skelvane, m) {
    py::options options;
    // Read at each def(), so it must come before the first one; it is undone when options goes out
    // of scope at the block's end. Without it pybind11 would put its own line, such as
    // transform(*args, **kwargs), above the docstring.
    options.disable_function_signatures();  // each docstring starts with its own
    // Transform(), Layout(), OutputSize() and TransformFile() let skelvane::InvalidSetting out as
    // a C++ exception and do not turn it into a Python error themselves, so this has to run before
    // a function can be called.
    RegisterSettingErrors();

    // The defaults in this text and in the docstrings' signature lines are written by hand. The
    // ones in force come from SettingParameters(), so a change there must be carried over to each
    // of these texts; nothing compares them at build time. A raw string literal ends at the first
    // closing parenthesis followed by a double quote, so that pair can't occur inside the text.
    m.doc() = R"(Bit-level rewriting of binary data: n-bit groups, masks and padding.

The input is read as a stream of bits in groups of n bits (read_bits, 1 to
32). Each group is combined with an n-bit mask by AND, OR or XOR, placed in
an output unit of m bits (write_bits, 1 to 32) between padding bits, and the
units are written out: 8-, 16- and 32-bit units as whole bytes, most
significant byte first unless unit_order="little"; any other width packed
back to back, the last byte completed with zero bits. When the unit is
narrower than the group, the group's most significant bits are dropped.

Functions:
    transform(data, ...)      bytes in, bytes out (or into out=)
    transform_file(src, dst)  the same on files, with progress and Ctrl+C
    Transformer(...)          the same on a stream fed piece by piece
    output_size(n, ...)       the bytes transform() gives for n input bytes
    layout(...)               the unit layout of the settings, as text
    unpack(data, bits)        every bits-wide group as a numpy array,
                              unsigned or signed
    pack(values, bits)        the low bits of each value, back to back
    unpack(data, format=...)  the values of a packed format's records, or
    unpack(data, fields=...)  of the fields of records, and pack() back
    formats()                 the named formats, each with one line

The settings and their defaults, shared by transform(), transform_file(),
Transformer(), output_size() and layout():
    read_bits=16      n, bits per input group, 1 to 32
    write_bits=16     m, bits per output unit, 1 to 32
    mask=None         the n-bit mask: an int, a str of n characters 0 and 1
                      (the first for the group's most significant bit), or
                      "0x" and hex digits; None is all ones
    op="and"          "and", "or" or "xor": how each group meets the mask
    pad=0             0 or 1, the value of every padding bit; or "sign":
                      every pre-padding bit a copy of the masked group's
                      most significant bit and every post-padding bit 0,
                      so that a group becomes an m-bit two's-complement
                      number (12-bit 0x800 as 16-bit 0xf800, -2048)
    pre=None, post=None
                      padding bits above and below the group; the padding
                      total is max(0, m - n); with one of them given the
                      other is the rest, with neither all of it is pre
    bit_order="msb"   "msb": a byte's most significant bit comes first in
                      the stream and a group's first bit is its most
                      significant; "lsb": least significant first
    unit_order="big"  "big", "little" or "native" (the machine's own, as
                      numpy reads it): the byte order of 16- and 32-bit
                      units ("little" is refused for packed widths)
    skip=0            input bytes passed over before the first group
    count=None        input bytes transformed at most, from skip on

The named values ("xor", "sign", "lsb", "little", ...) may be written in
any case, as on the command line: op="XOR", unit_order="Little".

Output into the caller's memory: transform(), unpack(), pack() and
Transformer.feed()/finish() take out=, a writable C-contiguous buffer
(bytearray, memoryview, mmap, array, numpy array) that the output is
written to instead of a new object; then they return the number of bytes
written (unpack(): the values, as an array on out's memory). An out= that
is too small raises ValueError, one that is read-only, strided or (for
unpack) of the wrong item type TypeError, before anything is written; each
message says the size needed, which output_size() also gives.

Mistakes in the settings raise ValueError with the command line's message
for the same mistake in the module's keywords ("read_bits: 0 is out of
range; allowed: 1 to 32"); an argument of the wrong type raises TypeError naming
the argument and its type. No message shows the data. The work runs with
the interpreter's lock released, so other threads go on; Ctrl+C stops a
long call with KeyboardInterrupt (an out= buffer then holds part of the
output).
)";

    m.attr("__version__") = SKELVANE_VERSION;

    // The settings stand in the order of SettingParameters(), because Transform() accepts them by
    // position; a reordering there changes what a positional call means. The first example,
    // traced: a5 splits into 1010 and 0101; XOR with 0110 gives 1100 and 0011; the padding total
    // is 8 - 4 = 4, of which pre takes 2 and post the other 2, all ones, so the units are 11110011
    // and 11001111, f3 and cf.
    m.def(
        "transform", &Transform,
        R"(transform(data, read_bits=16, write_bits=16, mask=None, op="and", pad=0, pre=None, post=None, bit_order="msb", unit_order="big", skip=0, count=None, *, out=None) -> bytes | int

Rewrites the bytes of `data` under the settings and returns the output as
bytes, or, with `out`, writes it to the start of that buffer and returns
the number of bytes written (output_size(len(data), ...)); the rest of
`out` is not touched.

`data` is any object with the buffer protocol: bytes, bytearray,
memoryview, mmap, array.array or a C-contiguous numpy array (its raw
bytes). It is read in place, without a copy. The settings are described
in the module's help; a mistake in them raises ValueError, a strided
buffer or an object without one TypeError.

>>> transform(b"\xa5", read_bits=4, write_bits=8, pre=2, pad=1, mask="0110", op="xor").hex()
'f3cf'
>>> transform(b"\x80\x07\xff", read_bits=12, write_bits=16, pad="sign").hex()
'f80007ff'
>>> buffer = bytearray(6)
>>> transform(b"\xab\xcd\xef", read_bits=12, out=buffer), buffer.hex()
(4, '0abc0def0000')
)");

    // Only src and dst go by position: TransformFile() puts the settings and progress in the
    // second parameter list of Arguments, where Transform() has its settings in the first. For a
    // stream the fraction is negative; it never reaches progress, but signals are still checked,
    // so Ctrl+C works there too.
    m.def(
        "transform_file", &TransformFile,
        R"(transform_file(src, dst, *, read_bits=16, write_bits=16, mask=None, op="and", pad=0, pre=None, post=None, bit_order="msb", unit_order="big", skip=0, count=None, progress=None) -> None

Rewrites the file `src` into the file `dst` (paths as str, bytes or
os.PathLike; "-" is standard input or output, as on the command line),
streaming, in memory that does not grow with the file. A pipe or FIFO is
read as a stream to its end.

The settings are transform()'s. `progress`, if given, is called with the
fraction of the input done, rising to 1.0, as the run goes (not for a
stream, whose size is unknown); an exception it raises stops the run and
is raised here. Ctrl+C (SIGINT) stops the run too and raises
KeyboardInterrupt. The new file replaces `dst` only once the run is complete:
after a failure or a stop, `dst` is as it was (or still absent).

An output that is the input (by any path or link) is refused and the input
left untouched. A failed run raises OSError: errno is the system's error
number (or None), filename the file that failed, and the error's title and
detail attributes the failure's two texts, as the command line prints them.
)");

    // The second example, traced: skip leaves 1000 - 10 = 990 bytes, which are 495 groups of 16
    // bits; each becomes a 12-bit unit, 5940 bits in all, or 742.5 bytes, completed to 743.
    // Transform() takes its size from the same CheckedSettings::OutputSize(), so the two agree.
    m.def(
        "output_size", &OutputSize,
        R"(output_size(input_bytes, *, read_bits=16, write_bits=16, mask=None, op="and", pad=0, pre=None, post=None, bit_order="msb", unit_order="big", skip=0, count=None) -> int

The number of bytes transform() gives for an input of `input_bytes` bytes
under the settings: the size an out= buffer needs. Every setting is
checked, as by transform().

>>> output_size(3, read_bits=12, write_bits=16)
4
>>> output_size(1000, read_bits=16, write_bits=12, skip=10)
743
)");

    // In the second example the padding total is 8 - 4 = 4 and post=1 leaves 3 for pre: three
    // copies of the top bit, the group's four bits, then a 0, as "sign" fills post-padding with
    // zeros.
    m.def(
        "layout", &Layout,
        R"(layout(read_bits=16, write_bits=16, mask=None, op="and", pad=0, pre=None, post=None, bit_order="msb", unit_order="big", skip=0, count=None) -> str

The unit layout of the settings, most significant bit first, as the
command line's --layout prints it: 0 or 1 for a padding bit, s for one
that copies the group's top bit (pad="sign"), X for a bit of the group
that is kept, x for one that is lost. Every setting is checked.

>>> layout(read_bits=4, write_bits=8, pre=2, pad=1)
'1 1 X X X X 1 1'
>>> layout(read_bits=4, write_bits=8, post=1, pad="sign")
's s s X X X X 0'
)");

    // The examples by hand: 2737 and 3282 are 0xab1 and 0xcd2, so in mipi-raw12 the first two
    // bytes hold the high 8 bits of the two values and the third byte their low 4 bits, the first
    // value's in its lower half. With bits=12, four bytes are two whole groups and 8 bits over,
    // 0x12, which zero bits complete to 0x120, or 288; whole=True leaves that value out.
    m.def(
        "unpack", &Unpack,
        R"(unpack(data, bits=None, *, signed=False, bit_order="msb", out=None, whole=False, format=None, fields=None, input_order=None, skip=0, count=None) -> numpy.ndarray

Every `bits`-wide group of `data` (1 to 32 bits) as an integer, in a
one-dimensional array of the smallest of uint8, uint16 and uint32 that
holds it, in the machine's byte order; with signed=True each group is read
as a `bits`-bit two's-complement number, into int8, int16 or int32. A
last group that the data's bits do not fill is completed with zero bits
into one more value; with whole=True it is left out, whole groups only.
`data` is read in place, as by transform(), and the groups are written
straight into the array.

With `out`, a writable C-contiguous buffer of that type (a numpy array of
that dtype, or a memoryview of format 'H', ...) with room for the values,
they are written there instead, and the array returned is a view of its
first len(values) items; nothing else of `out` is touched.

`skip` input bytes are passed over first (a header) and at most `count`
bytes read from there, as transform() does.

Records: with format="mipi-raw12" (a named format, formats() lists them)
the values of its records, record after record, in a one-dimensional
array; with fields="12s,12s" (a fields string) a two-dimensional one of
shape (records, kept fields). Fields: N an unsigned N-bit field (1 to 32),
Ns a signed one, xN N ignored bits, K*F F K times (F a field or a list in
parentheses), L[H:O] bits H to O of the field labelled L (a split field).
The type is the smallest of 8, 16 and 32 bits that holds every field,
signed where any field is (or signed=True, which reads every field as
signed). A fields string is read in `bit_order` and `input_order`
("big16", "little16", "big32", "little32": the input as 16- or 32-bit
words before its bits are taken; also with bits=); a named format has
its own, and a bit_order or input_order that differs is refused, as is
bits= beside a record. Every record that starts in the data is read, its
bits past the end as 0; whole=True leaves out one the data does not fill.

>>> unpack(b"\xab\xcd\x21", format="mipi-raw12").tolist()
[2737, 3282]
>>> unpack(b"\x80\x07\xff\x00\x10\x01", fields="12s,12s").tolist()
[[-2048, 2047], [1, 1]]
>>> unpack(b"\xab\xcd\xef", 12).tolist()
[2748, 3567]
>>> unpack(b"\x80\x07\xff", 12, signed=True).tolist()
[-2048, 2047]
>>> unpack(b"\xab\xcd\xef\x12", 12).tolist(), unpack(b"\xab\xcd\xef\x12", 12, whole=True).tolist()
([2748, 3567, 288], [2748, 3567])
)");

    // In the examples -2048 and 2047 keep their low 12 bits, 0x800 and 0x7ff, which join to 80 07
    // ff. The length formula for whole=True, with numbers: 4 bytes at 12 bits give 32 // 12 = 2
    // groups, or 24 bits, so the round trip returns the first 3 bytes.
    m.def(
        "pack", &Pack,
        R"(pack(values, bits=None, *, bit_order="msb", strict=False, out=None, whole=False, format=None, fields=None, input_order=None) -> bytes | int

The reverse of unpack(): the low `bits` bits (1 to 32) of each value, back
to back in the bit order, the last byte completed with zero bits; with
whole=True, whole bytes only: a last byte that the values' bits do not
fill is left out (so pack(unpack(d, bits, whole=True), bits, whole=True)
is the first len(d) * 8 // bits * bits // 8 bytes of d). `values`
is an integer numpy array (of any shape, read in C order, signed or
unsigned), a bool array (each True 1, as numpy.packbits reads it), any
other buffer of integers, or any sequence of ints; a
negative value gives the low bits of its two's complement, so signed
samples pack as they were unpacked. pack(unpack(d, bits), bits) == d
whenever len(d) * 8 is a multiple of bits, with signed=True too.

With strict=True a value that does not fit in `bits` bits (as an unsigned
number, or as a signed one when the array's type is signed or, in a
sequence, when the value is negative) raises ValueError naming its index
and value, and nothing is written. With `out`, the bytes go into that
writable buffer and the number of bytes written is returned.

With format= or fields=, the reverse of unpack()'s records: `values` as
unpack() gives them (for fields, an array of shape (records, kept
fields)) packed field after field into whole records, ignored bits 0, a
last record's missing values 0, in whole words of the input order; with
strict=True a value outside its field's range raises ValueError naming
it.

>>> pack([2737, 3282], format="mipi-raw12").hex()
'abcd21'
>>> pack([[-2048, 2047]], fields="12s,12s").hex()
'8007ff'
>>> pack([0xabc, 0xdef], 12).hex()
'abcdef'
>>> pack([-2048, 2047], 12).hex()
'8007ff'
>>> pack([0xabc], 12).hex(), pack([0xabc], 12, whole=True).hex()
('abc0', 'ab')
)");

    // The layout guess's candidates as dicts; skelvane/_guess.py makes
    // guess() and guess_file() of them.
    m.def("_guess", &Guess, "_guess(data, limit) -> list[dict]");
    // The Python side finds this and _guess by these strings at run time, so a name changed here
    // alone still builds and fails only when it is looked up.
    m.def("_guess_file", &GuessFile, "_guess_file(path, name, limit) -> list[dict]");
    // The examples lean on the list's order, which must start with the three names shown, and on
    // the v210 string: 3 * 10 + 2 = 32 bits a record.
    m.def("formats", &Formats, R"(formats() -> list[dict]

The named formats that unpack() and pack() take as format=, each a dict
of its name, its fields string, its bit_order and input_order, and a
one-line description.

>>> [f["name"] for f in formats()][:3]
['mipi-raw10', 'mipi-raw12', 'mipi-raw14']
>>> next(f for f in formats() if f["name"] == "v210")["fields"]
'3*10,x2'
)");

    // The result is a plain dict, so callers depend on its key names, which nothing checks at
    // build time.
    m.def("_record_layout", &RecordLayout,
          "The geometry of a record, for skelvane.dask and skelvane.numcodecs.");

    // py::init wraps the factory NewTransformer(), so construction goes through that function. In
    // the example 80 is 8 bits, too few for a 12-bit group, so the first feed() returns nothing.
    // With 07 ff 12 there are 32 bits: 0x800 and 0x7ff come out as f800 and 07ff, and the 8 bits
    // 0x12 stay behind. finish() completes them to 0x120, whose top bit is 0, so the unit is 0120.
    py::class_<StreamTransformer>(
        m, "Transformer",
        R"(Transformer(*, read_bits=16, write_bits=16, mask=None, op="and", pad=0, pre=None, post=None, bit_order="msb", unit_order="big", skip=0, count=None)

transform() on an input that arrives in pieces. feed(data) returns the
output that the bytes fed so far complete, beyond what earlier calls
returned; finish() returns the rest (the last group completed with zero
bits, the last byte of packed output). Any split of the input, down to
single bytes, gives the bytes of one transform() call. Both take out=, as
transform() does, and then return the number of bytes written.

As a context manager, the Transformer is closed at the end of the with
block: a later call raises ValueError, as does feed() after finish(). One call at a time: a call while
another thread's call on the same Transformer runs raises ValueError.

>>> with Transformer(read_bits=12, write_bits=16, pad="sign") as t:
...     pieces = [t.feed(b"\x80"), t.feed(b"\x07\xff\x12"), t.finish()]
>>> [p.hex() for p in pieces]
['', 'f80007ff', '0120']
)")
        .def(py::init(&NewTransformer))
        .def(
            "feed",
            [](py::handle self, const py::args& args, const py::kwargs& kwargs) {
                // self is a bare handle, so pybind11 makes no StreamTransformer reference from it
                // before the body runs; that is left to Of(), which is told the method's name. The
                // arguments go on to Feed() unmatched.
                return StreamTransformer::Of(self, "feed").Feed(args, kwargs);
            },
            R"(feed(data, out=None) -> bytes | int

The output that `data` completes, with the bytes fed before: bytes, or
with `out` the number of bytes written there. After finish() it raises
ValueError: that output would go nowhere.
)")
        .def(
            "finish",
            [](py::handle self, const py::args& args, const py::kwargs& kwargs) {
                // Leaving a with block does not do this: __exit__ calls Close() and returns no
                // output, so a caller who wants the last incomplete group must call finish()
                // before the block ends.
                return StreamTransformer::Of(self, "finish").Finish(args, kwargs);
            },
            R"(finish(out=None) -> bytes | int

The rest of the output. A later finish() gives nothing; a later feed()
raises ValueError.
)")
        .def("__enter__",
             [](py::object self) {
                 // The result is dropped; the call matters for what Of() throws, which keeps the
                 // with block from being entered.
                 StreamTransformer::Of(self, "__enter__");
                 return self;
             })
        .def(
            "__exit__",
            [](py::handle self, const py::args&) {
                // Python calls this also when an exception ended the block, so Close() runs on
                // both ways out; the exception's details arrive as py::args and are ignored.
                StreamTransformer::Of(self, "__exit__").Close();
                // False lets an exception from the block go on to the caller; true would swallow
                // it.
                return false;
            },
            "Closes the Transformer.");
}
