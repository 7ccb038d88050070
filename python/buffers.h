// SPDX-License-Identifier: MIT
// The Python module's buffers: the input read in place through the buffer
// protocol, and the output into a new bytes object or the caller's buffer,
// each checked before anything is written.
#pragma once

#include <pybind11/pybind11.h>

#include <skelvane/skelvane.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "arguments.h"

namespace skelvane::python {

// A read-only view of an object's buffer, held while the view lives, so that
// the bytes stay put (a bytearray cannot be resized while it is exported).
class BufferView {
public:
    // Requests the buffer; throws TypeError for an object without one. With
    // `contiguous_only`, a strided buffer is a TypeError too; otherwise
    // contiguous() tells.
    BufferView(py::handle object, const char* argument, bool contiguous_only) {
        if (!PyObject_CheckBuffer(object.ptr()))
            throw py::type_error(std::string(argument) +
                                 " must be a bytes-like object (bytes, bytearray, memoryview, "
                                 "mmap, array or a contiguous numpy array), not " +
                                 TypeName(object));
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_RECORDS_RO) != 0)
            throw py::error_already_set();
        if (contiguous_only && !contiguous()) {
            PyBuffer_Release(&view_);
            throw py::type_error(std::string(argument) + " must be C-contiguous; this " +
                                 TypeName(object) +
                                 " is strided (copy it first, e.g. with numpy.ascontiguousarray)");
        }
    }
    ~BufferView() { PyBuffer_Release(&view_); }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;

    bool contiguous() const { return PyBuffer_IsContiguous(&view_, 'C') != 0; }
    std::span<const uint8_t> bytes() const {
        return {static_cast<const uint8_t*>(view_.buf), static_cast<size_t>(view_.len)};
    }
    const Py_buffer& view() const { return view_; }

private:
    Py_buffer view_{};
};

// "1 byte", "12 bytes"; "the output needs 12 bytes".
std::string SizeText(uint64_t bytes);
std::string NeedsBytes(uint64_t bytes);

// A new bytes object of `size` bytes, not yet filled, and its memory.
py::bytes NewBytes(size_t size);
std::span<uint8_t> BytesMemory(py::bytes& bytes);

// The caller's buffer that an output goes into: writable, C-contiguous and
// large enough, each checked before anything is written; every message
// says how large the buffer must be. Held while the view lives, as the
// input is.
class OutputBuffer {
public:
    OutputBuffer(py::handle out, uint64_t needed, const std::string& needs) : needs_(needs) {
        if (!PyObject_CheckBuffer(out.ptr()))
            throw py::type_error(
                "out must be a writable buffer (bytearray, memoryview, mmap, "
                "array or a contiguous numpy array), not " +
                TypeName(out) + "; " + needs_);
        if (PyObject_GetBuffer(out.ptr(), &view_, PyBUF_RECORDS_RO) != 0)
            throw py::error_already_set();
        held_ = true;
        if (view_.readonly)
            throw py::type_error("out must be writable; this " + TypeName(out) + " is read-only; " +
                                 needs_);
        if (PyBuffer_IsContiguous(&view_, 'C') == 0)
            throw py::type_error("out must be C-contiguous; this " + TypeName(out) +
                                 " is strided; " + needs_);
        if (static_cast<uint64_t>(view_.len) < needed)
            throw py::value_error("out is too small: this " + TypeName(out) + " holds " +
                                  SizeText(static_cast<uint64_t>(view_.len)) + "; " + needs_);
    }
    ~OutputBuffer() {
        if (held_) PyBuffer_Release(&view_);
    }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    std::span<uint8_t> bytes() const {
        return {static_cast<uint8_t*>(view_.buf), static_cast<size_t>(view_.len)};
    }
    const Py_buffer& view() const { return view_; }

    // An output that runs over its own input would read bytes it wrote.
    void CheckApart(std::span<const uint8_t> input) const {
        const auto* out = static_cast<const uint8_t*>(view_.buf);
        if (input.empty() || view_.len == 0) return;
        if (out < input.data() + input.size() && input.data() < out + view_.len)
            throw py::value_error("out overlaps the input; " + needs_ + " of its own");
    }

private:
    Py_buffer view_{};
    bool held_ = false;
    std::string needs_;
};

// Thrown by SignalWatch::Between when a signal's handler raised (Ctrl+C's
// KeyboardInterrupt): the Python error is set, and raised once the lock is
// back (Unlocked).
struct Interrupted {};

// Long work runs in pieces with the lock released; between them, the
// signals' handlers are run as the interpreter runs them between its
// instructions, so that Ctrl+C stops the work at once rather than when it
// returns. The lock is taken for that at most every kEvery: taking it may
// wait for another thread's turn (up to 5 ms), which at every piece of a
// millisecond would slow the work.
class SignalWatch {
public:
    static constexpr std::chrono::milliseconds kEvery{10};

    // The input bytes of a piece of a call of `input_bytes` in and
    // `output_bytes` out: 16 MiB of output or more, from 4 to 64 MiB of
    // input. The kernels store an output larger than the caches past them,
    // which a smaller piece of a large output would not be: 4 MiB pieces of
    // 3-bit groups into 5-bit units took 114 ms for 512 MiB where the whole
    // took 50, pieces of 16 MiB of output 55.
    static size_t PieceBytes(uint64_t input_bytes, uint64_t output_bytes);

    // With the lock released: takes it and runs the handlers when kEvery
    // has passed since the last look; throws Interrupted when one raised.
    void Between();

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The transform of the whole input into `output`, which holds its output
// size, in pieces with signals looked at between them; with the lock
// released.
void TransformInPieces(const skelvane::CheckedSettings& settings, std::span<const uint8_t> input,
                       std::span<uint8_t> output,
                       skelvane::PartialGroup partial = skelvane::PartialGroup::ZeroFilled);

// Feeds the whole of `input` to `transformer` in pieces of `piece_bytes`,
// with signals looked at between them, its units into `output` (which
// holds the transform's output size), and finishes it.
void FeedInPieces(skelvane::Transformer& transformer, std::span<const uint8_t> input,
                  std::span<uint8_t> output, size_t piece_bytes);

// Runs work() with the lock released; a signal's error (Interrupted) is
// raised once the lock is back. The caller's out= then holds part of the
// output; a new object is dropped.
template <typename Work>
void Unlocked(Work&& work) {
    try {
        py::gil_scoped_release unlocked;
        work();
    } catch (const Interrupted&) {
        throw py::error_already_set();
    }
}

// The input's bytes transformed into a new bytes object or the caller's
// buffer, with the lock released; returns the bytes, or the number written.
template <typename Work>
py::object Into(py::handle out, uint64_t size, std::span<const uint8_t> input, Work&& work) {
    if (out.is_none()) {
        py::bytes output = NewBytes(static_cast<size_t>(size));
        std::span<uint8_t> memory = BytesMemory(output);
        Unlocked([&] { work(memory.first(static_cast<size_t>(size))); });
        return output;
    }
    const OutputBuffer buffer(out, size, NeedsBytes(size));
    buffer.CheckApart(input);
    Unlocked([&] { work(buffer.bytes().first(static_cast<size_t>(size))); });
    return py::int_(size);
}

}  // namespace skelvane::python
