// SPDX-License-Identifier: MIT
#include "buffers.h"

#include <algorithm>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace skelvane::python {

// Allocates output bytes and runs long transforms in pieces, so that signals are handled along the
// way. TransformInPieces gives a small input to the library in one call; a larger one goes through
// FeedInPieces, which calls SignalWatch between pieces. Those looks take the interpreter lock
// themselves, so the transforms run with it released, while NewBytes needs it held.
std::string SizeText(uint64_t bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string NeedsBytes(uint64_t bytes) { return "the output needs " + SizeText(bytes); }

py::bytes NewBytes(size_t size) {
    PyObject* object = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (!object) throw py::error_already_set();
#ifdef MADV_HUGEPAGE
    // A large output takes huge pages where the system gives them on
    // request, as numpy's arrays do: a fresh page of 4 KiB costs a fault
    // each, which weighs as much as the transform itself.
    constexpr size_t kHugePage = size_t{2} << 20;
    if (size >= 2 * kHugePage) {
        const auto start = reinterpret_cast<uintptr_t>(PyBytes_AS_STRING(object));
        // The start is rounded up and the end down to 2 MiB, so the advice covers only whole huge
        // pages inside the object. It is only a hint, so its result is ignored.
        const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
        const uintptr_t end = (start + size) & ~(kHugePage - 1);
        if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#endif
    return py::reinterpret_steal<py::bytes>(object);
}

void SignalWatch::Between() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kEvery) return;
    // Set before the lock is taken, so time spent waiting for it counts towards the next interval.
    last_ = now;
    const py::gil_scoped_acquire locked;
    // The Python error stays set in this thread; Interrupted carries no Python object, so it can
    // unwind while the lock is released.
    if (PyErr_CheckSignals() != 0) throw Interrupted{};
}

size_t SignalWatch::PieceBytes(uint64_t input_bytes, uint64_t output_bytes) {
    constexpr double kOutputBytes = 16 << 20;
    constexpr size_t kLeast = size_t{4} << 20;
    constexpr size_t kMost = size_t{64} << 20;
    if (output_bytes == 0) return kMost;
    const double bytes =
        kOutputBytes * static_cast<double>(input_bytes) / static_cast<double>(output_bytes);
    // Compared as doubles first, so a huge quotient is never cast. Input to output of 1:2 gives 8
    // MiB plus 1 byte, 1:8 gives 2 MiB raised to 4, and 8:1 gives 128 MiB cut to 64.
    return bytes >= static_cast<double>(kMost) ? kMost
                                               : std::max(kLeast, static_cast<size_t>(bytes) + 1);
}

void TransformInPieces(const skelvane::CheckedSettings& settings, std::span<const uint8_t> input,
                       std::span<uint8_t> output, skelvane::PartialGroup partial) {
    const size_t piece_bytes = SignalWatch::PieceBytes(input.size(), output.size());
    if (input.size() <= piece_bytes) {
        settings.TransformInto(input, output, partial);
        return;
    }
    // Any split gives the bytes of one transform.
    skelvane::Transformer transformer(settings.settings(), partial);
    FeedInPieces(transformer, input, output, piece_bytes);
}

void FeedInPieces(skelvane::Transformer& transformer, std::span<const uint8_t> input,
                  std::span<uint8_t> output, size_t piece_bytes) {
    SignalWatch watch;
    size_t written = 0;
    for (size_t at = 0; at < input.size(); at += piece_bytes) {
        if (at != 0) watch.Between();
        const std::span<const uint8_t> piece =
            input.subspan(at, std::min(piece_bytes, input.size() - at));
        written += transformer.FeedInto(piece, output.subspan(written));
    }
    // Reached for an empty input too, when the loop feeds nothing.
    transformer.FinishInto(output.subspan(written));
}

std::span<uint8_t> BytesMemory(py::bytes& bytes) {
    return {reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(bytes.ptr())),
            static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr()))};
}

}  // namespace skelvane::python
