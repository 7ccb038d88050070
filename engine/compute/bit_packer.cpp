// SPDX-License-Identifier: MIT
#include "engine/compute/bit_packer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "engine/compute/bit_access.h"

namespace skelvane {

namespace {

using PackFunction = size_t (*)(BitPacker::State&, const uint8_t*, size_t, uint8_t*);

// A composed unit, little- or big-endian.
template <int kUnitBytes, bool kLittle>
uint32_t LoadUnit(const uint8_t* p) {
    if constexpr (kUnitBytes == 1) {
        return p[0];
    } else if constexpr (kUnitBytes == 2) {
        return kLittle ? LoadLittleEndian16(p) : LoadBigEndian16(p);
    } else {
        return kLittle ? LoadLittleEndian32(p) : LoadBigEndian32(p);
    }
}

template <bool kLsbFirst>
void Store32(uint8_t* p, uint32_t piece) {
    if constexpr (kLsbFirst) StoreLittleEndian32(p, piece);
    else StoreBigEndian32(p, piece);
}

// The 32 bits that are due: most significant first the highest 32 of
// the `pending` waiting, least significant first the lowest.
template <bool kLsbFirst>
uint32_t Due(uint64_t reg, int pending) {
    return static_cast<uint32_t>(kLsbFirst ? reg : reg >> (pending - 32));
}

// A whole number of bytes waiting, stored with one 32-bit store.
template <bool kLsbFirst>
uint8_t* StoreWholeBytes(uint8_t* p, uint64_t reg, int pending) {
    if (pending == 0) return p;
    Store32<kLsbFirst>(p, static_cast<uint32_t>(kLsbFirst ? reg : reg << (32 - pending)));
    return p + pending / 8;
}

template <int kBits, bool kLsbFirst>
uint8_t* PackOne(BitPacker::State& st, uint32_t unit, uint8_t* p) {
    const uint64_t bits = unit & ((uint64_t{1} << kBits) - 1);
    if constexpr (kLsbFirst) st.reg |= bits << st.pending;
    else st.reg = (st.reg << kBits) | bits;
    st.pending += kBits;
    if (st.pending >= 32) {
        Store32<kLsbFirst>(p, Due<kLsbFirst>(st.reg, st.pending));
        p += 4;
        if constexpr (kLsbFirst) st.reg >>= 32;
        st.pending -= 32;
    }
    if (++st.phase == 8) {
        p = StoreWholeBytes<kLsbFirst>(p, st.reg, st.pending);
        st = BitPacker::State{};
    }
    return p;
}

// A run of eight units of 1 or 2 bytes as 64-bit words, loaded whole in
// the units' byte order: the run's first unit at the low end of the first
// word (little-endian) or at its top. Units of 4 bytes are loaded one by
// one, which is faster for them.
template <int kUnitBytes, bool kLittle>
struct RunWords {
    static constexpr int kWords = kUnitBytes == 4 ? 0 : kUnitBytes;
    const uint8_t* units;
    uint64_t word[kWords > 0 ? kWords : 1];
    explicit RunWords(const uint8_t* p) : units(p) {
        for (int k = 0; k < kWords; ++k)
            word[k] = kLittle ? LoadLittleEndian64(p + 8 * k) : LoadBigEndian64(p + 8 * k);
    }
    // Unit i, all of its bits.
    template <int kIndex>
    uint64_t Unit() const {
        if constexpr (kWords == 0) {
            return LoadUnit<kUnitBytes, kLittle>(units + kIndex * kUnitBytes);
        } else {
            constexpr int kUnitsPerWord = 8 / kUnitBytes;
            constexpr int kOffset = 8 * kUnitBytes * (kIndex % kUnitsPerWord);
            const uint64_t w = word[kIndex / kUnitsPerWord];
            return kLittle ? w >> kOffset : w >> (64 - 8 * kUnitBytes - kOffset);
        }
    }
};

// Units kIndex to 7 of a run of eight, kPending bits waiting: least
// significant first at the register's low end, most significant first at
// its top. Either way each unit is ORed in at a place fixed at compile
// time, so that no unit waits for the shift of the ones before it.
template <int kBits, bool kLsbFirst, int kIndex, int kPending, typename Words>
void PackEight(const Words& units, uint64_t reg, uint8_t* p) {
    if constexpr (kIndex == 8) {
        if constexpr (kLsbFirst) StoreWholeBytes<true>(p, reg, kPending);
        else if constexpr (kPending > 0) Store32<false>(p, static_cast<uint32_t>(reg >> 32));
    } else {
        const uint64_t bits = units.template Unit<kIndex>() & ((uint64_t{1} << kBits) - 1);
        constexpr int kNow = kPending + kBits;
        if constexpr (kLsbFirst) reg |= bits << kPending;
        else reg |= bits << (64 - kNow);
        if constexpr (kNow >= 32) {
            if constexpr (kLsbFirst) {
                Store32<true>(p, static_cast<uint32_t>(reg));
                reg >>= 32;
            } else {
                Store32<false>(p, static_cast<uint32_t>(reg >> 32));
                reg <<= 32;
            }
            PackEight<kBits, kLsbFirst, kIndex + 1, kNow - 32>(units, reg, p + 4);
        } else {
            PackEight<kBits, kLsbFirst, kIndex + 1, kNow>(units, reg, p);
        }
    }
}

// kTurned: units of 2 and 4 bytes in the byte order other than the bit
// order's.
template <int kBits, bool kLsbFirst, bool kTurned>
size_t PackUnits(BitPacker::State& st, const uint8_t* __restrict units, size_t count,
                 uint8_t* __restrict out) {
    constexpr int kUnitBytes = HoldingBytes(kBits);
    constexpr bool kLittle = kLsbFirst != kTurned;
    uint8_t* p = out;
    for (; count > 0 && st.phase != 0; --count, units += kUnitBytes)
        p = PackOne<kBits, kLsbFirst>(st, LoadUnit<kUnitBytes, kLittle>(units), p);
    for (; count >= 8; count -= 8, units += 8 * kUnitBytes, p += kBits)
        PackEight<kBits, kLsbFirst, 0, 0>(RunWords<kUnitBytes, kLittle>(units), 0, p);
    for (; count > 0; --count, units += kUnitBytes)
        p = PackOne<kBits, kLsbFirst>(st, LoadUnit<kUnitBytes, kLittle>(units), p);
    return static_cast<size_t>(p - out);
}

// The low `kCount` bytes (1 to 7) of `value` in the bit order's byte
// order, by whole stores of 4, 2 and 1 bytes.
template <int kCount, bool kLsbFirst>
void StoreLowBytes(uint8_t* p, uint64_t value) {
    static_assert(kCount >= 1 && kCount <= 7);
    int left = kCount;
    if constexpr (kLsbFirst) {
        if (left >= 4) {
            Store32<true>(p, static_cast<uint32_t>(value));
            value >>= 32;
            p += 4;
            left -= 4;
        }
        if (left >= 2) {
            StoreLittleEndian16(p, static_cast<uint16_t>(value));
            value >>= 16;
            p += 2;
            left -= 2;
        }
        if (left == 1) *p = static_cast<uint8_t>(value);
    } else {
        if (left >= 4) {
            Store32<false>(p, static_cast<uint32_t>(value >> (8 * (left - 4))));
            p += 4;
            left -= 4;
        }
        if (left >= 2) {
            StoreBigEndian16(p, static_cast<uint16_t>(value >> (8 * (left - 2))));
            p += 2;
            left -= 2;
        }
        if (left == 1) *p = static_cast<uint8_t>(value);
    }
}

// The items of w bits at the low end of each lane of L bits closed up in
// pairs: each pair's other item (the later one least significant first,
// the earlier one most significant first, as the word was loaded) moves
// down onto the one in its low bits, the same shift in either bit order.
template <int kLane, int kWidth>
uint64_t JoinPairs(uint64_t x) {
    constexpr uint64_t kItem = (uint64_t{1} << kWidth) - 1;
    return (x & EveryLane(kItem, 2 * kLane)) |
           ((x >> (kLane - kWidth)) & EveryLane(kItem << kWidth, 2 * kLane));
}

// Eight units of m bits into m bytes where the level has no vector kernel,
// by 64-bit arithmetic: a word of units masked together and closed up in
// pairs, pairs of pairs and so on (JoinPairs).
//  - Units of a byte (m up to 7): eight in one word, joined three times
//    into its low 8m bits.
//  - Units of 2 bytes (m from 9 to 15): four in each of two words, joined
//    twice into 4m bits each; the two make the 8m bits, stored as 8 bytes
//    and m - 8.
//  - Units of 4 bytes whose pairs fill whole bytes (m of 20, 24 and 28):
//    a pair in each word, joined once, stored as m / 4 bytes.
// Units in the other byte order (kTurned) are turned in each lane first.
template <int kBits, bool kLsbFirst, bool kTurned>
size_t PackRunsOfEight(const uint8_t* units, size_t runs, uint32_t keep, uint32_t flip,
                       uint8_t* out) {
    constexpr int kUnitBytes = HoldingBytes(kBits);
    constexpr int kLane = 8 * kUnitBytes;
    constexpr uint64_t kUnit = (uint64_t{1} << kBits) - 1;
    const uint64_t keep_all = EveryLane(keep & kUnit, kLane);
    const uint64_t flip_all = EveryLane(flip & kUnit, kLane);
    const auto load = [&](const uint8_t* p) {
        uint64_t x = kLsbFirst ? LoadLittleEndian64(p) : LoadBigEndian64(p);
        if constexpr (kTurned && kUnitBytes == 2) {
            constexpr uint64_t kLow = EveryLane(0xFF, 16);
            x = ((x >> 8) & kLow) | ((x & kLow) << 8);
        } else if constexpr (kTurned && kUnitBytes == 4) {
            // All eight bytes turned, and the two lanes back in their places.
            x = __builtin_bswap64(x);
            x = x >> 32 | x << 32;
        }
        return (x & keep_all) ^ flip_all;
    };
    for (size_t r = 0; r < runs; ++r, units += 8 * kUnitBytes, out += kBits) {
        if constexpr (kUnitBytes == 1) {
            const uint64_t x = JoinPairs<32, 4 * kBits>(
                JoinPairs<16, 2 * kBits>(JoinPairs<8, kBits>(load(units))));
            StoreLowBytes<kBits, kLsbFirst>(out, x);
        } else if constexpr (kUnitBytes == 2) {
            constexpr int kHalf = 4 * kBits;
            const uint64_t a = JoinPairs<32, 2 * kBits>(JoinPairs<16, kBits>(load(units)));
            const uint64_t b = JoinPairs<32, 2 * kBits>(JoinPairs<16, kBits>(load(units + 8)));
            if constexpr (kLsbFirst) {
                StoreLittleEndian64(out, a | b << kHalf);
                StoreLowBytes<kBits - 8, true>(out + 8, b >> (64 - kHalf));
            } else {
                StoreBigEndian64(out, a << (64 - kHalf) | b >> (2 * kHalf - 64));
                StoreLowBytes<kBits - 8, false>(out + 8, b);
            }
        } else {
            static_assert(kBits % 4 == 0);
            for (int k = 0; k < 4; ++k)
                StoreLowBytes<kBits / 4, kLsbFirst>(out + k * kBits / 4,
                                                    JoinPairs<32, kBits>(load(units + 8 * k)));
        }
    }
    return runs;
}

// The widths packed a run of eight at a time.
using RunWidths =
    std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 20, 24, 28>;

template <bool kLsbFirst, bool kTurned, size_t... kIndex>
constexpr std::array<PackFunction, 31> MakePackTable(std::index_sequence<kIndex...>) {
    return {&PackUnits<static_cast<int>(kIndex) + 1, kLsbFirst, kTurned>...};
}

}  // namespace

VectorPackFunction BitPacker::PickRuns(int write_bits, bool lsb_first, KernelLevel level,
                                       bool past_cache, bool turned_units) {
    if (const VectorPackFunction vector =
            PickVectorPack(write_bits, lsb_first, level, past_cache, turned_units))
        return vector;
    return PickPackWidth(
        write_bits,
        [&](auto m) {
            return PickPackOrders(lsb_first, turned_units, [](auto lsb, auto turned) {
                return &PackRunsOfEight<decltype(m)::value, lsb(), turned()>;
            });
        },
        RunWidths{});
}

size_t BitPacker::Pack(const uint8_t* units, size_t count, uint8_t* out) {
    if (runs_in_cache_ == nullptr) return pack_(state_, units, count, out);
    // Up to the next run of eight one by one; then, with nothing waiting,
    // whole runs in the kernel of runs; the rest one by one again.
    const auto unit_bytes = static_cast<size_t>(HoldingBytes(write_bits_));
    size_t stored = 0;
    if (state_.phase != 0) {
        const size_t lead = std::min<size_t>(count, static_cast<size_t>(8 - state_.phase));
        stored += pack_(state_, units, lead, out);
        units += lead * unit_bytes;
        count -= lead;
    }
    if (state_.phase == 0) {
        const size_t runs = RunsKernel()(units, count / 8, ~0u, 0, out + stored);
        units += runs * 8 * unit_bytes;
        count -= runs * 8;
        stored += runs * static_cast<size_t>(write_bits_);
    }
    return stored + pack_(state_, units, count, out + stored);
}

size_t BitPacker::PackMasked(const uint8_t* raw, size_t count, uint32_t keep, uint32_t flip,
                             uint8_t* out) {
    // Up to eight units at a time composed here for the packer's own code:
    // before the kernel's first run and after its last.
    const auto one_by_one = [&](size_t units, uint8_t* to) {
        uint8_t composed[16];
        for (size_t i = 0; i < units; ++i) {
            const uint8_t* from = raw + 2 * i;
            const uint16_t v = little_units_ ? LoadLittleEndian16(from) : LoadBigEndian16(from);
            const auto unit = static_cast<uint16_t>((v & keep) ^ flip);
            if (little_units_) StoreLittleEndian16(composed + 2 * i, unit);
            else StoreBigEndian16(composed + 2 * i, unit);
        }
        raw += 2 * units;
        return pack_(state_, composed, units, to);
    };
    size_t stored = 0;
    if (state_.phase != 0) {
        const size_t lead = std::min<size_t>(count, static_cast<size_t>(8 - state_.phase));
        stored += one_by_one(lead, out);
        count -= lead;
    }
    if (state_.phase == 0 && runs_in_cache_ != nullptr) {
        const size_t runs = RunsKernel()(raw, count / 8, keep, flip, out + stored);
        raw += runs * 16;
        count -= runs * 8;
        stored += runs * static_cast<size_t>(write_bits_);
    }
    while (count > 0) {
        const size_t units = std::min<size_t>(count, 8);
        stored += one_by_one(units, out + stored);
        count -= units;
    }
    return stored;
}

size_t BitPacker::Finish(uint8_t* out, bool complete) {
    size_t bytes = TakeWholeBytes(out);
    const int pending = state_.pending;
    if (complete && pending > 0) {
        // The last bits where the bit order puts a byte's first bits, the
        // rest of the byte zero.
        const uint64_t rest = state_.reg & ((uint64_t{1} << pending) - 1);
        out[bytes++] = static_cast<uint8_t>(lsb_first_ ? rest : rest << (8 - pending));
    }
    state_ = State{};
    return bytes;
}

size_t BitPacker::TakeWholeBytes(uint8_t* out) {
    const int bytes = state_.pending / 8;
    for (int i = 0; i < bytes; ++i) {
        const int shift = lsb_first_ ? 8 * i : state_.pending - 8 * (i + 1);
        out[i] = static_cast<uint8_t>(state_.reg >> shift);
    }
    if (lsb_first_ && bytes > 0) state_.reg >>= 8 * bytes;
    state_.pending -= 8 * bytes;
    return static_cast<size_t>(bytes);
}

size_t PackAllUnits(const uint8_t* units, size_t count, int write_bits, bool lsb_first,
                    bool turned_units, uint8_t* out) {
    if (count == 0) return 0;
    BitPacker packer(write_bits, lsb_first, ActiveKernelLevel(), turned_units);
    const auto m = static_cast<size_t>(write_bits);
    const size_t total = count / 8 * m + (count % 8 * m + 7) / 8;
    packer.SetOutputPastCache(total >= BitPacker::kPastCacheBytes);
    const auto unit_bytes = static_cast<size_t>(HoldingBytes(write_bits));
    // Whole runs of eight straight into `out` while the bytes a call may
    // touch past its own stay inside it; the last few units through a small
    // buffer.
    constexpr size_t kTouched = 4 + BitPacker::kSlackBytes;
    const size_t straight = total > kTouched ? std::min(count / 8, (total - kTouched) / m) * 8 : 0;
    size_t stored = packer.Pack(units, straight, out);
    constexpr size_t kTailUnits = 64;
    uint8_t tail[kTailUnits * 4 + kTouched];
    for (size_t done = straight; done < count;) {
        const size_t these = std::min(kTailUnits, count - done);
        const size_t bytes = packer.Pack(units + done * unit_bytes, these, tail);
        if (bytes > 0) std::memcpy(out + stored, tail, bytes);
        stored += bytes;
        done += these;
    }
    const size_t last = packer.Finish(tail, true);
    if (last > 0) std::memcpy(out + stored, tail, last);
    return stored + last;
}

BitPacker::PackFunction BitPacker::PickPack(int write_bits, bool lsb_first, bool turned_units) {
    // Widths of 32 bits are never packed, so the tables stop at 31.
    using Widths = std::make_index_sequence<31>;
    static constexpr auto kMsbFirst = MakePackTable<false, false>(Widths{});
    static constexpr auto kLsbFirst = MakePackTable<true, false>(Widths{});
    static constexpr auto kMsbFirstTurned = MakePackTable<false, true>(Widths{});
    static constexpr auto kLsbFirstTurned = MakePackTable<true, true>(Widths{});
    if (turned_units) return (lsb_first ? kLsbFirstTurned : kMsbFirstTurned)[write_bits - 1];
    return (lsb_first ? kLsbFirst : kMsbFirst)[write_bits - 1];
}

}  // namespace skelvane
