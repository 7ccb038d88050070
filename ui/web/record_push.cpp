// SPDX-License-Identifier: MIT
#include "ui/web/record_push.h"

#include <algorithm>
#include <cstring>

namespace skelvane::web {

// Turns input handed over in arbitrary pieces into composed record units. Feed trims each piece to
// the input range, first completes the run held in carry_, composes the remaining whole runs
// straight from the caller's span, and keeps the tail in carry_ for the next call. Compose does
// the work for both Feed and Finish, sending units through composed_ and the packer only when the
// plan is packed. A caller sizes its output with FeedBound or FinishBound just before the matching
// call, because both depend on how full carry_ is. Finish comes last, and Feed emits nothing after
// it.
RecordPush::RecordPush(RecordPlan plan, uint64_t skip, std::optional<uint64_t> count)
    : plan_(std::move(plan)), skip_left_(skip), count_left_(count) {
    if (plan_.packed())
        packer_.emplace(plan_.units().write_bits,
                        plan_.format().bit_order == RecordBitOrder::LsbFirst);
    carry_.reserve(static_cast<size_t>(plan_.run_bytes()));
}

// Units of `bytes` bytes more, the carry's among them, rounded up to a run.
uint64_t RecordPush::UnitBound(uint64_t bytes) const {
    // The +1 covers a partial run: with runs of 3 bytes, 2 carried and 5 new bytes give 7 / 3 + 1
    // = 3 runs. Skip and count are ignored, which can only make the bound larger.
    const auto run_bytes = static_cast<uint64_t>(plan_.run_bytes());
    const uint64_t runs = (carry_.size() + bytes) / run_bytes + 1;
    return runs * static_cast<uint64_t>(plan_.run_records()) *
           static_cast<uint64_t>(plan_.kept_fields());
}

uint64_t RecordPush::FeedBound(uint64_t bytes) const {
    const uint64_t units = UnitBound(bytes);
    if (!packer_) return units * static_cast<uint64_t>(plan_.unit_bytes());
    return (units * static_cast<uint64_t>(plan_.units().write_bits) + 7) / 8 +
           BitPacker::kSlackBytes + 8;
}

// No new bytes are needed: the carry is shorter than a run, so the bound comes to one run's units.
uint64_t RecordPush::FinishBound() const { return FeedBound(0); }

size_t RecordPush::Compose(const uint8_t* in, size_t bytes, uint8_t* out, bool last) {
    if (!packer_) {
        const uint64_t units = ComposeRecordUnits(plan_, in, bytes, out);
        units_ += units;
        return static_cast<size_t>(units * static_cast<uint64_t>(plan_.unit_bytes()));
    }
    // Packed units: composed a chunk of whole runs at a time, then packed
    // after the units of the blocks before.
    const auto run_bytes = static_cast<uint64_t>(plan_.run_bytes());
    const uint64_t run_units =
        static_cast<uint64_t>(plan_.run_records()) * static_cast<uint64_t>(plan_.kept_fields());
    // At least one run goes in a chunk even when a run has more than kChunkUnits units. With 8
    // units a run, a chunk is 16384 / 8 = 2048 runs.
    const uint64_t chunk_bytes = std::max<uint64_t>(1, kChunkUnits / run_units) * run_bytes;
    size_t stored = 0;
    for (uint64_t done = 0; done < bytes;) {
        const uint64_t piece = std::min<uint64_t>(chunk_bytes, bytes - done);
        composed_.resize(static_cast<size_t>(UnitBound(piece) * plan_.unit_bytes()));
        const uint64_t units = ComposeRecordUnits(plan_, in + done, piece, composed_.data());
        units_ += units;
        stored += packer_->Pack(composed_.data(), static_cast<size_t>(units), out + stored);
        done += piece;
    }
    // Only Finish passes last as true; closing the packer earlier would end its output between two
    // blocks.
    if (last) stored += packer_->Finish(out + stored, true);
    return stored;
}

size_t RecordPush::Feed(std::span<const uint8_t> input, std::span<uint8_t> out) {
    if (finished_) return 0;
    // Skipped bytes do not use up the count: with skip 10 and count 4, a first piece of 12 bytes
    // leaves 2 bytes to compose and a count of 2.
    const uint64_t skipped = std::min<uint64_t>(skip_left_, input.size());
    skip_left_ -= skipped;
    input = input.subspan(static_cast<size_t>(skipped));
    if (count_left_) {
        input = input.first(static_cast<size_t>(std::min<uint64_t>(*count_left_, input.size())));
        *count_left_ -= input.size();
    }
    const auto run_bytes = static_cast<size_t>(plan_.run_bytes());
    size_t written = 0;
    if (!carry_.empty()) {
        const size_t taken = std::min(run_bytes - carry_.size(), input.size());
        carry_.insert(carry_.end(), input.begin(), input.begin() + taken);
        input = input.subspan(taken);
        // The carry took the whole piece and is still short of a run, so nothing can be composed
        // yet.
        if (carry_.size() < run_bytes) return 0;
        written += Compose(carry_.data(), run_bytes, out.data(), false);
        carry_.clear();
    }
    const size_t whole = input.size() / run_bytes * run_bytes;
    if (whole > 0) written += Compose(input.data(), whole, out.data() + written, false);
    carry_.assign(input.begin() + whole, input.end());
    return written;
}

size_t RecordPush::Finish(std::span<uint8_t> out) {
    if (finished_) return 0;
    finished_ = true;
    // With no carried bytes a packed output may still hold bits in the packer, so it is finished
    // here.
    if (carry_.empty()) return packer_ ? packer_->Finish(out.data(), true) : 0;
    const size_t written = Compose(carry_.data(), carry_.size(), out.data(), true);
    carry_.clear();
    return written;
}

}  // namespace skelvane::web
