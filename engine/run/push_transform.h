// SPDX-License-Identifier: MIT
// The transform in memory: input pushed in pieces of any size, output handed
// back as the groups complete. A file run, a library call and a streaming
// caller all compose on the same kernels as the block reader's run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/compute/bit_access.h"
#include "engine/compute/bit_packer.h"
#include "engine/compute/output_size.h"
#include "engine/compute/run_plan.h"
#include "engine/compute/transform_settings.h"
#include "engine/run/transform_core.h"

namespace skelvane {

// Takes the input as byte spans and gives back the output bytes that the
// groups completed so far make. Any split of an input, down to single
// bytes, gives the same bytes as one piece. Groups are composed straight
// from the caller's span wherever an 8-byte load from a group's first byte
// stays inside it; the bytes behind the last such group (under 16) wait in
// a carry for the next piece.
class PushTransform {
public:
    PushTransform(const TransformSettings& settings, const StreamFormat& format);

    // Output bytes that Feed of `bytes` more input bytes emits at most.
    // Throws std::overflow_error when that is past 2^64 - 1 bytes.
    uint64_t FeedBound(uint64_t bytes) const;
    // Output bytes that Finish emits at most.
    uint64_t FinishBound() const;

    // Composes the groups the input completes; `out` must hold
    // FeedBound(input.size()) bytes, and nothing past that is touched.
    // Returns the bytes written.
    size_t Feed(std::span<const uint8_t> input, std::span<uint8_t> out);
    // Composes the last group, its missing bits zeros, and the packer's last
    // byte completed with zeros; `out` must hold FinishBound() bytes. Later
    // calls emit nothing.
    size_t Finish(std::span<uint8_t> out);

    // Groups composed so far.
    uint64_t units() const { return units_; }

private:
    // Bytes the carry may hold, and its zeroed slack behind them.
    static constexpr size_t kCarryBytes = 16;
    // Units composed ahead of the packer at a time.
    static constexpr size_t kChunkUnits = 4096;

    // Trims a piece to the range: drops what the skip still covers and
    // what lies past the count.
    std::span<const uint8_t> TakeRange(std::span<const uint8_t> input);
    // The range bytes of a piece of `bytes` bytes, without taking them.
    uint64_t RangeBytes(uint64_t bytes) const;
    // Composes `count` groups from bit `bit` of `in`, whose kLoadSlack bytes
    // past the last group's first byte are readable; writes to `out`.
    size_t Emit(const uint8_t* in, uint64_t bit, uint64_t count, uint8_t* out, size_t room);
    // Composes the complete groups in the carry, then keeps only the bytes
    // from the next group's first one.
    size_t EmitFromCarry(uint8_t* out, size_t room);
    void KeepCarryFrom(uint64_t bit);
    // The whole bytes the packer holds, so that a piece's output is all the
    // bytes its groups complete.
    size_t TakeWholePackedBytes(uint8_t* out);
    uint64_t CarryBits() const { return uint64_t{carry_size_} * 8 - carry_bit_; }

    RunPlan plan_;
    std::optional<BitPacker> packer_;
    std::vector<uint8_t> units_scratch_;
    std::vector<uint8_t> pack_scratch_;
    uint64_t skip_left_;
    std::optional<uint64_t> count_left_;
    // The bytes from the one holding the next group's first bit; that bit
    // is carry_bit_ of carry_[0]. Zero bytes follow the valid ones.
    std::array<uint8_t, kCarryBytes + kLoadSlack> carry_{};
    size_t carry_size_ = 0;
    uint64_t carry_bit_ = 0;
    uint64_t units_ = 0;
    uint64_t bytes_out_ = 0;
    bool finished_ = false;
};

// Feed and Finish onto the end of a vector: the bytes emitted, written into
// the vector's reserved room (reserved here where it is short) and taken in
// from there, without a pass of zeros over fresh memory. A caller that
// reserves the whole output first keeps its allocation.
void AppendFeed(PushTransform& transform, std::span<const uint8_t> input,
                std::vector<uint8_t>& out);
void AppendFinish(PushTransform& transform, std::vector<uint8_t>& out);

}  // namespace skelvane
