// SPDX-License-Identifier: MIT
#include "engine/run/transform_core.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "engine/compute/bit_packer.h"
#include "engine/compute/run_plan.h"
#include "engine/run/bit_group_reader.h"
#include "engine/run/progress_tracker.h"
#include "engine/run/threaded_run.h"
#include "engine/run/unit_writer.h"

namespace skelvane {

// Returns a negative descriptor when the open fails, with the reason already recorded in
// `failure`, so the caller only has to stop.
int OpenRunInput(FileAccess& files, const std::string& path, FailureState& failure) {
    const int fd = files.OpenInput(path);
    if (fd < 0) failure.Fail(FailureKind::CannotOpenInput, FailedFile::Input, files.last_error());
    return fd;
}

// The input must be open first: its identity goes to `OpenOutput`, which can then refuse an output
// that is the same file.
int OpenRunOutput(FileAccess& files, const std::string& path, int input_fd, FailureState& failure) {
    const int fd = files.OpenOutput(path, files.Identify(input_fd));
    if (fd < 0) {
        // That refusal is told apart from a system error by `last_failure()`, and is recorded with
        // error code 0.
        const bool same = files.last_failure() == OpenFailure::SameAsInput;
        failure.Fail(same ? FailureKind::OutputIsInput : FailureKind::CannotOpenOutput,
                     FailedFile::Output, same ? 0 : files.last_error());
    }
    return fd;
}

std::optional<uint64_t> SkipInput(FileAccess& files, int fd, std::optional<uint64_t> input_size,
                                  uint64_t bytes, FailureState& failure) {
    if (bytes == 0) return input_size;
    if (input_size) {
        if (bytes >= *input_size) return 0;
        if (files.Seek(fd, bytes)) return *input_size - bytes;
    }
    std::vector<uint8_t> discard(std::min<uint64_t>(bytes, kInputBlockBytes));
    uint64_t left = bytes;
    while (left > 0) {
        const long long r = files.Read(
            fd, discard.data(), static_cast<size_t>(std::min<uint64_t>(left, kInputBlockBytes)));
        if (r < 0 && files.last_error() == EINTR) continue;
        if (r < 0) {
            failure.Fail(FailureKind::ReadFailed, FailedFile::Input, files.last_error());
            return 0;
        }
        // A measured file that ends early is a failed read; a stream that
        // ends within the skip leaves nothing.
        if (r == 0 && input_size) {
            failure.Fail(FailureKind::ReadFailed, FailedFile::Input, kInputEndedEarly);
            return 0;
        }
        if (r == 0) return 0;
        left -= static_cast<uint64_t>(r);
    }
    if (input_size) return *input_size - bytes;
    return std::nullopt;
}

// Reads on through short reads until `bytes` are there, the input ends or a read fails. The result
// is cut to what was read, so it can be shorter than asked, and after a failure it still holds the
// bytes that came before.
std::string ReadInputHead(FileAccess& files, int fd, uint64_t bytes, FailureState& failure) {
    std::string head(static_cast<size_t>(bytes), '\0');
    size_t got = 0;
    while (got < head.size()) {
        const long long r = files.Read(fd, head.data() + got, head.size() - got);
        if (r < 0 && files.last_error() == EINTR) continue;
        if (r < 0) failure.Fail(FailureKind::ReadFailed, FailedFile::Input, files.last_error());
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    head.resize(got);
    return head;
}

TransformStats TransformStream(const TransformSettings& requested, FileAccess& files, int input_fd,
                               int output_fd, std::optional<uint64_t> input_size,
                               ProgressSink& progress, FailureState& failure) {
    return TransformStream(requested, StreamFormat{}, files, input_fd, output_fd, input_size,
                           progress, failure);
}

TransformStats TransformStream(const TransformSettings& requested, const StreamFormat& format,
                               FileAccess& files, int input_fd, int output_fd,
                               std::optional<uint64_t> input_size, ProgressSink& progress,
                               FailureState& failure) {
    const RunPlan plan(requested, format);
    const int n = plan.read_bits;
    const int m = plan.write_bits;
    const bool packed = plan.packed;
    const int unit_bytes = plan.unit_bytes;
    TransformStats stats;

    // The range: a measured input's size is the range's; a stream is read
    // up to the count.
    std::optional<uint64_t> size =
        SkipInput(files, input_fd, input_size, format.skip_bytes, failure);
    if (!failure.ok) return stats;
    std::optional<uint64_t> stream_limit;
    if (format.count_bytes) {
        if (size) size = std::min(*size, *format.count_bytes);
        else stream_limit = format.count_bytes;
    }
    // A large measured range is read, transformed and written at once.
    if (size && CanRunOnThreads(files, *size, format)) {
        const std::optional<TransformStats> done =
            TransformOnThreads(plan, format, files, input_fd, output_fd, *size, progress, failure);
        if (done) return *done;
    }

    BitGroupReader reader(files, input_fd, size, stream_limit, failure);
    UnitWriter writer(files, output_fd, failure);
    ProgressTracker tracker(size, progress);
    std::optional<BitPacker> packer;
    std::vector<uint8_t> composed;
    if (packed) {
        packer.emplace(plan.MakePacker());
        composed.resize(kOutputBlockBytes);
    }
    // The units a batch may hold: as many as the writer's space takes, and
    // for packed output as many as the composed units' space takes too.
    const auto room = [&]() -> uint64_t {
        if (!packed) return writer.free_bytes() / unit_bytes;
        const size_t free = writer.free_bytes();
        if (free <= BitPacker::kSlackBytes) return 0;
        return std::min<uint64_t>(composed.size() / unit_bytes,
                                  (free - BitPacker::kSlackBytes) * 8 / m);
    };
    uint64_t consumed_bits = 0;

    while (failure.ok) {
        if (!reader.Refill()) break;
        progress.OnBytesRead(reader.bytes_read());
        if (progress.StopRequested()) {
            failure.Fail(FailureKind::Stopped, FailedFile::None, 0);
            break;
        }
        const uint64_t available = reader.bits_available();
        uint64_t groups =
            reader.at_end() && !format.whole_groups ? (available + n - 1) / n : available / n;
        if (groups == 0 && reader.at_end()) break;
        while (groups > 0 && failure.ok) {
            uint64_t batch = groups;
            if (unit_bytes > 0) {
                if (room() == 0 && !writer.Flush()) break;
                batch = std::min<uint64_t>(batch, room());
            }
            const uint64_t to_next = tracker.bits_to_next(consumed_bits);
            const uint64_t groups_to_next = to_next / n + (to_next % n != 0 ? 1 : 0);
            batch = std::min<uint64_t>(batch, std::max<uint64_t>(1, groups_to_next));
            if (packed && plan.composer.masks_whole_words() && packer->packs_masked() &&
                reader.bit() % 8 == 0) {
                // Whole 16-bit groups straight from the reader's bytes.
                writer.Commit(packer->PackMasked(reader.data() + reader.bit() / 8,
                                                 static_cast<size_t>(batch), plan.composer.keep(),
                                                 plan.composer.flip(), writer.space()));
                reader.Advance(reader.bit() + batch * n);
            } else if (packed) {
                reader.Advance(plan.ComposeUnits(reader.data(), reader.bit(), stats.units, batch,
                                                 composed.data()));
                writer.Commit(
                    packer->Pack(composed.data(), static_cast<size_t>(batch), writer.space()));
            } else {
                reader.Advance(plan.ComposeUnits(reader.data(), reader.bit(), stats.units, batch,
                                                 writer.space()));
                writer.Commit(static_cast<size_t>(batch) * unit_bytes);
            }
            stats.units += batch;
            groups -= batch;
            consumed_bits += batch * n;
            tracker.Update(consumed_bits);
        }
        if (reader.at_end()) break;
        if (!size && !writer.Flush()) break;
    }
    // The bits still waiting to be packed: the last byte completed at the
    // end, whole bytes only after a failed read, none after a failed write.
    if (packed && !writer.failed()) {
        if (writer.free_bytes() < BitPacker::kSlackBytes) writer.Flush();
        if (!writer.failed()) writer.Commit(packer->Finish(writer.space(), failure.ok));
    }
    // After a failed write nothing is left to write; after a failed read the
    // units composed from the bits read before it still are.
    writer.Flush();
    stats.bytes_read = reader.bytes_read();
    stats.bytes_written = writer.written();
    return stats;
}

}  // namespace skelvane
