// SPDX-License-Identifier: MIT
// The fields string: what it parses to, the failures it names, and the
// table of named formats.
#include "engine/compute/record_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace skelvane {
namespace {

// Builds the expected form of a field that lies in one piece: a single part of {offset in the
// period, width, shift in the value}, with shift 0 because the part holds the value from bit 0 up.
// Whole(5, 11) covers bits 5 to 15 of the period.
RecordField Whole(int offset, int width, bool is_signed = false) {
    return {width, is_signed, {{offset, width, 0}}};
}

// Reports a refused string with its reason but lets the test go on, as EXPECT is not fatal; the
// caller's comparison of the layout then fails too. The reason is read only when a failure is
// present.
RecordLayout Parsed(const std::string& text) {
    const ParsedFields parsed = ParseFields(text);
    EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.failure ? parsed.failure->reason : "");
    return parsed.layout;
}

TEST(RecordLayout, FieldsOfSeveralWidthsFollowEachOther) {
    // Offsets are the running sum of the widths before a field: 0, 3, 4, 5, 16, 18, 32, and the
    // total of 48 is the period.
    const RecordLayout layout = Parsed("3,1,1,11,2,14,16");
    EXPECT_EQ(layout.period_bits, 48);
    const RecordLayout expected{48,
                                {Whole(0, 3), Whole(3, 1), Whole(4, 1), Whole(5, 11), Whole(16, 2),
                                 Whole(18, 14), Whole(32, 16)}};
    EXPECT_EQ(layout, expected);
}

TEST(RecordLayout, SignedIgnoredAndRepeated) {
    // The `s` belongs to the item that is repeated, so both copies are signed.
    EXPECT_EQ(Parsed("2*12s"), (RecordLayout{24, {Whole(0, 12, true), Whole(12, 12, true)}}));
    // Ignored bits make no field but still count in the period: 3 * 10 + 2 = 32.
    EXPECT_EQ(Parsed("3*10,x2"), (RecordLayout{32, {Whole(0, 10), Whole(10, 10), Whole(20, 10)}}));
    // Spaces around an item are skipped, and leading ignored bits move the first field to offset
    // 4.
    EXPECT_EQ(Parsed(" x4 , 12 "), (RecordLayout{16, {Whole(4, 12)}}));
    // A list repeats as a whole, ignored bits included, so the second field starts at 12 + 4 = 16
    // and not at 12.
    EXPECT_EQ(Parsed("2*(12s,x4)"), (RecordLayout{32, {Whole(0, 12, true), Whole(16, 12, true)}}));
    // Lists nest: the inner 2*(x1,2) takes 6 bits, with the leading 1 that makes 7, and twice that
    // is the period of 14. The second round has the offsets of the first plus 7.
    EXPECT_EQ(
        Parsed("2*(1,2*(x1,2))"),
        (RecordLayout{
            14, {Whole(0, 1), Whole(2, 2), Whole(5, 2), Whole(7, 1), Whole(9, 2), Whole(12, 2)}}));
    EXPECT_EQ(Parsed("32"), OneFieldRecord(32));
    // 65536 bits is the longest period taken; one bit more is refused in the failure cases below.
    EXPECT_EQ(Parsed("x65535,1").period_bits, 65536);
}

TEST(RecordLayout, SplitFieldsGatherTheirPartsMostSignificantFirst) {
    // Fields in the order of their first bit; parts sorted by significance.
    const RecordLayout layout = Parsed("b[3:0],8,a[7],b[7:4]s,a[6:0]");
    // The offsets in the string are b[3:0] at 0, 8 at 4, a[7] at 12, b[7:4] at 13 and a[6:0] at
    // 17. The field labelled b comes first because its bit 0 opens the period, though its upper
    // part, listed first here, lies at 13. An `s` on one of its parts signs the whole field.
    const RecordLayout expected{
        24,
        {{8, true, {{13, 4, 4}, {0, 4, 0}}}, Whole(4, 8), {8, false, {{12, 1, 7}, {17, 7, 0}}}}};
    EXPECT_EQ(layout, expected);
}

TEST(RecordLayout, FailuresNameTheTokenAndItsPosition) {
    struct Case {
        const char* text;
        const char* token;
        size_t position;
        const char* reason;  // a part of it
    };
    // Positions count characters from 0, spaces included. An empty item has an empty token at the
    // place where it was expected, so "3,4," fails at 4, the end of the text. A period that grows
    // too long is blamed on the item that crosses the limit: x65536 still fits, the 1 after it
    // does not. A repeat count of twenty nines exceeds 64 bits and must still end as a length
    // failure, not wrap to a small number. A repeated part such as 2*a[3:0] gives the same bits
    // twice.
    const Case cases[] = {
        {"", "", 0, "no fields"},
        {"   ", "", 0, "no fields"},
        {"3,1,12q", "12q", 4, "not a field"},
        {"3,,4", "", 2, "empty field"},
        {"3,4,", "", 4, "empty field"},
        {"33", "33", 0, "1 to 32"},
        {"8,0", "0", 2, "1 to 32"},
        {"12S", "12S", 0, "not a field"},
        {"x0", "x0", 0, "1 or more"},
        {"0*8", "0*8", 0, "repeat count"},
        {"x8", "x8", 0, "keeps no field"},
        {"4*(x2,x2)", "4*(x2,x2)", 0, "keeps no field"},
        {"2*(8", "(", 2, "closing parenthesis"},
        {"8)", ")", 1, "opening parenthesis"},
        {"8,9)", ")", 3, "opening parenthesis"},
        {"3000*32", "3000*32", 0, "longer than 65536"},
        {"x65536,1", "1", 7, "longer than 65536"},
        {"99999999999999999999*8", "99999999999999999999*8", 0, "longer than"},
        {"a[3:0],a[5:2]", "a[5:2]", 7, "bits of `a` in two parts: 3, 2"},
        {"a[3:1]", "a[3:1]", 0, "bits of `a` in no part: 0"},
        {"8,b[7:4],b[2:0]", "b[7:4]", 2, "in no part: 3"},
        {"a[32:0]", "a[32:0]", 0, "0 to 31"},
        {"a[2:5]", "a[2:5]", 0, "higher one down"},
        {"a[2:", "a[2:", 0, "L[H:O]"},
        {"a", "a", 0, "not a field"},
        {"2*a[3:0]", "a[3:0]", 2, "two parts"},
        {"X8", "X8", 0, "not a field"},
        {"8 9", "8 9", 0, "not a field"},
        {"8;9", "8;9", 0, "not a field"},
        {"x", "x", 0, "not a field"},
    };
    for (const Case& c : cases) {
        const ParsedFields parsed = ParseFields(c.text);
        // Fatal on purpose: the lines after it dereference the failure, which is absent when the
        // string parses.
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.failure->token, c.token) << c.text;
        EXPECT_EQ(parsed.failure->position, c.position) << c.text;
        EXPECT_NE(parsed.failure->reason.find(c.reason), std::string::npos)
            << c.text << ": " << parsed.failure->reason;
    }
}

TEST(RecordLayout, DeepParenthesesAreRefusedNotRecursedInto) {
    // The string is well formed but for its depth. The refusal falls on position 16, the 17th
    // opening parenthesis, so nesting is cut off long before 100000 levels could exhaust the
    // stack.
    const std::string deep = std::string(100000, '(') + "8" + std::string(100000, ')');
    const ParsedFields parsed = ParseFields(deep);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.failure->position, 16u);
}

TEST(RecordLayout, EveryNamedFormatParsesAndIsFoundByItsName) {
    std::set<std::string> names;
    ASSERT_GE(NamedFormats().size(), 12u);
    for (const NamedFormat& format : NamedFormats()) {
        // insert() gives false for a name already in the set, which catches two formats under one
        // name.
        EXPECT_TRUE(names.insert(format.name).second) << format.name;
        EXPECT_TRUE(ParseFields(format.fields).ok()) << format.name;
        EXPECT_NE(std::string(format.description), "") << format.name;
        // Compares addresses, not contents: the lookup must point into the very table that
        // NamedFormats() gives, so that table has to stay the same object between calls.
        EXPECT_EQ(FindNamedFormat(format.name), &format);
        EXPECT_EQ(NamedRecordFormat(format).layout, ParseFields(format.fields).layout);
    }
    for (const char* name : {"mipi-raw10", "mipi-raw12", "mipi-raw14", "mono12packed",
                             "mono10packed", "mono10p", "mono12p", "v210", "p010", "p012", "p016"})
        EXPECT_NE(FindNamedFormat(name), nullptr) << name;
    // A name that is not in the table, the empty one included, gives null and not a nearest match.
    EXPECT_EQ(FindNamedFormat("mipi-raw11"), nullptr);
    EXPECT_EQ(FindNamedFormat(""), nullptr);
}

TEST(RecordLayout, PeriodsOfTheNamedFormats) {
    // The period is the shortest repeat, not a whole number of bytes: mono10p is one field of 10
    // bits, though four of them are needed to fill 5 bytes. In v210 three fields of 10 leave 2 of
    // the 32 bits ignored.
    const struct {
        const char* name;
        int period_bits;
        size_t fields;
    } cases[] = {{"mipi-raw10", 40, 4},   {"mipi-raw12", 24, 2},   {"mipi-raw14", 56, 4},
                 {"mono12packed", 24, 2}, {"mono10packed", 24, 2}, {"mono10p", 10, 1},
                 {"mono12p", 12, 1},      {"v210", 32, 3},         {"p010", 16, 1},
                 {"p012", 16, 1},         {"p016", 16, 1}};
    for (const auto& c : cases) {
        const RecordFormat format = NamedRecordFormat(*FindNamedFormat(c.name));
        EXPECT_EQ(format.layout.period_bits, c.period_bits) << c.name;
        EXPECT_EQ(format.layout.fields.size(), c.fields) << c.name;
    }
    EXPECT_EQ(NamedRecordFormat(*FindNamedFormat("mono12p")).layout, OneFieldRecord(12));
}

TEST(RecordLayout, FieldsTextParsesBackToTheLayout) {
    // The text written is a normal form, so it may differ from the one given: repeats are written
    // out, spaces go, and a[11:0] in one piece becomes 12. Labels are handed out anew in the order
    // of the fields, which turns b into a and a into b in the fifth case, and the `s` moves to the
    // first part written.
    const struct {
        const char* given;
        const char* text;
    } cases[] = {
        {"3,1,1,11,2,14,16", "3,1,1,11,2,14,16"},
        {"2*(12s,x4)", "12s,x4,12s,x4"},
        {" x4 , 12 ", "x4,12"},
        {"a[11:0]", "12"},
        {"b[3:0],8,a[7],b[7:4]s,a[6:0]", "a[3:0]s,8,b[7],a[7:4],b[6:0]"},
        {"a[1:0]s,x3,a[2]", "a[1:0]s,x3,a[2]"},
    };
    for (const auto& c : cases) {
        const RecordLayout layout = Parsed(c.given);
        EXPECT_EQ(FieldsText(layout), c.text) << c.given;
        // The layout, not the text, has to survive the trip, since several strings mean the same
        // layout.
        EXPECT_EQ(Parsed(FieldsText(layout)), layout) << c.given;
    }
    for (const NamedFormat& format : NamedFormats()) {
        const RecordLayout layout = Parsed(format.fields);
        EXPECT_EQ(Parsed(FieldsText(layout)), layout) << format.name;
    }
    EXPECT_EQ(FieldsText(Parsed(FindNamedFormat("mipi-raw12")->fields)),
              "a[11:4],b[11:4],a[3:0],b[3:0]");
    // More split fields than letters.
    std::string many;
    // 30 fields of two bits, each split around an ignored bit, need more labels than the 26
    // letters. Two fields that shared a label would claim the same bits twice, and parsing the
    // text again would fail.
    for (int i = 0; i < 30; ++i)
        many += (i == 0 ? "" : ",") + std::string("p") + std::to_string(i) + "[0],x1,p" +
                std::to_string(i) + "[1]";
    const RecordLayout layout = Parsed(many);
    ASSERT_EQ(layout.fields.size(), 30u);
    EXPECT_EQ(Parsed(FieldsText(layout)), layout);
    // An empty layout is written as an empty text, the one case here that does not parse back,
    // because ParseFields refuses a string without fields.
    EXPECT_EQ(FieldsText(RecordLayout{}), "");
}

TEST(RecordLayout, WordOrderNames) {
    // A new word order has to be added to this list by hand to have its name checked.
    for (WordOrder order : {WordOrder::None, WordOrder::Big16, WordOrder::Little16,
                            WordOrder::Big32, WordOrder::Little32})
        EXPECT_EQ(WordOrderOfName(WordOrderName(order)), order);
    EXPECT_STREQ(WordOrderName(WordOrder::Little32), "little32");
    // The whole name has to match; the common start of little16 and little32 is not enough.
    EXPECT_EQ(WordOrderOfName("little"), std::nullopt);
    // No word order counts as words of 1 byte, not 0.
    EXPECT_EQ(WordBytes(WordOrder::None), 1);
    EXPECT_EQ(WordBytes(WordOrder::Big16), 2);
    EXPECT_EQ(WordBytes(WordOrder::Little32), 4);
}

}  // namespace
}  // namespace skelvane
