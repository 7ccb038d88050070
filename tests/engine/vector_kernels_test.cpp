// SPDX-License-Identifier: MIT
// Every kernel level this processor runs, forced one after another, against
// the bit-by-bit reference: every width pair, padding, mask, operation and
// order, through the block reader's run and through the in-memory transform
// fed one whole span (the tightest readable bytes behind the last group).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "engine/compute/kernel_level.h"
#include "engine/compute/vector_kernels.h"
#include "engine/run/push_transform.h"
#include "tests/engine/stream_runner.h"
#include "tests/support/reference_transform.h"

namespace skelvane {
namespace {

using testing::Bytes;
using testing::ReferenceTransform;
using testing::RunOptions;
using testing::RunStream;
using testing::Settings;
using testing::Signed;

// The levels this processor runs; each test forces them in turn.
std::vector<KernelLevel> RunnableLevels() {
    std::vector<KernelLevel> levels;
    for (const KernelLevel level : kAllKernelLevels)
        if (level <= SupportedKernelLevel()) levels.push_back(level);
    return levels;
}

class ForcedLevel {
public:
    explicit ForcedLevel(KernelLevel level) { OverrideKernelLevel(level); }
    ~ForcedLevel() { OverrideKernelLevel(std::nullopt); }
    ForcedLevel(const ForcedLevel&) = delete;
    ForcedLevel& operator=(const ForcedLevel&) = delete;
};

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
                for (const BitOrder bits : {BitOrder::MsbFirst, BitOrder::LsbFirst}) {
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
                        f.unit_order =
                            whole && random() % 2 ? UnitOrder::LittleEndian : UnitOrder::BigEndian;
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
                            (bits == BitOrder::LsbFirst ? " lsb" : " msb") +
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
            for (const BitOrder bits : {BitOrder::MsbFirst, BitOrder::LsbFirst}) {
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
            // Groups past 16 bits from their first byte: in 32-bit lanes, with AVX2.
            EXPECT_EQ(VectorGroups(11, 2, lsb, recipe, level).available(),
                      level == KernelLevel::Avx2);
            EXPECT_EQ(VectorGroups(24, 4, lsb, recipe, level).available(),
                      level == KernelLevel::Avx2);
            EXPECT_EQ(VectorGroups(26, 4, lsb, recipe, level).available(), false);
            EXPECT_EQ(PickVectorPack(12, lsb, level) != nullptr, shuffles);
            // Sign padding in the unit: the x86 shuffle levels' kernels
            // extend it, and SSE2's into bytes and 16-bit units; the
            // WebAssembly ones leave it to the portable code.
            const bool extends_sign = shuffles && level != KernelLevel::Simd128;
            const WordRecipe sign12(Signed(Settings(12, 16)));
            const WordRecipe sign3(Signed(Settings(3, 8)));
            EXPECT_EQ(VectorGroups(12, 2, lsb, sign12, level).available(),
                      vector && level != KernelLevel::Simd128);
            EXPECT_EQ(VectorGroups(12, 4, lsb, sign12, level).available(), extends_sign);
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
    EXPECT_EQ(ParseKernelLevel("avx512"), std::nullopt);
    // A level above the processor's is never used.
    OverrideKernelLevel(std::end(kAllKernelLevels)[-1]);
    EXPECT_EQ(ActiveKernelLevel(), SupportedKernelLevel());
    OverrideKernelLevel(KernelLevel::Portable);
    EXPECT_EQ(ActiveKernelLevel(), KernelLevel::Portable);
    OverrideKernelLevel(std::nullopt);
}

}  // namespace
}  // namespace skelvane
