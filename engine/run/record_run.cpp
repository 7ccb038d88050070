// SPDX-License-Identifier: MIT
#include "engine/run/record_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/compute/bit_packer.h"
#include "engine/run/block_sizes.h"
#include "engine/run/progress_tracker.h"
#include "engine/run/threaded_run.h"
#include "engine/run/unit_writer.h"

namespace skelvane {

namespace {

// The input block of a packing run: large, as the units are wider than
// the records.
constexpr uint64_t kPackBlockBytes = uint64_t{1} << 20;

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

// Reads one block: whole, unless the input (or the `left` bytes of the
// range) ends within it, which sets `at_end`. A measured input that ends
// before its size fails the read.
size_t ReadBlock(FileAccess& files, int fd, uint8_t* block, size_t size,
                 std::optional<uint64_t> left, bool measured, uint64_t& read_total, bool& at_end,
                 FailureState& failure) {
    size_t got = 0;
    while (got < size) {
        size_t want = size - got;
        if (left) want = static_cast<size_t>(std::min<uint64_t>(want, *left - read_total));
        if (want == 0) {
            at_end = true;
            break;
        }
        const long long r = files.Read(fd, block + got, want);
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
    return got;
}

// The bytes still to read of the range: a measured range's, or a stream's
// up to the count; nothing for a stream without one.
std::optional<uint64_t> RangeLeft(std::optional<uint64_t> size, const StreamFormat& format) {
    std::optional<uint64_t> left = size;
    if (format.count_bytes)
        left = left ? std::min(*left, *format.count_bytes) : *format.count_bytes;
    return left;
}

// The range's blocks in turn, read from where the input stands, the
// progress told after each and a stop asked for seen.
struct RangeBlocks {
    FileAccess& files;
    int fd;
    std::optional<uint64_t> left;
    bool measured;
    ProgressSink& progress;
    FailureState& failure;
    uint64_t read_total = 0;
    bool at_end = false;

    // The next block's bytes read into `block`, or nothing when the run
    // ends there (a failed read, or a stop).
    std::optional<size_t> Next(uint8_t* block, size_t size) {
        const size_t got =
            ReadBlock(files, fd, block, size, left, measured, read_total, at_end, failure);
        if (!failure.ok) return std::nullopt;
        progress.OnBytesRead(read_total);
        if (progress.StopRequested()) {
            failure.Fail(FailureKind::Stopped, FailedFile::None, 0);
            return std::nullopt;
        }
        return got;
    }
};

}  // namespace

TransformStats TransformRecordStream(const RecordPlan& plan, const StreamFormat& format,
                                     FileAccess& files, int input_fd, int output_fd,
                                     std::optional<uint64_t> input_size, ProgressSink& progress,
                                     FailureState& failure) {
    TransformStats stats;
    std::optional<uint64_t> size =
        SkipInput(files, input_fd, input_size, format.skip_bytes, failure);
    if (!failure.ok) return stats;
    const std::optional<uint64_t> left = RangeLeft(size, format);
    const bool measured = size.has_value();
    // A large measured range is read, transformed and written at once, as
    // the plain settings' is.
    if (measured && CanRunOnThreads(files, *left, format)) {
        const std::optional<TransformStats> done = TransformRecordsOnThreads(
            plan, format, files, input_fd, output_fd, *left, progress, failure);
        if (done) return *done;
    }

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
    RangeBlocks blocks{files, input_fd, left, measured, progress, failure};

    while (failure.ok && !blocks.at_end) {
        const std::optional<size_t> next = blocks.Next(block.data(), block.size());
        if (!next) break;
        const size_t got = *next;
        if (got > 0) {
            uint64_t units = ComposeRecordUnits(plan, block.data(), got, composed.data());
            // Whole records only: a block cut short is the range's last, and
            // a record its bits do not fill gives no units.
            if (format.whole_groups && got % run_bytes != 0)
                units = std::min<uint64_t>(units, static_cast<uint64_t>(got) * 8 /
                                                      static_cast<uint64_t>(plan.period_bits()) *
                                                      static_cast<uint64_t>(plan.kept_fields()));
            stats.units += units;
            if (packer) {
                const size_t stored = packer->Pack(composed.data(), units, staging.data());
                if (!WriteThrough(writer, staging.data(), stored)) break;
            } else if (!WriteThrough(writer, composed.data(), units * plan.unit_bytes())) {
                break;
            }
        }
        tracker.Update(blocks.read_total * 8);
        // A stream's units go out as they come.
        if (!measured && !writer.Flush()) break;
    }
    if (packer && !writer.failed()) {
        uint8_t tail[BitPacker::kSlackBytes + 8];
        const size_t stored = packer->Finish(tail, failure.ok);
        WriteThrough(writer, tail, stored);
    }
    writer.Flush();
    stats.bytes_read = blocks.read_total;
    stats.bytes_written = writer.written();
    return stats;
}

TransformStats PackRecordStream(const RecordPlan& plan, const StreamFormat& format, bool strict,
                                FileAccess& files, int input_fd, int output_fd,
                                std::optional<uint64_t> input_size, ProgressSink& progress,
                                FailureState& failure) {
    TransformStats stats;
    const std::optional<uint64_t> size =
        SkipInput(files, input_fd, input_size, format.skip_bytes, failure);
    if (!failure.ok) return stats;
    const std::optional<uint64_t> left = RangeLeft(size, format);
    const bool measured = size.has_value();
    // On threads as the unpacking run, unless each unit is to be checked
    // in order.
    if (measured && !strict && CanRunOnThreads(files, *left, format)) {
        const std::optional<TransformStats> done = TransformPackOnThreads(
            plan, format, files, input_fd, output_fd, *left, progress, failure);
        if (done) return *done;
    }

    // A block holds whole runs of records' units, and whole bytes of packed
    // ones: its records pack to whole words, so that the blocks' records
    // are those of the whole input.
    const int m = plan.units().write_bits;
    const bool packed_units = plan.packed();
    const auto unit_bytes = static_cast<uint64_t>(m / 8);
    const uint64_t step =
        static_cast<uint64_t>(plan.run_records()) * static_cast<uint64_t>(plan.kept_fields()) * 8;
    const uint64_t step_bytes =
        packed_units ? step * static_cast<uint64_t>(m) / 8 : step * unit_bytes;
    const uint64_t steps = std::max<uint64_t>(1, kPackBlockBytes / step_bytes);
    std::vector<uint8_t> block(steps * step_bytes);
    UnitWriter writer(files, output_fd, failure);
    ProgressTracker tracker(left, progress);
    RangeBlocks blocks{files, input_fd, left, measured, progress, failure};
    while (failure.ok && !blocks.at_end) {
        const std::optional<size_t> next = blocks.Next(block.data(), block.size());
        if (!next) break;
        const size_t got = *next;
        if (got > 0) {
            // A packed input's bits past its last whole unit are the fill of
            // its last byte; a whole unit cut short is completed with zero
            // bytes, or dropped with whole_groups.
            uint64_t units = 0;
            if (packed_units) {
                units = static_cast<uint64_t>(got) * 8 / static_cast<uint64_t>(m);
            } else {
                units =
                    format.whole_groups ? got / unit_bytes : (got + unit_bytes - 1) / unit_bytes;
                std::memset(block.data() + got, 0,
                            std::min<size_t>(block.size() - got, static_cast<size_t>(unit_bytes)));
            }
            PackedRecords records = PackRecords(plan, block.data(), units, strict);
            if (records.failure) {
                const PackFailure& f = *records.failure;
                const uint64_t unit = stats.units + f.unit;
                const uint64_t kept = static_cast<uint64_t>(plan.kept_fields());
                failure.Fail(FailureKind::ReadFailed, FailedFile::Input, 0);
                char value[16];
                std::snprintf(value, sizeof value, "%0*x", (m + 3) / 4, f.value);
                failure.error_detail =
                    "unit " + std::to_string(unit) + " (record " + std::to_string(unit / kept) +
                    ", field " + std::to_string(f.field) + "), value 0x" + value + ", " + f.reason +
                    ": --pack --strict packs only the units unpacking gives.";
                break;
            }
            stats.units += units;
            if (!WriteThrough(writer, records.bytes.data(), records.bytes.size())) break;
        }
        tracker.Update(blocks.read_total * 8);
        if (!measured && !writer.Flush()) break;
    }
    writer.Flush();
    stats.bytes_read = blocks.read_total;
    stats.bytes_written = writer.written();
    return stats;
}

}  // namespace skelvane
