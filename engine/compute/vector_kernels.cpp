// SPDX-License-Identifier: MIT
#include "engine/compute/vector_kernels.h"

#include "engine/compute/vector_kernels_wasm.h"
#include "engine/compute/vector_kernels_x86.h"

namespace skelvane {

#if defined(__x86_64__) || defined(__wasm_simd128__)
namespace {

// Lane j of a cut: the two bytes from `from` as a 16-bit lane, most
// significant first the first byte high, least significant first low.
void WindowLane(uint8_t* shuffle, int j, int from, bool lsb_first) {
    shuffle[2 * j] = static_cast<uint8_t>(lsb_first ? from : from + 1);
    shuffle[2 * j + 1] = static_cast<uint8_t>(lsb_first ? from + 1 : from);
}

// The plan's cut of eight groups; false when a group does not lie inside
// the 16 bits from its first byte.
bool PlanCut(int n, bool lsb_first, GroupPlan& plan) {
    if (n < 1 || n > 16) return false;
    for (int j = 0; j < 8; ++j) {
        const int first = j * n / 8;
        const int offset = j * n % 8;
        if (offset + n > 16) return false;
        // The window's bits of the group shifted to the lane's top.
        WindowLane(plan.shuffle, j, first, lsb_first);
        const int shift = lsb_first ? 16 - n - offset : offset;
        plan.multiplier[j] = static_cast<uint16_t>(1u << shift);
    }
    return true;
}

#if defined(__x86_64__)
// The cut of eight groups of up to 16 bits in two windows (see GroupPlan);
// false where the first window alone holds every group.
bool PlanTwoWindows(int n, bool lsb_first, GroupPlan& plan) {
    if (n < 9 || n > 15) return false;
    bool needed = false;
    for (int j = 0; j < 8; ++j) {
        const int first = j * n / 8;
        const int offset = j * n % 8;
        const bool reaches = offset + n > 16;
        needed = needed || reaches;
        if (lsb_first && reaches) {
            WindowLane(plan.shuffle, j, first + 1, lsb_first);
            plan.multiplier[j] = static_cast<uint16_t>(1u << (24 - n - offset));
            WindowLane(plan.shuffle2, j, first, lsb_first);
            plan.multiplier2[j] = static_cast<uint16_t>(1u << (32 - n - offset));
        } else {
            WindowLane(plan.shuffle, j, first, lsb_first);
            plan.multiplier[j] =
                static_cast<uint16_t>(1u << (lsb_first ? 16 - n - offset : offset));
            if (reaches) {
                WindowLane(plan.shuffle2, j, first + 1, lsb_first);
                plan.multiplier2[j] = static_cast<uint16_t>(1u << (8 + offset));
            } else {
                plan.shuffle2[2 * j] = plan.shuffle2[2 * j + 1] = 0x80;
                plan.multiplier2[j] = 0;
            }
        }
    }
    plan.two_windows = needed;
    return needed;
}

// The cut of sixteen groups of at most 8 bits from one 16-byte load, two in
// each 16-bit lane.
bool PlanPairs(int n, bool lsb_first, GroupPlan& plan) {
    if (n < 1 || n > 8) return false;
    // Groups of up to 4 bits: both groups of a lane in the even one's
    // window, so that one shuffle serves both.
    plan.pair_window = n <= 4;
    for (int j = 0; j < 16; ++j) {
        const int even = plan.pair_window ? j / 2 * 2 : j;
        const int first = even * n / 8;
        const int offset = even * n % 8 + (j - even) * n;
        // A second byte past the load is never needed: only a group that
        // lies in its first byte starts on the load's last byte.
        const auto byte = [](int index) { return static_cast<uint8_t>(index < 16 ? index : 0x80); };
        uint8_t* shuffle = plan.pair_shuffle[j % 2];
        shuffle[j / 2 * 2] = byte(lsb_first ? first : first + 1);
        shuffle[j / 2 * 2 + 1] = byte(lsb_first ? first + 1 : first);
        const int shift = lsb_first ? 16 - n - offset : offset;
        plan.pair_multiplier[j % 2][j / 2] = static_cast<uint16_t>(1u << shift);
    }
    plan.pairs = true;
    return true;
}

// The wide cut into 32-bit lanes; false when a group does not lie inside
// the 32 bits from its first byte.
bool PlanWideCut(int n, bool lsb_first, GroupPlan& plan) {
    if (n < 1 || n > 25) return false;
    for (int j = 0; j < 8; ++j) {
        const int first = j * n / 8 - (j < 4 ? 0 : n / 2);
        const int offset = j * n % 8;
        for (int k = 0; k < 4; ++k)
            plan.shuffle32[4 * j + k] = static_cast<uint8_t>(lsb_first ? first + k : first + 3 - k);
        plan.shift32[j] = static_cast<uint32_t>(lsb_first ? 32 - n - offset : offset);
    }
    plan.wide = true;
    return true;
}

// The unit's mask, flip and fill as one AND and one XOR on 16-bit lanes
// (see GroupPlan); false when the fill has ones among the group's bits,
// where an OR and a XOR differ. With sign padding that reaches into the
// unit, the AND and XOR apply to the group at the lane's top, before the
// arithmetic shift right that copies its top bit; where the group and its
// post-padding fill the unit, the sign has nothing to fill and the unsigned
// form is exact.
bool PlanRecipe(int n, int unit_bytes, const WordRecipe& recipe, GroupPlan& plan) {
    const uint32_t group = n == 32 ? ~0u : (1u << n) - 1;
    plan.read_bits = n;
    plan.keep = recipe.keep;
    plan.flip = recipe.flip;
    plan.fill = recipe.fill;
    plan.post = recipe.post;
    plan.sign = recipe.sign_extend && n + recipe.post < 8 * unit_bytes;
    if (plan.sign && plan.wide && unit_bytes != 4) return false;
    if ((recipe.fill & (group << recipe.post)) != 0) return false;
    const uint32_t keep = recipe.keep & group;
    const uint32_t flip = recipe.flip & group;
    if (unit_bytes == 4 || plan.wide) {
        plan.right16 = 16 - n;
        // The wide cut makes its 32-bit masks from keep and flip.
        if (plan.sign && !plan.wide) {
            plan.keep16 = static_cast<uint16_t>(keep << (16 - n));
            plan.flip16 = static_cast<uint16_t>(flip << (16 - n));
        }
        return true;
    }
    if (n + recipe.post > 16) return false;
    plan.right16 = 16 - n - recipe.post;
    const uint32_t unit = unit_bytes == 1 ? 0xFF : 0xFFFF;
    uint32_t fill = recipe.fill & unit;
    if (plan.pairs) fill |= fill << 8;
    plan.fill16 = static_cast<uint16_t>(fill);
    if (plan.sign) {
        // Both groups of a pair stand at the top of the lane when masked.
        plan.keep16 = static_cast<uint16_t>(keep << (16 - n));
        plan.flip16 = static_cast<uint16_t>(flip << (16 - n));
        plan.plain = recipe.post == 0 && keep == group && flip == 0 && fill == 0;
        return true;
    }
    uint32_t keep16 = (keep << recipe.post) & unit;
    uint32_t flip16 = ((flip << recipe.post) & unit) | (recipe.fill & unit);
    if (plan.pairs) {
        keep16 |= keep16 << 8;
        flip16 |= flip16 << 8;
    }
    plan.keep16 = static_cast<uint16_t>(keep16);
    plan.flip16 = static_cast<uint16_t>(flip16);
    plan.plain = recipe.post == 0 && keep == group && flip16 == 0 && n <= 8 * unit_bytes;
    return true;
}

// A unit's value repeated over eight bytes, as a load of them gives it on
// x86-64: big-endian units when `big`.
uint64_t UnitImage(uint32_t value, int unit_bytes, bool big) {
    uint64_t image = 0;
    for (int byte = 0; byte < 8; ++byte) {
        const int in_unit = byte % unit_bytes;
        const int shift = 8 * (big ? unit_bytes - 1 - in_unit : in_unit);
        image |= uint64_t{(value >> shift) & 0xFFu} << (8 * byte);
    }
    return image;
}

// The plan of the AVX-512 kernel (see GroupPlan); false where a group does
// not lie inside the eight bytes from the first byte of its output word's
// first group, where the fill has ones among the group's bits, or for sign
// padding in bytes.
bool PlanMultishift(int n, int unit_bytes, bool lsb_first, bool little_units,
                    const WordRecipe& recipe, GroupPlan& plan) {
    const int unit_bits = 8 * unit_bytes;
    const int post = recipe.post;
    if (n < 1 || n + post > unit_bits || n > 28) return false;
    const bool sign = recipe.sign_extend && n + post < unit_bits;
    if (sign && unit_bytes == 1) return false;
    const uint32_t group = (1u << n) - 1;
    const uint32_t unit = unit_bytes == 4 ? ~0u : (1u << unit_bits) - 1;
    if ((recipe.fill & (group << post)) != 0) return false;
    const int units_per_word = 8 / unit_bytes;
    for (int word = 0; word < 8; ++word) {
        const int first_group = word * units_per_word;
        const int first = first_group * n / 8;
        for (int i = 0; i < 8; ++i) {
            plan.permute[8 * word + i] = static_cast<uint8_t>(first + (lsb_first ? i : 7 - i));
        }
        for (int k = 0; k < units_per_word; ++k) {
            // The group's first bit in the stream from the word's first byte,
            // and its lowest bit in the word.
            const int t = (first_group + k) * n - 8 * first;
            if (t + n > 64) return false;
            const int low = lsb_first ? t : 64 - t - n;
            // The word's bit of the unit's bit 0; signed units have their
            // group at the top.
            const int base = sign ? low - (unit_bits - n) : low - post;
            for (int b = 0; b < unit_bytes; ++b) {
                // Memory byte b holds the unit's byte u.
                const int u = sign || little_units ? b : unit_bytes - 1 - b;
                plan.control[8 * word + k * unit_bytes + b] =
                    static_cast<uint8_t>((base + 8 * u) & 63);
            }
        }
    }
    const uint32_t keep = recipe.keep & group;
    const uint32_t flip = recipe.flip & group;
    if (sign) {
        plan.keep64 = UnitImage(keep << (unit_bits - n), unit_bytes, false);
        plan.flip64 = UnitImage(flip << (unit_bits - n), unit_bytes, false);
        plan.fill64 = UnitImage(recipe.fill & unit, unit_bytes, false);
        plan.sign_right = unit_bits - n - post;
    } else {
        plan.keep64 = UnitImage((keep << post) & unit, unit_bytes, !little_units);
        plan.flip64 = UnitImage(((flip << post) | recipe.fill) & unit, unit_bytes, !little_units);
    }
    plan.read_bits = n;
    plan.sign = sign;
    plan.multishift = true;
    return true;
}
#endif

}  // namespace
#endif

namespace {

// What a kernel and its plan are picked from.
struct GroupsKey {
    int read_bits, unit_bytes;
    bool lsb_first, turn_units;
    KernelLevel level;
    uint32_t keep, flip, fill;
    int post;
    bool sign_extend;
    bool operator==(const GroupsKey&) const = default;
};

// The last pick of the thread: a small transform makes its plan on every
// call, which would otherwise cost as much as the transform.
struct LastGroups {
    bool valid = false;
    GroupsKey key{};
    GroupPlan plan{};
    VectorGroupFunction function = nullptr;
    bool turns_units = false;
};
thread_local LastGroups t_last_groups;

}  // namespace

VectorGroups::VectorGroups(int read_bits, int unit_bytes, bool lsb_first, const WordRecipe& recipe,
                           KernelLevel level, bool turn_units) {
    const GroupsKey key{read_bits,   unit_bytes,  lsb_first,   turn_units,  level,
                        recipe.keep, recipe.flip, recipe.fill, recipe.post, recipe.sign_extend};
    LastGroups& last = t_last_groups;
    if (last.valid && last.key == key) {
        plan_ = last.plan;
        function_ = last.function;
        turns_units_ = last.turns_units;
        return;
    }
    Pick(read_bits, unit_bytes, lsb_first, recipe, level, turn_units);
    last.valid = true;
    last.key = key;
    last.plan = plan_;
    last.function = function_;
    last.turns_units = turns_units_;
}

void VectorGroups::Pick(int read_bits, int unit_bytes, bool lsb_first, const WordRecipe& recipe,
                        KernelLevel level, bool turn_units) {
    (void)read_bits;
    (void)unit_bytes;
    (void)lsb_first;
    (void)recipe;
    (void)level;
    (void)turn_units;
#if defined(__wasm_simd128__)
    if (unit_bytes != 1 && unit_bytes != 2 && unit_bytes != 4) return;
    // These kernels leave the sign to the portable composers.
    if (recipe.sign_extend) return;
    if (level != KernelLevel::Simd128 || !PlanCut(read_bits, lsb_first, plan_)) return;
    plan_.read_bits = read_bits;
    plan_.keep = recipe.keep;
    plan_.flip = recipe.flip;
    plan_.fill = recipe.fill;
    plan_.post = recipe.post;
    function_ = wasm::Simd128Groups(read_bits, unit_bytes, lsb_first);
#elif defined(__x86_64__)
    if (unit_bytes != 1 && unit_bytes != 2 && unit_bytes != 4) return;
    if (level == KernelLevel::Portable) return;
    // The byte order the AVX2 and AVX-512 kernels store units in: their cut
    // is in the plan, the bit order's.
    const bool turns = turn_units && unit_bytes > 1 && level >= KernelLevel::Avx2;
    const bool little_units = lsb_first != turns;
    if (level == KernelLevel::Avx512) {
        // Whole bytes into 4-byte units take one shuffle each at AVX2, which
        // is faster.
        const bool bytes_to_words =
            read_bits == 8 && unit_bytes == 4 && recipe.post == 0 && !recipe.sign_extend;
        if (!bytes_to_words &&
            PlanMultishift(read_bits, unit_bytes, lsb_first, little_units, recipe, plan_)) {
            function_ = x86::Avx512Groups(unit_bytes, little_units, plan_.sign, plan_.flip64 != 0);
            turns_units_ = turns && function_ != nullptr;
            if (function_ != nullptr) return;
        }
        plan_ = GroupPlan{};
        level = KernelLevel::Avx2;
    }
    // Units of a byte from narrow groups take two to a lane where the
    // shuffles are, where the group and its post-padding fill the byte at
    // most; the others one.
    const bool pairs = unit_bytes == 1 && level >= KernelLevel::Ssse3 &&
                       read_bits + recipe.post <= 8 && PlanPairs(read_bits, lsb_first, plan_);
    if (!pairs && !PlanCut(read_bits, lsb_first, plan_) &&
        !(level >= KernelLevel::Ssse3 && PlanTwoWindows(read_bits, lsb_first, plan_)) &&
        !(level == KernelLevel::Avx2 && PlanWideCut(read_bits, lsb_first, plan_)))
        return;
    if (!PlanRecipe(read_bits, unit_bytes, recipe, plan_)) return;
    if (plan_.wide) {
        function_ = x86::Avx2WideGroups(unit_bytes, little_units, plan_.sign);
        turns_units_ = turns;
        return;
    }
    if (plan_.pairs) {
        // Both groups of a lane from one multiply where the kernels can
        // shift both out of it (see OneProductPairs128).
        const bool one_product =
            plan_.pair_window && !plan_.sign && (lsb_first || 2 * read_bits + recipe.post <= 8);
        function_ = level == KernelLevel::Avx2
                        ? x86::Avx2PairGroups(lsb_first, plan_.plain, plan_.sign, plan_.pair_window,
                                              one_product)
                        : x86::Ssse3PairGroups(lsb_first, plan_.plain, plan_.sign,
                                               plan_.pair_window, one_product);
        return;
    }
    const int kind = read_bits == 8 ? 1 : read_bits == 16 ? 2 : 0;
    switch (level) {
    case KernelLevel::Avx2:
        function_ = kind == 1 && unit_bytes == 4 && !plan_.sign
                        ? x86::Avx2BytesToWords(little_units)
                        : x86::Avx2Groups(unit_bytes, little_units, plan_.plain, plan_.sign,
                                          plan_.two_windows);
        turns_units_ = turns;
        break;
    case KernelLevel::Ssse3:
        function_ = x86::Ssse3Groups(unit_bytes, lsb_first, kind, plan_.plain, plan_.sign,
                                     plan_.two_windows);
        break;
    default:
        // Bytes by shifts only from groups that leave them room (SpreadGroups8).
        if (unit_bytes == 1 && kind == 0 && (read_bits > 7 || read_bits + recipe.post > 8)) break;
        function_ = x86::Sse2Groups(unit_bytes, lsb_first, kind, plan_.plain, plan_.sign);
        break;
    }
#endif
}

VectorRecordFunction PickVectorRecords(const RecordVectorPlan& plan, KernelLevel level) {
    (void)plan;
    (void)level;
#if defined(__wasm_simd128__)
    if (level == KernelLevel::Simd128) return wasm::Simd128Records(plan);
#elif defined(__x86_64__)
    if (level == KernelLevel::Avx512) return x86::Avx512Records(plan);
    if (level == KernelLevel::Avx2) return x86::Avx2Records(plan);
    if (level == KernelLevel::Ssse3) return x86::Ssse3Records(plan);
#endif
    return nullptr;
}

VectorRecordPackFunction PickVectorRecordPack(const RecordVectorPlan& plan, KernelLevel level) {
    (void)plan;
    (void)level;
#if defined(__wasm_simd128__)
    if (level == KernelLevel::Simd128) return wasm::Simd128RecordPack(plan);
#elif defined(__x86_64__)
    if (level == KernelLevel::Avx512) return x86::Avx512RecordPack(plan);
    if (level == KernelLevel::Avx2) return x86::Avx2RecordPack(plan);
    if (level == KernelLevel::Ssse3) return x86::Ssse3RecordPack(plan);
#endif
    return nullptr;
}

VectorBytesFunction PickVectorBytes(KernelLevel level) {
    (void)level;
#if defined(__wasm_simd128__)
    if (level == KernelLevel::Simd128) return wasm::Simd128Bytes();
#elif defined(__x86_64__)
    if (level >= KernelLevel::Avx2) return x86::Avx2Bytes();
    if (level != KernelLevel::Portable) return x86::Sse2Bytes();
#endif
    return nullptr;
}

VectorBytesFunction PickVectorTurnedBytes(int unit_bytes, KernelLevel level) {
    (void)unit_bytes;
    (void)level;
#if defined(__x86_64__)
    if (level >= KernelLevel::Avx2) return x86::Avx2TurnedBytes(unit_bytes);
    if (level == KernelLevel::Ssse3) return x86::Ssse3TurnedBytes(unit_bytes);
#endif
    return nullptr;
}

VectorReverseFunction PickVectorReverse(int unit_bytes, KernelLevel level) {
    (void)unit_bytes;
    (void)level;
#if defined(__x86_64__)
    if (level >= KernelLevel::Avx2) return x86::Avx2Reverse(unit_bytes);
    if (level == KernelLevel::Ssse3) return x86::Ssse3Reverse(unit_bytes);
#endif
    return nullptr;
}

VectorPackFunction PickVectorPack(int write_bits, bool lsb_first, KernelLevel level,
                                  bool past_cache, bool turned_units) {
    (void)write_bits;
    (void)lsb_first;
    (void)level;
    (void)past_cache;
    (void)turned_units;
#if defined(__wasm_simd128__)
    if (write_bits == 12 && level == KernelLevel::Simd128)
        return wasm::Simd128Pack12(lsb_first, turned_units);
#elif defined(__x86_64__)
    if (level == KernelLevel::Avx512)
        return x86::Avx512Pack(write_bits, lsb_first, past_cache, turned_units);
    if (level >= KernelLevel::Avx2) return x86::Avx2Pack(write_bits, lsb_first, turned_units);
    if (level == KernelLevel::Ssse3) return x86::Ssse3Pack(write_bits, lsb_first, turned_units);
    if (level == KernelLevel::Sse2 && write_bits == 12)
        return x86::Sse2Pack12(lsb_first, turned_units);
#endif
    return nullptr;
}

}  // namespace skelvane
