// SPDX-License-Identifier: MIT
// The vector kernels of records of fields (vector_record_bodies.h), every
// level forced in turn against the bit-by-bit reference: the named formats
// and random fields strings of narrow fields, every unit layout they take
// (widths 1 to 32, post-padding, pads, unit orders, masks of one-field
// records), inputs that end inside a record, pointers at odd addresses;
// and the levels that must have a kernel for the common formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/compute/kernel_level.h"
#include "engine/compute/record_plan.h"
#include "tests/support/forced_level.h"
#include "tests/support/reference_records.h"

namespace skelvane {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::ForcedLevel;
using testing::RunnableLevels;

// Takes one generator call per byte and keeps its low 8 bits, so the length moves the generator on
// by that many steps. An extra draw anywhere in a test changes each input drawn after it.
Bytes RandomBytes(std::mt19937& rng, size_t size) {
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// Names the case in a failure message. Enumerators without a printed name appear as their integer
// values, and `size` counts input bytes when unpacking but units when packing.
std::string Describe(const std::string& text, const RecordFormat& f, const UnitLayout& u,
                     KernelLevel level, size_t size) {
    return std::string(KernelLevelName(level)) + " '" + text + "'" +
           (f.bit_order == RecordBitOrder::LsbFirst ? " lsb" : " msb") +
           " words=" + std::to_string(static_cast<int>(f.word_order)) +
           " m=" + std::to_string(u.write_bits) + " post=" + std::to_string(u.post_padding) +
           " pad=" + std::to_string(static_cast<int>(u.pad)) +
           (u.unit_order == RecordUnitOrder::LittleEndian ? " little" : " big") +
           " mask=" + std::to_string(u.mask) + " op=" + std::to_string(static_cast<int>(u.op)) +
           " size=" + std::to_string(size);
}

// Unpacks `input` at every runnable level, from an input and into an
// output at odd offsets, the output's bytes after its end untouched, and
// checks each against the reference; returns the levels whose vector
// kernel took the plan.
std::vector<KernelLevel> CheckEveryLevel(const std::string& text, const RecordFormat& format,
                                         const UnitLayout& units, const Bytes& input, int offset) {
    // The reference does not depend on the kernel level, so it is worked out once and each level
    // is compared with the same bytes.
    const Bytes expected = testing::ReferenceUnpack(input, format, units);
    std::vector<KernelLevel> vector_levels;
    for (const KernelLevel level : RunnableLevels()) {
        // The level has to be forced before the plan is compiled: the check below expects a plan
        // that is not portable to carry exactly this level. `forced` lives for one turn of the
        // loop.
        const ForcedLevel forced(level);
        const CompiledRecordPlan compiled = CompileRecordPlan(format, units);
        EXPECT_TRUE(compiled.plan.has_value()) << text;
        // EXPECT_TRUE does not leave the function, and the ASSERT macros need a void one, so this
        // return is what keeps an empty optional from being dereferenced.
        if (!compiled.plan) return vector_levels;
        const RecordPlan& plan = *compiled.plan;
        // A portable plan means that no vector kernel took the format at this level. The level is
        // then left out of the result, but its output is still compared below.
        if (plan.vector_level() != KernelLevel::Portable) {
            EXPECT_EQ(plan.vector_level(), level) << text;
            vector_levels.push_back(level);
        }
        const auto at = static_cast<size_t>(offset);
        // The buffer ends exactly where the input ends, with no slack behind it, so a load that
        // runs past the input also leaves the allocation.
        Bytes source(input.size() + at);
        std::copy(input.begin(), input.end(), source.begin() + static_cast<std::ptrdiff_t>(at));
        const size_t size = plan.UnpackedBytes(input.size());
        // Room for the offset, the output and 64 guard bytes. With an offset of 3 and 100 bytes of
        // output the buffer has 167 bytes: the output fills 3 to 102 and the guard 103 to 166.
        Bytes out(size + at + 64, 0xA5);
        const size_t written =
            UnpackRecordsInto(plan, source.data() + at, input.size(), out.data() + at);
        const std::string what = Describe(text, format, units, level, input.size());
        EXPECT_EQ(written, size) << what;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                               out.begin() + static_cast<std::ptrdiff_t>(at)))
            << what;
        EXPECT_EQ(expected.size(), written) << what;
        // The guard is checked from the end the kernel reported, so a wide store that spills past
        // the last unit shows up even when the units themselves are right.
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(at + written), out.end(),
                                [](uint8_t b) { return b == 0xA5; }))
            << what;
        // HasFailure covers the whole running test, so the first bad level ends the work here, and
        // the callers make the same check to stop their own loops.
        if (::testing::Test::HasFailure()) return vector_levels;
    }
    return vector_levels;
}

// A level with vector kernels for records: those with byte shuffles.
bool HasRecordKernels(KernelLevel level) {
    // The levels are listed by hand and not asked of the plan, so a level that loses its kernel
    // fails the tests that demand one instead of being passed over.
    return level == KernelLevel::Ssse3 || level == KernelLevel::Avx2 ||
           level == KernelLevel::Avx512 || level == KernelLevel::Simd128;
}

TEST(RecordKernels, NamedFormatsAtEveryLevelAndUnitLayout) {
    std::mt19937 rng(41);
    struct Layout {
        int write_bits, post;
        PadValue pad;
        RecordUnitOrder order;
    };
    // Little-endian order appears only with units of 16 and 32 bits. The widths 5, 10 and 12 give
    // units that do not fill whole bytes.
    const Layout layouts[] = {
        {16, 0, PadValue::Zero, RecordUnitOrder::BigEndian},
        {16, 0, PadValue::Zero, RecordUnitOrder::LittleEndian},
        {16, 0, PadValue::Sign, RecordUnitOrder::BigEndian},
        {16, 0, PadValue::Sign, RecordUnitOrder::LittleEndian},
        {16, 4, PadValue::One, RecordUnitOrder::BigEndian},
        {16, 3, PadValue::Sign, RecordUnitOrder::LittleEndian},
        {8, 0, PadValue::Zero, RecordUnitOrder::BigEndian},
        {8, 1, PadValue::Sign, RecordUnitOrder::BigEndian},
        {12, 0, PadValue::Zero, RecordUnitOrder::BigEndian},
        {10, 2, PadValue::One, RecordUnitOrder::BigEndian},
        {5, 0, PadValue::Sign, RecordUnitOrder::BigEndian},
        {32, 0, PadValue::Sign, RecordUnitOrder::LittleEndian},
        {24, 1, PadValue::Zero, RecordUnitOrder::BigEndian},
    };
    for (const NamedFormat& named : NamedFormats()) {
        const RecordFormat format = NamedRecordFormat(named);
        for (const Layout& l : layouts) {
            UnitLayout units;
            units.write_bits = l.write_bits;
            units.post_padding = l.post;
            units.pad = l.pad;
            units.unit_order = l.order;
            // 700 to 999 bytes, a length that need not be a multiple of the record, so the end of
            // the input is often a partial record.
            const Bytes input = RandomBytes(rng, 700 + rng() % 300);
            const std::vector<KernelLevel> vector_levels =
                CheckEveryLevel(named.fields, format, units, input, static_cast<int>(rng() % 4));
            if (::testing::Test::HasFailure()) return;
            // Whole 16- and 32-bit units have a kernel at every level that
            // has record kernels, but for the records the plain composer
            // takes.
            const RecordPlan plan = *CompileRecordPlan(format, units).plan;
            if ((l.write_bits == 16 || l.write_bits == 32) && !plan.plain_groups()) {
                for (const KernelLevel level : RunnableLevels()) {
                    if (!HasRecordKernels(level)) continue;
                    EXPECT_NE(std::find(vector_levels.begin(), vector_levels.end(), level),
                              vector_levels.end())
                        << named.name << " at " << KernelLevelName(level);
                }
            }
        }
    }
}

// A fields string of narrow fields (1 to 16 bits, split into parts,
// signed, ignored bits between them), which the kernels take.
std::string NarrowFields(std::mt19937& rng) {
    auto pick = [&rng](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    std::vector<std::string> items;
    const int fields = pick(1, 6);
    for (int f = 0; f < fields; ++f) {
        // One field in four has 1 to 9 ignored bits put in before it.
        if (pick(0, 3) == 0) items.push_back("x" + std::to_string(pick(1, 9)));
        const int width = pick(1, 16);
        const bool is_signed = pick(0, 2) == 0;
        // Two fields in three are written as a bare width such as "12s", and one in five of those
        // is repeated, as in "3*12s". The others go on to be split into labelled parts.
        if (pick(0, 2) != 0) {
            std::string item = std::to_string(width) + (is_signed ? "s" : "");
            if (pick(0, 4) == 0) item = std::to_string(pick(2, 3)) + "*" + item;
            items.push_back(item);
            continue;
        }
        // At most six fields are drawn, so the labels run from 'a' to 'f' and parts of different
        // fields cannot share one.
        const std::string label(1, static_cast<char>('a' + f));
        // The cuts are bit positions, with both ends of the field put in first. Width 10 with
        // draws 4 and 10 gives 0, 4, 10, 10; without the duplicate that is 0, 4, 10, hence the
        // parts [3:0] and [9:4]. A duplicate left in would make a part of no bits.
        std::vector<int> cuts = {0, width};
        for (int k = pick(0, 2); k > 0; --k) cuts.push_back(pick(1, width));
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            std::string part = label + "[" + std::to_string(cuts[k + 1] - 1);
            // A part of one bit is written with a single index, such as "a[3]", and without a
            // colon.
            if (cuts[k + 1] - 1 != cuts[k]) part += ":" + std::to_string(cuts[k]);
            part += "]";
            // The sign mark goes once per field, on the part that begins at bit 0: a signed field
            // of 10 bits cut at 4 becomes "a[3:0]s" and "a[9:4]".
            if (is_signed && k == 0) part += "s";
            // Each part lands at a random place among the items so far, the end included, so the
            // parts of a field may stand out of order with other fields between them.
            const auto at = static_cast<std::ptrdiff_t>(pick(0, static_cast<int>(items.size())));
            items.insert(items.begin() + at, part);
        }
    }
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}

TEST(RecordKernels, RandomNarrowFieldsAtEveryLevelAndUnitLayout) {
    std::mt19937 rng(42);
    auto pick = [&rng](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    // Counts the rounds in which a vector kernel took the plan at one level or more.
    int taken = 0;
    const int rounds = 400;
    for (int round = 0; round < rounds; ++round) {
        const std::string text = NarrowFields(rng);
        const ParsedFields parsed = ParseFields(text);
        ASSERT_TRUE(parsed.ok()) << text;
        RecordFormat format;
        format.layout = parsed.layout;
        format.bit_order = pick(0, 1) == 0 ? RecordBitOrder::MsbFirst : RecordBitOrder::LsbFirst;
        // The casts from drawn integers depend on the enumerators' values: one above the upper
        // bound is not drawn until that bound is raised.
        format.word_order = static_cast<WordOrder>(pick(0, 4));
        UnitLayout units;
        // Half the rounds take any width from 1 to 32; the rest are shared between 16 and 8.
        units.write_bits = pick(0, 1) == 0 ? pick(1, 32) : (pick(0, 1) == 0 ? 16 : 8);
        units.post_padding = pick(0, 2) == 0 ? pick(0, 20) : 0;
        units.pad = static_cast<PadValue>(pick(0, 2));
        units.unit_order =
            pick(0, 1) == 0 ? RecordUnitOrder::BigEndian : RecordUnitOrder::LittleEndian;
        // A mask is drawn for records of one field only; other records keep the layout's default
        // mask and operation.
        if (format.layout.fields.size() == 1) {
            units.mask = static_cast<uint32_t>(rng());
            units.op = static_cast<MaskOp>(pick(0, 2));
        }
        const CompiledRecordPlan compiled = CompileRecordPlan(format, units);
        ASSERT_TRUE(compiled.plan.has_value()) << text;
        // Several blocks of runs, then a cut anywhere: inside a record and
        // inside a word.
        const auto run = static_cast<size_t>(compiled.plan->run_bytes());
        // A run of 3 bytes drawn 100 times gives 300 bytes, and a run of 15 drawn 300 times is
        // held to 3000. Up to 17 bytes are then added, so the size is at most 3017.
        const size_t size = std::min<size_t>(3000, run * static_cast<size_t>(pick(20, 300))) +
                            static_cast<size_t>(pick(0, 17));
        const Bytes input = RandomBytes(rng, size);
        if (!CheckEveryLevel(text, format, units, input, pick(0, 7)).empty()) ++taken;
        if (::testing::Test::HasFailure()) return;
    }
    // Most of these reach a kernel where a level has them.
    bool any_kernels = false;
    // Where no runnable level has record kernels, `taken` has nothing to count, so the threshold
    // applies only if one does.
    for (const KernelLevel level : RunnableLevels()) any_kernels |= HasRecordKernels(level);
    if (any_kernels) {
        // More than 133 of the 400 rounds must reach a kernel; otherwise the test could pass by
        // comparing little but portable code with the reference.
        EXPECT_GT(taken, rounds / 3);
    }
}

// Inputs of every length up to a few blocks: the kernels do the whole
// blocks whose loads stay inside the input, the portable code the rest.
TEST(RecordKernels, EveryLengthUpToSeveralBlocks) {
    std::mt19937 rng(43);
    // The records take 3, 5, 4 and 6 bytes: two signed fields, four fields with their low bits
    // gathered in a last byte, ignored bits at the end, and fields of uneven widths.
    const char* texts[] = {"12s,12s", "a[9:2],b[9:2],c[9:2],d[9:2],a[1:0],b[1:0],c[1:0],d[1:0]",
                           "3*10,x2", "3,1,1,11,2,14,16"};
    for (const char* text : texts) {
        RecordFormat format;
        format.layout = ParseFields(text).layout;
        format.bit_order = RecordBitOrder::LsbFirst;
        UnitLayout units;
        units.pad = PadValue::Sign;
        units.unit_order = RecordUnitOrder::LittleEndian;
        const Bytes all = RandomBytes(rng, 400);
        // The step is 1 up to 40 bytes, then 2 up to 80, then 3 and so on, so the short lengths,
        // zero included, are tried one by one and the longer ones are sampled.
        for (size_t size = 0; size <= all.size(); size += 1 + size / 40) {
            const Bytes input(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size));
            CheckEveryLevel(text, format, units, input, static_cast<int>(size % 5));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Packing at every level, strict or not, from any units and from units
// unpacking gave, against the reference; the common formats into 16-bit
// units must pack by a kernel where a level has record kernels.
TEST(RecordKernels, PackingAtEveryLevel) {
    std::mt19937 rng(44);
    auto pick = [&rng](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    // The named formats come first and 120 random ones follow, each kept with its text for the
    // failure messages.
    std::vector<std::pair<std::string, RecordFormat>> formats;
    for (const NamedFormat& named : NamedFormats())
        formats.emplace_back(named.fields, NamedRecordFormat(named));
    for (int k = 0; k < 120; ++k) {
        const std::string text = NarrowFields(rng);
        RecordFormat format;
        format.layout = ParseFields(text).layout;
        format.bit_order = pick(0, 1) == 0 ? RecordBitOrder::MsbFirst : RecordBitOrder::LsbFirst;
        format.word_order = static_cast<WordOrder>(pick(0, 4));
        formats.emplace_back(text, format);
    }
    for (const auto& [text, format] : formats) {
        UnitLayout units;
        units.write_bits = pick(0, 3) == 0 ? pick(1, 32) : 16;
        units.post_padding = pick(0, 2) == 0 ? pick(0, 6) : 0;
        units.pad = static_cast<PadValue>(pick(0, 2));
        units.unit_order =
            pick(0, 1) == 0 ? RecordUnitOrder::BigEndian : RecordUnitOrder::LittleEndian;
        if (format.layout.fields.size() == 1) {
            units.mask = static_cast<uint32_t>(rng());
            units.op = static_cast<MaskOp>(pick(0, 2));
        }
        const RecordPlan first = *CompileRecordPlan(format, units).plan;
        // The count may be zero and need not fill whole records, so packing also meets a last
        // record with units missing.
        const auto count = static_cast<uint64_t>(pick(0, 900));
        const int m = units.write_bits;
        // Units of 8, 16 and 32 bits fill bytes of their own; other widths follow one another bit
        // by bit and the last byte is rounded up. Three units of 12 bits are 36 bits, hence 5
        // bytes.
        const bool whole = m == 8 || m == 16 || m == 32;
        Bytes given = RandomBytes(rng, whole ? count * m / 8 : (count * m + 7) / 8);
        // About half the cases replace the random units by ones unpacked from random records, so
        // strict packing also meets the values and padding that unpacking itself writes.
        if (pick(0, 1) == 0) {
            const Bytes input = RandomBytes(rng, first.PackedBytes(count));
            given = UnpackRecords(first, input.data(), input.size());
            // Unpacking need not give exactly `count` units, so the buffer is cut, or filled up
            // with zeros, to the size that `count` calls for.
            given.resize(whole ? count * m / 8 : (count * m + 7) / 8);
        }
        for (const bool strict : {false, true}) {
            // Read only when the reference refuses the units; it then holds the index of the unit
            // refused.
            uint64_t refused = ~uint64_t{0};
            const auto expected =
                testing::ReferencePack(given, count, format, units, strict, &refused);
            for (const KernelLevel level : RunnableLevels()) {
                const ForcedLevel forced(level);
                // Compiled again inside the loop, because the plan has to be made while this level
                // is in force.
                const RecordPlan plan = *CompileRecordPlan(format, units).plan;
                const std::string what = Describe(text, format, units, level, count) +
                                         (strict ? " strict" : "") + " (units)";
                const PackedRecords packed = PackRecords(plan, given.data(), count, strict);
                // A level must agree with the reference on the outcome as well as the bytes. When
                // units are refused it must name the same one, so a kernel that works in blocks
                // still has to report the exact unit.
                if (expected.has_value()) {
                    ASSERT_FALSE(packed.failure.has_value()) << what;
                    ASSERT_EQ(packed.bytes, *expected) << what;
                } else {
                    ASSERT_TRUE(packed.failure.has_value()) << what;
                    ASSERT_EQ(packed.failure->unit, refused) << what;
                }
            }
        }
    }
    // The common formats pack by a kernel at the levels with record
    // kernels.
    for (const char* name : {"mipi-raw10", "mipi-raw12", "mono12packed", "v210", "p010", "iq12"}) {
        const RecordFormat format = NamedRecordFormat(*FindNamedFormat(name));
        for (const KernelLevel level : RunnableLevels()) {
            if (!HasRecordKernels(level)) continue;
            const ForcedLevel forced(level);
            // Nothing is packed here: the plan is only asked whether it has a packing kernel,
            // since equal bytes alone would not show that portable code did the work.
            const RecordPlan plan = *CompileRecordPlan(format, UnitLayout{}).plan;
            EXPECT_TRUE(plan.vector_packs()) << name << " at " << KernelLevelName(level);
        }
    }
}

}  // namespace
}  // namespace skelvane
