// SPDX-License-Identifier: MIT
// The public library's records: named formats and fields strings through
// Transform, TransformInto, OutputSize, the Transformer in pieces and the
// packing back, with the record faults as InvalidSetting.
#include <gtest/gtest.h>
#include <skelvane/skelvane.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using skelvane::CheckedRecords;
using skelvane::InputOrder;
using skelvane::RecordSettings;
using skelvane::Settings;

RecordSettings Format(const std::string& name) {
    RecordSettings r;
    r.format = name;
    return r;
}

RecordSettings Fields(const std::string& text) {
    RecordSettings r;
    r.fields = text;
    return r;
}

// Big-endian 16-bit units as values.
std::vector<int> Units16(const Bytes& bytes) {
    std::vector<int> values;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) values.push_back(bytes[i] << 8 | bytes[i + 1]);
    return values;
}

Bytes RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

TEST(LibraryRecords, NamedFormatsGiveTheirValues) {
    struct Case {
        const char* format;
        Bytes input;
        std::vector<int> values;
    };
    // Each worked by hand from the format's description.
    const std::vector<Case> cases = {
        // RAW12: high bytes 0xab, 0xcd, then the low nibbles 0x21 (a's low 1, b's 2).
        {"mipi-raw12", {0xab, 0xcd, 0x21}, {0xab1, 0xcd2}},
        // RAW10: four high bytes, then 2 low bits each from bit 0 up.
        {"mipi-raw10", {0x01, 0x02, 0x03, 0x04, 0b11100100}, {0x004, 0x009, 0x00e, 0x013}},
        // v210: three 10-bit values in a little-endian 32-bit word.
        {"v210", {0x01, 0x08, 0x30, 0x00}, {0x001, 0x002, 0x003}},
        // P010: the value in the top 10 bits of little-endian words.
        {"p010", {0x40, 0x00, 0xc0, 0xff}, {0x001, 0x3ff}},
        // iq12: signed 12-bit pairs, msb first; 0x800 is -2048.
        {"iq12", {0x80, 0x07, 0xff}, {0xf800, 0x07ff}},
    };
    for (const Case& c : cases) {
        const Bytes out = skelvane::Transform(c.input, Settings{}, Format(c.format));
        EXPECT_EQ(Units16(out), c.values) << c.format;
        EXPECT_EQ(skelvane::OutputSize(c.input.size(), Settings{}, Format(c.format)), out.size())
            << c.format;
    }
}

TEST(LibraryRecords, FormatsListsEveryNameWithItsFields) {
    const std::vector<skelvane::FormatInfo> formats = skelvane::Formats();
    ASSERT_GE(formats.size(), 12u);
    std::vector<std::string> names;
    for (const skelvane::FormatInfo& f : formats) {
        names.push_back(f.name);
        EXPECT_FALSE(f.description.empty()) << f.name;
        // Each format is its own fields string read in its orders.
        RecordSettings fields = Fields(f.fields);
        fields.input_order = f.input_order;
        Settings s;
        s.bit_order = f.bit_order;
        const Bytes input = RandomBytes(60, 3);
        EXPECT_EQ(skelvane::Transform(input, Settings{}, Format(f.name)),
                  skelvane::Transform(input, s, fields))
            << f.name;
    }
    for (const char* name :
         {"mipi-raw10", "mipi-raw12", "mipi-raw14", "mono10packed", "mono12packed", "mono10p",
          "mono12p", "v210", "p010", "p012", "p016", "iq12"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST(LibraryRecords, FieldsWithPaddingRangeAndPackedUnits) {
    // Two fields, signed and unsigned, into 12-bit packed units from byte 1 on.
    Settings s;
    s.write_bits = 12;
    s.skip = 1;
    s.count = 3;
    const Bytes input = {0xee, 0xf0, 0x1f, 0xff, 0x99};
    // The range f0 1f ff: fields 4s = 0xf (-1), 8 = 0x01, x4, then 4s 0xf,
    // 8 0xff, cut short. Units 0xfff, 0x001, 0xfff, 0x0f0: every record
    // that start in the range.
    const Bytes out = skelvane::Transform(input, s, Fields("4s,8,x4"));
    EXPECT_EQ(out, (Bytes{0xff, 0xf0, 0x01, 0xff, 0xf0, 0xf0}));
}

TEST(LibraryRecords, TransformerInPiecesGivesTheWholeTransform) {
    const Bytes input = RandomBytes(4099, 11);
    const std::vector<std::pair<Settings, RecordSettings>> cases = [] {
        std::vector<std::pair<Settings, RecordSettings>> c;
        c.push_back({Settings{}, Format("mipi-raw12")});
        c.push_back({Settings{}, Format("v210")});
        Settings packed;
        packed.write_bits = 11;
        packed.skip = 5;
        packed.count = 3000;
        c.push_back({packed, Fields("3*(5s,x1),a[9:4],a[3:0]")});
        Settings wide;
        wide.write_bits = 32;
        wide.unit_order = skelvane::UnitOrder::Little;
        RecordSettings words = Fields("13,19s");
        words.input_order = InputOrder::Little32;
        c.push_back({wide, words});
        Settings plain;
        plain.read_bits = 12;
        RecordSettings little = RecordSettings{};
        little.input_order = InputOrder::Little16;
        c.push_back({plain, little});
        return c;
    }();
    std::mt19937 random(5);
    for (const auto& [settings, records] : cases) {
        const CheckedRecords checked(settings, records);
        const Bytes whole = checked.Transform(input);
        ASSERT_EQ(whole.size(), checked.OutputSize(input.size()));
        skelvane::Transformer t(checked);
        Bytes pieces;
        for (size_t at = 0; at < input.size();) {
            const size_t size = std::min<size_t>(input.size() - at, random() % 40);
            const std::span<const uint8_t> piece(input.data() + at, size);
            const uint64_t expected = t.FeedSize(size);
            Bytes out(static_cast<size_t>(expected) + 3, 0xaa);
            const size_t written = t.FeedInto(piece, out);
            EXPECT_EQ(written, expected);
            EXPECT_TRUE(std::all_of(out.begin() + static_cast<ptrdiff_t>(written), out.end(),
                                    [](uint8_t b) { return b == 0xaa; }));
            pieces.insert(pieces.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(written));
            at += size;
        }
        const uint64_t last = t.FinishSize();
        const Bytes tail = t.Finish();
        EXPECT_EQ(tail.size(), last);
        pieces.insert(pieces.end(), tail.begin(), tail.end());
        EXPECT_EQ(pieces, whole) << records.format << records.fields;
        EXPECT_TRUE(t.Finish().empty());
    }
}

TEST(LibraryRecords, FeedSizeIsExact) {
    Settings s;
    s.write_bits = 10;
    const CheckedRecords checked(s, Format("mipi-raw12"));
    skelvane::Transformer t(checked);
    const Bytes input = RandomBytes(100, 2);
    for (size_t at = 0; at < input.size(); at += 7) {
        const size_t size = std::min<size_t>(7, input.size() - at);
        const uint64_t expected = t.FeedSize(size);
        EXPECT_EQ(t.Feed({input.data() + at, size}).size(), expected) << at;
    }
}

TEST(LibraryRecords, PackInvertsTheTransform) {
    const Bytes input = RandomBytes(3 * 40, 9);
    for (const char* name : {"mipi-raw12", "mipi-raw10", "mipi-raw14", "mono10packed",
                             "mono12packed", "v210", "p016", "iq12"}) {
        const CheckedRecords checked(Settings{}, Format(name));
        const Bytes units = checked.Transform(input);
        const uint64_t count = units.size() / 2;
        const Bytes packed = checked.Pack(units, count, true);
        ASSERT_EQ(packed.size(), checked.PackedSize(count)) << name;
        // The bytes of whole records come back; ignored bits as 0.
        EXPECT_EQ(checked.Transform(packed), units) << name;
    }
    const CheckedRecords raw12(Settings{}, Format("mipi-raw12"));
    const Bytes back = raw12.Pack(Bytes{0x0a, 0xb1, 0x0c, 0xd2}, 2, true);
    EXPECT_EQ(back, (Bytes{0xab, 0xcd, 0x21}));
}

TEST(LibraryRecords, StrictPackingNamesTheUnitThatDoesNotFit) {
    const CheckedRecords fields(Settings{}, Fields("12s,12"));
    // 0x0800 is 2048: no 12-bit signed value; 0xf800 is -2048, which fits.
    const Bytes units = {0xf8, 0x00, 0x0f, 0xff, 0x08, 0x00, 0x00, 0x01};
    try {
        (void)fields.Pack(units, 4, true);
        FAIL() << "no MisfitUnit";
    } catch (const skelvane::MisfitUnit& e) {
        EXPECT_EQ(e.unit(), 2u);
        EXPECT_EQ(e.record(), 1u);
        EXPECT_EQ(e.field(), 0);
        EXPECT_EQ(e.value(), 0x800u);
        EXPECT_NE(std::string(e.what()).find("12-bit signed"), std::string::npos) << e.what();
    }
    // Not strict: the low bits, as they are.
    EXPECT_EQ(fields.Pack(units, 4, false), (Bytes{0x80, 0x0f, 0xff, 0x80, 0x00, 0x01}));
    // Units the span does not hold, and an output too small.
    Bytes out(2);
    EXPECT_THROW(fields.PackInto(units, 5, out, false), std::invalid_argument);
    EXPECT_THROW(fields.PackInto(units, 4, out, false), std::invalid_argument);
}

TEST(LibraryRecords, RecordFaultsAreInvalidSettings) {
    struct Case {
        Settings settings;
        RecordSettings records;
        skelvane::Setting setting;
        const char* what;
    };
    RecordSettings both = Format("v210");
    both.fields = "12";
    RecordSettings order = Format("v210");
    order.input_order = InputOrder::Big16;
    RecordSettings given_bits = Fields("12,12");
    given_bits.read_bits_given = true;
    RecordSettings given_order = Format("v210");
    given_order.bit_order_given = true;
    Settings masked;
    masked.mask = 0xf;
    const std::vector<Case> cases = {
        {Settings{}, Format("raw12"), skelvane::Setting::Format,
         "--format: 'raw12' is not a named format; allowed: mipi-raw10"},
        {Settings{}, both, skelvane::Setting::Fields,
         "--fields: '12' is given with a named format"},
        {Settings{}, Fields("12q"), skelvane::Setting::Fields, "--fields: '12q' has "},
        {Settings{}, order, skelvane::Setting::InputOrder,
         "--input-order: 'big16' is not the format's input order; allowed with --format v210: "
         "little32, or none given"},
        {Settings{}, given_bits, skelvane::Setting::ReadBits,
         "-r/--read-bits: 16 is given with a record"},
        {Settings{}, given_order, skelvane::Setting::BitOrder,
         "--bit-order: 'msb' is not the format's bit order; allowed with --format v210: lsb, or "
         "none given"},
        {masked, Fields("12,12"), skelvane::Setting::Mask,
         "-m/--mask: 0xf is given with a record of 2"},
    };
    for (const Case& c : cases) {
        try {
            (void)CheckedRecords(c.settings, c.records);
            ADD_FAILURE() << c.what;
        } catch (const skelvane::InvalidSetting& e) {
            EXPECT_EQ(e.setting(), c.setting) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(c.what, 0), 0u) << e.what();
        }
    }
    // The parts in the keywords: "with format=v210".
    try {
        (void)CheckedRecords(Settings{}, given_order);
    } catch (const skelvane::InvalidSetting& e) {
        EXPECT_EQ(e.condition(), "with format=v210");
        EXPECT_EQ(e.allowed(), "lsb, or none given");
    }
    // The bit order is the format's own when it is not said to be given.
    EXPECT_EQ(CheckedRecords(Settings{}, Format("v210")).bit_order(), skelvane::BitOrder::Lsb);
    EXPECT_THROW(skelvane::ParseInputOrder("little8"), skelvane::SettingsError);
    EXPECT_EQ(skelvane::ParseInputOrder("Little16"), InputOrder::Little16);
}

TEST(LibraryRecords, TakeReportsTheRecordBeforeTheWidths) {
    // A bad format and a bad write width: the format is checked first.
    try {
        (void)CheckedRecords::Take([](skelvane::Setting setting, Settings& s, RecordSettings& r) {
            if (setting == skelvane::Setting::Format) r.format = "nope";
            if (setting == skelvane::Setting::WriteBits) s.write_bits = 0;
        });
        FAIL();
    } catch (const skelvane::InvalidSetting& e) {
        EXPECT_EQ(e.setting(), skelvane::Setting::Format) << e.what();
    }
    const CheckedRecords taken =
        CheckedRecords::Take([](skelvane::Setting setting, Settings& s, RecordSettings& r) {
            if (setting == skelvane::Setting::Fields) r.fields = "10,x6";
            if (setting == skelvane::Setting::WriteBits) s.write_bits = 8;
        });
    EXPECT_EQ(taken.kept_fields(), 1);
    EXPECT_EQ(taken.field_width(0), 10);
    EXPECT_EQ(taken.period_bits(), 16);
    EXPECT_THROW((void)taken.field_width(1), std::out_of_range);
    // The first release's Take skips the record settings.
    const skelvane::CheckedSettings plain =
        skelvane::CheckedSettings::Take([](skelvane::Setting setting, Settings& s) {
            if (setting == skelvane::Setting::ReadBits) s.read_bits = 12;
        });
    EXPECT_EQ(plain.settings().read_bits, 12);
}

TEST(LibraryRecords, BadSpansAreRefused) {
    const CheckedRecords checked(Settings{}, Format("mipi-raw12"));
    Bytes data = RandomBytes(30, 1);
    Bytes small(checked.OutputSize(data.size()) - 1);
    EXPECT_THROW(checked.TransformInto(data, small), std::invalid_argument);
    // An output over its own input.
    EXPECT_THROW(checked.TransformInto(std::span<const uint8_t>(data).first(6),
                                       std::span<uint8_t>(data).subspan(2)),
                 std::invalid_argument);
    EXPECT_THROW(
        checked.TransformInto(
            std::span<const uint8_t>(static_cast<const uint8_t*>(nullptr), size_t{3}), small),
        std::invalid_argument);
}

}  // namespace
