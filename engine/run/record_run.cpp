// SPDX-License-Identifier: MIT
#include "engine/run/record_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/compute/bit_packer.h"
#include "engine/run/block_sizes.h"
#include "engine/run/progress_tracker.h"
#include "engine/run/unit_writer.h"

namespace skelvane {

namespace {

// Copies `bytes` bytes into the writer, flushing as its space fills.
bool WriteThrough(UnitWriter& writer, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        if (writer.free_bytes() == 0 && !writer.Flush()) return false;
        const size_t take = std::min(bytes, writer.free_bytes());
        std::memcpy(writer.space(), data, take);
        writer.Commit(take);
        data += take;
        bytes -= take;
    }
    return !writer.failed();
}

}  // namespace

TransformStats TransformRecordStream(const RecordPlan& plan, const StreamFormat& format,
                                     FileAccess& files, int input_fd, int output_fd,
                                     std::optional<uint64_t> input_size, ProgressSink& progress,
                                     FailureState& failure) {
    TransformStats stats;
    std::optional<uint64_t> size =
        SkipInput(files, input_fd, input_size, format.skip_bytes, failure);
    if (!failure.ok) return stats;
    // The bytes still to read: a measured range's, or a stream's up to the
    // count; nothing for a stream without one.
    std::optional<uint64_t> left = size;
    if (format.count_bytes)
        left = left ? std::min(*left, *format.count_bytes) : *format.count_bytes;
    const bool measured = size.has_value();

    const auto run_bytes = static_cast<uint64_t>(plan.run_bytes());
    const uint64_t block_runs = std::max<uint64_t>(1, kInputBlockBytes / run_bytes);
    const uint64_t block_bytes = block_runs * run_bytes;
    const uint64_t block_units =
        block_runs * static_cast<uint64_t>(plan.run_records()) * plan.kept_fields();
    std::vector<uint8_t> block(block_bytes);
    std::vector<uint8_t> composed(block_units * plan.unit_bytes());
    std::vector<uint8_t> staging;
    std::optional<BitPacker> packer;
    if (plan.packed()) {
        packer.emplace(plan.units().write_bits,
                       plan.format().bit_order == RecordBitOrder::LsbFirst);
        staging.resize(block_units * 4 + BitPacker::kSlackBytes);
    }
    UnitWriter writer(files, output_fd, failure);
    ProgressTracker tracker(left, progress);
    uint64_t read_total = 0;
    bool at_end = false;

    while (failure.ok && !at_end) {
        // One block: whole, unless the input ends within it.
        size_t got = 0;
        while (got < block.size()) {
            size_t want = block.size() - got;
            if (left) want = static_cast<size_t>(std::min<uint64_t>(want, *left - read_total));
            if (want == 0) {
                at_end = true;
                break;
            }
            const long long r = files.Read(input_fd, block.data() + got, want);
            if (r < 0 && files.last_error() == EINTR) continue;
            if (r < 0) {
                failure.Fail(FailureKind::ReadFailed, FailedFile::Input, files.last_error());
                break;
            }
            if (r == 0) {
                if (measured)
                    failure.Fail(FailureKind::ReadFailed, FailedFile::Input, kInputEndedEarly);
                at_end = true;
                break;
            }
            got += static_cast<size_t>(r);
            read_total += static_cast<uint64_t>(r);
        }
        if (!failure.ok) break;
        progress.OnBytesRead(read_total);
        if (progress.StopRequested()) {
            failure.Fail(FailureKind::Stopped, FailedFile::None, 0);
            break;
        }
        if (got > 0) {
            const uint64_t units = ComposeRecordUnits(plan, block.data(), got, composed.data());
            stats.units += units;
            if (packer) {
                const size_t stored = packer->Pack(composed.data(), units, staging.data());
                if (!WriteThrough(writer, staging.data(), stored)) break;
            } else if (!WriteThrough(writer, composed.data(), units * plan.unit_bytes())) {
                break;
            }
        }
        tracker.Update(read_total * 8);
        // A stream's units go out as they come.
        if (!measured && !writer.Flush()) break;
    }
    if (packer && !writer.failed()) {
        uint8_t tail[BitPacker::kSlackBytes + 8];
        const size_t stored = packer->Finish(tail, failure.ok);
        WriteThrough(writer, tail, stored);
    }
    writer.Flush();
    stats.bytes_read = read_total;
    stats.bytes_written = writer.written();
    return stats;
}

}  // namespace skelvane
