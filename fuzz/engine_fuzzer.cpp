// The transform on any settings and any input, measured or read as a stream,
// through a file layer that hands out short reads and writes: the output, the
// unit count and the progress positions must match the bit-by-bit reference.
//
// Input: flags, read width, write width, post-padding, mask, fill, transfer
// limit, size change, then the input bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/transform_core.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/memory_files.h"
#include "tests/support/reference_transform.h"

namespace {

using skelvane::FailureState;
using skelvane::TransformSettings;
using skelvane::testing::MemoryFileAccess;

class RecordedProgress : public skelvane::ProgressSink {
public:
    void OnProgressPosition(int position) override { positions.push_back(position); }
    void OnBytesRead(uint64_t bytes) override {
        FUZZ_CHECK(bytes >= last_bytes, "bytes read went back");
        last_bytes = bytes;
    }
    std::vector<int> positions;
    uint64_t last_bytes = 0;
};

// The write width: the three real ones mostly, any value now and then.
int32_t WriteBits(uint8_t selector) {
    switch (selector % 8) {
    case 0:
    case 1: return 8;
    case 2:
    case 3: return 16;
    case 4:
    case 5: return 32;
    default: return static_cast<int8_t>(selector);
    }
}

std::string Describe(const TransformSettings& s, size_t size, bool stream, size_t max_transfer) {
    return "n=" + std::to_string(s.nReadBits) + " m=" + std::to_string(s.nWriteBits) +
           " post=" + std::to_string(s.nPostPadding) + " mask=" + std::to_string(s.dwMask) +
           " fill=" + std::to_string(s.dwFill) + " op=" + std::to_string(static_cast<int>(s.op)) +
           " size=" + std::to_string(size) + (stream ? " stream" : " measured") +
           " max_transfer=" + std::to_string(max_transfer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    skelvane::fuzz::FuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    const bool stream = flags & 1;
    const bool past_a_block = flags & 2;
    TransformSettings requested;
    requested.op = static_cast<skelvane::MaskOp>((flags >> 2) & 3);
    // Signed bytes, so that widths and padding outside the form's ranges occur.
    requested.nReadBits = static_cast<int8_t>(in.Byte());
    requested.nWriteBits = WriteBits(in.Byte());
    requested.nPostPadding = static_cast<int8_t>(in.Byte());
    requested.dwMask = in.U32();
    requested.dwFill = (flags & 16) ? skelvane::FillWordForOnes(requested.nReadBits,
                                                                requested.nPostPadding)
                                    : in.U32();
    size_t max_transfer = in.Byte();
    const int size_change = static_cast<int8_t>(in.Byte());

    std::vector<uint8_t> input(in.rest(), in.rest() + in.remaining());
    in.SkipAll();
    if (past_a_block) {
        // Around the reader's block size, so that groups straddle a refill:
        // the bytes repeated, and the transfer limit made coarse enough to
        // keep a run quick.
        const size_t target = skelvane::kInputBlockBytes + static_cast<size_t>(size_change * 37);
        std::vector<uint8_t> big(target);
        for (size_t i = 0; i < target; ++i)
            big[i] = input.empty() ? static_cast<uint8_t>(i * 131) : input[i % input.size()] ^ static_cast<uint8_t>(i >> 12);
        input.swap(big);
        if (max_transfer != 0) max_transfer = max_transfer * 1021 + 1;
    }

    MemoryFileAccess files;
    files.files["in"].bytes = input;
    files.files["in"].stream = stream;
    files.max_transfer = max_transfer;
    const int input_fd = files.OpenInput("in");
    const int output_fd = files.OpenOutput("out", std::nullopt);
    const std::optional<uint64_t> measured = files.MeasureSize(input_fd);
    FUZZ_CHECK(measured.has_value() != stream, "measuring");

    RecordedProgress progress;
    FailureState failure;
    failure.Reset();
    const skelvane::TransformStats stats = skelvane::TransformStream(
        requested, files, input_fd, output_fd, measured, progress, failure);
    const std::vector<uint8_t>& output = files.files["out"].bytes;

    const TransformSettings s = requested.Normalised();
    const std::string what = Describe(requested, input.size(), stream, max_transfer);
    FUZZ_CHECK(s.IsValid(), "normalised settings outside their ranges: " + what);
    FUZZ_CHECK(failure.m_bOk, "failure without a fault: " + what);
    const std::vector<uint8_t> expected = skelvane::testing::ReferenceTransform(input, s);
    FUZZ_CHECK(output == expected, "output differs from the reference: " + what);
    const uint64_t bits = uint64_t{input.size()} * 8;
    const uint64_t n = static_cast<uint64_t>(s.nReadBits);
    FUZZ_CHECK(stats.units == (bits + n - 1) / n, "unit count: " + what);
    FUZZ_CHECK(stats.bytes_written == output.size(), "bytes written: " + what);
    FUZZ_CHECK(stats.bytes_read == input.size(), "bytes read: " + what);
    FUZZ_CHECK(progress.last_bytes == input.size(), "bytes read reported: " + what);
    const std::vector<int> positions =
        stream ? std::vector<int>{} : skelvane::testing::ReferencePositions(input.size(), s.nReadBits);
    FUZZ_CHECK(progress.positions == positions, "progress positions: " + what);
    return 0;
}
