// SPDX-License-Identifier: MIT
// A record run pushed in pieces, as PushTransform takes the plain settings'
// input: the bytes of the range gathered into blocks of whole runs of
// records (multiples of the plan's run_bytes()), each block's units composed
// by the engine's ComposeRecordUnits, packed widths through one BitPacker
// across the blocks. The last run, cut short, is composed at the end with
// its missing bits 0. Any split of an input gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/compute/bit_packer.h"
#include "engine/compute/record_plan.h"

namespace skelvane::web {

class RecordPush {
public:
    // The records of the input range: from byte `skip`, at most `count` bytes.
    RecordPush(RecordPlan plan, uint64_t skip, std::optional<uint64_t> count);

    // Output bytes that Feed of `bytes` more input bytes emits at most.
    uint64_t FeedBound(uint64_t bytes) const;
    // Output bytes that Finish emits at most.
    uint64_t FinishBound() const;
    // Composes the whole runs the input completes; `out` holds
    // FeedBound(input.size()) bytes. Returns the bytes written.
    size_t Feed(std::span<const uint8_t> input, std::span<uint8_t> out);
    // Composes the last run cut short and completes a packed output's last
    // byte; `out` holds FinishBound() bytes. Later calls emit nothing.
    size_t Finish(std::span<uint8_t> out);

    uint64_t units() const { return units_; }
    const RecordPlan& plan() const { return plan_; }

private:
    // Units composed ahead of the packer at a time.
    static constexpr uint64_t kChunkUnits = 1 << 14;

    uint64_t UnitBound(uint64_t bytes) const;
    // Composes `bytes` bytes at `in` (whole runs, or the last bytes) into out.
    size_t Compose(const uint8_t* in, size_t bytes, uint8_t* out, bool last);

    RecordPlan plan_;
    std::optional<BitPacker> packer_;
    uint64_t skip_left_;
    std::optional<uint64_t> count_left_;
    std::vector<uint8_t> carry_;  // fewer than run_bytes() bytes
    std::vector<uint8_t> composed_;
    uint64_t units_ = 0;
    bool finished_ = false;
};

}  // namespace skelvane::web
