// SPDX-License-Identifier: MIT
// Every kernel level this processor runs, forced one after another, against
// the bit-by-bit reference: every width pair, padding, mask, operation and
// order, through the block reader's run and through the in-memory transform
// fed one whole span (the tightest readable bytes behind the last group).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

#include "engine/compute/bit_packer.h"
#include "engine/compute/composer.h"
#include "engine/compute/kernel_level.h"
#include "engine/compute/vector_kernels.h"
#include "engine/run/push_transform.h"
#include "tests/support/forced_level.h"
#include "tests/support/reference_transform.h"
#include "tests/support/stream_runner.h"

namespace skelvane {
namespace {

using testing::Bytes;
using testing::ReferenceTransform;
using testing::RunOptions;
using testing::RunStream;
using testing::Settings;
using testing::Signed;

using testing::ForcedLevel;
using testing::RunnableLevels;

Bytes PushWhole(const TransformSettings& s, const StreamFormat& f, const Bytes& input) {
    PushTransform push(s, f);
    Bytes out;
    AppendFeed(push, input, out);
    AppendFinish(push, out);
    return out;
}

struct OperationAndPadding {
    MaskOp op;
    bool sign;
};
constexpr OperationAndPadding kOperationsAndPaddings[] = {
    {MaskOp::And, false}, {MaskOp::Or, false}, {MaskOp::Xor, false},
    {MaskOp::And, true},  {MaskOp::Or, true},  {MaskOp::Xor, true}};

TEST(VectorKernels, EveryLevelMatchesTheReferenceOnEveryWidthPair) {
    std::mt19937 random(1212);
    for (const KernelLevel level : RunnableLevels()) {
        const ForcedLevel forced(level);
        for (int n = 1; n <= 32; ++n) {
            for (int m = 1; m <= 32; ++m) {
                const bool whole = m == 8 || m == 16 || m == 32;
                for (const StreamBitOrder bits :
                     {StreamBitOrder::MsbFirst, StreamBitOrder::LsbFirst}) {
                    for (const auto [op, sign] : kOperationsAndPaddings) {
                        const int total = std::max(0, m - n);
                        const int post = total == 0 ? 0 : static_cast<int>(random() % (total + 1));
                        // Padding 0 or 1 at random, or sign.
                        const int pad = sign ? 2 : static_cast<int>(random() % 2);
                        TransformSettings s =
                            Settings(n, m, static_cast<uint32_t>(random()), op, post, pad == 1);
                        if (pad == 2) s = Signed(s);
                        StreamFormat f;
                        f.bit_order = bits;
                        f.unit_order = whole && random() % 2 ? StreamUnitOrder::LittleEndian
                                                             : StreamUnitOrder::BigEndian;
                        f.pack_other_widths = true;
                        // Long enough for several runs of every kernel, with
                        // a tail of any length behind them.
                        Bytes input(200 + random() % 300);
                        for (auto& b : input) b = static_cast<uint8_t>(random());
                        const Bytes expected = ReferenceTransform(input, s, f);
                        const std::string what =
                            std::string(KernelLevelName(level)) + " n=" + std::to_string(n) +
                            " m=" + std::to_string(m) + " post=" + std::to_string(post) +
                            " pad=" + (pad == 2 ? "sign" : std::to_string(pad)) +
                            " op=" + std::to_string(int(op)) +
                            (bits == StreamBitOrder::LsbFirst ? " lsb" : " msb") +
                            " size=" + std::to_string(input.size());
                        RunOptions options;
                        options.format = f;
                        ASSERT_EQ(RunStream(s, input, options).output, expected) << what;
                        ASSERT_EQ(PushWhole(s, f, input), expected) << what;
                    }
                }
            }
        }
    }
}

TEST(VectorKernels, LargeInputsAcrossTheReadersBlocks) {
    // Runs that go on over many blocks and progress steps, for the widths the
    // vector kernels take.
    std::mt19937 random(77);
    Bytes input(3 * kInputBlockBytes + 1234);
    for (auto& b : input) b = static_cast<uint8_t>(random());
    const struct {
        int n, m;
    } pairs[] = {{16, 16}, {8, 8}, {12, 16}, {10, 16}, {3, 8}, {8, 32}, {16, 12}, {5, 16}, {9, 32}};
    for (const KernelLevel level : RunnableLevels()) {
        const ForcedLevel forced(level);
        for (const auto& p : pairs) {
            for (const StreamBitOrder bits : {StreamBitOrder::MsbFirst, StreamBitOrder::LsbFirst}) {
                for (const bool sign : {false, true}) {
                    for (const bool plain : {false, true}) {
                        // Plain: the units as cut, which the kernels take
                        // without masking.
                        TransformSettings s =
                            plain
                                ? Settings(p.n, p.m, ~0u, MaskOp::And)
                                : Settings(p.n, p.m, static_cast<uint32_t>(random()), MaskOp::Xor);
                        if (sign) s = Signed(s);
                        RunOptions options;
                        options.format.bit_order = bits;
                        options.format.pack_other_widths = true;
                        ASSERT_EQ(RunStream(s, input, options).output,
                                  ReferenceTransform(input, s, options.format))
                            << KernelLevelName(level) << " n=" << p.n << " m=" << p.m
                            << (sign ? " sign" : "") << (plain ? " plain" : "");
                    }
                }
            }
        }
    }
}

// The m-bit units (u AND keep) XOR flip of the units u of `unit` bytes,
// little-endian or big-endian, packed bit by bit.
Bytes PackedUnits(const Bytes& raw, size_t count, int m, int unit, uint32_t keep, uint32_t flip,
                  bool lsb, bool little) {
    const auto bits = static_cast<size_t>(m);
    const auto unit_bytes = static_cast<size_t>(unit);
    Bytes out((count * bits + 7) / 8, 0);
    for (size_t i = 0; i < count; ++i) {
        uint32_t u = 0;
        for (size_t k = 0; k < unit_bytes; ++k) {
            const uint32_t byte = raw[unit_bytes * i + k];
            u |= little ? byte << (8 * k) : byte << (8 * (unit_bytes - 1 - k));
        }
        const uint32_t unit_bits = ((u & keep) ^ flip) & ((1u << m) - 1);
        for (int b = 0; b < m; ++b) {
            const size_t at = i * bits + static_cast<size_t>(b);
            const uint32_t bit = (unit_bits >> (lsb ? b : m - 1 - b)) & 1;
            out[at / 8] |= static_cast<uint8_t>(bit << (lsb ? at % 8 : 7 - at % 8));
        }
    }
    return out;
}

TEST(VectorKernels, PackingStoresExactlyItsBytesForEveryCount) {
    // Every packed width in both bit orders, its units in the byte order of
    // the bit order and in the other one (turned); counts through each kernel's
    // steps (64 units and fewer) and tails, and past the 512 units from
    // which an output past the caches takes whole stores at the narrowest
    // width. A vector kernel of runs, either kind, stores exactly its runs'
    // bytes. BitPacker, in two calls so that the second
    // starts inside a run of eight, packs 16-bit units straight from the
    // input (PackMasked) and others composed (Pack); the bytes before the
    // output stay as they were.
    std::mt19937 random(1612);
    constexpr uint8_t kFence = 0xA5;
    for (const KernelLevel level : RunnableLevels()) {
        for (int m = 1; m < 32; ++m) {
            if (m == 8 || m == 16) continue;
            const int unit = HoldingBytes(m);
            const auto unit_bytes = static_cast<size_t>(unit);
            for (const auto& [lsb, turned] :
                 {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
                const bool little = lsb != turned;
                const VectorPackFunction kernels[] = {PickVectorPack(m, lsb, level, false, turned),
                                                      PickVectorPack(m, lsb, level, true, turned)};
                for (size_t count = 0; count <= 530; count += count < 200 ? 1 : 13) {
                    Bytes raw(unit_bytes * count);
                    for (auto& b : raw) b = static_cast<uint8_t>(random());
                    const uint32_t keep =
                        static_cast<uint32_t>(random()) | (count % 3 == 0 ? ~0u : 0);
                    const uint32_t flip = count % 4 == 0 ? 0 : static_cast<uint32_t>(random());
                    const Bytes expected =
                        PackedUnits(raw, count, m, unit, keep, flip, lsb, little);
                    const std::string what = std::string(KernelLevelName(level)) +
                                             " m=" + std::to_string(m) + (lsb ? " lsb" : " msb") +
                                             (turned ? " turned" : "") +
                                             " count=" + std::to_string(count);
                    // Output at every offset modulo 32 in turn.
                    const size_t before = 16 + count % 32;
                    for (const VectorPackFunction kernel : kernels) {
                        if (kernel == nullptr) continue;
                        Bytes out(before + expected.size() + 64, kFence);
                        const size_t runs = count / 8;
                        ASSERT_EQ(kernel(raw.data(), runs, keep, flip, out.data() + before), runs)
                            << what;
                        Bytes whole(expected.begin(),
                                    expected.begin() +
                                        static_cast<ptrdiff_t>(static_cast<size_t>(m) * runs));
                        whole.insert(whole.begin(), before, kFence);
                        whole.resize(out.size(), kFence);
                        ASSERT_EQ(out, whole)
                            << what << (kernel == kernels[1] ? " past cache" : "");
                    }
                    BitPacker packer(m, lsb, level, turned);
                    packer.SetOutputPastCache(count % 2 == 1);
                    ASSERT_EQ(packer.packs_masked(), unit == 2) << what;
                    // Composed units: (u AND keep) XOR flip, bits above m and all,
                    // which the packer drops.
                    Bytes composed = raw;
                    for (size_t i = 0; i < composed.size(); ++i) {
                        const size_t k = i % unit_bytes;
                        const size_t shift = 8 * (little ? k : unit_bytes - 1 - k);
                        composed[i] =
                            static_cast<uint8_t>((composed[i] & (keep >> shift)) ^ (flip >> shift));
                    }
                    const auto pack = [&](size_t from, size_t units, uint8_t* to) {
                        return unit == 2
                                   ? packer.PackMasked(raw.data() + 2 * from, units, keep, flip, to)
                                   : packer.Pack(composed.data() + unit_bytes * from, units, to);
                    };
                    Bytes out(before + expected.size() + 2 * BitPacker::kSlackBytes, kFence);
                    const size_t split = count == 0 ? 0 : random() % count;
                    size_t stored = pack(0, split, out.data() + before);
                    stored += pack(split, count - split, out.data() + before + stored);
                    stored += packer.Finish(out.data() + before + stored, true);
                    ASSERT_EQ(stored, expected.size()) << what;
                    ASSERT_EQ(Bytes(out.begin() + before, out.begin() + before + stored), expected)
                        << what;
                    ASSERT_TRUE(std::all_of(out.begin(), out.begin() + before, [](uint8_t b) {
                        return b == kFence;
                    })) << what;
                }
            }
        }
    }
}

TEST(VectorKernels, TurningUnitsAroundTouchesOnlyWholeVectorsOfUnits) {
    // Each unit's bytes reversed, for counts through the kernels' steps and
    // tails, at every offset modulo 32; the units a kernel leaves, and the
    // bytes after them, stay as they were for the portable loop.
    std::mt19937 random(2612);
    for (const KernelLevel level : RunnableLevels()) {
        for (const int unit : {2, 4}) {
            const VectorReverseFunction kernel = PickVectorReverse(unit, level);
            if (level >= KernelLevel::Ssse3 && level != KernelLevel::Simd128) {
                ASSERT_NE(kernel, nullptr) << KernelLevelName(level);
            }
            if (kernel == nullptr) continue;
            for (size_t count = 0; count <= 80; ++count) {
                const size_t before = count % 32;
                Bytes units(before + count * static_cast<size_t>(unit) + 64);
                for (auto& b : units) b = static_cast<uint8_t>(random());
                const Bytes original = units;
                const size_t done = kernel(units.data() + before, count);
                const std::string what = std::string(KernelLevelName(level)) +
                                         " unit=" + std::to_string(unit) +
                                         " count=" + std::to_string(count);
                ASSERT_LE(done, count) << what;
                ASSERT_LT(count - done, static_cast<size_t>(64 / unit)) << what;
                Bytes expected = original;
                for (size_t u = 0; u < done; ++u) {
                    uint8_t* p = expected.data() + before + u * static_cast<size_t>(unit);
                    std::reverse(p, p + unit);
                }
                ASSERT_EQ(units, expected) << what;
            }
        }
    }
}

TEST(VectorKernels, WholeUnitsAtEveryOutputOffset) {
    // Units as wide as their groups, masked, in either byte order: the bytes
    // up to the vectors' first aligned store go ahead of them, a whole number
    // of units, or none where the output lies inside a unit; the bytes
    // around stay as they were.
    std::mt19937 random(3212);
    constexpr uint8_t kFence = 0x5A;
    for (const KernelLevel level : RunnableLevels()) {
        for (const int n : {8, 16, 32}) {
            for (const auto& [lsb, turn] : {std::pair{false, false}, std::pair{true, false},
                                            std::pair{false, true}, std::pair{true, true}}) {
                const TransformSettings s =
                    Settings(n, n, static_cast<uint32_t>(random()), MaskOp::Xor);
                StreamFormat f;
                f.bit_order = lsb ? StreamBitOrder::LsbFirst : StreamBitOrder::MsbFirst;
                f.unit_order =
                    lsb != turn ? StreamUnitOrder::LittleEndian : StreamUnitOrder::BigEndian;
                const Composer composer(s, n / 8, lsb, level, turn);
                for (size_t offset = 0; offset < 32; ++offset) {
                    // Below and above the length from which the output is
                    // aligned first.
                    const size_t count = (offset % 2 == 0 ? 1100 : 900) * 8 / n + offset;
                    Bytes input(count * static_cast<size_t>(n) / 8 + kLoadSlack);
                    for (auto& b : input) b = static_cast<uint8_t>(random());
                    Bytes expected =
                        ReferenceTransform(Bytes(input.begin(), input.end() - kLoadSlack), s, f);
                    expected.insert(expected.begin(), offset, kFence);
                    expected.resize(expected.size() + 40, kFence);
                    Bytes out(expected.size(), kFence);
                    composer.Compose(input.data(), 0, 0, count, out.data() + offset);
                    ASSERT_EQ(out, expected)
                        << KernelLevelName(level) << " n=" << n << (lsb ? " lsb" : " msb")
                        << (turn ? " turned" : "") << " offset=" << offset;
                }
            }
        }
    }
}

TEST(VectorKernels, EachLevelHasTheKernelsOfTheCommonWidths) {
    // A level that silently fell back to the portable code would make the
    // tests above run the portable code only.
    const WordRecipe recipe(Settings(12, 16));
    for (const KernelLevel level : RunnableLevels()) {
        const bool vector = level != KernelLevel::Portable;
        const bool shuffles = level >= KernelLevel::Ssse3;
        for (const bool lsb : {false, true}) {
            // Cut groups into bytes and 16-bit units by shifts alone at SSE2.
            EXPECT_EQ(VectorGroups(12, 2, lsb, recipe, level).available(), vector);
            EXPECT_EQ(VectorGroups(10, 2, lsb, recipe, level).available(), vector);
            EXPECT_EQ(VectorGroups(3, 1, lsb, recipe, level).available(), vector);
            EXPECT_EQ(VectorGroups(8, 4, lsb, recipe, level).available(), vector);
            // Groups past 16 bits from their first byte: up to 15 bits in two
            // windows with the shuffles, wider ones in 32-bit lanes, with
            // AVX2; up to 28 bits into 4-byte units by the multishift of
            // AVX-512, which the levels below it do not have.
            const bool wide = level == KernelLevel::Avx2 || level == KernelLevel::Avx512;
            const bool x86_shuffles = shuffles && level != KernelLevel::Simd128;
            EXPECT_EQ(VectorGroups(11, 2, lsb, recipe, level).available(), x86_shuffles);
            EXPECT_EQ(VectorGroups(14, 4, lsb, recipe, level).available(), x86_shuffles);
            EXPECT_EQ(VectorGroups(24, 4, lsb, recipe, level).available(), wide);
            EXPECT_EQ(VectorGroups(26, 4, lsb, recipe, level).available(),
                      level == KernelLevel::Avx512);
            EXPECT_EQ(VectorGroups(29, 4, lsb, recipe, level).available(), false);
            EXPECT_EQ(PickVectorPack(12, lsb, level) != nullptr, vector);
            // Into the other widths of units of 1, 2 and 4 bytes with the x86
            // shuffles; the odd widths past 16, whose pairs of units leave a
            // quarter of a byte, take the portable code.
            const bool packs = shuffles && level != KernelLevel::Simd128;
            for (const int m : {1, 4, 7, 9, 10, 11, 13, 14, 15, 22, 24})
                EXPECT_EQ(PickVectorPack(m, lsb, level) != nullptr, packs) << m;
            EXPECT_EQ(PickVectorPack(23, lsb, level), nullptr);
            // Sign padding in the unit: the x86 shuffle levels' kernels
            // extend it, and SSE2's into bytes and 16-bit units; the
            // WebAssembly ones leave it to the portable code.
            const bool extends_sign = shuffles && level != KernelLevel::Simd128;
            const WordRecipe sign12(Signed(Settings(12, 16)));
            const WordRecipe sign3(Signed(Settings(3, 8)));
            EXPECT_EQ(VectorGroups(12, 2, lsb, sign12, level).available(),
                      vector && level != KernelLevel::Simd128);
            EXPECT_EQ(VectorGroups(12, 4, lsb, sign12, level).available(), extends_sign);
            const WordRecipe sign24(Signed(Settings(24, 32)));
            EXPECT_EQ(VectorGroups(24, 4, lsb, sign24, level).available(), wide);
            EXPECT_EQ(VectorGroups(3, 1, lsb, sign3, level).available(),
                      vector && level != KernelLevel::Simd128);
        }
        EXPECT_EQ(PickVectorBytes(level) != nullptr, vector);
    }
}

#if defined(__wasm_simd128__)
TEST(KernelLevel, TheVectorModuleRunsItsKernels) {
    // Else the tests above would run the portable code alone in it.
    EXPECT_EQ(SupportedKernelLevel(), KernelLevel::Simd128);
}
#endif

TEST(KernelLevel, NamesAndTheCap) {
    for (const KernelLevel level : kAllKernelLevels)
        EXPECT_EQ(ParseKernelLevel(KernelLevelName(level)), level);
    EXPECT_EQ(ParseKernelLevel("avx1024"), std::nullopt);
    // A level above the processor's is never used.
    OverrideKernelLevel(std::end(kAllKernelLevels)[-1]);
    EXPECT_EQ(ActiveKernelLevel(), SupportedKernelLevel());
    OverrideKernelLevel(KernelLevel::Portable);
    EXPECT_EQ(ActiveKernelLevel(), KernelLevel::Portable);
    OverrideKernelLevel(std::nullopt);
}

}  // namespace
}  // namespace skelvane
