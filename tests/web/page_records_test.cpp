// SPDX-License-Identifier: MIT
// The web page's records, in the module's own code, under node: a record
// run pushed in pieces (RecordPush) gives the engine's whole unpacking of
// the range for any split, packed widths among them; the panel's settings
// go through the engine's checks with its faults as data; the worker's
// text of the checked options gives the same setup back.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/compute/record_layout.h"
#include "engine/compute/record_plan.h"
#include "engine/compute/run_options.h"
#include "form/control_ids.h"
#include "tests/support/recording_form.h"
#include "ui/web/page_settings.h"
#include "ui/web/record_push.h"
#include "ui/web/web_run.h"

namespace skelvane::web {
namespace {

// Compares two independent routes to the same result, so that neither needs a stored answer.
// Seeded random bytes go through a plan from PlanOf, once whole through UnpackRecords and once
// through Pushed in random pieces, and both outputs must be equal. Peek lines are compared with
// text worked out by hand. The settings tests start from StartingForm, change a few controls, and
// look at the fault or setup that TakePageSettings returns; a setup is then written as text and
// read back. The fixed seeds make each failure repeatable.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(rng());
    return bytes;
}

// Only the write width, pad value and post padding are set here; the other members of the units
// keep their defaults. The plan is moved out of the compile result, which is local and dies on
// return.
RecordPlan PlanOf(const RecordFormat& format, int write_bits, PadValue pad, int post) {
    UnitLayout units;
    units.write_bits = write_bits;
    units.pad = pad;
    units.post_padding = post;
    CompiledRecordPlan compiled = CompileRecordPlan(format, units);
    EXPECT_TRUE(compiled.plan.has_value());
    return std::move(*compiled.plan);
}

// Pushes `input` in pieces whose sizes come from `rng` (1 to `most` bytes).
std::vector<uint8_t> Pushed(const RecordPlan& plan, const std::vector<uint8_t>& input,
                            uint64_t skip, std::optional<uint64_t> count, std::mt19937& rng,
                            size_t most) {
    // One push object takes the whole input, since skip and count are measured over the entire
    // stream and not per piece.
    RecordPush push(plan, skip, count);
    std::vector<uint8_t> out;
    for (size_t at = 0; at < input.size();) {
        // With `most` 5 the remainder is 0 to 4, so a piece is 1 to 5 bytes. It is never empty,
        // which keeps the loop advancing, and the last piece is cut to what is left.
        const size_t piece = std::min(input.size() - at, size_t{1} + rng() % most);
        // The bound is asked before Feed, for the state the push is in at that moment. Feed may
        // make fewer bytes than the bound, so only the first `made` bytes of the room are kept.
        std::vector<uint8_t> room(static_cast<size_t>(push.FeedBound(piece)));
        const size_t made = push.Feed({input.data() + at, piece}, room);
        EXPECT_LE(made, room.size());
        out.insert(out.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(made));
        at += piece;
    }
    // Units still held back after the last piece come out here. Empty input skips the loop
    // altogether and reaches only this step.
    std::vector<uint8_t> room(static_cast<size_t>(push.FinishBound()));
    const size_t made = push.Finish(room);
    out.insert(out.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(made));
    // A second Finish must give nothing, or the tail would appear twice in the output.
    EXPECT_EQ(push.Finish(room), 0u);
    return out;
}

TEST(RecordPushTest, AnySplitOfTheRangeGivesTheWholeUnpacking) {
    struct Case {
        const char* fields;  // a named format's name, or fields
        int write_bits;
        PadValue pad;
        int post;
    };
    // The rows vary in whether units fill whole bytes and records end on byte boundaries. For
    // example, "12s,x3,5" takes 12 + 3 + 5 = 20 bits, so two records share 5 bytes and every
    // second one starts in the middle of a byte.
    const Case cases[] = {
        {"mipi-raw12", 16, PadValue::Sign, 0},  // whole units
        {"mipi-raw12", 12, PadValue::Zero, 0},  // packed, as wide as the field
        {"mipi-raw10", 14, PadValue::One, 2},   // packed, with padding
        {"v210", 32, PadValue::Zero, 0},        // 32-bit words turned
        {"p010", 10, PadValue::Zero, 0},        // packed from 16-bit words
        {"12s,x3,5", 8, PadValue::Zero, 0},     // a period of no whole byte
        {"3", 5, PadValue::One, 1},             // short fields, packed
    };
    // The generator is shared by all cases and not reseeded, so the cuts differ from run to run of
    // Pushed, yet the whole test repeats exactly.
    std::mt19937 rng(2027);
    for (const Case& c : cases) {
        // A null result means the text is no format's name and is parsed as a field list, read msb
        // first with no word turning.
        const NamedFormat* named = FindNamedFormat(c.fields);
        const RecordFormat format = named ? NamedRecordFormat(*named)
                                          : RecordFormat{ParseFields(c.fields).layout,
                                                         RecordBitOrder::MsbFirst, WordOrder::None};
        const RecordPlan plan = PlanOf(format, c.write_bits, c.pad, c.post);
        for (const size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{1000}, size_t{70001}}) {
            const std::vector<uint8_t> input = RandomBytes(size, static_cast<uint32_t>(size));
            // The ranges are the whole input, a skip alone, a skip with a count, and a skip past
            // the end. For size 1000 the pair {5, 611} covers bytes 5 to 615; for size 7 it covers
            // only bytes 5 and 6.
            for (const auto& [skip, count] :
                 std::vector<std::pair<uint64_t, std::optional<uint64_t>>>{
                     {0, std::nullopt}, {3, std::nullopt}, {5, 611}, {size + 9, std::nullopt}}) {
                // Clamping the start to the size keeps `to - from` from wrapping below zero. A
                // skip of size + 9 gives from = to = size, an empty range.
                const size_t from = static_cast<size_t>(std::min<uint64_t>(skip, size));
                const size_t to = static_cast<size_t>(
                    count ? std::min<uint64_t>(size, from + *count) : uint64_t{size});
                const std::vector<uint8_t> expected =
                    UnpackRecords(plan, input.data() + from, to - from);
                for (const size_t most : {size_t{1}, size_t{5}, size_t{4099}, size_t{1} << 20}) {
                    // Single-byte pieces are left out for 70001 bytes alone, where each range
                    // would need 70001 Feed calls.
                    if (most == 1 && size > 1000) continue;
                    const std::vector<uint8_t> got = Pushed(plan, input, skip, count, rng, most);
                    ASSERT_EQ(got, expected) << c.fields << " into " << c.write_bits << ", " << size
                                             << " bytes from " << skip << ", pieces of " << most;
                }
            }
        }
    }
}

TEST(RecordPeekTest, ShowsEachUnitWithItsRecordFieldAndBits) {
    // mipi-raw12 of 0x123 and 0xABC, then a record cut short after a byte.
    const RecordPlan plan =
        PlanOf(NamedRecordFormat(*FindNamedFormat("mipi-raw12")), 16, PadValue::Zero, 0);
    const std::string head("\x12\xAB\xC3\x45", 4);
    // Eight units are four records of two fields, at 3 bytes a record.
    EXPECT_EQ(plan.BytesForUnits(8), 12u);
    // Bit numbers count from the start of the input, so byte 100 begins at bit 800 and the 4 bytes
    // end at 832. The third byte, C3, gives its low half to field 0 (0x123) and its high half to
    // field 1 (0xABC). The lone 45 makes 0x450 with the missing bits as zeros. Eight units are
    // asked for but four come back: the cut record is shown in full and no record after it.
    EXPECT_EQ(RecordPeekLines(plan, 100, head, 8),
              "0  0123  record 0 field 0  bits 800-807,816-819  000100100011\n"
              "1  0abc  record 0 field 1  bits 808-815,820-823  101010111100\n"
              "2  0450  record 1 field 0  bits 824-831,840-843  010001010000"
              "  past the end from bit 832\n"
              "3  0000  record 1 field 1  bits 832-839,844-847  000000000000"
              "  past the end from bit 832\n");
    EXPECT_EQ(RecordPeekLines(plan, 0, head, 1),
              "0  0123  record 0 field 0  bits 0-7,16-19  000100100011\n");
    EXPECT_EQ(RecordPeekLines(plan, 0, "", 8), "");
    // A signed field of msb order read from little-endian 16-bit words:
    // bytes 34 12 are the word 0x1234, its top 12 bits 0x123.
    const RecordPlan words = PlanOf(
        RecordFormat{ParseFields("12s,x4").layout, RecordBitOrder::MsbFirst, WordOrder::Little16},
        16, PadValue::Zero, 0);
    // The explicit length is needed because the zero byte would otherwise end the string. The
    // second word is 0x8000, whose top 12 bits are 0x800; the field is signed, so it widens to
    // f800 even though the pad value is Zero.
    EXPECT_EQ(RecordPeekLines(words, 0, std::string("\x34\x12\x00\x80", 4), 2),
              "0  0123  record 0 field 0  bits 0-11  000100100011\n"
              "1  f800  record 1 field 0  bits 16-27  100000000000\n");
}

// The form's settings as the page's starting window has them: 16 bits
// into 16, mask all ones, AND, 0's.
testing::RecordingForm StartingForm() {
    testing::RecordingForm form;
    form.texts[IDC_READ_BITS] = "16";
    form.texts[IDC_WRITE_BITS] = "16";
    form.texts[IDC_PRE_PADDING] = "0";
    form.texts[IDC_POST_PADDING] = "0";
    for (int i = 0; i < 32; ++i) form.checks[MaskBoxId(i)] = 1;
    form.checks[IDC_OP_AND] = 1;
    form.checks[IDC_PAD_ZEROS] = 1;
    return form;
}

TEST(PageSettingsTest, TheEngineDecidesAndWordsTheFaults) {
    struct Case {
        PanelSettings panel;
        RunSetting setting;
        std::string message;  // the page's text of the fault, its start
    };
    // Each message is only the beginning of the expected text. A count of 99999999999G is well
    // formed but exceeds 64 bits, so it is reported as out of range, unlike 12Q, which is no byte
    // count at all.
    const Case cases[] = {
        {{.fields = "12,40s"},
         RunSetting::Fields,
         "fields: '12,40s' has '40s' at 3: a field's width is 1 to 32; allowed: fields "
         "separated by commas"},
        {{.format = "raw99"}, RunSetting::Format, "format: 'raw99' is not a named format"},
        {{.format = "iq12", .fields = "12"},
         RunSetting::Fields,
         "fields: '12' is given with a named format"},
        {{.format = "mipi-raw12", .bit_order = "msb"},
         RunSetting::BitOrder,
         "bit_order: 'msb' is not the format's bit order"},
        {{.format = "v210", .input_order = "big32"},
         RunSetting::InputOrder,
         "input_order: 'big32' is not the format's input order"},
        {{.input_order = "big64"}, RunSetting::InputOrder, "input_order: 'big64' is not"},
        {{.skip = "12Q"}, RunSetting::Skip, "skip: '12Q' is not a byte count"},
        {{.count = "99999999999G"}, RunSetting::Count, "count: 99999999999G is out of range"},
    };
    for (const Case& c : cases) {
        testing::RecordingForm form = StartingForm();
        const PageSetup page = TakePageSettings(form, c.panel);
        // This has to be an ASSERT, since the lines below dereference the fault.
        ASSERT_TRUE(page.fault.has_value()) << c.message;
        EXPECT_FALSE(page.setup.has_value());
        EXPECT_EQ(page.fault->setting, c.setting) << c.message;
        EXPECT_EQ(FaultText(*page.fault).substr(0, c.message.size()), c.message);
    }
}

TEST(PageSettingsTest, ARecordTakesTheFormsWriteWidthAndPostPadding) {
    testing::RecordingForm form = StartingForm();
    // 12 + 1 + 3 fills the 16 bits written, so the form is consistent in itself, while the record
    // must pick up only the 16 and the 3.
    form.texts[IDC_READ_BITS] = "12";
    form.texts[IDC_PRE_PADDING] = "1";
    form.texts[IDC_POST_PADDING] = "3";
    // The form's read width and its pre-padding are not the record's.
    const PageSetup page = TakePageSettings(form, {.format = "mipi-raw12", .skip = "4K"});
    ASSERT_TRUE(page.record()) << (page.fault ? FaultText(*page.fault) : "");
    EXPECT_EQ(page.setup->records->units().write_bits, 16);
    EXPECT_EQ(page.setup->records->units().post_padding, 3);
    EXPECT_EQ(page.setup->format.skip_bytes, 4096u);
    EXPECT_FALSE(page.options.given.read_bits);
    // The form's pre-padding with the padding total of its own read width.
    form.texts[IDC_READ_BITS] = "16";
    form.texts[IDC_PRE_PADDING] = "0";
    form.texts[IDC_POST_PADDING] = "0";
    // Naming neither a format nor fields gives a plain run, where the panel's bit order and sign
    // go to the stream format and the settings instead of a record plan.
    const PageSetup plain = TakePageSettings(form, {.bit_order = "lsb", .sign = true});
    ASSERT_TRUE(plain.setup.has_value());
    EXPECT_FALSE(plain.record());
    EXPECT_EQ(plain.setup->format.bit_order, StreamBitOrder::LsbFirst);
    EXPECT_TRUE(plain.setup->settings.sign_extend);
    // A mask of the form's that is not all ones, with a record of two fields.
    form.checks[MaskBoxId(0)] = 0;
    const PageSetup masked = TakePageSettings(form, {.format = "mipi-raw12"});
    ASSERT_TRUE(masked.fault.has_value());
    EXPECT_EQ(masked.fault->setting, RunSetting::Mask);
}

TEST(PageSettingsTest, TheWorkersTextGivesTheSameSetup) {
    // The third panel's count is 2^64 - 1, the largest 64-bit value, which must come through the
    // text without loss.
    const PanelSettings panels[] = {
        {.format = "mipi-raw10", .unit_order = "little", .sign = true, .skip = "3", .count = "1M"},
        {.fields = "a[11:4],b[11:4],a[3:0],b[3:0]", .bit_order = "lsb", .input_order = "little16"},
        {.bit_order = "lsb", .unit_order = "little", .count = "18446744073709551615"},
        {.input_order = "big32"},
    };
    const std::vector<uint8_t> input = RandomBytes(4099, 5);
    for (const PanelSettings& panel : panels) {
        testing::RecordingForm form = StartingForm();
        // 12 bits read and 4 of pre-padding make up the 16 written, with no post padding.
        form.texts[IDC_READ_BITS] = "12";
        form.texts[IDC_PRE_PADDING] = "4";
        // The plain settings with a mask and XOR; a record of several
        // fields takes neither.
        if (panel.format.empty() && panel.fields.empty()) {
            form.checks[IDC_OP_AND] = 0;
            form.checks[IDC_OP_XOR] = 1;
            form.checks[MaskBoxId(3)] = 0;
        }
        const PageSetup page = TakePageSettings(form, panel);
        ASSERT_TRUE(page.setup.has_value()) << (page.fault ? FaultText(*page.fault) : "");
        const std::optional<RunSetup> back = SetupOfText(OptionsText(page.options));
        ASSERT_TRUE(back.has_value()) << OptionsText(page.options);
        EXPECT_EQ(back->records.has_value(), page.setup->records.has_value());
        EXPECT_EQ(back->format.skip_bytes, page.setup->format.skip_bytes);
        EXPECT_EQ(back->format.count_bytes, page.setup->format.count_bytes);
        EXPECT_EQ(back->format.bit_order, page.setup->format.bit_order);
        EXPECT_EQ(back->format.unit_order, page.setup->format.unit_order);
        EXPECT_EQ(back->settings.mask, page.setup->settings.mask);
        EXPECT_EQ(back->settings.op, page.setup->settings.op);
        EXPECT_EQ(back->settings.sign_extend, page.setup->settings.sign_extend);
        // The plans are compared by what they unpack. The 4099 bytes are no multiple of the 3-byte
        // record of the a/b fields, so the handling of a record cut short is compared as well.
        if (back->records) {
            EXPECT_EQ(UnpackRecords(*back->records, input.data(), input.size()),
                      UnpackRecords(*page.setup->records, input.data(), input.size()));
        }
    }
}

TEST(PageSettingsTest, AFragmentsValuesAreEncodedAndDecoded) {
    for (const std::string text : {"a[11:4],b[11:4]", "12s, x4", "4*(12,x4)", "100%&=#"}) {
        const std::string encoded = PercentEncoded(text);
        // These characters would break up a fragment's values if left bare. The percent sign is
        // not in this list; the round trip below covers it.
        EXPECT_EQ(encoded.find_first_of(" &=#"), std::string::npos) << encoded;
        EXPECT_EQ(PercentDecoded(encoded), text);
    }
    EXPECT_EQ(PercentEncoded("12s, x4"), "12s,%20x4");
    // A percent sign without two hex digits after it is kept as it stands, so text that was never
    // encoded is not lost.
    EXPECT_EQ(PercentDecoded("50%"), "50%");
    EXPECT_EQ(PercentDecoded("%4"), "%4");
}

}  // namespace
}  // namespace skelvane::web
