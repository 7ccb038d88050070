// SPDX-License-Identifier: MIT
// The vector kernels: groups cut eight at a time in the lanes of a vector
// register, whole bytes kept and flipped sixteen or thirty-two at a time, and
// units packed eight at a time. Each exists beside its portable twin
// (the period and lane composers, ComposeAlignedBytes, BitPacker), which
// does the bytes a kernel leaves; they are picked by the kernel level, and
// none exists off x86-64 and WebAssembly built with its vector instructions.
// This header is the dispatcher, the one that reaches every level; the
// levels see only the plans (vector_plan.h) and their own headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/compute/kernel_level.h"
#include "engine/compute/vector_plan.h"
#include "engine/compute/word_recipe.h"

namespace skelvane {

// The group kernel of a level for units of `unit_bytes` (1, 2 or 4) in the
// byte order of the bit order, with its plan; nothing when the level has
// none for those groups. Which level takes which groups, and by which of
// its kernels, is the rule of Pick (vector_kernels.cpp), written there
// alone. Asked to turn units of 2 and 4 bytes (the other byte order), the
// kernels of AVX2 and AVX-512 store them so (turns_units()); the others
// store them in the bit order's.
class VectorGroups {
public:
    VectorGroups(int read_bits, int unit_bytes, bool lsb_first, const WordRecipe& recipe,
                 KernelLevel level, bool turn_units = false);
    bool available() const { return function_ != nullptr; }
    bool turns_units() const { return turns_units_; }
    uint64_t Compose(const uint8_t* in, uint64_t groups, uint8_t* out) const {
        return function_ != nullptr ? function_(in, groups, plan_, out) : 0;
    }

private:
    void Pick(int read_bits, int unit_bytes, bool lsb_first, const WordRecipe& recipe,
              KernelLevel level, bool turn_units);

    GroupPlan plan_{};
    VectorGroupFunction function_ = nullptr;
    bool turns_units_ = false;
};

// The kernel of records of fields for the plan at the level; nothing where
// the level has none (SSE2 and the portable code).
VectorRecordFunction PickVectorRecords(const RecordVectorPlan& plan, KernelLevel level);
// The packing of records from units by the plan at the level, likewise.
VectorRecordPackFunction PickVectorRecordPack(const RecordVectorPlan& plan, KernelLevel level);

VectorBytesFunction PickVectorBytes(KernelLevel level);
// The same with each unit of `unit_bytes` (2 or 4) turned around after its
// mask, the keep and flip being the units' in the input's byte order;
// nothing where the level has no such kernel.
VectorBytesFunction PickVectorTurnedBytes(int unit_bytes, KernelLevel level);
// The kernel that turns units around in place (VectorReverseFunction);
// nothing where the level has none (the portable loop then does all the
// units).
VectorReverseFunction PickVectorReverse(int unit_bytes, KernelLevel level);
// With `past_cache` the kernel of an output that goes past the caches (a
// level may store it otherwise: AVX-512 by whole vectors over the next
// step's bytes, where its exact masked stores are the slower). With
// `turned_units` one whose units of 2 and 4 bytes are in the byte order
// other than the bit order's: little-endian words packed most significant
// first, big-endian ones least significant first.
VectorPackFunction PickVectorPack(int write_bits, bool lsb_first, KernelLevel level,
                                  bool past_cache = false, bool turned_units = false);

}  // namespace skelvane
