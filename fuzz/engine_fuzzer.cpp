// SPDX-License-Identifier: MIT
// The transform on any settings and any input, measured or read as a stream,
// under any stream format (bit order, unit order, packing, a range of the
// input), through a file layer that hands out short reads and writes: the
// output, the unit count and the progress positions must match the bit-by-bit
// reference; so must the in-memory transform fed the input in pieces. The
// input packed as units in the other byte order gives the bytes of its units
// turned around and packed in the bit order's.
//
// Input: flags, read width, write width, post-padding, mask, fill, transfer
// limit, size change, format flags, skip, count, then the input bytes. The
// format flags' two high bits lower the kernel level from the processor's
// own, so that every level's vector kernels are run; an odd transfer limit
// lets a measured run read, transform and write on threads, in small blocks,
// with up to four jobs (from the size change).
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "engine/compute/bit_packer.h"
#include "engine/compute/kernel_level.h"
#include "engine/run/push_transform.h"
#include "engine/run/transform_core.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/memory_files.h"
#include "tests/support/reference_transform.h"
#include "tests/support/settings_checks.h"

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
    default: return selector < 128 ? selector : selector - 256;
    }
}

std::string Describe(const TransformSettings& s, const skelvane::StreamFormat& f, size_t size,
                     bool stream, size_t max_transfer) {
    return "n=" + std::to_string(s.read_bits) + " m=" + std::to_string(s.write_bits) +
           (f.bit_order == skelvane::StreamBitOrder::LsbFirst ? " lsb" : " msb") +
           (f.unit_order == skelvane::StreamUnitOrder::LittleEndian ? " little" : " big") +
           (f.pack_other_widths ? " packed" : "") + " skip=" + std::to_string(f.skip_bytes) +
           " count=" + (f.count_bytes ? std::to_string(*f.count_bytes) : "all") +
           " post=" + std::to_string(s.post_padding) + " mask=" + std::to_string(s.mask) +
           " fill=" + std::to_string(s.fill) + (s.sign_extend ? " sign" : "") +
           " op=" + std::to_string(static_cast<int>(s.op)) + " size=" + std::to_string(size) +
           (stream ? " stream" : " measured") + " max_transfer=" + std::to_string(max_transfer) +
           " kernels=" + std::string(skelvane::KernelLevelName(skelvane::ActiveKernelLevel()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    skelvane::fuzz::FuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    const bool stream = flags & 1;
    // Rare, as such a run costs a thousand small ones.
    const bool past_a_block = (flags & 0xE2) == 0xE2;
    TransformSettings requested;
    requested.op = static_cast<skelvane::MaskOp>((flags >> 2) & 3);
    // Signed bytes, so that widths and padding outside the form's ranges occur.
    requested.read_bits = in.SignedByte();
    requested.write_bits = WriteBits(in.Byte());
    requested.post_padding = in.SignedByte();
    requested.mask = in.U32();
    requested.fill = (flags & 16)
                         ? skelvane::FillWordForOnes(requested.read_bits, requested.post_padding)
                         : in.U32();
    size_t max_transfer = in.Byte();
    const int size_change = in.SignedByte();
    const uint8_t format_flags = in.Byte();
    skelvane::StreamFormat format;
    format.bit_order = (format_flags & 1) ? skelvane::StreamBitOrder::LsbFirst
                                          : skelvane::StreamBitOrder::MsbFirst;
    format.unit_order = (format_flags & 2) ? skelvane::StreamUnitOrder::LittleEndian
                                           : skelvane::StreamUnitOrder::BigEndian;
    format.pack_other_widths = format_flags & 4;
    const uint64_t range_scale = past_a_block ? 509 : 1;
    const uint8_t skip = in.Byte();
    const uint8_t count = in.Byte();
    if (format_flags & 8) format.skip_bytes = skip * range_scale;
    if (format_flags & 16) format.count_bytes = count * range_scale;
    // Sign padding: the fill word is then ORed in as well, which the
    // reference models the same way.
    requested.sign_extend = (format_flags & 64) != 0;
    // Bits 5 to 7 pick the level, the highest first; those the processor
    // lacks run as its own.
    constexpr size_t kLevels = std::size(skelvane::kAllKernelLevels);
    skelvane::OverrideKernelLevel(
        skelvane::kAllKernelLevels[kLevels - 1 - static_cast<size_t>(format_flags >> 5) % kLevels]);

    std::vector<uint8_t> input(in.rest(), in.rest() + in.remaining());
    in.SkipAll();
    if (past_a_block) {
        // Around the reader's block size, so that groups straddle a refill:
        // the bytes repeated, and the transfer limit made coarse enough to
        // keep a run quick.
        const size_t target = skelvane::kInputBlockBytes + static_cast<size_t>(size_change * 37);
        std::vector<uint8_t> big(target);
        for (size_t i = 0; i < target; ++i)
            big[i] = input.empty() ? static_cast<uint8_t>(i * 131)
                                   : input[i % input.size()] ^ static_cast<uint8_t>(i >> 12);
        input.swap(big);
        if (max_transfer != 0) max_transfer = max_transfer * 1021 + 1;
    }

    MemoryFileAccess files;
    files.files["in"].bytes = input;
    files.files["in"].stream = stream;
    files.max_transfer = max_transfer;
    files.can_seek = !(format_flags & 32);
    files.threads = !stream && (max_transfer & 1) != 0;
    format.jobs = 1 + ((static_cast<unsigned>(size_change) >> 1) & 3);
    format.jobs_at_once = (size_change & 1) != 0;
    format.block_bytes = 1 + (max_transfer * 7 + static_cast<size_t>(skip)) % 600;
    const int input_fd = files.OpenInput("in");
    const int output_fd = files.OpenOutput("out", std::nullopt);
    const std::optional<uint64_t> measured = files.MeasureSize(input_fd);
    FUZZ_CHECK(measured.has_value() != stream, "measuring");

    RecordedProgress progress;
    FailureState failure;
    failure.Reset();
    const skelvane::TransformStats stats = skelvane::TransformStream(
        requested, format, files, input_fd, output_fd, measured, progress, failure);
    const std::vector<uint8_t>& output = files.files["out"].bytes;

    const TransformSettings s = requested.Normalised();
    const std::string what = Describe(requested, format, input.size(), stream, max_transfer);
    FUZZ_CHECK(InsideTransformRanges(s), "normalised settings outside their ranges: " + what);
    FUZZ_CHECK(failure.ok, "failure without a fault: " + what);
    const std::vector<uint8_t> expected = skelvane::testing::ReferenceTransform(input, s, format);
    FUZZ_CHECK(output == expected, "output differs from the reference: " + what);
    const uint64_t start = std::min<uint64_t>(format.skip_bytes, input.size());
    const uint64_t range =
        std::min<uint64_t>(input.size() - start, format.count_bytes.value_or(UINT64_MAX));
    const uint64_t bits = range * 8;
    const uint64_t n = static_cast<uint64_t>(s.read_bits);
    FUZZ_CHECK(stats.units == (bits + n - 1) / n, "unit count: " + what);
    FUZZ_CHECK(stats.bytes_written == output.size(), "bytes written: " + what);
    FUZZ_CHECK(stats.bytes_read == range, "bytes read: " + what);
    FUZZ_CHECK(progress.last_bytes == range, "bytes read reported: " + what);
    // A stream that ends inside the skip leaves an empty range, as a measured
    // input does.
    const std::vector<int> positions =
        stream ? std::vector<int>{} : skelvane::testing::ReferencePositions(range, s.read_bits);
    FUZZ_CHECK(progress.positions == positions, "progress positions: " + what);

    // The same input pushed through the in-memory transform in pieces of the
    // transfer limit's size, each into a buffer of exactly its bound.
    FUZZ_CHECK(skelvane::TransformOutputBytes(input.size(), requested, format) == expected.size(),
               "output size: " + what);
    skelvane::PushTransform push(requested, format);
    std::vector<uint8_t> pushed;
    const size_t piece = max_transfer == 0 ? input.size() + 1 : max_transfer;
    for (size_t at = 0; at < input.size(); at += piece) {
        const size_t length = std::min(piece, input.size() - at);
        std::vector<uint8_t> out(push.FeedBound(length));
        const size_t written = push.Feed({input.data() + at, length}, out);
        FUZZ_CHECK(written == out.size(), "a piece's output is its bound: " + what);
        pushed.insert(pushed.end(), out.begin(), out.end());
    }
    std::vector<uint8_t> last(push.FinishBound());
    FUZZ_CHECK(push.Finish(last) == last.size(), "the last output is its bound: " + what);
    pushed.insert(pushed.end(), last.begin(), last.end());
    FUZZ_CHECK(pushed == expected, "pushed output differs from the reference: " + what);

    // The input's bytes packed as units of the write width in the byte order
    // other than the bit order's: those of the units turned around packed in
    // the bit order's, which the reference checks above. Exactly the packed
    // size, with nothing past it touched.
    const int m = requested.write_bits;
    if (m >= 1 && m < 32 && m != 8 && m != 16) {
        const auto unit = static_cast<size_t>(skelvane::HoldingBytes(m));
        const size_t units = input.size() / unit;
        std::vector<uint8_t> turned(input.begin(),
                                    input.begin() + static_cast<ptrdiff_t>(units * unit));
        for (size_t at = 0; at < turned.size(); at += unit)
            std::reverse(turned.begin() + static_cast<ptrdiff_t>(at),
                         turned.begin() + static_cast<ptrdiff_t>(at + unit));
        const size_t packed_size = (units * static_cast<size_t>(m) + 7) / 8;
        const bool lsb = format.bit_order == skelvane::StreamBitOrder::LsbFirst;
        std::vector<uint8_t> from_turned(packed_size + 16, 0xA5);
        std::vector<uint8_t> from_own(packed_size + 16, 0xA5);
        FUZZ_CHECK(skelvane::PackAllUnits(input.data(), units, m, lsb, true, from_turned.data()) ==
                       packed_size,
                   "packed size of turned units: " + what);
        FUZZ_CHECK(skelvane::PackAllUnits(turned.data(), units, m, lsb, false, from_own.data()) ==
                       packed_size,
                   "packed size: " + what);
        FUZZ_CHECK(from_turned == from_own, "turned units packed otherwise: " + what);
        FUZZ_CHECK(std::all_of(from_own.begin() + static_cast<ptrdiff_t>(packed_size),
                               from_own.end(), [](uint8_t b) { return b == 0xA5; }),
                   "packing touched bytes past its output: " + what);
    }
    return 0;
}
