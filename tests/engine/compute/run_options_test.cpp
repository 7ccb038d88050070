// SPDX-License-Identifier: MIT
// The checks of a run's options: the padding completed as the command line
// completes it, and each mistake named with what is allowed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/compute/run_options.h"

namespace skelvane {
namespace {

std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const OptionError& e) {
        return e.what();
    }
    return "no error";
}

RunOptions Widths(int64_t n, int64_t m) {
    RunOptions o;
    o.read_bits = n;
    o.write_bits = m;
    return o;
}

TEST(RunOptions, PaddingIsCompletedFromWhatIsGiven) {
    const struct {
        std::optional<int64_t> pre, post;
        int want_pre, want_post;
    } cases[] = {{{}, {}, 6, 0}, {2, {}, 2, 4}, {{}, 1, 5, 1}, {3, 3, 3, 3}};
    for (const auto& c : cases) {
        RunOptions o = Widths(10, 16);
        o.pre = c.pre;
        o.post = c.post;
        o.pad = 1;
        const RunSetup r = CheckRunOptions(o);
        EXPECT_EQ(r.pre_padding, c.want_pre);
        EXPECT_EQ(r.settings.post_padding, c.want_post);
        EXPECT_EQ(r.settings.fill, FillWordForOnes(10, c.want_post));
    }
    // Sign padding: no fill word, the post-padding 0 whatever its count.
    RunOptions sign = Widths(10, 16);
    sign.pad = kSignPad;
    sign.post = 2;
    const RunSetup s = CheckRunOptions(sign);
    EXPECT_TRUE(s.settings.sign_extend && s.sign_padding && !s.pad_with_ones);
    EXPECT_EQ(s.settings.fill, 0u);
    EXPECT_EQ(s.pre_padding, 4);
    EXPECT_FALSE(CheckRunOptions(Widths(10, 16)).settings.sign_extend);
    const RunSetup r = CheckRunOptions(Widths(12, 8));
    EXPECT_EQ(r.pre_padding, 0);
    EXPECT_EQ(r.settings.mask, 0xFFFu);
    EXPECT_TRUE(r.format.pack_other_widths);
}

TEST(RunOptions, EachMistakeIsNamedWithWhatIsAllowed) {
    RunOptions pre = Widths(8, 16);
    pre.pre = 9;
    RunOptions sum = Widths(8, 16);
    sum.pre = 3;
    sum.post = 3;
    RunOptions little = Widths(8, 12);
    little.unit_order = UnitOrder::LittleEndian;
    RunOptions wide_mask = Widths(4, 8);
    wide_mask.mask = 0x10;
    RunOptions pad = Widths(8, 8);
    pad.pad = 3;
    RunOptions op = Widths(8, 8);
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

TEST(RunOptions, MaskTextsAndNames) {
    EXPECT_EQ(ParseMaskText("0110", 4), 0x6u);
    EXPECT_EQ(ParseMaskText("0xFfFf", 16), 0xFFFFu);
    EXPECT_EQ(ParseMaskText("0xffffffff", 32), 0xFFFFFFFFu);
    EXPECT_EQ(ParseMaskText("1", 1), 1u);
    const std::string allowed =
        "; allowed: 4 characters 0 or 1 (one per bit of the 4-bit group, most significant "
        "first), or 0x and hex digits of a value below 2^4";
    EXPECT_EQ(ErrorOf([] { ParseMaskText("011", 4); }), "-m/--mask: '011' has 3 bits" + allowed);
    EXPECT_EQ(ErrorOf([] { ParseMaskText("0120", 4); }),
              "-m/--mask: '0120' holds a character other than 0 and 1" + allowed);
    EXPECT_EQ(ErrorOf([] { ParseMaskText("0x1F", 4); }),
              "-m/--mask: 0x1F has more than 4 bits" + allowed);
    EXPECT_EQ(ErrorOf([] { ParseMaskText("0xG", 4); }),
              "-m/--mask: '0xG' is not a hex number" + allowed);
    EXPECT_EQ(ErrorOf([] { ParseMaskText("0x", 4); }),
              "-m/--mask: '0x' holds a character other than 0 and 1" + allowed);

    EXPECT_EQ(ParseMaskOpName("xor"), MaskOp::Xor);
    EXPECT_EQ(ParsePadValue("1"), 1);
    EXPECT_EQ(ParsePadValue("sign"), kSignPad);
    EXPECT_EQ(ErrorOf([] { ParsePadValue("Sign"); }),
              "-p/--pad: 'Sign' is not a padding value; allowed: 0, 1, sign");
    EXPECT_EQ(ParseBitOrderName("lsb"), BitOrder::LsbFirst);
    EXPECT_EQ(ParseUnitOrderName("little"), UnitOrder::LittleEndian);
    EXPECT_EQ(ErrorOf([] { ParseMaskOpName("AND"); }),
              "-o/--op: 'AND' is not an operation; allowed: and, or, xor");
    EXPECT_EQ(ErrorOf([] { ParseBitOrderName(""); }),
              "--bit-order: '' is not a bit order; allowed: msb, lsb");
    EXPECT_EQ(ErrorOf([] { ParseUnitOrderName("middle"); }),
              "--unit-order: 'middle' is not a unit order; allowed: big, little");
}

}  // namespace
}  // namespace skelvane
