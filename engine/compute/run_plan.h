// SPDX-License-Identifier: MIT
// The room engine/compute/: pure computation on memory. It holds the
// settings as values and the checked options of a run, the stream format,
// the word recipe, the composers, the vector kernels and the choice of their
// level, the bit packer, bit access, decimal text and the peek's lines, and
// here the plan that gathers what a run takes from them. Its files include
// the standard library, the compiler's vector intrinsics and engine/compute/
// alone: nothing of files, threads, runs or windows.
//
// The plan of a run: what the one-thread, threaded and push runs take from
// the settings and the format, worked out once in one place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/compute/bit_packer.h"
#include "engine/compute/composer.h"
#include "engine/compute/stream_format.h"
#include "engine/compute/transform_settings.h"

namespace skelvane {

struct RunPlan {
    RunPlan(const TransformSettings& requested, const StreamFormat& format);

    TransformSettings settings;  // normalised, as every run takes them
    int read_bits;               // n
    int write_bits;              // m
    bool lsb_first;              // the input's and a packed output's bit order
    // Units of a width other than 8, 16 and 32 packed back to back.
    bool packed;
    // The bytes of each unit the composer makes (0: nothing is written).
    int unit_bytes;
    // Whole 16- and 32-bit units written in the byte order other than the
    // one that goes with the bit order: the composer turns them.
    bool reverse_units;
    // A last group that the input does not fill gives no unit.
    bool whole_groups;
    Composer composer;

    // Composes `count` groups from bit `bit` of `in`, the first being group
    // number `index`, into `out`: whole units in their output byte order, or
    // the units a packer takes. Returns the bit after the last group.
    uint64_t ComposeUnits(const uint8_t* in, uint64_t bit, uint64_t index, uint64_t count,
                          uint8_t* out) const {
        return composer.Compose(in, bit, index, count, out);
    }
    // The packer of a packed plan, at the start of its stream.
    BitPacker MakePacker() const { return BitPacker(write_bits, lsb_first); }
};

}  // namespace skelvane
