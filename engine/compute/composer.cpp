// SPDX-License-Identifier: MIT
#include "engine/compute/composer.h"

#include <algorithm>
#include <numeric>

#include "engine/compute/aligned_bytes.h"
#include "engine/compute/bit_access.h"
#include "engine/compute/lane_composer.h"

namespace skelvane {

namespace {

// The unit's bytes of a value, repeated over 8 bytes of memory: the lanes of
// a register, stored big-endian, or little-endian for little units, as the
// word a plain copy of those 8 bytes gives on this host.
uint64_t RepeatedUnitBytes(uint32_t value, int unit_bytes, bool little) {
    if (unit_bytes == 0) return 0;
    return MemoryImage64(RepeatInLanes(value, 8 * unit_bytes), little);
}

// Runs of at least this many bytes of whole units first align the output.
constexpr size_t kAlignFrom = 1024;

// The bytes of the fewest whole units of `unit_bytes` that bring `out` to a
// multiple of 32, or 0 where no number of units does. The byte-wise vector
// loop, bound by its loads and stores, takes a quarter longer in the cache
// where half of its stores straddle two cache lines.
size_t BytesToAlignment(const uint8_t* out, int unit_bytes) {
    constexpr uintptr_t kVector = 32;
    const uintptr_t at = reinterpret_cast<uintptr_t>(out) % kVector;
    const auto step = static_cast<uintptr_t>(unit_bytes);
    for (uintptr_t units = 0; units < kVector; ++units)
        if ((at + units * step) % kVector == 0) return units * step;
    return 0;
}

}  // namespace

Composer::Composer(const TransformSettings& s, int unit_bytes, bool lsb_first, bool turn_units)
    : Composer(s, unit_bytes, lsb_first, ActiveKernelLevel(), turn_units) {}

Composer::Composer(const TransformSettings& s, int unit_bytes, bool lsb_first, KernelLevel level,
                   bool turn_units)
    : n_(s.read_bits),
      unit_bytes_(unit_bytes),
      recipe_(s),
      // The byte-wise path needs a fill word with no one inside the unit;
      // sign padding has nothing to extend into there (no pre-padding).
      aligned_(unit_bytes_ * 8 == n_ && s.post_padding == 0 &&
               (s.fill & static_cast<uint32_t>((uint64_t{1} << n_) - 1)) == 0),
      keep_(RepeatedUnitBytes(recipe_.keep, unit_bytes_, lsb_first)),
      flip_(RepeatedUnitBytes(recipe_.flip, unit_bytes_, lsb_first)),
      // Signed lanes XOR the fill word in (LaneRecipe), which only a fill
      // inside the post-padding allows.
      lanes_(LanesFit(n_, unit_bytes_) && n_ + s.post_padding <= 8 * unit_bytes_ &&
             !(s.sign_extend && (s.fill >> s.post_padding) != 0)),
      groups_per_period_(lanes_ ? 8 : 8 / std::gcd(n_, 8)),
      single_(PickGroupFunction(unit_bytes_, lsb_first, s.sign_extend)),
      periods_(PickPeriodFunction(n_, unit_bytes_, lanes_, lsb_first, s.sign_extend)),
      turn_(turn_units && (unit_bytes_ == 2 || unit_bytes_ == 4)),
      // Whole units take the byte kernels alone.
      vector_(n_, aligned_ ? 0 : unit_bytes_, lsb_first, recipe_, level, turn_),
      turned_bytes_(turn_ && aligned_ ? PickVectorTurnedBytes(unit_bytes_, level) : nullptr),
      vector_bytes_(turned_bytes_ != nullptr ? turned_bytes_ : PickVectorBytes(level)),
      turned_in_vectors_(turn_ && (aligned_ ? turned_bytes_ != nullptr : vector_.turns_units())),
      reverse_kernel_(turn_ ? PickVectorReverse(unit_bytes_, level) : nullptr) {}

void Composer::TurnUnits(uint8_t* p, uint64_t units) const {
    const size_t done = reverse_kernel_ != nullptr ? reverse_kernel_(p, units) : 0;
    ReverseUnitBytes(p + done * unit_bytes_, units - done, unit_bytes_);
}

void Composer::TurnPiece(uint8_t* p, uint64_t units) const {
    if (turned_in_vectors_) TurnUnits(p, units);
}

uint64_t Composer::Compose(const uint8_t* in, uint64_t bit, uint64_t index, uint64_t count,
                           uint8_t* out) const {
    if (!turn_ || turned_in_vectors_) return ComposePieces(in, bit, index, count, out);
    // Runs that stay in the cache, each turned around right after it is
    // composed: the output goes to memory once, not three times.
    constexpr uint64_t kRunUnits = 4096;
    for (uint64_t done = 0; done < count;) {
        const uint64_t run = std::min(count - done, kRunUnits);
        bit = ComposePieces(in, bit, index + done, run, out);
        TurnUnits(out, run);
        out += run * static_cast<uint64_t>(unit_bytes_);
        done += run;
    }
    return bit;
}

uint64_t Composer::ComposePieces(const uint8_t* in, uint64_t bit, uint64_t index, uint64_t count,
                                 uint8_t* out) const {
    if (aligned_) {
        const size_t bytes = static_cast<size_t>(count) * unit_bytes_;
        const uint8_t* from = in + (bit >> 3);
        // The mask's 8-byte pattern repeats every unit, so it stays in step
        // after any whole number of units: the ones up to the vectors' first
        // aligned store go ahead in the portable loop, the vectors take
        // whole multiples of 16 bytes, the portable loop the rest.
        const size_t lead = vector_bytes_ != nullptr && bytes >= kAlignFrom
                                ? BytesToAlignment(out, unit_bytes_)
                                : 0;
        ComposeAlignedBytes(from, lead, keep_, flip_, out);
        TurnPiece(out, lead / unit_bytes_);
        const size_t vectors =
            vector_bytes_ != nullptr
                ? lead + vector_bytes_(from + lead, bytes - lead, keep_, flip_, out + lead)
                : 0;
        ComposeAlignedBytes(from + vectors, bytes - vectors, keep_, flip_, out + vectors);
        TurnPiece(out + vectors, (bytes - vectors) / unit_bytes_);
        return bit + count * n_;
    }
    if (periods_ == nullptr) {
        bit = single_(in, bit, static_cast<size_t>(count), n_, recipe_, out);
        TurnPiece(out, count);
        return bit;
    }
    const uint64_t lead = std::min<uint64_t>(
        count, (groups_per_period_ - index % groups_per_period_) % groups_per_period_);
    bit = single_(in, bit, static_cast<size_t>(lead), n_, recipe_, out);
    TurnPiece(out, lead);
    out += lead * unit_bytes_;
    count -= lead;
    if (vector_.available()) {
        // Whole runs of eight groups, each a whole number of periods.
        const uint64_t done =
            vector_.Compose(in + (bit >> 3), count / groups_per_period_ * groups_per_period_, out);
        bit += done * n_;
        out += done * unit_bytes_;
        count -= done;
    }
    const uint64_t periods = count / groups_per_period_;
    periods_(in + (bit >> 3), static_cast<size_t>(periods), recipe_, out);
    const uint64_t whole = periods * groups_per_period_;
    bit += whole * n_;
    bit = single_(in, bit, static_cast<size_t>(count - whole), n_, recipe_,
                  out + whole * unit_bytes_);
    TurnPiece(out, count);
    return bit;
}

void ReverseUnitBytes(uint8_t* p, size_t units, int unit_bytes) {
    if (unit_bytes == 2) {
        for (size_t i = 0; i < units; ++i, p += 2) StoreLittleEndian16(p, LoadBigEndian16(p));
    } else if (unit_bytes == 4) {
        for (size_t i = 0; i < units; ++i, p += 4) StoreLittleEndian32(p, LoadBigEndian32(p));
    }
}

}  // namespace skelvane
