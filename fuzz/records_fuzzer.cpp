// SPDX-License-Identifier: MIT
// Records of fields on any fields string, unit layout and input: a failure
// names text that is in the string where it says; a layout covers each
// field's bits once inside its period; a plan unpacks as the bit-by-bit
// reference does, its units pack back (strict) as the reference packs
// them, and any units pack as the reference packs them, strict or not.
// The plan is compiled again at every kernel level the processor runs, and
// each unpacks and packs as the reference does.
//
// Input: flags (bit order, word order, strict), write width, post-padding,
// pad, mask, operation, a named format's index, the fields string
// (length-prefixed), then the input bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/compute/kernel_level.h"
#include "engine/compute/record_plan.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/reference_records.h"

namespace {

using skelvane::RecordFormat;
using skelvane::UnitLayout;

// Gives the failure messages the settings behind them, so that a kept input can be understood
// without decoding its bytes by hand. Enumerations appear as their numbers.
std::string Describe(const std::string& text, const RecordFormat& f, const UnitLayout& u,
                     size_t size) {
    return "fields '" + text + "'" +
           (f.bit_order == skelvane::RecordBitOrder::LsbFirst ? " lsb" : " msb") +
           " words=" + std::to_string(static_cast<int>(f.word_order)) +
           " m=" + std::to_string(u.write_bits) + " post=" + std::to_string(u.post_padding) +
           " pad=" + std::to_string(static_cast<int>(u.pad)) + " mask=" + std::to_string(u.mask) +
           " op=" + std::to_string(static_cast<int>(u.op)) + " size=" + std::to_string(size);
}

// Two sets of marks are kept: `covered` holds the value bits of one field and starts afresh with
// the next, while `taken` holds the period's bits and is shared by the fields. A field of width 12
// in parts of width 8 at shift 4 and width 4 at shift 0 gives the masks 0xFF0 and 0x00F, together
// the 0xFFF that the last check wants. Period bits that no field takes are allowed.
void CheckLayout(const skelvane::RecordLayout& layout, const std::string& text) {
    FUZZ_CHECK(!layout.fields.empty(), "a layout without fields: " + text);
    FUZZ_CHECK(layout.period_bits >= 1 && layout.period_bits <= skelvane::kMostRecordBits,
               "a period out of range: " + text);
    // Sized only after the range check above, as a negative period would become a huge size in the
    // cast.
    std::vector<bool> taken(static_cast<size_t>(layout.period_bits), false);
    for (const skelvane::RecordField& field : layout.fields) {
        FUZZ_CHECK(field.width >= 1 && field.width <= 32, "a width out of range: " + text);
        uint64_t covered = 0;
        // One past the highest bit of a 64-bit value, so that the first part passes the check for
        // falling shifts.
        int last_shift = 64;
        for (const skelvane::FieldPart& part : field.parts) {
            FUZZ_CHECK(part.shift < last_shift, "parts not most significant first: " + text);
            last_shift = part.shift;
            const uint64_t bits = ((uint64_t{1} << part.width) - 1) << part.shift;
            FUZZ_CHECK((covered & bits) == 0, "a field's bit in two parts: " + text);
            covered |= bits;
            // Has to come before the loop below, which indexes `taken` with these offsets.
            FUZZ_CHECK(part.offset >= 0 && part.offset + part.width <= layout.period_bits,
                       "a part past the period: " + text);
            for (int b = part.offset; b < part.offset + part.width; ++b) {
                FUZZ_CHECK(!taken[static_cast<size_t>(b)], "a period bit in two parts: " + text);
                taken[static_cast<size_t>(b)] = true;
            }
        }
        // Equality finds a hole in the value as well as a bit above the field's width.
        FUZZ_CHECK(covered == (uint64_t{1} << field.width) - 1, "a field not covered: " + text);
    }
}

}  // namespace

// The order of the reads is the input's format: moving or adding one changes what saved inputs
// decode to. One run parses, checks the layout, compiles, unpacks, packs the units back, then
// packs the raw input as units.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    skelvane::fuzz::FuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    UnitLayout units;
    units.write_bits = in.SignedByte();
    // The remainder keeps its sign, so the padding lies from -39 to 39; a byte of -128 gives -8.
    units.post_padding = in.SignedByte() % 40;
    units.pad = static_cast<skelvane::PadValue>(in.Byte() % 3);
    units.unit_order = (flags & 16) != 0 ? skelvane::RecordUnitOrder::LittleEndian
                                         : skelvane::RecordUnitOrder::BigEndian;
    units.mask = in.U32();
    units.op = static_cast<skelvane::MaskOp>(in.Byte() % 3);
    const uint8_t named = in.Byte();
    std::string text = in.Text(200);
    // The string has been read even when a named format replaces it, so the input bytes start at
    // the same place either way.
    if (named < skelvane::NamedFormats().size()) text = skelvane::NamedFormats()[named].fields;

    const skelvane::ParsedFields parsed = skelvane::ParseFields(text);
    if (!parsed.ok()) {
        const skelvane::RecordFailure& f = *parsed.failure;
        // The position is tested first because compare() throws when it is past the end. A
        // position equal to the size passes only with an empty token.
        FUZZ_CHECK(
            f.position <= text.size() && text.compare(f.position, f.token.size(), f.token) == 0,
            "a failure names text not at its place: '" + text + "' " + f.token + " at " +
                std::to_string(f.position));
        FUZZ_CHECK(!f.reason.empty(), "a failure without a reason: " + text);
        return 0;
    }
    CheckLayout(parsed.layout, text);

    RecordFormat format;
    format.layout = parsed.layout;
    format.bit_order =
        (flags & 1) != 0 ? skelvane::RecordBitOrder::LsbFirst : skelvane::RecordBitOrder::MsbFirst;
    // Shares its bits with the unit order and strict flags: flags of 16 give 8 % 5 = 3. The three
    // bits below those still reach all five values whatever the higher ones hold.
    format.word_order = static_cast<skelvane::WordOrder>((flags >> 1) % 5);
    const bool strict = (flags & 32) != 0;
    const skelvane::CompiledRecordPlan compiled = skelvane::CompileRecordPlan(format, units);
    // Settings that the compile refuses end the run without a check; the widths and paddings drawn
    // above include negative ones.
    if (!compiled.plan) return 0;
    const skelvane::RecordPlan& plan = *compiled.plan;
    // The reference goes bit by bit: a small input for a long period.
    const size_t most = format.layout.period_bits > 4096 ? 64 : 1024;
    // For a period above 4096 bits the 64 bytes are 512 bits, so such a run sees less than one
    // whole period.
    const std::vector<uint8_t> input(in.rest(), in.rest() + std::min(in.remaining(), most));
    const std::string what = Describe(text, format, units, input.size());

    const std::vector<uint8_t> out = skelvane::UnpackRecords(plan, input.data(), input.size());
    const std::vector<uint8_t> expected_units =
        skelvane::testing::ReferenceUnpack(input, format, units);
    FUZZ_CHECK(out == expected_units, "unpacked unlike the reference: " + what);
    FUZZ_CHECK(out.size() == plan.UnpackedBytes(input.size()), "unpacked size: " + what);
    // The override spans the compile alone and is lifted before the unpacking, so it cannot leak
    // into the next run; the passes differ by the plan they compiled.
    for (const skelvane::KernelLevel level : skelvane::kAllKernelLevels) {
        if (level > skelvane::SupportedKernelLevel()) continue;
        skelvane::OverrideKernelLevel(level);
        const skelvane::CompiledRecordPlan at_level = skelvane::CompileRecordPlan(format, units);
        skelvane::OverrideKernelLevel(std::nullopt);
        FUZZ_CHECK(at_level.plan.has_value(), "refused at a level: " + what);
        FUZZ_CHECK(
            skelvane::UnpackRecords(*at_level.plan, input.data(), input.size()) == expected_units,
            "unpacked unlike the reference at " + std::string(skelvane::KernelLevelName(level)) +
                ": " + what);
    }

    const uint64_t count = plan.UnitsIn(input.size());
    // Strict here whatever the input's flag says: units that came from unpacking must be accepted.
    // The bytes are compared with the reference's packing and not with the input, since period
    // bits outside the fields are not carried by the units.
    const skelvane::PackedRecords back = skelvane::PackRecords(plan, out.data(), count, true);
    FUZZ_CHECK(!back.failure, "strict packing refused a unit unpacking gave: " + what);
    const auto expected = skelvane::testing::ReferencePack(out, count, format, units, true);
    FUZZ_CHECK(expected && back.bytes == *expected, "packed unlike the reference: " + what);

    // The input bytes taken as units.
    const int m = units.write_bits;
    // Widths 8, 16 and 32 take whole bytes, other widths are packed without gaps: 100 bytes hold
    // 50 units of 16 bits, or 66 of 12 bits with 8 bits left over. The divisions rely on a
    // compiled plan having a positive write width.
    const uint64_t given =
        (m == 8 || m == 16 || m == 32) ? input.size() / (m / 8) : input.size() * 8 / m;
    const skelvane::PackedRecords packed = skelvane::PackRecords(plan, input.data(), given, strict);
    uint64_t refused = 0;
    const auto reference =
        skelvane::testing::ReferencePack(input, given, format, units, strict, &refused);
    // Raw bytes can form units that unpacking would not give, so a refusal is a valid result here.
    // Both sides must then refuse, and at the same unit.
    FUZZ_CHECK(reference.has_value() == !packed.failure, "strict packing's refusal: " + what);
    if (reference)
        FUZZ_CHECK(packed.bytes == *reference, "packed units unlike the reference: " + what);
    else FUZZ_CHECK(packed.failure->unit == refused, "refused another unit: " + what);
    for (const skelvane::KernelLevel level : skelvane::kAllKernelLevels) {
        if (level > skelvane::SupportedKernelLevel()) continue;
        skelvane::OverrideKernelLevel(level);
        const skelvane::CompiledRecordPlan at_level = skelvane::CompileRecordPlan(format, units);
        skelvane::OverrideKernelLevel(std::nullopt);
        // The plan is dereferenced unchecked because the first loop over the levels has already
        // required one for the same format and units. Comparing with `packed` is enough, as that
        // result has just been matched to the reference.
        const skelvane::PackedRecords again =
            skelvane::PackRecords(*at_level.plan, input.data(), given, strict);
        const std::string where = std::string(skelvane::KernelLevelName(level)) + ": " + what;
        FUZZ_CHECK(
            again.failure.has_value() == packed.failure.has_value() && again.bytes == packed.bytes,
            "packed otherwise at " + where);
    }
    return 0;
}
