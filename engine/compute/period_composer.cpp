// SPDX-License-Identifier: MIT
#include "engine/compute/period_composer.h"

#include <array>
#include <numeric>
#include <utility>

#include "engine/compute/bit_access.h"
#include "engine/compute/lane_composer.h"

namespace skelvane {

namespace {

// A period of the input is the shortest run of whole bytes that holds whole
// groups: 8 / gcd(n, 8) groups. With n fixed at compile time every group of
// a period sits at a fixed place, so its cut is two constant shifts.
template <int kReadBits>
constexpr int kGroupsPerPeriod = 8 / std::gcd(kReadBits, 8);

template <int kReadBits, int kBit, bool kLsbFirst>
inline uint32_t CutGroup(const uint8_t* in) {
    constexpr uint64_t kLowBits = (uint64_t{1} << kReadBits) - 1;
    if constexpr (kLsbFirst)
        return static_cast<uint32_t>((LoadLittleEndian64(in + kBit / 8) >> (kBit % 8)) & kLowBits);
    const uint64_t v = LoadBigEndian64(in + kBit / 8);
    return static_cast<uint32_t>((v >> (64 - kReadBits - kBit % 8)) & kLowBits);
}

template <int kReadBits, int kUnitBytes, bool kLsbFirst, bool kSigned, size_t... kGroup>
inline void ComposePeriod(const uint8_t* in, const WordRecipe& recipe, uint8_t* out,
                          std::index_sequence<kGroup...>) {
    (StoreUnit<kUnitBytes, kLsbFirst>(
         out + kGroup * kUnitBytes,
         recipe.template WordOf<kSigned>(
             CutGroup<kReadBits, static_cast<int>(kGroup) * kReadBits, kLsbFirst>(in))),
     ...);
}

// Composes `periods` whole periods starting on a byte of `in`.
template <int kReadBits, int kUnitBytes, bool kLsbFirst, bool kSigned>
void ComposePeriods(const uint8_t* __restrict in, size_t periods, const WordRecipe& shared,
                    uint8_t* __restrict out) {
    // A local copy: stores through a byte pointer could otherwise alias it.
    const WordRecipe recipe = shared;
    constexpr int kGroups = kGroupsPerPeriod<kReadBits>;
    constexpr int kBytes = kGroups * kReadBits / 8;
    for (size_t i = 0; i < periods; ++i) {
        ComposePeriod<kReadBits, kUnitBytes, kLsbFirst, kSigned>(
            in, recipe, out, std::make_index_sequence<kGroups>{});
        in += kBytes;
        out += kGroups * kUnitBytes;
    }
}

// A run of eight groups as lanes where they fit, else a period of groups.
template <int kReadBits, int kUnitBytes, bool kLanes, bool kLsbFirst, bool kSigned>
constexpr PeriodFunction RunFunction() {
    if constexpr (kLanes && LanesFit(kReadBits, kUnitBytes))
        return &ComposeLanes<kReadBits, kUnitBytes, kLsbFirst, kSigned>;
    else return &ComposePeriods<kReadBits, kUnitBytes, kLsbFirst, kSigned>;
}

template <int kUnitBytes, bool kLanes, bool kLsbFirst, bool kSigned, size_t... kIndex>
constexpr std::array<PeriodFunction, 32> MakePeriodTable(std::index_sequence<kIndex...>) {
    return {RunFunction<static_cast<int>(kIndex) + 1, kUnitBytes, kLanes, kLsbFirst, kSigned>()...};
}

// The functions for units of 1, 2 and 4 bytes, each by read width.
using PeriodTables = std::array<std::array<PeriodFunction, 32>, 3>;

template <bool kLanes, bool kLsbFirst, bool kSigned>
constexpr PeriodTables MakePeriodTables() {
    constexpr auto kIndex = std::make_index_sequence<32>{};
    return {MakePeriodTable<1, kLanes, kLsbFirst, kSigned>(kIndex),
            MakePeriodTable<2, kLanes, kLsbFirst, kSigned>(kIndex),
            MakePeriodTable<4, kLanes, kLsbFirst, kSigned>(kIndex)};
}

// The tables of one padding kind, by bit order and lanes.
template <bool kSigned>
const PeriodTables& PickTables(bool lanes, bool lsb_first) {
    static constexpr PeriodTables kWithLanes = MakePeriodTables<true, false, kSigned>();
    static constexpr PeriodTables kPeriodsOnly = MakePeriodTables<false, false, kSigned>();
    static constexpr PeriodTables kLsbWithLanes = MakePeriodTables<true, true, kSigned>();
    static constexpr PeriodTables kLsbPeriodsOnly = MakePeriodTables<false, true, kSigned>();
    return lsb_first ? (lanes ? kLsbWithLanes : kLsbPeriodsOnly)
                     : (lanes ? kWithLanes : kPeriodsOnly);
}

}  // namespace

PeriodFunction PickPeriodFunction(int read_bits, int unit_bytes, bool lanes, bool lsb_first,
                                  bool sign_extend) {
    const int table = unit_bytes == 1 ? 0 : unit_bytes == 2 ? 1 : unit_bytes == 4 ? 2 : -1;
    if (table < 0) return nullptr;
    const PeriodTables& tables =
        sign_extend ? PickTables<true>(lanes, lsb_first) : PickTables<false>(lanes, lsb_first);
    return tables[table][read_bits - 1];
}

}  // namespace skelvane
