// SPDX-License-Identifier: MIT
// How a run lays out its input and output beyond the settings: the bit and
// byte orders, packed widths, the range of the input, and the threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace skelvane {

// The order of the bits in the input and in a packed output: most
// significant first, stream bit k being bit 7 - k mod 8 of byte k / 8 and a
// group's first bit its most significant one; or least significant first,
// stream bit k being bit k mod 8 of byte k / 8 and a group's or a packed
// unit's first bit its least significant one.
enum class StreamBitOrder { MsbFirst, LsbFirst };
// The byte order of 16- and 32-bit units.
enum class StreamUnitOrder { BigEndian, LittleEndian };

// The most threads that transform a run's blocks, whatever number is asked.
inline constexpr unsigned kMostJobs = 8;

// How a run lays out its input and output beyond the settings. The defaults
// are the desktop program's: bits and bytes most significant first, whole
// input, and no output at all for a write width other than 8, 16 or 32.
struct StreamFormat {
    StreamBitOrder bit_order = StreamBitOrder::MsbFirst;
    StreamUnitOrder unit_order = StreamUnitOrder::BigEndian;
    // Write widths 1 to 32 other than 8, 16 and 32 pack each unit's low m
    // bits back to back in bit order, the last byte completed with zeros.
    bool pack_other_widths = false;
    // The range of the input transformed: from byte `skip_bytes`, at most
    // `count_bytes` bytes. A range past the input's end is empty.
    uint64_t skip_bytes = 0;
    std::optional<uint64_t> count_bytes;
    // Whole groups only: a last group that the range's bits do not fill
    // gives no unit (without it, its missing bits are zeros). A packed
    // output's last byte is still completed with zeros.
    bool whole_groups = false;
    // Threads that transform blocks side by side in a run whose file layer
    // transfers on threads (1: the calling thread alone). Any number gives
    // the same bytes.
    // Above kMostJobs, kMostJobs.
    unsigned jobs = 1;
    // The input block of such a run, in bytes (0: the run's own choice);
    // tests make it small.
    size_t block_bytes = 0;
    // The jobs start only once the transform holds the run back; tests start
    // them with the first block.
    bool jobs_at_once = false;
    // The bytes of each window of a mapped input (0: the run's own choice);
    // tests make it small.
    size_t window_bytes = 0;
};

// The bytes a run reads of an input of `size` bytes: what the skip and the
// count leave.
std::optional<uint64_t> RangeBytes(std::optional<uint64_t> size, const StreamFormat& format);

// Whether a run packs its units: a write width from 1 to 32 other than 8, 16
// and 32, with pack_other_widths; other such widths are not written.
bool PacksUnits(int write_bits, const StreamFormat& format);

}  // namespace skelvane
