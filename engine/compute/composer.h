// SPDX-License-Identifier: MIT
// The Composer: picks the kernels for one run's settings and composes any
// number of groups with them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/compute/group_composer.h"
#include "engine/compute/period_composer.h"
#include "engine/compute/transform_settings.h"
#include "engine/compute/vector_kernels.h"
#include "engine/compute/word_recipe.h"

namespace skelvane {

// Composes `count` groups starting at group number `index` (counted from the
// start of the input) and bit `bit` of the buffer: single groups up to the
// next period, whole periods, then single groups again.
class Composer {
public:
    // `unit_bytes`: the size of the units stored, 1, 2 or 4, or 0 to store
    // none; `lsb_first`: the input's bit order. Units of 2 and 4 bytes are
    // stored in the byte order that goes with the bit order (little-endian
    // least significant first), or with `turn_units` in the other one. The
    // vector kernels are those of the active kernel level.
    Composer(const TransformSettings& s, int unit_bytes, bool lsb_first, bool turn_units = false);
    Composer(const TransformSettings& s, int unit_bytes, bool lsb_first, KernelLevel level,
             bool turn_units = false);

    int unit_bytes() const { return unit_bytes_; }

    // True when every unit is a 16-bit group of the input, in the byte
    // order of the bit order, AND keep() XOR flip(): the packer can take
    // the units from the input itself (BitPacker::PackMasked).
    bool masks_whole_words() const { return aligned_ && unit_bytes_ == 2; }
    uint32_t keep() const { return recipe_.keep; }
    uint32_t flip() const { return recipe_.flip; }

    // Returns the buffer's bit after the last group. `in` needs kLoadSlack
    // readable bytes behind the byte of the last group's last bit.
    uint64_t Compose(const uint8_t* in, uint64_t bit, uint64_t index, uint64_t count,
                     uint8_t* out) const;

private:
    // Compose's groups in the bit order's byte order, but for the vector
    // kernel's where it turns them; the portable code's then turned too.
    uint64_t ComposePieces(const uint8_t* in, uint64_t bit, uint64_t index, uint64_t count,
                           uint8_t* out) const;
    // Turns `units` units at `p` around; TurnPiece only where the vector
    // kernel stores them turned, for the units the portable code makes.
    void TurnUnits(uint8_t* p, uint64_t units) const;
    void TurnPiece(uint8_t* p, uint64_t units) const;

    int n_;
    int unit_bytes_;
    WordRecipe recipe_;
    bool aligned_;
    uint64_t keep_, flip_;
    bool lanes_;
    // Groups of a whole period (8 for lanes): from a group whose index is a
    // multiple of it, the periods are composed whole.
    uint64_t groups_per_period_;
    GroupFunction single_;
    PeriodFunction periods_;
    bool turn_;
    VectorGroups vector_;
    // The byte kernel that turns whole units, where the level has one.
    VectorBytesFunction turned_bytes_;
    VectorBytesFunction vector_bytes_;
    // The vector kernel stores the units turned: the rest are turned after
    // each piece.
    bool turned_in_vectors_;
    VectorReverseFunction reverse_kernel_;
};

// Turns around the bytes of each of `units` units of `unit_bytes` (2 or 4;
// any other leaves them) in place.
void ReverseUnitBytes(uint8_t* p, size_t units, int unit_bytes);

}  // namespace skelvane
