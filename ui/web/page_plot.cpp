// SPDX-License-Identifier: MIT
#include "ui/web/page_plot.h"

#include <algorithm>
#include <cstdint>

#include "engine/run/peek_run.h"
#include "form/transform_run.h"
#include "ui/web/web_run.h"

namespace skelvane::web {

// Reads the units a run would write back into numbers for the plot. PlotUnitValues and
// PlotSetupValues each produce a short piece of output from the head of the input, by PeekRun or
// by unpacking records, and hand it to DecodeUnits. The width, signedness and orders given to
// DecodeUnits must be those the output was made with, or the numbers come out wrong. Both then cut
// the list to the number of units asked for.
std::vector<double> DecodeUnits(std::string_view output, int write_bits, bool is_signed,
                                const StreamFormat& format) {
    std::vector<double> values;
    if (write_bits < 1 || write_bits > 32) return values;
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(output[i]); };
    const auto number = [&](uint32_t unit) {
        // A 32-bit unit needs no sign extension by hand, as the cast to int32_t already gives its
        // signed value.
        if (!is_signed || write_bits == 32) {
            return is_signed ? static_cast<double>(static_cast<int32_t>(unit))
                             : static_cast<double>(unit);
        }
        // Flipping the sign bit and subtracting its weight extends the sign: for 8 bits, 0xFF
        // becomes 0x7F and 127 - 128 is -1, while 0x80 becomes 0 and gives -128.
        const uint32_t top = uint32_t{1} << (write_bits - 1);
        return static_cast<double>(static_cast<int64_t>(unit ^ top) - static_cast<int64_t>(top));
    };
    if (!PacksUnits(write_bits, format)) {
        const size_t width = static_cast<size_t>(write_bits) / 8;
        // Units that are not packed must be whole bytes wide; another width gives an empty list,
        // and the loop below never steps by zero.
        if (width == 0 || write_bits % 8 != 0) return values;
        const bool little = format.unit_order == StreamUnitOrder::LittleEndian;
        values.reserve(output.size() / width);
        for (size_t at = 0; at + width <= output.size(); at += width) {
            uint32_t unit = 0;
            for (size_t k = 0; k < width; ++k) {
                // Bytes are taken most significant first whatever the order: the little-endian
                // pair 34 12 is read from its end and gives 0x1234. A unit cut short at the end is
                // dropped.
                const size_t from = little ? at + width - 1 - k : at + k;
                unit = unit << 8 | byte(from);
            }
            values.push_back(number(unit));
        }
        return values;
    }
    // Packed back to back: whole units only, the last byte's padding left out.
    const uint64_t bits = static_cast<uint64_t>(output.size()) * 8;
    const bool lsb = format.bit_order == StreamBitOrder::LsbFirst;
    // Five bytes of 12-bit units hold 40 bits, so three units are read and the last 4 bits are
    // left.
    for (uint64_t at = 0; at + static_cast<uint64_t>(write_bits) <= bits; at += write_bits) {
        uint32_t unit = 0;
        for (int k = 0; k < write_bits; ++k) {
            const uint64_t bit = at + static_cast<uint64_t>(k);
            const int shift = lsb ? static_cast<int>(bit % 8) : 7 - static_cast<int>(bit % 8);
            const uint32_t value = (byte(static_cast<size_t>(bit / 8)) >> shift) & 1u;
            // With lsb, the first bit read is the unit's lowest, so bytes AB CD start with the
            // 12-bit unit 0xDAB; with msb, the same bytes start with 0xABC.
            if (lsb) unit |= value << k;
            else unit = unit << 1 | value;
        }
        values.push_back(number(unit));
    }
    return values;
}

UnitValues PlotUnitValues(FormOperations& form, const std::string& head, int units) {
    PageFiles files;
    TransformRun run(form, files);
    const TransformSettings settings = run.TakeSettings().Normalised();
    // One format serves both the peek and the decoding, which keeps their orders in step.
    const StreamFormat format;
    const PeekUnits peek = PeekRun(settings, format, head, units);
    UnitValues shown;
    shown.bits = settings.write_bits;
    shown.is_signed = settings.sign_extend;
    shown.values = DecodeUnits(peek.output, shown.bits, shown.is_signed, format);
    if (shown.values.size() > static_cast<size_t>(units)) shown.values.resize(units);
    return shown;
}

UnitValues PlotSetupValues(const RunSetup& setup, const std::string& range_head, int units) {
    UnitValues shown;
    if (setup.records) {
        const RecordPlan& plan = *setup.records;
        shown.bits = plan.units().write_bits;
        shown.is_signed = plan.signed_units();
        // Only the bytes that the wanted units need are unpacked, or fewer when the range is
        // shorter; a negative count is taken as 0.
        const size_t bytes = std::min<size_t>(
            range_head.size(), plan.BytesForUnits(static_cast<uint64_t>(std::max(units, 0))));
        const std::vector<uint8_t> out =
            UnpackRecords(plan, reinterpret_cast<const uint8_t*>(range_head.data()), bytes);
        // The decoding format is rebuilt from the plan, so the units are read in the orders the
        // plan wrote them in.
        StreamFormat format;
        format.bit_order = plan.format().bit_order;
        format.unit_order = plan.units().unit_order;
        shown.values =
            DecodeUnits(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()),
                        shown.bits, shown.is_signed, format);
    } else {
        const TransformSettings settings = setup.settings.Normalised();
        const PeekUnits peek = PeekRun(settings, setup.format, range_head, units);
        shown.bits = settings.write_bits;
        shown.is_signed = settings.sign_extend;
        shown.values = DecodeUnits(peek.output, shown.bits, shown.is_signed, setup.format);
    }
    // The test before resize matters: without it, a short list would be filled up with zeros that
    // the input does not hold.
    if (shown.values.size() > static_cast<size_t>(std::max(units, 0)))
        shown.values.resize(static_cast<size_t>(std::max(units, 0)));
    return shown;
}

}  // namespace skelvane::web
