// SPDX-License-Identifier: MIT
// Packed output: the low m bits of composed units back to back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/compute/kernel_level.h"
#include "engine/compute/unit_bytes.h"
#include "engine/compute/vector_kernels.h"

namespace skelvane {

// Packs the low m bits of composed units back to back into a bit stream, in
// either bit order. Bits wait in a register and are stored 32 at a time.
// Eight units make whole bytes (m of them), so a run of eight starting on
// such a boundary is packed by one unrolled step whose shifts and stores are
// fixed at compile time; units before the boundary and after the last whole
// run go one by one. Whole runs of most widths (all of 1 to 15, and 20, 24
// and 28) go to a kernel of runs: the kernel level's vector kernel where it
// has one, or 64-bit arithmetic on a word of units at once.
class BitPacker {
public:
    // Bytes a call may touch beyond the whole bytes of the units it is
    // given: up to 31 bits still waiting from the call before, and the rest
    // of a 32-bit store that holds fewer new bytes.
    static constexpr size_t kSlackBytes = 8;

    // The composed units are of the smallest size, 1, 2 or 4 bytes, that
    // holds m bits; m is any width from 1 to 31 but 8 and 16. Units of 2
    // and 4 bytes are in the byte order of the bit order (big-endian most
    // significant first), or with `turned_units` in the other one.
    // The vector kernel is the active kernel level's, or `level`'s.
    BitPacker(int write_bits, bool lsb_first)
        : BitPacker(write_bits, lsb_first, ActiveKernelLevel()) {}
    BitPacker(int write_bits, bool lsb_first, KernelLevel level, bool turned_units = false)
        : pack_(PickPack(write_bits, lsb_first, turned_units)),
          runs_in_cache_(PickRuns(write_bits, lsb_first, level, false, turned_units)),
          runs_past_cache_(PickRuns(write_bits, lsb_first, level, true, turned_units)),
          write_bits_(write_bits),
          lsb_first_(lsb_first),
          little_units_(lsb_first != turned_units) {}

    // Whether the output of the calls from here on goes past the caches
    // (see PickVectorPack); the same bytes either way.
    void SetOutputPastCache(bool past_cache) { past_cache_ = past_cache; }
    // The output bytes of one call from which its output is taken to go
    // past the caches.
    static constexpr uint64_t kPastCacheBytes = uint64_t{8} << 20;

    // Packs `count` units; returns the bytes stored.
    size_t Pack(const uint8_t* units, size_t count, uint8_t* out);

    // Whether PackMasked has a kernel of runs: 16-bit units packed to 9 to
    // 15 bits.
    bool packs_masked() const {
        return runs_in_cache_ != nullptr && HoldingBytes(write_bits_) == 2;
    }
    // Packs `count` units of 2 bytes, each (u AND keep) XOR flip of the
    // 16-bit u at `raw` in the units' byte order, as Pack packs
    // the composed units: whole 16-bit groups straight from the input.
    size_t PackMasked(const uint8_t* raw, size_t count, uint32_t keep, uint32_t flip, uint8_t* out);

    // Stores the bits still waiting: the last byte completed with zero bits,
    // or, when `complete` is false, whole bytes only. Returns the bytes stored.
    size_t Finish(uint8_t* out, bool complete);
    // Stores the whole bytes among the bits waiting and keeps the rest, so
    // that every byte the units packed so far complete is out. Stores no
    // more than the bytes it returns.
    size_t TakeWholeBytes(uint8_t* out);

    // The bits waiting between calls. Most significant first, the
    // register's low `pending` bits wait, the first of them highest; least
    // significant first, they wait at the low end, the first of them lowest.
    // `phase`: units since a run of eight.
    struct State {
        uint64_t reg = 0;
        int pending = 0;
        int phase = 0;
    };

private:
    using PackFunction = size_t (*)(State&, const uint8_t*, size_t, uint8_t*);
    static PackFunction PickPack(int write_bits, bool lsb_first, bool turned_units);
    // The kernel for whole runs of eight units; nothing for widths that have
    // none.
    static VectorPackFunction PickRuns(int write_bits, bool lsb_first, KernelLevel level,
                                       bool past_cache, bool turned_units);

    // The kernel of runs for the output's place (both or neither exist).
    VectorPackFunction RunsKernel() const {
        return past_cache_ ? runs_past_cache_ : runs_in_cache_;
    }

    PackFunction pack_;
    VectorPackFunction runs_in_cache_;
    VectorPackFunction runs_past_cache_;
    bool past_cache_ = false;
    int write_bits_;
    bool lsb_first_;
    bool little_units_;  // units of 2 and 4 bytes little-endian
    State state_;
};

// Packs the low m bits of each of `count` units of HoldingBytes(m)
// bytes, in the byte order of the bit order or with `turned_units` in the
// other one, into the ceil(count * m / 8) bytes at `out`, the last byte
// completed with zero bits; touches nothing past them. Returns that size.
size_t PackAllUnits(const uint8_t* units, size_t count, int write_bits, bool lsb_first,
                    bool turned_units, uint8_t* out);

}  // namespace skelvane
