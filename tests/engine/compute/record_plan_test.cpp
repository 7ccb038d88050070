// SPDX-License-Identifier: MIT
// Records unpacked into units and packed back: the named formats against
// their bit maps, random fields strings against the bit-by-bit reference,
// round trips, strict packing, and the one-field record against the plain
// transform.
#include "engine/compute/record_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/reference_records.h"
#include "tests/support/reference_transform.h"
#include "tests/support/stream_runner.h"

namespace skelvane {
namespace {

using testing::Bytes;

// Takes the low 8 bits of a 32-bit draw per byte. The generator's sequence is fixed by the
// standard, so a given seed and order of draws give the same bytes on every platform.
Bytes RandomBytes(std::mt19937& rng, size_t size) {
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// For settings that are expected to compile: it shows the reason when they don't, then moves the
// plan out of the local result. Tests of refused settings call CompileRecordPlan themselves.
RecordPlan Plan(const RecordFormat& format, const UnitLayout& units) {
    CompiledRecordPlan compiled = CompileRecordPlan(format, units);
    EXPECT_TRUE(compiled.plan.has_value()) << (compiled.failure ? compiled.failure->reason : "");
    return std::move(*compiled.plan);
}

RecordFormat Named(const char* name) {
    const NamedFormat* format = FindNamedFormat(name);
    EXPECT_NE(format, nullptr) << name;
    return NamedRecordFormat(*format);
}

// Reads units of 16 bits with the high byte first, which is what a default UnitLayout writes. An
// odd byte at the end is dropped, so the count of values is size / 2.
std::vector<uint32_t> Words16(const Bytes& units) {
    std::vector<uint32_t> values;
    for (size_t i = 0; i + 1 < units.size(); i += 2)
        values.push_back(static_cast<uint32_t>(units[i] << 8 | units[i + 1]));
    return values;
}

uint32_t Le16(const Bytes& b, size_t i) { return b[i] | static_cast<uint32_t>(b[i + 1]) << 8; }
// Low half first: the bytes 78 56 34 12 give 0x12345678.
uint32_t Le32(const Bytes& b, size_t i) { return Le16(b, i) | Le16(b, i + 2) << 16; }

// Bits k to k + n - 1 of the input read as one little-endian number.
uint32_t LsbGroup(const Bytes& b, uint64_t k, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t bit = k + static_cast<uint64_t>(i);
        // Bit k of the input is bit k % 8 of byte k / 8, counted from the low end, and becomes bit
        // i of the value. For k = 10 and n = 10, bits 2 to 7 of byte 1 become value bits 0 to 5,
        // and bits 0 to 3 of byte 2 become bits 6 to 9.
        value |= static_cast<uint32_t>((b[bit / 8] >> (bit % 8)) & 1) << i;
    }
    return value;
}

// A second description of a named format, written as byte arithmetic so that it shares nothing
// with the fields string or the plan it checks. period_bytes is the input consumed by one call of
// `values`, and can span several periods of the layout: the 5 bytes of mono10p are four periods of
// 10 bits.
struct BitMap {
    const char* name;
    size_t period_bytes;
    // The values of the period at byte `p` of the input.
    std::function<std::vector<uint32_t>(const Bytes&, size_t)> values;
};

// Built on the first call and kept until the program ends, so the reference stays valid for the
// loops that use it.
const std::vector<BitMap>& BitMaps() {
    static const std::vector<BitMap> maps = {
        {"mipi-raw10", 5,
         [](const Bytes& b, size_t p) {
             // Four bytes hold the upper 8 bits and the fifth holds the low pairs, the first
             // value's pair lowest. A fifth byte of 0xE4 (11 10 01 00) gives the low bits 0, 1, 2,
             // 3.
             std::vector<uint32_t> v(4);
             for (int i = 0; i < 4; ++i)
                 v[i] = static_cast<uint32_t>(b[p + i] << 2 | ((b[p + 4] >> (2 * i)) & 3));
             return v;
         }},
        {"mipi-raw12", 3,
         [](const Bytes& b, size_t p) {
             // The third byte is shared, its low half going to the first value and its high half
             // to the second.
             return std::vector<uint32_t>{static_cast<uint32_t>(b[p] << 4 | (b[p + 2] & 15)),
                                          static_cast<uint32_t>(b[p + 1] << 4 | b[p + 2] >> 4)};
         }},
        {"mipi-raw14", 7,
         [](const Bytes& b, size_t p) {
             // The last three bytes form one little-endian number of 24 bits, cut into four groups
             // of 6. The second group, bits 6 to 11, crosses from byte 4 into byte 5, which is why
             // they are joined first.
             const uint32_t l = b[p + 4] | b[p + 5] << 8 | b[p + 6] << 16;
             std::vector<uint32_t> v(4);
             for (int i = 0; i < 4; ++i)
                 v[i] = static_cast<uint32_t>(b[p + i] << 6) | ((l >> (6 * i)) & 63);
             return v;
         }},
        {"mono12packed", 3,
         [](const Bytes& b, size_t p) {
             // Here the shared byte lies in the middle: 12 34 56 gives 0x124 and 0x563, where
             // mipi-raw12 gives 0x126 and 0x345.
             return std::vector<uint32_t>{static_cast<uint32_t>(b[p] << 4 | (b[p + 1] & 15)),
                                          static_cast<uint32_t>(b[p + 2] << 4 | b[p + 1] >> 4)};
         }},
        {"mono10packed", 3,
         [](const Bytes& b, size_t p) {
             // Bits 2, 3, 6 and 7 of the middle byte belong to neither value.
             return std::vector<uint32_t>{
                 static_cast<uint32_t>(b[p] << 2 | (b[p + 1] & 3)),
                 static_cast<uint32_t>(b[p + 2] << 2 | ((b[p + 1] >> 4) & 3))};
         }},
        {"mono10p", 5,
         [](const Bytes& b, size_t p) {
             std::vector<uint32_t> v(4);
             // Value i starts 10 * i bits after the period's first bit, so the four together use
             // up exactly 5 bytes.
             for (int i = 0; i < 4; ++i) v[i] = LsbGroup(b, 8 * p + 10 * i, 10);
             return v;
         }},
        {"mono12p", 3,
         [](const Bytes& b, size_t p) {
             // The bytes 12 34 56 read as the number 0x563412, which splits into 0x412 and 0x563.
             return std::vector<uint32_t>{LsbGroup(b, 8 * p, 12), LsbGroup(b, 8 * p + 12, 12)};
         }},
        {"v210", 4,
         [](const Bytes& b, size_t p) {
             // The word has to be put together before it is cut, as the second and third values
             // cross byte borders. Bits 30 and 31 are left out.
             const uint32_t w = Le32(b, p);
             return std::vector<uint32_t>{w & 1023, (w >> 10) & 1023, (w >> 20) & 1023};
         }},
        {"p010", 2,
         [](const Bytes& b, size_t p) { return std::vector<uint32_t>{Le16(b, p) >> 6}; }},
        {"p012", 2,
         [](const Bytes& b, size_t p) { return std::vector<uint32_t>{Le16(b, p) >> 4}; }},
        {"p016", 2, [](const Bytes& b, size_t p) { return std::vector<uint32_t>{Le16(b, p)}; }},
        {"iq12", 3,
         [](const Bytes& b, size_t p) {
             // Two signed 12-bit numbers, sign-extended into 16 bits.
             const uint32_t i = static_cast<uint32_t>(b[p] << 4 | b[p + 1] >> 4);
             const uint32_t q = static_cast<uint32_t>((b[p + 1] & 15) << 8 | b[p + 2]);
             // 2048 is the sign bit of a 12-bit number: 0x800 becomes 0xF800, while 0x7FF stays.
             // The test asks for zero padding, so these ones come from the signed fields
             // themselves.
             auto extend = [](uint32_t v) { return v >= 2048 ? v | 0xF000 : v; };
             return std::vector<uint32_t>{extend(i), extend(q)};
         }},
    };
    return maps;
}

TEST(RecordPlan, NamedFormatsFollowTheirBitMaps) {
    std::mt19937 rng(12);
    const UnitLayout units;  // 16-bit units, big-endian, zero padding
    for (const BitMap& map : BitMaps()) {
        const RecordPlan plan = Plan(Named(map.name), units);
        // From a single period up to 1000, so that short inputs and long ones both have to match
        // the bit maps.
        for (size_t periods : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, size_t{1000}}) {
            const Bytes input = RandomBytes(rng, periods * map.period_bytes);
            std::vector<uint32_t> expected;
            for (size_t p = 0; p < periods; ++p) {
                const std::vector<uint32_t> v = map.values(input, p * map.period_bytes);
                // Values are appended period after period, the order in which the units have to
                // come out.
                expected.insert(expected.end(), v.begin(), v.end());
            }
            EXPECT_EQ(Words16(UnpackRecords(plan, input.data(), input.size())), expected)
                << map.name << ", " << periods << " periods";
        }
    }
}

TEST(RecordPlan, NamedFormatsPackBackToTheirInput) {
    std::mt19937 rng(13);
    // The bits each format ignores, which packing writes as 0.
    const struct {
        const char* name;
        std::function<void(Bytes&)> clear_ignored;
    } cases[] = {
        {"mipi-raw10", [](Bytes&) {}},
        {"mipi-raw12", [](Bytes&) {}},
        {"mipi-raw14", [](Bytes&) {}},
        {"mono12packed", [](Bytes&) {}},
        {"mono10packed",
         [](Bytes& b) {
             // 0x33 keeps the two pairs of value bits, 0 to 1 and 4 to 5, of the middle byte in
             // each group of three.
             for (size_t i = 1; i < b.size(); i += 3) b[i] &= 0x33;
         }},
        {"mono10p", [](Bytes&) {}},
        {"mono12p", [](Bytes&) {}},
        {"v210",
         [](Bytes& b) {
             // The ignored bits 30 and 31 of a little-endian word are the top two of its fourth
             // byte.
             for (size_t i = 3; i < b.size(); i += 4) b[i] &= 0x3F;
         }},
        {"p010",
         [](Bytes& b) {
             // The value fills the upper 10 bits of a little-endian word, so the 6 ignored bits
             // lie in the first byte, of which only bits 6 and 7 remain.
             for (size_t i = 0; i < b.size(); i += 2) b[i] &= 0xC0;
         }},
        {"p012",
         [](Bytes& b) {
             // As for p010, but a 12-bit value leaves just 4 bits ignored.
             for (size_t i = 0; i < b.size(); i += 2) b[i] &= 0xF0;
         }},
        {"p016", [](Bytes&) {}},
        {"iq12", [](Bytes&) {}},
    };
    for (const auto& c : cases) {
        // 16 and 32 give units of whole bytes; 14 gives units that do not end on byte borders. At
        // 14 bits mipi-raw14 still just fits, while p016 is skipped.
        for (int write_bits : {16, 32, 14}) {
            UnitLayout units;
            units.write_bits = write_bits;
            const RecordFormat format = Named(c.name);
            // Only units that hold every bit of every field give it back.
            if (std::any_of(format.layout.fields.begin(), format.layout.fields.end(),
                            [&](const RecordField& f) { return f.width > write_bits; }))
                continue;
            const RecordPlan plan = Plan(format, units);
            // The input is whole runs, so no record at the end is completed with zeros; such a
            // completion would come back from packing as extra bytes.
            const Bytes input = RandomBytes(rng, static_cast<size_t>(plan.run_bytes()) * 37);
            const Bytes out = UnpackRecords(plan, input.data(), input.size());
            // Strict packing is the harder check: units that came from unpacking carry the right
            // padding and must not be refused.
            const PackedRecords packed =
                PackRecords(plan, out.data(), plan.UnitsIn(input.size()), true);
            ASSERT_FALSE(packed.failure.has_value()) << c.name << " " << packed.failure->reason;
            Bytes expected = input;
            c.clear_ignored(expected);
            EXPECT_EQ(packed.bytes, expected) << c.name << " into " << write_bits;
        }
    }
}

// A random fields string: whole fields, ignored bits, repeats, lists in
// parentheses, and split fields whose parts lie anywhere in it.
std::string RandomFields(std::mt19937& rng) {
    // Both ends are included. The standard leaves the method of this distribution open, so the
    // same seed may give other strings with another standard library.
    auto pick = [&rng](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    auto whole = [&] {
        std::string item = std::to_string(pick(1, 32));
        if (pick(0, 2) == 0) item += "s";
        return item;
    };
    std::vector<std::string> items;
    // The longest item is 3 * (32 + 9) = 123 bits, so five of them and three split fields stay far
    // below the limit of 65536 bits.
    const int count = pick(1, 5);
    for (int i = 0; i < count; ++i) {
        // Half of the draws, 3 to 5, fall to the default and give a plain whole field.
        switch (pick(0, 5)) {
        case 0: items.push_back("x" + std::to_string(pick(1, 20))); break;
        case 1: items.push_back(std::to_string(pick(2, 3)) + "*" + whole()); break;
        case 2:
            items.push_back(std::to_string(pick(1, 3)) + "*(" + whole() + ",x" +
                            std::to_string(pick(1, 9)) + ")");
            break;
        default: items.push_back(whole()); break;
        }
    }
    // A string that keeps no field is refused by the parser. Only lone ignored bits start with x,
    // as repeated lists start with their count, so the first character is enough to tell.
    if (std::all_of(items.begin(), items.end(), [](const std::string& i) { return i[0] == 'x'; }))
        items.push_back(whole());
    const int splits = pick(0, 3);
    for (int f = 0; f < splits; ++f) {
        const std::string label = std::string(1, static_cast<char>('a' + f));
        const int width = pick(1, 32);
        // The parts lie between neighbouring cuts. With 0 and width always among them, they cover
        // the value exactly once, which the parser demands. Width 12 with extra cuts 4, 12 and 4
        // gives 0, 4, 12 and so the parts [3:0] and [11:4].
        std::vector<int> cuts = {0, width};
        for (int k = pick(0, 3); k > 0; --k) cuts.push_back(pick(1, width));
        std::sort(cuts.begin(), cuts.end());
        // Equal cuts would make a part without bits; unique() finds them only after the sort.
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        const bool is_signed = pick(0, 2) == 0;
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            std::string part = label + "[" + std::to_string(cuts[k + 1] - 1);
            // A part of several bits needs both ends. A single bit is written as [4] or [4:4] at
            // random, so that both spellings are tried.
            if (cuts[k + 1] - 1 != cuts[k] || pick(0, 1) == 0)
                part += ":" + std::to_string(cuts[k]);
            part += "]";
            // One marker on the lowest part is enough to sign the field, wherever that part ends
            // up in the string.
            if (is_signed && k == 0) part += "s";
            // The position may be before the first item or after the last, so parts of one field
            // get out of order, apart from each other and mixed with other fields.
            const auto at = static_cast<std::ptrdiff_t>(pick(0, static_cast<int>(items.size())));
            items.insert(items.begin() + at, part);
        }
    }
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}

// Draws settings that have to compile together with a random layout. `one_field` says whether a
// mask may be drawn: with several fields a mask that changes values is refused.
UnitLayout RandomUnits(std::mt19937& rng, bool one_field) {
    auto pick = [&rng](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    UnitLayout units;
    const int widths[] = {8, 16, 32, 8, 16, 32};
    // Two draws in three take a width of whole bytes, 8, 16 or 32 equally often; the others take 1
    // to 32, which brings in units narrower than their fields.
    units.write_bits = pick(0, 2) == 0 ? pick(1, 32) : widths[pick(0, 5)];
    units.post_padding = pick(0, 2) == 0 ? pick(0, 6) : 0;
    // The cast counts on the three padding values being numbered 0 to 2.
    units.pad = static_cast<PadValue>(pick(0, 2));
    units.unit_order = pick(0, 1) == 0 ? RecordUnitOrder::BigEndian : RecordUnitOrder::LittleEndian;
    if (one_field) {
        units.mask = static_cast<uint32_t>(rng());
        units.op = static_cast<MaskOp>(pick(0, 2));
    }
    return units;
}

// Hands the string back through `text` so that a failing test can print it; the layout alone would
// be harder to reproduce. Bit order and word order are drawn apart from the fields.
RecordFormat RandomFormat(std::mt19937& rng, std::string& text) {
    text = RandomFields(rng);
    const ParsedFields parsed = ParseFields(text);
    EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.failure ? parsed.failure->reason : "");
    RecordFormat format;
    format.layout = parsed.layout;
    format.bit_order = rng() % 2 == 0 ? RecordBitOrder::MsbFirst : RecordBitOrder::LsbFirst;
    // The 5 is the number of word orders and has to grow with the enum, or a new order would not
    // be drawn.
    format.word_order = static_cast<WordOrder>(rng() % 5);
    return format;
}

TEST(RecordPlan, RandomFieldsStringsWriteBackAsTheirLayout) {
    std::mt19937 rng(19);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const RecordFormat format = RandomFormat(rng, text);
        // Layouts are compared, not strings, because writing expands repeats and renames labels.
        const ParsedFields again = ParseFields(FieldsText(format.layout));
        ASSERT_TRUE(again.ok()) << text << " -> " << FieldsText(format.layout);
        ASSERT_EQ(again.layout, format.layout) << text << " -> " << FieldsText(format.layout);
    }
}

TEST(RecordPlan, RandomFieldsStringsUnpackAsTheReference) {
    std::mt19937 rng(14);
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        const RecordFormat format = RandomFormat(rng, text);
        const UnitLayout units = RandomUnits(rng, format.layout.fields.size() == 1);
        const RecordPlan plan = Plan(format, units);
        const size_t run = static_cast<size_t>(plan.run_bytes());
        // Empty, one byte, a few bytes, more than three runs with a tail that may stop inside a
        // record, and exactly one to four runs. The tail is where a record has to be completed
        // with zeros.
        for (size_t size : {size_t{0}, size_t{1}, static_cast<size_t>(rng() % 40),
                            run * 3 + rng() % (run + 9), run * (1 + rng() % 4)}) {
            const Bytes input = RandomBytes(rng, size);
            const Bytes out = UnpackRecords(plan, input.data(), input.size());
            ASSERT_EQ(out, testing::ReferenceUnpack(input, format, units))
                << text << " (" << static_cast<int>(format.word_order) << ", "
                << (format.bit_order == RecordBitOrder::LsbFirst ? "lsb" : "msb") << ") into "
                << units.write_bits << ", post " << units.post_padding << ", pad "
                << static_cast<int>(units.pad) << ", " << size << " bytes";
            // The size predicted from the byte count alone must agree with what was written, since
            // callers can size buffers by it.
            ASSERT_EQ(out.size(), plan.UnpackedBytes(size));
        }
    }
}

// Blocks cut at whole runs compose the units of the whole input; each block
// alone is read in place, never past its end (the sanitizers' build checks
// that on blocks in buffers of their own).
TEST(RecordPlan, BlocksOfWholeRunsComposeTheWholeInput) {
    std::mt19937 rng(18);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const RecordFormat format = RandomFormat(rng, text);
        const UnitLayout units = RandomUnits(rng, format.layout.fields.size() == 1);
        const RecordPlan plan = Plan(format, units);
        const Bytes input = RandomBytes(rng, rng() % 2000);
        // The buffer is sized before the call from UnitsIn and unit_bytes; the return value
        // confirms that as many units were composed.
        Bytes whole(plan.UnitsIn(input.size()) * plan.unit_bytes());
        ASSERT_EQ(ComposeRecordUnits(plan, input.data(), input.size(), whole.data()),
                  plan.UnitsIn(input.size()));
        Bytes pieced;
        for (size_t done = 0; done < input.size();) {
            // Cuts fall on whole runs only. A block that stopped inside a record would have that
            // record completed with zeros, and the next block would start out of step. The last
            // block takes whatever is left, so it alone may be partial.
            const size_t block = std::min(input.size() - done,
                                          static_cast<size_t>(plan.run_bytes()) * (1 + rng() % 9));
            const Bytes alone(input.begin() + static_cast<std::ptrdiff_t>(done),
                              input.begin() + static_cast<std::ptrdiff_t>(done + block));
            // Each block starts a fresh output at its first byte, so the pieces can simply be put
            // one after another.
            Bytes out(plan.UnitsIn(block) * plan.unit_bytes());
            ComposeRecordUnits(plan, alone.data(), alone.size(), out.data());
            pieced.insert(pieced.end(), out.begin(), out.end());
            done += block;
        }
        ASSERT_EQ(pieced, whole) << text;
        // The reference gives the finished output, which the composed units equal only when the
        // plan has no further packing of them to do.
        if (!plan.packed()) {
            ASSERT_EQ(whole, testing::ReferenceUnpack(input, format, units)) << text;
        }
    }
}

// Every field keeps all its bits in its unit: packing gives the input back
// but for the ignored bits, which are 0.
TEST(RecordPlan, RandomFieldsStringsRoundTrip) {
    std::mt19937 rng(15);
    for (int round = 0; round < 1000; ++round) {
        std::string text;
        const RecordFormat format = RandomFormat(rng, text);
        // False keeps the mask out, since AND and the like can destroy bits that packing could not
        // bring back.
        UnitLayout units = RandomUnits(rng, false);
        int widest = 0;
        for (const RecordField& field : format.layout.fields)
            widest = std::max(widest, field.width);
        // Leaves room for the widest field within 32 bits. With a widest field of 30 and a post
        // padding of 6, the padding drops to 2 and the next line raises the unit to 32 bits.
        units.post_padding = std::min(units.post_padding, 32 - widest);
        units.write_bits = std::max(units.write_bits, widest + units.post_padding);
        // XOR is the exception among masks: applying it twice gives the value back, so the trip
        // still has to succeed.
        if (format.layout.fields.size() == 1 && rng() % 2 == 0) {
            units.op = MaskOp::Xor;
            units.mask = static_cast<uint32_t>(rng());
        }
        const RecordPlan plan = Plan(format, units);
        // Zero to four whole runs, the empty input included; no tail has to be completed.
        const Bytes input = RandomBytes(rng, static_cast<size_t>(plan.run_bytes()) * (rng() % 5));
        const Bytes out = UnpackRecords(plan, input.data(), input.size());
        const uint64_t count = plan.UnitsIn(input.size());
        const PackedRecords packed = PackRecords(plan, out.data(), count, true);
        ASSERT_FALSE(packed.failure.has_value()) << text << ": " << packed.failure->reason;
        // The input with its ignored bits cleared, bit by bit.
        const std::vector<uint32_t> values = testing::ReferenceFieldValues(input, format);
        // Writes the reference's values as big-endian units of 32 bits, wide enough for the widest
        // field. Packing these with the reference rebuilds the input with 0 in the ignored bits,
        // without using the plan under test.
        Bytes units_of_values;
        for (uint32_t v : values)
            for (int b = 3; b >= 0; --b)
                units_of_values.push_back(static_cast<uint8_t>(v >> 8 * b));
        UnitLayout plain;
        plain.write_bits = 32;
        const auto cleared =
            testing::ReferencePack(units_of_values, values.size(), format, plain, false);
        ASSERT_TRUE(cleared.has_value());
        ASSERT_EQ(packed.bytes, *cleared) << text << " into " << units.write_bits;
        int covered = 0;
        for (const RecordField& field : format.layout.fields) covered += field.width;
        // Fields do not overlap, so widths that add up to the period leave no ignored bit, and the
        // input itself must come back.
        if (covered == format.layout.period_bits) {
            ASSERT_EQ(packed.bytes, input) << text;
        }
    }
}

TEST(RecordPlan, RandomUnitsPackAsTheReference) {
    std::mt19937 rng(16);
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        const RecordFormat format = RandomFormat(rng, text);
        const UnitLayout units = RandomUnits(rng, format.layout.fields.size() == 1);
        const RecordPlan plan = Plan(format, units);
        // From 0 to 69 units, not rounded to whole records, so the last record may have fields
        // without a unit.
        const uint64_t count = rng() % 70;
        const int m = units.write_bits;
        const bool whole = m == 8 || m == 16 || m == 32;
        // Units of other widths follow each other without gaps, and the last byte is filled up: 3
        // units of 14 bits are 42 bits and take 6 bytes.
        Bytes given = RandomBytes(rng, whole ? count * m / 8 : (count * m + 7) / 8);
        // Units that unpacking could give, half the time: strict takes them.
        if (rng() % 2 == 0) {
            // PackedBytes rounds up to whole records, so this input unpacks to at least `count`
            // units; packing reads only the first `count`.
            const Bytes input = RandomBytes(rng, plan.PackedBytes(count));
            given = UnpackRecords(plan, input.data(), input.size());
        }
        for (bool strict : {false, true}) {
            // Starts at a value that is no possible index here, so a refusal that left it unset
            // would show up in the comparison below.
            uint64_t refused = ~uint64_t{0};
            const auto expected =
                testing::ReferencePack(given, count, format, units, strict, &refused);
            const PackedRecords packed = PackRecords(plan, given.data(), count, strict);
            if (expected.has_value()) {
                ASSERT_FALSE(packed.failure.has_value()) << text << ": " << packed.failure->reason;
                ASSERT_EQ(packed.bytes, *expected)
                    << text << " from " << m << ", strict " << strict;
                ASSERT_EQ(packed.bytes.size(), plan.PackedBytes(count));
            } else {
                ASSERT_TRUE(packed.failure.has_value()) << text;
                EXPECT_EQ(packed.failure->unit, refused) << text;
                // Units run through the fields of a record in order, so with 3 fields unit 7 lies
                // in record 2.
                EXPECT_EQ(packed.failure->record, refused / format.layout.fields.size());
                // A refusal gives no output at all, not the records packed before it.
                EXPECT_TRUE(packed.bytes.empty());
            }
        }
    }
}

TEST(RecordPlan, StrictPackingRefusesValuesOutsideTheirField) {
    // A 16-bit unit fits when the bits above the field are what unpacking would have written
    // there. For 12 bits with zeros, 0x1000 has a stray one. For 12s they must copy bit 11: 0x0800
    // has it set under zeros, 0xF7FF has it clear under ones. An unsigned field with sign padding
    // follows the same rule, so 0x8FFF fails. In "4,12" the first field ends at bit 3, so 0x0010
    // is too large.
    const struct {
        const char* fields;
        PadValue pad;
        uint32_t unit;
        bool fits;
    } cases[] = {
        {"12", PadValue::Zero, 0x0FFF, true},   {"12", PadValue::Zero, 0x1000, false},
        {"12s", PadValue::Zero, 0xF800, true},  {"12s", PadValue::Zero, 0x07FF, true},
        {"12s", PadValue::Zero, 0x0800, false}, {"12s", PadValue::Zero, 0xF7FF, false},
        {"12", PadValue::Sign, 0xFFFF, true},   {"12", PadValue::Sign, 0x8FFF, false},
        {"12", PadValue::One, 0xF123, true},    {"12", PadValue::One, 0x7123, false},
        {"16", PadValue::Zero, 0xFFFF, true},   {"4,12", PadValue::Zero, 0x0010, false},
    };
    for (const auto& c : cases) {
        UnitLayout units;
        units.pad = c.pad;
        const RecordPlan plan = Plan({ParseFields(c.fields).layout}, units);
        // Two units, big-endian; the second is 0, which fits the 12-bit field of "4,12", so only
        // the first can be refused.
        const Bytes given = {static_cast<uint8_t>(c.unit >> 8), static_cast<uint8_t>(c.unit), 0, 0};
        const PackedRecords packed = PackRecords(plan, given.data(), plan.kept_fields(), true);
        EXPECT_EQ(!packed.failure.has_value(), c.fits) << c.fields << " " << std::hex << c.unit;
        if (packed.failure) {
            EXPECT_EQ(packed.failure->unit, 0u);
            EXPECT_EQ(packed.failure->value, c.unit);
            EXPECT_NE(packed.failure->reason.find("-bit"), std::string::npos);
        }
        // Without strict packing the same units are taken, the stray bits above the field being no
        // reason to refuse.
        EXPECT_FALSE(PackRecords(plan, given.data(), plan.kept_fields(), false).failure);
    }
}

TEST(RecordPlan, TheLastRecordEndsWithTheInput) {
    UnitLayout units;
    const RecordPlan raw12 = Plan(Named("mipi-raw12"), units);
    // 4 bytes: two records, the second from one byte and zeros.
    const Bytes input = {0x12, 0x34, 0x56, 0x78};
    // 0x12 and the low half of 0x56 give 0x126, 0x34 and its high half give 0x345. The second
    // record is 78 00 00, so it gives 0x780 and a last unit made of zeros alone.
    EXPECT_EQ(Words16(UnpackRecords(raw12, input.data(), input.size())),
              (std::vector<uint32_t>{0x126, 0x345, 0x780, 0x000}));
    // An input that ends inside a word is completed with zero bytes.
    const RecordPlan p010 = Plan(Named("p010"), units);
    const Bytes odd = {0xC0, 0xFF, 0xC0};
    // The words are 0xFFC0 and, once completed, 0x00C0; shifted down by 6 they give 0x3FF and 3.
    EXPECT_EQ(Words16(UnpackRecords(p010, odd.data(), odd.size())),
              (std::vector<uint32_t>{0x3FF, 0x003}));
    EXPECT_EQ(p010.RecordsIn(3), 2u);
    EXPECT_EQ(raw12.RecordsIn(0), 0u);
    EXPECT_TRUE(UnpackRecords(raw12, input.data(), 0).empty());
    // Three units need two records of two fields, so two whole records of 3 bytes are written. In
    // the next line a single unit likewise fills a whole v210 word.
    EXPECT_EQ(raw12.PackedBytes(3), 6u);
    EXPECT_EQ(Plan(Named("v210"), units).PackedBytes(1), 4u);
}

TEST(RecordPlan, RefusedSettings) {
    // Two fields of unequal width, for which a mask is refused unless it leaves the values of both
    // unchanged.
    const RecordFormat two{ParseFields("4,12").layout};
    UnitLayout units;
    units.mask = 0x0F0;
    CompiledRecordPlan compiled = CompileRecordPlan(two, units);
    ASSERT_TRUE(compiled.failure.has_value());
    EXPECT_EQ(compiled.failure->token, "mask");
    units.mask = 0;
    units.op = MaskOp::Xor;  // XOR 0 changes nothing
    EXPECT_TRUE(CompileRecordPlan(two, units).plan.has_value());
    units.op = MaskOp::And;
    units.mask = 0xFFFF;  // all ones in every field
    EXPECT_TRUE(CompileRecordPlan(two, units).plan.has_value());
    units = {};
    // 33 and 0 lie just outside the widths taken, 1 to 32. The units are reset first so that the
    // mask set above cannot be the cause of the refusal.
    units.write_bits = 33;
    EXPECT_EQ(CompileRecordPlan(two, units).failure->token, "write_bits");
    units.write_bits = 0;
    EXPECT_EQ(CompileRecordPlan(two, units).failure->token, "write_bits");
    units = {};
    units.post_padding = -1;
    EXPECT_EQ(CompileRecordPlan(two, units).failure->token, "post_padding");
    // A default format has no fields, which is refused here just as the parser refuses an empty
    // string.
    EXPECT_EQ(CompileRecordPlan(RecordFormat{}, UnitLayout{}).failure->token, "fields");
    // 65535 one-bit fields make whole bytes in 8 records only: 524280
    // fields; 8192 fields of a period of 65535 bits, whole 32-bit words in
    // 32 records: 262144, the most.
    RecordFormat many{ParseFields("65535*1").layout};
    EXPECT_EQ(CompileRecordPlan(many, UnitLayout{}).failure->token, "fields");
    // 8191 * 8 + 7 = 65535 bits, an odd period, so 32 records are needed before one ends on a
    // border of a 32-bit word.
    many.layout = ParseFields("8191*8,7").layout;
    many.word_order = WordOrder::Little32;
    EXPECT_TRUE(CompileRecordPlan(many, UnitLayout{}).plan.has_value());
    // The same period with one field more: 8193 * 32 = 262176 fields, past the limit of 262144.
    many.layout = ParseFields("8191*8,6,1").layout;
    EXPECT_EQ(CompileRecordPlan(many, UnitLayout{}).failure->token, "fields");
    // One field takes the mask.
    units = {};
    units.mask = 0x0F0;
    EXPECT_TRUE(CompileRecordPlan({OneFieldRecord(12)}, units).plan.has_value());
}

// The plain settings are the record of one kept field: byte for byte the
// transform's output, through the engine's own run and the reference.
TEST(RecordPlan, OneFieldRecordIsThePlainTransform) {
    std::mt19937 rng(17);
    for (int round = 0; round < 1500; ++round) {
        const int n = static_cast<int>(rng() % 32) + 1;
        const int m = static_cast<int>(rng() % 32) + 1;
        // The padding left over once the value is in its unit; a unit no wider than the field has
        // none, and `post` then has to be 0.
        const int total = std::max(0, m - n);
        const int post = total == 0 ? 0 : static_cast<int>(rng() % (total + 1));
        // One draw sets the padding on both sides: 0 is zeros, 1 is ones, 2 is copies of the sign.
        // The transform takes ones as a flag and the sign through Signed(), the record plan takes
        // a PadValue.
        const int pad = static_cast<int>(rng() % 3);
        TransformSettings s = testing::Settings(n, m, static_cast<uint32_t>(rng()),
                                                static_cast<MaskOp>(rng() % 3), post, pad == 1);
        if (pad == 2) s = testing::Signed(s);
        StreamFormat stream;
        stream.bit_order = rng() % 2 == 0 ? RecordBitOrder::MsbFirst : RecordBitOrder::LsbFirst;
        const bool whole = m == 8 || m == 16 || m == 32;
        // Little-endian units are drawn only for 8, 16 and 32 bits, where a unit is whole bytes;
        // other widths stay big-endian.
        stream.unit_order =
            whole && rng() % 2 == 0 ? RecordUnitOrder::LittleEndian : RecordUnitOrder::BigEndian;
        // Makes the transform join units of other widths without gaps, the form UnpackRecords
        // gives them in.
        stream.pack_other_widths = true;
        UnitLayout units;
        units.write_bits = m;
        units.post_padding = post;
        units.pad = pad == 2 ? PadValue::Sign : pad == 1 ? PadValue::One : PadValue::Zero;
        units.unit_order = stream.unit_order;
        // Taken from the settings rather than drawn again, so that both sides apply the same mask.
        units.mask = s.mask;
        units.op = s.op;
        const RecordPlan plan = Plan({OneFieldRecord(n), stream.bit_order}, units);
        const Bytes input = RandomBytes(rng, rng() % 300);
        const Bytes out = UnpackRecords(plan, input.data(), input.size());
        ASSERT_EQ(out, testing::ReferenceTransform(input, s, stream))
            << n << " -> " << m << ", post " << post << ", pad " << pad;
        // The engine's own run is compared in one round of ten, 150 in total; the reference is
        // compared in all of them.
        if (round % 10 == 0) {
            testing::RunOptions options;
            options.format = stream;
            const testing::RunResult run = testing::RunStream(s, input, options);
            ASSERT_TRUE(run.failure.ok);
            ASSERT_EQ(out, run.output) << n << " -> " << m;
        }
    }
}

}  // namespace
}  // namespace skelvane
