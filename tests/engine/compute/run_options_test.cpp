// SPDX-License-Identifier: MIT
// The checks of a run's options: the padding completed as the command line
// completes it, and each mistake named with what is allowed.
#include <gtest/gtest.h>
#include <bit>

#include <functional>
#include <string>
#include <vector>

#include "engine/compute/run_options.h"

namespace skelvane {
namespace {

// Turns run options into a checked setup and compares the result, or the refusal, with
// hand-written values. ErrorOf and FaultOf run a call and hand back the OptionError it throws, as
// its message or as its data, so a table can hold mistakes beside the exact words expected. Widths
// and the lambda named with make options that differ from the defaults in just what a case is
// about, since a refusal tells of one mistake and a second could hide the first. Later tests feed
// settings one at a time through TakeRunOptions, parse single texts, and unpack a few bytes to
// show what a record compiles to.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const OptionError& e) {
        return e.what();
    }
    return "no error";
}

// The widths are stored unchecked and as 64-bit numbers, so values outside 1 to 32, such as 40 or
// 0, reach CheckRunOptions and are refused there. Everything else stays at its default.
RunOptions Widths(int64_t n, int64_t m) {
    RunOptions o;
    o.read_bits = n;
    o.write_bits = m;
    return o;
}

// The padding total is the write width less the read width, and never below 0. A side that is not
// given becomes the rest of the total, and with neither given the whole total goes in front.
TEST(RunOptions, PaddingIsCompletedFromWhatIsGiven) {
    // Total 16 - 10 = 6. Nothing given: pre 6, post 0. Pre 2 leaves post 4, post 1 leaves pre 5,
    // and 3 with 3 already adds up. An empty optional means not given, which is different from a
    // given 0.
    const struct {
        std::optional<int64_t> pre, post;
        int want_pre, want_post;
    } cases[] = {{{}, {}, 6, 0}, {2, {}, 2, 4}, {{}, 1, 5, 1}, {3, 3, 3, 3}};
    for (const auto& c : cases) {
        RunOptions o = Widths(10, 16);
        o.pre = c.pre;
        o.post = c.post;
        // Padding with ones makes the fill word depend on how the total is split, so a wrong split
        // shows in the fill as well as in the counts.
        o.pad = 1;
        const RunSetup r = CheckRunOptions(o);
        EXPECT_EQ(r.pre_padding, c.want_pre);
        EXPECT_EQ(r.settings.post_padding, c.want_post);
        // The expected fill is built from the completed post-padding. In the second case post was
        // not given, so the fill has to follow the 4 worked out for it.
        EXPECT_EQ(r.settings.fill, FillWordForOnes(10, c.want_post));
    }
    // Sign padding: no fill word, the post-padding 0 whatever its count.
    RunOptions sign = Widths(10, 16);
    sign.pad = kSignPad;
    // Post 2 of the total 6 leaves pre 4, so sign padding completes its counts by the same rule as
    // ones and zeros.
    sign.post = 2;
    const RunSetup s = CheckRunOptions(sign);
    EXPECT_TRUE(s.settings.sign_extend && s.sign_padding && !s.pad_with_ones);
    EXPECT_EQ(s.settings.fill, 0u);
    EXPECT_EQ(s.pre_padding, 4);
    EXPECT_FALSE(CheckRunOptions(Widths(10, 16)).settings.sign_extend);
    // Reading more bits than are written: 8 - 12 is negative and the total is held at 0. The mask
    // not given covers the 12 bits read, 0xFFF, and not the 8 written.
    const RunSetup r = CheckRunOptions(Widths(12, 8));
    EXPECT_EQ(r.pre_padding, 0);
    EXPECT_EQ(r.settings.mask, 0xFFFu);
    // Packing is switched on by the check even for a width such as 8, which is a whole unit and
    // does not need it.
    EXPECT_TRUE(r.format.pack_other_widths);
}

// Each set of options below has one mistake. The message is compared whole, so the setting's name,
// the value shown and the allowed range are all part of what is fixed here.
TEST(RunOptions, EachMistakeIsNamedWithWhatIsAllowed) {
    RunOptions pre = Widths(8, 16);
    pre.pre = 9;
    // Each 3 lies within 0 to 8, so neither is wrong alone; the fault is the sum, 6 where the
    // total is 8.
    RunOptions sum = Widths(8, 16);
    sum.pre = 3;
    sum.post = 3;
    RunOptions little = Widths(8, 12);
    little.unit_order = StreamUnitOrder::LittleEndian;
    // A 4-bit group has bits 0 to 3, and 0x10 sets bit 4, the lowest one that does not fit.
    RunOptions wide_mask = Widths(4, 8);
    wide_mask.mask = 0x10;
    RunOptions pad = Widths(8, 8);
    pad.pad = 3;
    RunOptions op = Widths(8, 8);
    // A cast puts in a number that stands for no operation, as a caller filling the options
    // directly could. The check has to catch it itself, because no name was parsed on the way.
    op.op = static_cast<MaskOp>(7);
    const struct {
        RunOptions options;
        const char* message;
    } cases[] = {
        {Widths(40, 16), "-r/--read-bits: 40 is out of range; allowed: 1 to 32"},
        {Widths(16, 0),
         "-w/--write-bits: 0 is out of range; allowed: 1 to 32 (8, 16 and 32 whole units, any "
         "other width packed)"},
        {pre,
         "--pre: 9 is out of range; allowed: 0 to 8 (the padding total, write width 16 less read "
         "width 8, at least 0)"},
        {sum, "--pre/--post: 3 + 3 is not the padding total; allowed: two values that add up to 8"},
        {little,
         "--unit-order: 'little' applies to 16- and 32-bit units, not to packed 12-bit ones; "
         "allowed with -w 12: big (packed units follow --bit-order)"},
        {wide_mask,
         "-m/--mask: 0x10 has more than 4 bits; allowed: 4 characters 0 or 1 (one per bit of the "
         "4-bit group, most significant first), or 0x and hex digits of a value below 2^4"},
        {pad, "-p/--pad: '3' is not a padding value; allowed: 0, 1, sign"},
        {op, "-o/--op: 7 is not an operation; allowed: and, or, xor"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { CheckRunOptions(c.options); }), c.message);
}

// The parsers of single texts: masks as binary or hex, then the names. The second argument of
// ParseMaskText is the group's width, which fixes how many binary characters are wanted and how
// large a hex value may be.
TEST(RunOptions, MaskTextsAndNames) {
    // The first character is the highest bit: 0110 is 4 + 2 = 6.
    EXPECT_EQ(ParseMaskText("0110", 4), 0x6u);
    // Hex digits are taken in either case, even mixed within one value.
    EXPECT_EQ(ParseMaskText("0xFfFf", 16), 0xFFFFu);
    // The widest group, with all its 32 bits set: the largest mask there is.
    EXPECT_EQ(ParseMaskText("0xffffffff", 32), 0xFFFFFFFFu);
    EXPECT_EQ(ParseMaskText("1", 1), 1u);
    const std::string allowed =
        "; allowed: 4 characters 0 or 1 (one per bit of the 4-bit group, most significant "
        "first), or 0x and hex digits of a value below 2^4";
    EXPECT_EQ(ErrorOf([] { ParseMaskText("011", 4); }), "-m/--mask: '011' has 3 bits" + allowed);
    // The length 4 is right and the text starts with 0, but without an x after it the text is read
    // as binary, where 2 has no place.
    EXPECT_EQ(ErrorOf([] { ParseMaskText("0120", 4); }),
              "-m/--mask: '0120' holds a character other than 0 and 1" + allowed);
    // 0x1F is 31 and needs five bits. A value that could be read is shown without quotes, while a
    // text that could not be read is quoted.
    EXPECT_EQ(ErrorOf([] { ParseMaskText("0x1F", 4); }),
              "-m/--mask: 0x1F has more than 4 bits" + allowed);
    EXPECT_EQ(ErrorOf([] { ParseMaskText("0xG", 4); }),
              "-m/--mask: '0xG' is not a hex number" + allowed);
    EXPECT_EQ(ErrorOf([] { ParseMaskText("0x", 4); }),
              "-m/--mask: '0x' is an empty hex value: no digits after 0x" + allowed);
    // The prefix is known in either case, and the message repeats it as it was typed.
    EXPECT_EQ(ErrorOf([] { ParseMaskText("0X", 4); }),
              "-m/--mask: '0X' is an empty hex value: no digits after 0x" + allowed);
    // One prefix is taken off; what remains, 0x, holds an x, which is no hex digit.
    EXPECT_EQ(ErrorOf([] { ParseMaskText("0x0x", 4); }),
              "-m/--mask: '0x0x' is not a hex number" + allowed);

    EXPECT_EQ(ParseMaskOpName("xor"), MaskOp::Xor);
    EXPECT_EQ(ParsePadValue("1"), 1);
    // 0 and 1 stand for themselves as numbers; sign becomes the constant that CheckRunOptions
    // tells apart from them.
    EXPECT_EQ(ParsePadValue("sign"), kSignPad);
    EXPECT_EQ(ParseBitOrderName("lsb"), StreamBitOrder::LsbFirst);
    EXPECT_EQ(ParseUnitOrderName("little"), StreamUnitOrder::LittleEndian);
    // The names in any mix of cases mean the same.
    EXPECT_EQ(ParseMaskOpName("XOR"), MaskOp::Xor);
    EXPECT_EQ(ParseMaskOpName("Or"), MaskOp::Or);
    EXPECT_EQ(ParseMaskOpName("AND"), MaskOp::And);
    EXPECT_EQ(ParsePadValue("SIGN"), kSignPad);
    EXPECT_EQ(ParsePadValue("Sign"), kSignPad);
    EXPECT_EQ(ParseBitOrderName("LSB"), StreamBitOrder::LsbFirst);
    EXPECT_EQ(ParseBitOrderName("Msb"), StreamBitOrder::MsbFirst);
    EXPECT_EQ(ParseUnitOrderName("Little"), StreamUnitOrder::LittleEndian);
    EXPECT_EQ(ParseUnitOrderName("BIG"), StreamUnitOrder::BigEndian);
    // native: the machine's own order, whichever it is.
    const StreamUnitOrder machine = std::endian::native == std::endian::little
                                        ? StreamUnitOrder::LittleEndian
                                        : StreamUnitOrder::BigEndian;
    // The expected order is taken from std::endian, so the test holds on machines of either order.
    EXPECT_EQ(ParseUnitOrderName("native"), machine);
    EXPECT_EQ(ParseUnitOrderName("Native"), machine);
    // Only letters fold: a name with other characters stays refused.
    EXPECT_EQ(ErrorOf([] { ParseMaskOpName("nand"); }),
              "-o/--op: 'nand' is not an operation; allowed: and, or, xor");
    // The trailing space is not trimmed, and the message shows it between the quotes.
    EXPECT_EQ(ErrorOf([] { ParseMaskOpName("xor "); }),
              "-o/--op: 'xor ' is not an operation; allowed: and, or, xor");
    EXPECT_EQ(ErrorOf([] { ParsePadValue("signs"); }),
              "-p/--pad: 'signs' is not a padding value; allowed: 0, 1, sign");
    EXPECT_EQ(ErrorOf([] { ParseBitOrderName(""); }),
              "--bit-order: '' is not a bit order; allowed: msb, lsb");
    EXPECT_EQ(ErrorOf([] { ParseUnitOrderName("middle"); }),
              "--unit-order: 'middle' is not a unit order; allowed: big, little, native");
}

// Works as ErrorOf does but keeps the fault as data. If nothing is thrown the test is marked
// failed and an empty fault returned, so the caller goes on; ADD_FAILURE allows that in a function
// with a return value, where FAIL does not.
SettingFault FaultOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const OptionError& e) {
        return e.fault();
    }
    ADD_FAILURE() << "no fault";
    return {};
}

// One fault holds the setting, the value, the problem and what is allowed; FaultMessage joins them
// under the names of the front end asked for.
TEST(RunOptions, AFaultIsDataThatEachFrontEndWordsInItsNames) {
    RunOptions little = Widths(8, 12);
    little.unit_order = StreamUnitOrder::LittleEndian;
    const SettingFault fault = FaultOf([&] { CheckRunOptions(little); });
    EXPECT_EQ(fault.setting, RunSetting::UnitOrder);
    // The quotes are part of the value, so FaultMessage need not know whether it was a text or a
    // number.
    EXPECT_EQ(fault.value, "'little'");
    // The spelling reaches inside the allowed part too: write_bits=12 here is -w 12 on the command
    // line, and bit_order is --bit-order. Text with one spelling already built in could not serve
    // both.
    EXPECT_EQ(FaultMessage(fault, SettingSpelling::Keyword),
              "unit_order: 'little' applies to 16- and 32-bit units, not to packed 12-bit ones; "
              "allowed with write_bits=12: big (packed units follow bit_order)");
    EXPECT_EQ(FaultMessage(fault, SettingSpelling::CommandLine),
              "--unit-order: 'little' applies to 16- and 32-bit units, not to packed 12-bit ones; "
              "allowed with -w 12: big (packed units follow --bit-order)");

    RunOptions typed = Widths(0, 16);
    // The number checked is 0, but the text the user typed is kept beside it and is what the fault
    // shows: 00 and not 0.
    typed.typed.read_bits = "00";
    const SettingFault width = FaultOf([&] { CheckRunOptions(typed); });
    EXPECT_EQ(width.setting, RunSetting::ReadBits);
    EXPECT_EQ(width.value, "00");
    EXPECT_EQ(width.problem, "is out of range");
    EXPECT_EQ(width.allowed, "1 to 32");
    EXPECT_EQ(FaultMessage(width, SettingSpelling::Keyword),
              "read_bits: 00 is out of range; allowed: 1 to 32");

    RunOptions sum = Widths(8, 16);
    sum.pre = 3;
    sum.post = 3;
    // A fault of the pair names both settings, pre/post, where the command line says --pre/--post.
    EXPECT_EQ(FaultMessage(FaultOf([&] { CheckRunOptions(sum); }), SettingSpelling::Keyword),
              "pre/post: 3 + 3 is not the padding total; allowed: two values that add up to 8");
    // Walks the settings by number, so their values must run from 0 to kRunSettings - 1 without a
    // gap.
    for (int i = 0; i < kRunSettings; ++i) {
        const auto setting = static_cast<RunSetting>(i);
        // One side is made a std::string so that the characters are compared and not two pointers.
        EXPECT_NE(std::string(SettingName(setting, SettingSpelling::CommandLine)),
                  SettingName(setting, SettingSpelling::Keyword));
    }
}

// TakeRunOptions calls back with one setting at a time, in an order of its own, and the callback
// fills that setting in. Returning false says the front end refused the text; the settings taken
// before it are then still checked, so an earlier mistake wins over the refusal.
TEST(RunOptions, SettingsAreTakenAndCheckedInOneOrder) {
    // Mistakes in the read width (a value) and the op (a text refused as
    // it is taken) and the bit order: the first in the order is reported,
    // whichever order a front end would read them in.
    std::vector<RunSetting> taken;
    const SettingFault first = FaultOf([&] {
        TakeRunOptions([&](RunSetting setting, RunOptions& o) {
            taken.push_back(setting);
            // The wrong width is stored and not refused, so taking goes on past it until the op is
            // refused. It still comes first in the order, and so is the one reported.
            if (setting == RunSetting::ReadBits) o.read_bits = 0;
            // Not reached in this call: the op is refused before the bit order is asked for.
            if (setting == RunSetting::BitOrder) o.bit_order = static_cast<StreamBitOrder>(5);
            return setting != RunSetting::Op;
        });
    });
    EXPECT_EQ(first.setting, RunSetting::ReadBits);
    // Taking ends at the setting refused.
    EXPECT_EQ(taken, (std::vector<RunSetting>{RunSetting::Format, RunSetting::Fields,
                                              RunSetting::InputOrder, RunSetting::ReadBits,
                                              RunSetting::WriteBits, RunSetting::Op}));
    // A setting refused with nothing wrong before it: nothing is taken, and
    // the front end raises its own error.
    taken.clear();
    // A write width of 12 is allowed, since it is packed, so nothing before the refusal is wrong.
    // The result is then an empty optional and not an exception.
    EXPECT_FALSE(TakeRunOptions([&](RunSetting setting, RunOptions& o) {
                     taken.push_back(setting);
                     if (setting == RunSetting::WriteBits) o.write_bits = 12;
                     return setting != RunSetting::UnitOrder;
                 }).has_value());
    EXPECT_EQ(taken.back(), RunSetting::UnitOrder);
    // Values wrong in the bit order and the unit order, nothing refused:
    // the bit order's, the first.
    const SettingFault orders = FaultOf([&] {
        TakeRunOptions([&](RunSetting setting, RunOptions& o) {
            // The unit order is tested for first here, but the order of these lines decides
            // nothing; the order in which the settings are checked does.
            if (setting == RunSetting::UnitOrder) o.unit_order = static_cast<StreamUnitOrder>(3);
            if (setting == RunSetting::BitOrder) o.bit_order = static_cast<StreamBitOrder>(5);
            return true;
        });
    });
    EXPECT_EQ(orders.setting, RunSetting::BitOrder);

    // Pre 4 of n = 12 (total 4) is right alone; with post 1 their sum is not.
    const SettingFault post = FaultOf([&] {
        TakeRunOptions([&](RunSetting setting, RunOptions& o) {
            // The write width stays at its default 16, hence the total 16 - 12 = 4. Pre 4 and post
            // 1 are each within 0 to 4, but together they make 5.
            if (setting == RunSetting::ReadBits) o.read_bits = 12;
            if (setting == RunSetting::Pre) o.pre = 4;
            if (setting == RunSetting::Post) o.post = 1;
            return true;
        });
    });
    // The sum has a setting of its own, Padding, which stands for the pair and is not asked of the
    // callback.
    EXPECT_EQ(post.setting, RunSetting::Padding);
    EXPECT_EQ(post.value, "4 + 1");

    taken.clear();
    const std::optional<RunSetup> setup = TakeRunOptions([&](RunSetting setting, RunOptions& o) {
        taken.push_back(setting);
        if (setting == RunSetting::WriteBits) o.write_bits = 12;
        if (setting == RunSetting::Count) o.count = 9;
        return true;
    });
    EXPECT_EQ(taken.size(), static_cast<size_t>(kRunSettings - 1));  // all but Padding
    // Stops the test here if the setup is empty, because the lines after it dereference it.
    ASSERT_TRUE(setup.has_value());
    EXPECT_EQ(setup->settings.write_bits, 12);
    EXPECT_EQ(setup->format.count_bytes, 9u);
}

// Numbers are decimal digits and nothing else. ParseDigits gives an empty optional for other text,
// while ParseWholeNumber and ParseByteCount throw a fault under the setting they are given.
TEST(RunOptions, NumbersAndByteCountsFromText) {
    // A leading zero does not mean octal: 033 is 33 and not 27.
    EXPECT_EQ(ParseDigits("033"), 33);
    // Too many digits give the largest value and do not wrap, so a range check that follows sees a
    // number far too big and not some small one.
    EXPECT_EQ(ParseDigits("99999999999999999999999"), INT64_MAX);
    for (const char* bad : {"", "-1", "+1", " 1", "1 ", "1.0", "0x10"})
        EXPECT_FALSE(ParseDigits(bad).has_value()) << bad;
    EXPECT_EQ(ErrorOf([] { ParseWholeNumber(RunSetting::Pre, "x", "0 to 4"); }),
              "--pre: 'x' is not a whole number; allowed: 0 to 4");
    EXPECT_EQ(ParseByteCount(RunSetting::Skip, "0"), 0u);
    EXPECT_EQ(ParseByteCount(RunSetting::Skip, "4k"), 4096u);
    EXPECT_EQ(ParseByteCount(RunSetting::Count, "3M"), 3u << 20);
    // The 2 is made 64 bits wide before the shift: 2 << 30 is 2^31, one more than a 32-bit int can
    // hold.
    EXPECT_EQ(ParseByteCount(RunSetting::Count, "2G"), uint64_t{2} << 30);
    EXPECT_EQ(ParseByteCount(RunSetting::Count, "18446744073709551615"), UINT64_MAX);
    // The largest count in G: 17179869183 is 2^34 - 1, and times 2^30 that makes 2^64 - 2^30,
    // which still fits.
    EXPECT_EQ(ParseByteCount(RunSetting::Count, "17179869183G"), uint64_t{17179869183} << 30);
    const std::string allowed =
        "; allowed: decimal digits with an optional suffix K, M or G (times 1024, 1024^2, "
        "1024^3), at most 2^64 - 1 bytes";
    // One more G is 2^34 times 2^30 = 2^64. A 64-bit product would wrap to 0, so the overflow has
    // to be noticed before it is used.
    EXPECT_EQ(ErrorOf([] { ParseByteCount(RunSetting::Count, "17179869184G"); }),
              "--count: 17179869184G is out of range" + allowed);
    // 2^64 itself, one past the largest count, with no suffix: here the digits alone overflow.
    EXPECT_EQ(ErrorOf([] { ParseByteCount(RunSetting::Skip, "18446744073709551616"); }),
              "--skip: 18446744073709551616 is out of range" + allowed);
    // These are malformed rather than too large, so they get another message and are quoted. KB is
    // refused because a suffix is a single letter.
    for (const char* bad : {"", "K", "1KB", "-1", "1.5K", " 1"})
        EXPECT_EQ(ErrorOf([&] { ParseByteCount(RunSetting::Skip, bad); }),
                  "--skip: '" + std::string(bad) + "' is not a byte count" + allowed);
}

// MaskFromText reads the same texts as ParseMaskText but answers a bad one with an empty optional
// instead of throwing.
TEST(RunOptions, MaskTextWithoutAFault) {
    EXPECT_EQ(MaskFromText("0110", 4), 0x6u);
    EXPECT_EQ(MaskFromText("0XfF", 8), 0xFFu);
    // 0x1ff is 511 and needs nine bits, one more than the group has.
    EXPECT_FALSE(MaskFromText("0x1ff", 8).has_value());
    EXPECT_FALSE(MaskFromText("011", 4).has_value());
    // A width outside 1 to 32 gives no mask, whatever the text.
    EXPECT_FALSE(MaskFromText("1", 0).has_value());
    EXPECT_FALSE(MaskFromText("1", 33).has_value());
    // Each operation's name must parse back to the operation it came from.
    for (const MaskOp op : {MaskOp::And, MaskOp::Or, MaskOp::Xor})
        EXPECT_EQ(ParseMaskOpName(MaskOpName(op)), op);
}

// Records: a named format or fields travel in the options, checked before
// the widths they decide, each mistake named as the others are.
TEST(RunOptions, RecordsAreCheckedInTheSameOrderAndWords) {
    // Starts each row from default options and applies the row's own change, so what a row shows
    // is all that differs.
    const auto with = [](const std::function<void(RunOptions&)>& set) {
        RunOptions o;
        set(o);
        return o;
    };
    // Positions in a field list count from 0: in 12,40s the part 40s starts at 3.
    const struct {
        RunOptions options;
        const char* message;
    } cases[] = {
        {with([](RunOptions& o) { o.format = "raw12"; }),
         "--format: 'raw12' is not a named format; allowed: mipi-raw10, mipi-raw12, mipi-raw14, "
         "mono10packed, mono12packed, mono10p, mono12p, v210, p010, p012, p016, iq12"},
        {with([](RunOptions& o) {
             o.format = "v210";
             // 12 is a correct field list by itself; giving it beside a format is the mistake, and
             // it is charged to the fields.
             o.fields = "12";
         }),
         "--fields: '12' is given with a named format; allowed with --format v210: one of "
         "--format and --fields"},
        {with([](RunOptions& o) { o.fields = "12,40s"; }),
         "--fields: '12,40s' has '40s' at 3: a field's width is 1 to 32; allowed: fields "
         "separated by commas: N (N unsigned bits, 1 to 32), Ns (signed), xN (N ignored bits), "
         "K*F (F K times), L[H:O] (bits H to O of the field labelled L)"},
        {with([](RunOptions& o) {
             o.format = "v210";
             o.input_order = WordOrder::Big32;
         }),
         "--input-order: 'big32' is not the format's input order; allowed with --format v210: "
         "little32, or none given"},
        {with([](RunOptions& o) {
             o.format = "mipi-raw12";
             o.read_bits = 12;
             // A read width is present in the options whether or not anybody set it, so this mark
             // is what tells a given one from the default. A given width is refused even where, as
             // here, it equals the width of the format's samples.
             o.given.read_bits = true;
         }),
         "-r/--read-bits: 12 is given with a record; allowed with --format mipi-raw12: none (the "
         "record's fields set the widths)"},
        {with([](RunOptions& o) {
             o.fields = "12s,12s";
             // 0xFF would fit a 12-bit field; it is refused because the record has two fields.
             o.mask = 0xFF;
         }),
         "-m/--mask: 0xff is given with a record of 2 fields; allowed with --fields 12s,12s: none "
         "(a record of one field takes a mask)"},
        {with([](RunOptions& o) {
             o.fields = "3,13";
             // In 16-bit units a 3-bit field has 13 bits of padding and a 13-bit field has 3, so
             // one pre-padding could not suit both.
             o.pre = 1;
         }),
         "--pre: 1 is given with fields of several widths; allowed with --fields 3,13: none "
         "(--post places the units of fields of several widths)"},
        {with([](RunOptions& o) {
             o.fields = "3,13";
             // The widest field sets the limit: 16 - 13 = 3, so a post-padding of 4 would push its
             // top bit out of the unit.
             o.post = 4;
         }),
         "--post: 4 is out of range; allowed: 0 to 3 (the padding total, write width 16 less the "
         "widest field's 13 bits, at least 0)"},
        {with([](RunOptions& o) {
             o.format = "v210";
             o.bit_order = StreamBitOrder::MsbFirst;
             // The mark makes this a fault. Without it the same msb beside v210 is passed over, as
             // the next test shows.
             o.given.bit_order = true;
         }),
         "--bit-order: 'msb' is not the format's bit order; allowed with --format v210: lsb, or "
         "none given"},
        {with([](RunOptions& o) {
             o.format = "mipi-raw12";
             // Packed output from a record obeys the same rule for unit orders as a plain run, and
             // is refused in the same words.
             o.write_bits = 12;
             o.unit_order = StreamUnitOrder::LittleEndian;
         }),
         "--unit-order: 'little' applies to 16- and 32-bit units, not to packed 12-bit ones; "
         "allowed with -w 12: big (packed units follow --bit-order)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { CheckRunOptions(c.options); }), c.message);

    // The module's keywords word the same faults.
    const SettingFault fault = FaultOf([&] { CheckRunOptions(cases[3].options); });
    EXPECT_EQ(FaultMessage(fault, SettingSpelling::Keyword),
              "input_order: 'big32' is not the format's input order; allowed with "
              "format=v210: little32, or none given");

    // The record's mistake comes first: a wrong width beside a bad format.
    RunOptions both = cases[0].options;
    both.write_bits = 0;
    EXPECT_EQ(FaultOf([&] { CheckRunOptions(both); }).setting, RunSetting::Format);
}

// With a format, fields or an input order, CheckRunOptions also compiles a record into
// setup.records; the padding and the mask go into its units, the skip into the stream format.
TEST(RunOptions, ARecordCompilesWithTheUnitSettings) {
    RunOptions raw12;
    raw12.format = "mipi-raw12";
    raw12.pad = kSignPad;
    // UnpackRecords below gets the three bytes of one record and still unpacks them all: the skip
    // belongs to the stream format and does not act on the record.
    raw12.skip = 3;
    RunSetup setup = CheckRunOptions(raw12);
    ASSERT_TRUE(setup.records.has_value());
    EXPECT_EQ(setup.records->kept_fields(), 2);
    EXPECT_EQ(setup.records->units().pad, PadValue::Sign);
    EXPECT_EQ(setup.format.skip_bytes, 3u);
    // B0 = 0x12, B1 = 0x34, B2 = 0x56: P0 = 0x126, P1 = 0x345, sign-padded.
    const uint8_t bytes[] = {0x12, 0x34, 0x56};
    EXPECT_EQ(UnpackRecords(*setup.records, bytes, 3),
              (std::vector<uint8_t>{0x01, 0x26, 0x03, 0x45}));
    // v210 takes its own bit order: a given msb is no fault when the caller
    // cannot tell given from default.
    RunOptions v210;
    v210.format = "v210";
    v210.bit_order = StreamBitOrder::MsbFirst;
    // The order is kept in two places, the record's format and the run's, and the two have to
    // agree.
    EXPECT_EQ(CheckRunOptions(v210).records->format().bit_order, StreamBitOrder::LsbFirst);
    EXPECT_EQ(CheckRunOptions(v210).format.bit_order, StreamBitOrder::LsbFirst);

    // The plain settings read as little-endian 16-bit words: a record of one
    // field, its mask and padding as the plain run's.
    RunOptions words;
    words.read_bits = 12;
    words.write_bits = 16;
    // Of the total 16 - 12 = 4, post 1 leaves pre 3, so a group sits one bit above the bottom of
    // its unit.
    words.post = 1;
    words.mask = 0xF0F;
    words.input_order = WordOrder::Little16;
    setup = CheckRunOptions(words);
    ASSERT_TRUE(setup.records.has_value());
    EXPECT_EQ(setup.records->format().word_order, WordOrder::Little16);
    EXPECT_EQ(setup.records->units().post_padding, 1);
    EXPECT_EQ(setup.records->units().mask, 0xF0Fu);
    // Word 0x1234 stored 34 12: its first 12 bits 0x123, masked 0x103, <<1;
    // the last 4 bits 0x4 completed with zeros, 0x400, as a plain run does.
    const uint8_t le[] = {0x34, 0x12};
    // 0x103 << 1 is 0x206. The mask 0xF0F keeps the bit of 0x400, and 0x400 << 1 is 0x800.
    EXPECT_EQ(UnpackRecords(*setup.records, le, 2), (std::vector<uint8_t>{0x02, 0x06, 0x08, 0x00}));
    words.input_order = WordOrder::None;
    // The input order alone had made these settings a record; with none they are a plain run
    // again.
    EXPECT_FALSE(CheckRunOptions(words).records.has_value());
    EXPECT_FALSE(CheckRunOptions(RunOptions{}).records.has_value());
    // A one-field record's mask is read at its field's width.
    RunOptions one;
    // The s marks the field as signed and adds nothing to its width.
    one.fields = "10s";
    EXPECT_EQ(MaskBits(one), 10);
    one.fields = "10,6";
    EXPECT_EQ(MaskBits(one), 16);
    // Completing checked options gives the record too.
    EXPECT_TRUE(CompleteRunOptions(raw12).records.has_value());

    EXPECT_EQ(ParseInputOrderName("Little16"), WordOrder::Little16);
    // Unlike a unit order, an input order has to name the word size as well, so little by itself
    // is refused.
    EXPECT_EQ(ErrorOf([] { ParseInputOrderName("little"); }),
              "--input-order: 'little' is not an input order; allowed: none, big16, little16, "
              "big32, little32");
}

}  // namespace
}  // namespace skelvane
