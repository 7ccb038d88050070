// SPDX-License-Identifier: MIT
#include "engine/run/threaded_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include "engine/compute/bit_access.h"
#include "engine/compute/bit_packer.h"
#include "engine/compute/record_plan.h"
#include "engine/compute/run_plan.h"
#include "engine/run/progress_tracker.h"
#include "engine/run/unit_writer.h"

#include "engine/run/run_threads.h"
#if SKELVANE_RUN_THREADS
#include <atomic>
#include <deque>
#include <system_error>
#include <thread>

#include "engine/run/block_queue.h"
#include "engine/run/worker_pool.h"
#endif

namespace skelvane {

namespace {

// The input block a run aims at, and the most output one block may make;
// smaller with several jobs, which keep more blocks at once.
constexpr size_t kTargetInputBlock = size_t{1} << 20;
constexpr size_t kMaxOutputBlock = size_t{2} << 20;
constexpr size_t kJobsInputBlock = size_t{1} << 19;
constexpr size_t kJobsOutputBlock = size_t{1} << 20;
// Zero bytes behind a block's data: a group is cut with one 8-byte load,
// and the vector kernels read no further than that.
constexpr size_t kBlockSlack = kLoadSlack + 8;

// The bytes every block but the last is a multiple of: whole groups, and for
// packed output whole output bytes too.
size_t BlockGrain(int n, int m, bool packed) {
    const int groups_in_bytes = 8 / std::gcd(n, 8);
    const int groups = packed ? std::lcm(groups_in_bytes, 8 / std::gcd(m, 8)) : groups_in_bytes;
    return static_cast<size_t>(groups * n / 8);
}

// The input block: about kTargetInputBlock, less where the output grows so
// much that one block's output would pass kMaxOutputBlock; a multiple of the
// grain.
size_t InputBlockSize(const RunPlan& plan, size_t jobs, const StreamFormat& format) {
    const int n = plan.read_bits;
    const size_t grain = BlockGrain(n, plan.write_bits, plan.packed);
    const size_t input = jobs > 1 ? kJobsInputBlock : kTargetInputBlock;
    const size_t output = jobs > 1 ? kJobsOutputBlock : kMaxOutputBlock;
    size_t target = format.block_bytes != 0 ? format.block_bytes : input;
    const int out_bits = plan.packed ? plan.write_bits : 8 * plan.unit_bytes;
    if (format.block_bytes == 0 && out_bits > n)
        target = std::min(target, output * static_cast<size_t>(n) / static_cast<size_t>(out_bits));
    return std::max(grain, target / grain * grain);
}

}  // namespace

#if SKELVANE_RUN_THREADS

namespace {

// Block memory is left as it comes, so that blocks a run never uses cost no
// resident memory.
class BlockBytes {
public:
    void Allocate(size_t size) { bytes_.reset(new uint8_t[size]); }
    uint8_t* data() const { return bytes_.get(); }

private:
    std::unique_ptr<uint8_t[]> bytes_;
};

// A window of the input mapped for reading; unmapped when the last block
// that reads from it is done with it.
class MappedWindow {
public:
    MappedWindow(FileAccess& files, const InputMapping& mapping, uint64_t start, uint64_t size)
        : files_(files), mapping_(mapping), start_(start), end_(start + size) {}
    ~MappedWindow() { files_.UnmapInput(mapping_); }
    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;

    // Bytes of the range, counted from its start.
    uint64_t start() const { return start_; }
    uint64_t end() const { return end_; }
    const uint8_t* at(uint64_t position) const {
        return mapping_.data + static_cast<size_t>(position - start_);
    }

private:
    FileAccess& files_;
    InputMapping mapping_;
    uint64_t start_, end_;
};

struct InputBlock {
    BlockBytes bytes;
    // The block's bytes: its own, or the mapping's that `window` holds.
    const uint8_t* data = nullptr;
    std::shared_ptr<const MappedWindow> window;
    size_t size = 0;
    bool last = false;
    int error = 0;  // a failed read: the system's error number
    bool failed = false;
};

struct OutputBlock {
    BlockBytes bytes;
    size_t size = 0;
};

// Reads the range in blocks into free input blocks, as the block reader
// reads a measured input: a file that ends before its measured size fails
// there, as a read. Where the file layer maps the input (`file_offset`:
// where the range starts in the file), every block but the last, whose slack
// of zeros lies past the range, is handed on as bytes of a mapped window
// instead: nothing is copied, and a read that fails comes when the block is
// composed.
class BlockReader {
public:
    // The bytes a window maps. Each unmapping stops every thread of the
    // process for a moment (the processors' address caches are cleared), so
    // windows are large; their pages are brought in block by block.
    static constexpr uint64_t kWindowBytes = uint64_t{64} << 20;

    BlockReader(FileAccess& files, int fd, uint64_t range, size_t block,
                std::optional<uint64_t> file_offset, size_t window)
        : files_(files),
          fd_(fd),
          left_(range),
          block_(block),
          file_offset_(file_offset),
          window_(window != 0 ? window : kWindowBytes) {}

    BlockQueue<InputBlock*> free, full;

    void Run() {
        // Range bytes handed on, and where the descriptor stands.
        uint64_t position = 0;
        uint64_t read_at = 0;
        std::shared_ptr<const MappedWindow> window;
        bool mapping = file_offset_.has_value();
        while (left_ > 0) {
            const std::optional<InputBlock*> next = free.Pop();
            if (!next) break;
            InputBlock& b = **next;
            b.window.reset();
            const size_t want = static_cast<size_t>(std::min<uint64_t>(left_, block_));
            b.failed = false;
            if (mapping && left_ >= want + kBlockSlack) {
                if (!window || position + want + kBlockSlack > window->end()) {
                    window.reset();
                    const uint64_t size =
                        std::min<uint64_t>(left_, std::max<uint64_t>(window_, want + kBlockSlack));
                    const std::optional<InputMapping> mapped =
                        files_.MapInput(fd_, *file_offset_ + position, static_cast<size_t>(size));
                    if (mapped)
                        window = std::make_shared<MappedWindow>(files_, *mapped, position, size);
                    else mapping = false;  // read from here on
                }
                if (window) {
                    b.data = window->at(position);
                    files_.PrepareMapped(b.data, want + kBlockSlack);
                    b.window = window;
                    b.size = want;
                    position += want;
                    left_ -= want;
                    b.last = false;
                    full.Push(&b);
                    continue;
                }
            }
            window.reset();
            b.data = b.bytes.data();
            // After mapped blocks the descriptor still stands where they began.
            if (read_at != position && !files_.Seek(fd_, *file_offset_ + position)) {
                b.failed = true;
                b.error = EIO;
            }
            read_at = position;
            size_t got = 0;
            while (!b.failed && got < want) {
                int error = 0;
                const long long r =
                    files_.ReadOnThread(fd_, b.bytes.data() + got, want - got, error);
                if (r < 0 && error == EINTR) continue;
                if (r < 0) {
                    b.failed = true;
                    b.error = error;
                    break;
                }
                if (r == 0) {
                    // The file ended before its measured size: the range
                    // ends with it, as a failed read.
                    b.failed = true;
                    b.error = kInputEndedEarly;
                    break;
                }
                got += static_cast<size_t>(r);
            }
            std::memset(b.bytes.data() + got, 0, kBlockSlack);
            b.size = got;
            left_ -= got;
            position += got;
            read_at += got;
            b.last = left_ == 0 || b.failed;
            full.Push(&b);
            if (b.last) break;
        }
        full.Close();
    }

private:
    FileAccess& files_;
    int fd_;
    uint64_t left_;
    size_t block_;
    const std::optional<uint64_t> file_offset_;
    const uint64_t window_;
};

// Writes the full output blocks in order; after a failed write it writes
// nothing more and hands the blocks straight back.
class BlockWriter {
public:
    BlockWriter(FileAccess& files, int fd) : files_(files), fd_(fd) {}

    BlockQueue<OutputBlock*> free, full;
    std::atomic<bool> failed{false};
    int error = 0;  // read once `failed` is seen
    uint64_t written = 0;

    void Run() {
        while (const std::optional<OutputBlock*> next = full.Pop()) {
            OutputBlock& b = **next;
            size_t done = 0;
            while (!failed.load(std::memory_order_relaxed) && done < b.size) {
                int e = 0;
                const long long r =
                    files_.WriteOnThread(fd_, b.bytes.data() + done, b.size - done, e);
                if (r < 0 && e == EINTR) continue;
                if (r <= 0) {
                    error = r < 0 ? e : 0;
                    failed.store(true, std::memory_order_release);
                    break;
                }
                done += static_cast<size_t>(r);
                written += static_cast<uint64_t>(r);
            }
            free.Push(&b);
        }
    }

private:
    FileAccess& files_;
    int fd_;
};

// Everything that transforms one block on its own: the plan (shared, its
// composer keeps no state) and, for packed output, the packed units.
class BlockTransform {
public:
    explicit BlockTransform(const RunPlan& plan) : plan_(plan) {
        if (plan_.packed) units_.resize(kChunkUnits * static_cast<size_t>(plan_.unit_bytes));
    }

    // The groups of a block of `size` bytes: whole ones, and in the last
    // block the last group completed with zero bits (unless whole groups
    // only).
    uint64_t Groups(size_t size, bool last) const {
        const uint64_t bits = uint64_t{size} * 8;
        const auto n = static_cast<uint64_t>(plan_.read_bits);
        return last && !plan_.whole_groups ? (bits + n - 1) / n : bits / n;
    }

    // The most output bytes a block of `size` bytes makes, with the packer's
    // slack.
    size_t OutputBound(size_t size) const {
        const uint64_t groups = Groups(size, true);
        if (plan_.packed)
            return static_cast<size_t>((groups * plan_.write_bits + 7) / 8) +
                   BitPacker::kSlackBytes + 8;
        return static_cast<size_t>(groups) * static_cast<size_t>(plan_.unit_bytes);
    }

    // Transforms one block whose first group is number `first`; returns
    // the output bytes.
    size_t Run(const InputBlock& in, uint64_t first, uint8_t* out) {
        const uint64_t groups = Groups(in.size, in.last);
        if (plan_.unit_bytes == 0 || groups == 0) return 0;
        if (!plan_.packed) {
            plan_.ComposeUnits(in.data, 0, first, groups, out);
            return static_cast<size_t>(groups) * static_cast<size_t>(plan_.unit_bytes);
        }
        BitPacker packer = plan_.MakePacker();
        if (plan_.composer.masks_whole_words() && packer.packs_masked()) {
            // Whole 16-bit groups straight from the block.
            const size_t written =
                packer.PackMasked(in.data, static_cast<size_t>(groups), plan_.composer.keep(),
                                  plan_.composer.flip(), out);
            return written + packer.Finish(out + written, true);
        }
        size_t written = 0;
        uint64_t bit = 0;
        for (uint64_t done = 0; done < groups;) {
            const size_t chunk =
                static_cast<size_t>(std::min<uint64_t>(groups - done, kChunkUnits));
            bit = plan_.ComposeUnits(in.data, bit, first + done, chunk, units_.data());
            written += packer.Pack(units_.data(), chunk, out + written);
            done += chunk;
        }
        // Every block but the last ends on a whole byte; the last has its
        // last byte completed with zeros.
        return written + packer.Finish(out + written, true);
    }

    // The input bits a block's groups consume, told in steps of a group.
    uint64_t ConsumedBits(size_t size, bool last) const {
        return Groups(size, last) * static_cast<uint64_t>(plan_.read_bits);
    }
    int StepBits() const { return plan_.read_bits; }

private:
    static constexpr size_t kChunkUnits = 8192;
    const RunPlan& plan_;
    std::vector<uint8_t> units_;
};

// The same for the records of a record plan: every block but the last
// holds whole runs of records (and, for packed output, units that make
// whole bytes), composed into units, packed for other widths.
class RecordBlockTransform {
public:
    explicit RecordBlockTransform(const RecordPlan& plan, bool whole_records)
        : plan_(plan), whole_records_(whole_records) {
        if (plan_.packed()) units_.resize(kChunkRuns * UnitsPerRun() * UnitBytes());
    }

    // The bytes every block but the last is a multiple of.
    size_t Grain() const {
        const auto run = static_cast<size_t>(plan_.run_bytes());
        if (!plan_.packed()) return run;
        const uint64_t bits = UnitsPerRun() * static_cast<uint64_t>(plan_.units().write_bits);
        return run * (8 / std::gcd<uint64_t>(bits, 8));
    }
    uint64_t Groups(size_t size, bool last) const {
        if (!last) return size / static_cast<size_t>(plan_.run_bytes()) * UnitsPerRun();
        const uint64_t units = plan_.UnitsIn(size);
        if (!whole_records_) return units;
        return std::min<uint64_t>(units, uint64_t{size} * 8 /
                                             static_cast<uint64_t>(plan_.period_bits()) *
                                             static_cast<uint64_t>(plan_.kept_fields()));
    }
    size_t OutputBound(size_t size) const {
        const uint64_t units = plan_.UnitsIn(size);
        if (plan_.packed())
            return static_cast<size_t>((units * plan_.units().write_bits + 7) / 8) +
                   BitPacker::kSlackBytes + 8;
        return static_cast<size_t>(units * UnitBytes());
    }
    uint64_t ConsumedBits(size_t size, bool last) const {
        (void)last;
        return uint64_t{size} * 8;
    }
    int StepBits() const { return 8; }

    size_t Run(const InputBlock& in, uint64_t first, uint8_t* out) {
        (void)first;
        const uint64_t units = Groups(in.size, in.last);
        if (units == 0) return 0;
        if (!plan_.packed()) {
            ComposeWhole(in, out);
            return static_cast<size_t>(units * UnitBytes());
        }
        BitPacker packer(plan_.units().write_bits,
                         plan_.format().bit_order == RecordBitOrder::LsbFirst);
        const auto run = static_cast<size_t>(plan_.run_bytes());
        const size_t whole_runs = in.last ? 0 : in.size / run;
        size_t written = 0;
        for (size_t done = 0; done < whole_runs;) {
            const size_t runs = std::min(whole_runs - done, kChunkRuns);
            plan_.ComposeRuns(in.data + done * run, runs, units_.data());
            written += packer.Pack(units_.data(), runs * UnitsPerRun(), out + written);
            done += runs;
        }
        if (in.last) {
            std::vector<uint8_t> all(plan_.UnitsIn(in.size) * UnitBytes());
            ComposeRecordUnits(plan_, in.data, in.size, all.data());
            written += packer.Pack(all.data(), units, out + written);
        }
        return written + packer.Finish(out + written, true);
    }

private:
    static constexpr size_t kChunkRuns = 1024;
    uint64_t UnitsPerRun() const {
        return static_cast<uint64_t>(plan_.run_records()) *
               static_cast<uint64_t>(plan_.kept_fields());
    }
    size_t UnitBytes() const { return static_cast<size_t>(plan_.unit_bytes()); }
    void ComposeWhole(const InputBlock& in, uint8_t* out) const {
        if (!in.last)
            plan_.ComposeRuns(in.data, in.size / static_cast<size_t>(plan_.run_bytes()), out);
        else ComposeRecordUnits(plan_, in.data, in.size, out);
    }

    const RecordPlan& plan_;
    const bool whole_records_;
    std::vector<uint8_t> units_;
};

// The inverse for a record plan: every block but the last holds the units
// of whole runs of records (and whole bytes of packed units), packed back
// into their records.
class PackBlockTransform {
public:
    PackBlockTransform(const RecordPlan& plan, bool whole_units)
        : plan_(plan), whole_units_(whole_units) {}

    size_t Grain() const {
        const uint64_t units = UnitsPerRun() * 8;
        return static_cast<size_t>(plan_.packed() ? units * WriteBits() / 8 : units * UnitBytes());
    }
    uint64_t Groups(size_t size, bool last) const {
        if (plan_.packed()) return uint64_t{size} * 8 / WriteBits();
        if (!last || whole_units_) return size / UnitBytes();
        return (size + UnitBytes() - 1) / UnitBytes();
    }
    size_t OutputBound(size_t size) const {
        return static_cast<size_t>(plan_.PackedBytes(Groups(size, true)));
    }
    uint64_t ConsumedBits(size_t size, bool last) const {
        (void)last;
        return uint64_t{size} * 8;
    }
    int StepBits() const { return 8; }

    // A last whole unit cut short reads the block's zero slack.
    size_t Run(const InputBlock& in, uint64_t first, uint8_t* out) {
        (void)first;
        const uint64_t units = Groups(in.size, in.last);
        if (units == 0) return 0;
        const PackedRecords records = PackRecords(plan_, in.data, units, false);
        std::memcpy(out, records.bytes.data(), records.bytes.size());
        return records.bytes.size();
    }

private:
    uint64_t UnitsPerRun() const {
        return static_cast<uint64_t>(plan_.run_records()) *
               static_cast<uint64_t>(plan_.kept_fields());
    }
    uint64_t WriteBits() const { return static_cast<uint64_t>(plan_.units().write_bits); }
    size_t UnitBytes() const { return static_cast<size_t>(plan_.units().write_bits / 8); }

    const RecordPlan& plan_;
    const bool whole_units_;
};

// A transform's Run on a block of a mapped window, whose reads may fail:
// then the block is marked failed, with the system's error number, and
// makes no output.
template <typename Transform>
size_t RunGuarded(Transform& transform, FileAccess& files, InputBlock& in, uint64_t first,
                  uint8_t* out) {
    if (!in.window) return transform.Run(in, first, out);
    struct Call {
        Transform* transform;
        const InputBlock* in;
        uint64_t first;
        uint8_t* out;
        size_t size;
    } call{&transform, &in, first, out, 0};
    int error = 0;
    const bool read = files.GuardMappedReads(
        [](void* context) {
            Call& c = *static_cast<Call*>(context);
            c.size = c.transform->Run(*c.in, c.first, c.out);
        },
        &call, error);
    if (read) return call.size;
    in.failed = true;
    in.error = error;
    return 0;
}

// A block being transformed on a worker, and the output it goes to.
struct Job {
    InputBlock* in;
    OutputBlock* out;
    uint64_t first;  // the number of its first group
    bool done = false;
};

// Sends the positions that the groups up to `end_bits` pass, each as the
// block reader's run sends it: after the group at which it changes.
void ReportProgress(ProgressTracker& tracker, uint64_t& consumed, uint64_t end_bits, int n) {
    const auto bits = static_cast<uint64_t>(n);
    for (;;) {
        const uint64_t to_next = tracker.bits_to_next(consumed);
        const uint64_t groups = std::max<uint64_t>(1, to_next / bits + (to_next % bits != 0));
        if (to_next == UINT64_MAX || groups > (end_bits - consumed) / bits) break;
        consumed += groups * bits;
        tracker.Update(consumed);
    }
    consumed = end_bits;
    tracker.Update(consumed);
}

}  // namespace

bool CanRunOnThreads(const FileAccess& files, uint64_t range_bytes, const StreamFormat& format) {
    if (!files.TransfersOnThreads()) return false;
    // Large enough to keep the threads busy for a few blocks.
    const size_t block = format.block_bytes != 0 ? format.block_bytes
                         : format.jobs > 1       ? kJobsInputBlock
                                                 : kTargetInputBlock;
    return range_bytes >= 3 * uint64_t{block};
}

namespace {

// The run on threads of `transforms`, one for each job, over blocks of
// `block` bytes.
template <typename Transform>
std::optional<TransformStats> RunBlocksOnThreads(std::vector<Transform>& transforms, size_t block,
                                                 const StreamFormat& format, FileAccess& files,
                                                 int input_fd, int output_fd, uint64_t range_bytes,
                                                 ProgressSink& progress, FailureState& failure) {
    const size_t jobs = transforms.size();
    // Blocks for those being transformed (two for each worker, so that each
    // has the next at hand), one being read and one being written.
    const size_t ring = jobs > 1 ? 2 * jobs + 2 : 3;
    std::vector<InputBlock> inputs(ring);
    std::vector<OutputBlock> outputs(ring);
    // A regular file is composed from a mapping of it where the layer gives
    // one.
    std::optional<uint64_t> file_offset;
    if (files.IsRegularFile(input_fd)) file_offset = files.Position(input_fd);
    BlockReader reader(files, input_fd, range_bytes, block, file_offset, format.window_bytes);
    BlockWriter writer(files, output_fd);
    // Three blocks of each while the calling thread transforms alone; the
    // rest join when the workers start.
    const size_t alone = 3;
    for (size_t k = 0; k < ring; ++k) {
        inputs[k].bytes.Allocate(block + kBlockSlack);
        outputs[k].bytes.Allocate(transforms[0].OutputBound(block));
        if (k < alone) {
            reader.free.Push(&inputs[k]);
            writer.free.Push(&outputs[k]);
        }
    }

    TransformStats stats;
    ProgressTracker tracker(range_bytes, progress);
    uint64_t consumed_bits = 0;
    const Transform& shape = transforms[0];
    {
        // Without a thread to read or to write, the run goes on one thread;
        // the writer starts first, so that nothing has been read then.
        std::thread reading, writing;
        try {
            writing = StartRunThread(files, [&] { writer.Run(); });
            reading = StartRunThread(files, [&] { reader.Run(); });
        } catch (const std::system_error&) {
            writer.full.Close();
            if (writing.joinable()) writing.join();
            return std::nullopt;
        }
        // However the run ends, what the progress throws included: the
        // reader stops at its next block, the writer writes what it was
        // given (unless a write failed), and both are joined, after the
        // workers, which finish their jobs first.
        struct Joined {
            Joined(BlockReader& r, BlockWriter& w, std::thread& rt, std::thread& wt)
                : reader(r), writer(w), reading(rt), writing(wt) {}
            Joined(const Joined&) = delete;
            Joined& operator=(const Joined&) = delete;
            ~Joined() {
                reader.free.Close();
                writer.full.Close();
                reading.join();
                writing.join();
            }
            BlockReader& reader;
            BlockWriter& writer;
            std::thread& reading;
            std::thread& writing;
        } joined(reader, writer, reading, writing);
        // Up to `window` blocks on the workers; retired in order.
        std::deque<Job> flight;
        std::optional<WorkerPool<Job>> workers;

        // The next block, told and checked for a stop as it arrives, as the
        // block reader's run tells each block; nothing at the end of the
        // range or after a failure.
        bool more = true;
        const auto take = [&]() -> InputBlock* {
            if (writer.failed.load(std::memory_order_acquire)) {
                failure.Fail(FailureKind::WriteFailed, FailedFile::Output, writer.error);
                return nullptr;
            }
            const std::optional<InputBlock*> next = reader.full.Pop();
            if (!next) return nullptr;
            InputBlock* in = *next;
            if (in->failed) {
                failure.Fail(FailureKind::ReadFailed, FailedFile::Input, in->error);
                return nullptr;
            }
            stats.bytes_read += in->size;
            progress.OnBytesRead(stats.bytes_read);
            if (progress.StopRequested()) {
                failure.Fail(FailureKind::Stopped, FailedFile::None, 0);
                return nullptr;
            }
            return in;
        };
        // A block transformed: its progress, then its output to the writer
        // and the input block back to the reader.
        // After a block whose mapped bytes could not be read, nothing more
        // is written.
        bool broken = false;
        const auto retire = [&](InputBlock* in, OutputBlock* out) {
            if (in->failed && !broken) {
                failure.Fail(FailureKind::ReadFailed, FailedFile::Input, in->error);
                broken = true;
                more = false;
            }
            if (broken) {
                writer.free.Push(out);
                reader.free.Push(in);
                return;
            }
            ReportProgress(tracker, consumed_bits,
                           consumed_bits + shape.ConsumedBits(in->size, in->last),
                           shape.StepBits());
            writer.full.Push(out);
            reader.free.Push(in);
        };

        // The calling thread transforms alone while the reading or the
        // writing keeps it waiting; once several blocks in a row, past the
        // first output blocks (free at the start whatever the writer's
        // pace), found both the next input and a free output block ready,
        // the transform is what holds the run back, and the workers take
        // over.
        constexpr int kReadyToStart = 8;
        int ready_in_a_row = 0;
        size_t taken = 0;
        // The workers, and the blocks they need; without the threads the
        // calling thread goes on alone.
        bool alone_for_good = false;
        const auto start_workers = [&] {
            try {
                // Each worker with a BlockTransform of its own.
                workers.emplace(files, transforms.size(), [&](size_t k, Job& job) {
                    job.out->size =
                        RunGuarded(transforms[k], files, *job.in, job.first, job.out->bytes.data());
                });
            } catch (const std::system_error&) {
                alone_for_good = true;
                return;
            }
            for (size_t k = alone; k < ring; ++k) {
                reader.free.Push(&inputs[k]);
                writer.free.Push(&outputs[k]);
            }
        };
        if (jobs > 1 && format.jobs_at_once) start_workers();
        while (more && !workers) {
            std::optional<InputBlock*> waiting = reader.full.TryPop();
            bool ready = waiting.has_value();
            if (waiting) reader.full.PushFront(*waiting);
            InputBlock* in = take();
            if (in == nullptr) {
                more = false;
                break;
            }
            more = !in->last;
            std::optional<OutputBlock*> out = writer.free.TryPop();
            ready = ready && out.has_value();
            if (!out) out = writer.free.Pop();
            (*out)->size = RunGuarded(transforms[0], files, *in, stats.units, (*out)->bytes.data());
            stats.units += shape.Groups(in->size, in->last);
            retire(in, *out);
            ready_in_a_row = ready && ++taken > alone ? ready_in_a_row + 1 : 0;
            if (jobs > 1 && !alone_for_good && ready_in_a_row == kReadyToStart) start_workers();
        }
        if (workers) {
            const size_t window = 2 * jobs;
            for (;;) {
                while (!flight.empty() && workers->Done(flight.front())) {
                    retire(flight.front().in, flight.front().out);
                    flight.pop_front();
                }
                if (more && flight.size() < window) {
                    InputBlock* in = take();
                    if (in == nullptr) {
                        more = false;
                        continue;
                    }
                    more = !in->last;
                    flight.push_back(Job{in, *writer.free.Pop(), stats.units});
                    stats.units += shape.Groups(in->size, in->last);
                    workers->Submit(&flight.back());
                    continue;
                }
                if (flight.empty()) break;
                workers->Wait(flight.front());
                retire(flight.front().in, flight.front().out);
                flight.pop_front();
            }
        }
    }
    if (writer.failed.load(std::memory_order_acquire))
        failure.Fail(FailureKind::WriteFailed, FailedFile::Output, writer.error);
    stats.bytes_written = writer.written;
    return stats;
}

}  // namespace

std::optional<TransformStats> TransformOnThreads(const RunPlan& plan, const StreamFormat& format,
                                                 FileAccess& files, int input_fd, int output_fd,
                                                 uint64_t range_bytes, ProgressSink& progress,
                                                 FailureState& failure) {
    const size_t jobs = std::clamp<size_t>(format.jobs, 1, kMostJobs);
    std::vector<BlockTransform> transforms;
    transforms.reserve(jobs);
    for (size_t k = 0; k < jobs; ++k) transforms.emplace_back(plan);
    return RunBlocksOnThreads(transforms, InputBlockSize(plan, jobs, format), format, files,
                              input_fd, output_fd, range_bytes, progress, failure);
}

std::optional<TransformStats> TransformPackOnThreads(const RecordPlan& plan,
                                                     const StreamFormat& format, FileAccess& files,
                                                     int input_fd, int output_fd,
                                                     uint64_t range_bytes, ProgressSink& progress,
                                                     FailureState& failure) {
    const size_t jobs = std::clamp<size_t>(format.jobs, 1, kMostJobs);
    std::vector<PackBlockTransform> transforms;
    transforms.reserve(jobs);
    for (size_t k = 0; k < jobs; ++k) transforms.emplace_back(plan, format.whole_groups);
    const size_t grain = transforms[0].Grain();
    const size_t target = format.block_bytes != 0 ? format.block_bytes
                          : jobs > 1              ? kJobsInputBlock
                                                  : kTargetInputBlock;
    const size_t block = std::max(grain, target / grain * grain);
    return RunBlocksOnThreads(transforms, block, format, files, input_fd, output_fd, range_bytes,
                              progress, failure);
}

std::optional<TransformStats> TransformRecordsOnThreads(
    const RecordPlan& plan, const StreamFormat& format, FileAccess& files, int input_fd,
    int output_fd, uint64_t range_bytes, ProgressSink& progress, FailureState& failure) {
    const size_t jobs = std::clamp<size_t>(format.jobs, 1, kMostJobs);
    std::vector<RecordBlockTransform> transforms;
    transforms.reserve(jobs);
    for (size_t k = 0; k < jobs; ++k) transforms.emplace_back(plan, format.whole_groups);
    // About the plain run's block, less where the units grow the bytes.
    const size_t grain = transforms[0].Grain();
    size_t target = format.block_bytes != 0 ? format.block_bytes
                    : jobs > 1              ? kJobsInputBlock
                                            : kTargetInputBlock;
    const size_t most_output = jobs > 1 ? kJobsOutputBlock : kMaxOutputBlock;
    if (format.block_bytes == 0) {
        const size_t out = transforms[0].OutputBound(target);
        if (out > most_output) target = target / (out / most_output + 1);
    }
    const size_t block = std::max(grain, target / grain * grain);
    return RunBlocksOnThreads(transforms, block, format, files, input_fd, output_fd, range_bytes,
                              progress, failure);
}

#else

bool CanRunOnThreads(const FileAccess& files, uint64_t range_bytes, const StreamFormat& format) {
    (void)files;
    (void)range_bytes;
    (void)format;
    return false;
}

std::optional<TransformStats> TransformOnThreads(const RunPlan& plan, const StreamFormat& format,
                                                 FileAccess& files, int input_fd, int output_fd,
                                                 uint64_t range_bytes, ProgressSink& progress,
                                                 FailureState& failure) {
    (void)plan;
    (void)format;
    (void)files;
    (void)input_fd;
    (void)output_fd;
    (void)range_bytes;
    (void)progress;
    (void)failure;
    return std::nullopt;
}

std::optional<TransformStats> TransformRecordsOnThreads(
    const RecordPlan& plan, const StreamFormat& format, FileAccess& files, int input_fd,
    int output_fd, uint64_t range_bytes, ProgressSink& progress, FailureState& failure) {
    (void)plan;
    (void)format;
    (void)files;
    (void)input_fd;
    (void)output_fd;
    (void)range_bytes;
    (void)progress;
    (void)failure;
    return std::nullopt;
}

std::optional<TransformStats> TransformPackOnThreads(const RecordPlan& plan,
                                                     const StreamFormat& format, FileAccess& files,
                                                     int input_fd, int output_fd,
                                                     uint64_t range_bytes, ProgressSink& progress,
                                                     FailureState& failure) {
    return TransformRecordsOnThreads(plan, format, files, input_fd, output_fd, range_bytes,
                                     progress, failure);
}

#endif

}  // namespace skelvane
