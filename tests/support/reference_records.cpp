// SPDX-License-Identifier: MIT
#include "tests/support/reference_records.h"

namespace skelvane::testing {

namespace {

// Unpacks bit fields from a byte stream into padded units and packs units back, mostly one bit at
// a time. Unpacking expands the input into a list of stream bits, gathers each record's field
// values from it, then masks, pads and writes them out. Packing reads each unit, takes the field
// out of its padding and puts the bits back at their stream places, before the bits become bytes
// again. Both directions take a field's place in its unit from UnitOf, so they agree on padding.
// The functions share no state; everything passes through arguments and results.
bool LittleWords(WordOrder order) {
    return order == WordOrder::Little16 || order == WordOrder::Little32;
}

// Any order other than the four named ones counts as single bytes.
int WordSize(WordOrder order) {
    if (order == WordOrder::Big16 || order == WordOrder::Little16) return 2;
    if (order == WordOrder::Big32 || order == WordOrder::Little32) return 4;
    return 1;
}

// Stream bits back into bytes, the inverse of ReferenceStreamBits.
std::vector<uint8_t> BytesOfStream(const std::vector<int>& bits, RecordBitOrder bit_order,
                                   WordOrder word_order) {
    const bool lsb = bit_order == RecordBitOrder::LsbFirst;
    const int size = WordSize(word_order);
    const size_t word_bits = 8 * static_cast<size_t>(size);
    std::vector<uint8_t> out;
    for (size_t start = 0; start < bits.size(); start += word_bits) {
        uint64_t value = 0;
        for (size_t i = 0; i < word_bits; ++i) {
            // Bits past the end read as 0, so the output is filled up to a whole word: 20 bits in
            // 16-bit words give 4 bytes.
            const int bit = start + i < bits.size() ? bits[start + i] : 0;
            const size_t place = lsb ? i : word_bits - 1 - i;
            value |= static_cast<uint64_t>(bit) << place;
        }
        for (int b = 0; b < size; ++b) {
            // LittleWords is false for single bytes too, hence the separate test for size 1.
            const int byte = size == 1 || LittleWords(word_order) ? b : size - 1 - b;
            out.push_back(static_cast<uint8_t>(value >> (8 * byte)));
        }
    }
    return out;
}

// Where a field sits in its unit, as UnitOf settles it: post is already limited, and is_signed
// means that the pre-padding repeats the field's top bit.
struct Unit {
    int width;
    bool is_signed;
    int post;
};

// The m-bit unit of a field value, one bit at a time: the pre-padding, the
// field, the post-padding, the low m bits of that kept.
uint32_t ReferenceUnit(uint32_t value, const Unit& field, const UnitLayout& layout) {
    // Bit 0 is the lowest. With width 12, post 2 and m 16, bits 0 to 1 are post-padding, 2 to 13
    // the field and 14 to 15 pre-padding: 0xabc gives 0x2af0 with zero padding and 0xeaf0 when
    // signed.
    const int m = layout.write_bits;
    uint32_t unit = 0;
    for (int b = 0; b < m; ++b) {
        int bit;
        if (b < field.post) {
            // Sign padding has no meaning below the field, so it gives zeros here.
            bit = layout.pad == PadValue::One ? 1 : 0;
        } else if (b < field.post + field.width) {
            bit = static_cast<int>((value >> (b - field.post)) & 1);
        } else if (field.is_signed) {
            bit = static_cast<int>((value >> (field.width - 1)) & 1);
        } else {
            bit = layout.pad == PadValue::One ? 1 : 0;
        }
        unit |= static_cast<uint32_t>(bit) << b;
    }
    return unit;
}

uint32_t Masked(uint32_t value, int width, const UnitLayout& layout) {
    // The mask is cut to the field's width, so that Or and Xor set nothing above the field. Width
    // 32 is taken apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t mask = width == 32 ? layout.mask : layout.mask & ((uint32_t{1} << width) - 1);
    if (layout.op == MaskOp::Or) return value | mask;
    if (layout.op == MaskOp::Xor) return value ^ mask;
    return value & mask;
}

Unit UnitOf(const RecordField& field, const UnitLayout& layout) {
    int post = layout.post_padding;
    // Keeps field and post-padding within 32 bits, on which the shifts elsewhere rely: a 20-bit
    // field with a post-padding of 16 gets 12.
    if (post > 32 - field.width) post = 32 - field.width;
    return {field.width, field.is_signed || layout.pad == PadValue::Sign, post};
}

}  // namespace

std::vector<int> ReferenceStreamBits(const std::vector<uint8_t>& input, RecordBitOrder bit_order,
                                     WordOrder word_order) {
    const bool lsb = bit_order == RecordBitOrder::LsbFirst;
    const int size = WordSize(word_order);
    std::vector<int> bits;
    for (size_t start = 0; start < input.size(); start += static_cast<size_t>(size)) {
        uint64_t value = 0;
        for (int b = 0; b < size; ++b) {
            // A last word cut short is filled with zero bytes, so the bit count is a multiple of
            // the word size.
            const uint8_t byte = start + b < input.size() ? input[start + b] : 0;
            const int place = size == 1 || LittleWords(word_order) ? b : size - 1 - b;
            value |= uint64_t{byte} << (8 * place);
        }
        // The word is assembled first and its bits are taken afterwards: bytes 12 34 as a
        // little-endian 16-bit word make 0x3412, whose bits run from the top for MSB first.
        const int word_bits = 8 * size;
        for (int i = 0; i < word_bits; ++i)
            bits.push_back(static_cast<int>((value >> (lsb ? i : word_bits - 1 - i)) & 1));
    }
    return bits;
}

std::vector<uint32_t> ReferenceFieldValues(const std::vector<uint8_t>& input,
                                           const RecordFormat& format) {
    const std::vector<int> bits = ReferenceStreamBits(input, format.bit_order, format.word_order);
    const bool lsb = format.bit_order == RecordBitOrder::LsbFirst;
    const auto period = static_cast<uint64_t>(format.layout.period_bits);
    std::vector<uint32_t> values;
    // A record that the input only begins still yields all its fields, with the missing bits as 0.
    // The period must be above 0, or the loop would not advance.
    for (uint64_t start = 0; start < bits.size(); start += period) {
        for (const RecordField& field : format.layout.fields) {
            uint32_t value = 0;
            for (const FieldPart& part : field.parts) {
                for (int i = 0; i < part.width; ++i) {
                    const uint64_t k = start + static_cast<uint64_t>(part.offset + i);
                    const int bit = k < bits.size() ? bits[k] : 0;
                    // A part's shift is the place of its lowest bit in the value. MSB first, a
                    // part of width 4 and shift 8 fills places 11, 10, 9, 8; LSB first, 8 to 11.
                    const int place = part.shift + (lsb ? i : part.width - 1 - i);
                    value |= static_cast<uint32_t>(bit) << place;
                }
            }
            values.push_back(value);
        }
    }
    return values;
}

std::vector<uint8_t> ReferenceUnpack(const std::vector<uint8_t>& input, const RecordFormat& format,
                                     const UnitLayout& layout) {
    const std::vector<uint32_t> values = ReferenceFieldValues(input, format);
    const size_t kept = format.layout.fields.size();
    const int m = layout.write_bits;
    const bool whole = m == 8 || m == 16 || m == 32;
    std::vector<uint8_t> out;
    std::vector<int> packed;
    for (size_t i = 0; i < values.size(); ++i) {
        const RecordField& field = format.layout.fields[i % kept];
        // The mask applies only when the record keeps a single field. Values come field by field,
        // so i % kept finds the field of each.
        const uint32_t value = kept == 1 ? Masked(values[i], field.width, layout) : values[i];
        const uint32_t unit = ReferenceUnit(value, UnitOf(field, layout), layout);
        if (whole) {
            const int bytes = m / 8;
            for (int b = 0; b < bytes; ++b) {
                const int shift =
                    layout.unit_order == RecordUnitOrder::LittleEndian ? b : bytes - 1 - b;
                out.push_back(static_cast<uint8_t>(unit >> (8 * shift)));
            }
        } else {
            // Other widths join without gaps, in the stream's bit order, and the unit order plays
            // no part. The 12-bit units 0xabc and 0xdef become ab cd ef MSB first, and bc fa de
            // LSB first.
            const bool lsb = format.bit_order == RecordBitOrder::LsbFirst;
            for (int b = 0; b < m; ++b)
                packed.push_back(static_cast<int>((unit >> (lsb ? b : m - 1 - b)) & 1));
        }
    }
    if (!whole) {
        for (size_t k = 0; k < packed.size(); ++k) {
            // Each new byte starts at zero, so unused bits of the last one stay 0.
            if (k % 8 == 0) out.push_back(0);
            const bool lsb = format.bit_order == RecordBitOrder::LsbFirst;
            if (packed[k] != 0)
                out.back() |= static_cast<uint8_t>(lsb ? 1 << (k % 8) : 0x80 >> (k % 8));
        }
    }
    return out;
}

std::optional<std::vector<uint8_t>> ReferencePack(const std::vector<uint8_t>& units, uint64_t count,
                                                  const RecordFormat& format,
                                                  const UnitLayout& layout, bool strict,
                                                  uint64_t* refused) {
    const size_t kept = format.layout.fields.size();
    const int m = layout.write_bits;
    const bool whole = m == 8 || m == 16 || m == 32;
    const bool lsb = format.bit_order == RecordBitOrder::LsbFirst;
    // Rounds up to whole records: 5 units of 2 fields need 3. Fields without a unit, and bits that
    // no field covers, keep the 0 they start with.
    const uint64_t records = (count + kept - 1) / kept;
    const auto period = static_cast<uint64_t>(format.layout.period_bits);
    std::vector<int> bits(records * period, 0);
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t unit = 0;
        if (whole) {
            const int bytes = m / 8;
            for (int b = 0; b < bytes; ++b) {
                const int shift =
                    layout.unit_order == RecordUnitOrder::LittleEndian ? b : bytes - 1 - b;
                // The caller must supply count whole units; the reads are not checked against the
                // size of units.
                unit |= static_cast<uint32_t>(units[i * bytes + b]) << (8 * shift);
            }
        } else {
            for (int b = 0; b < m; ++b) {
                const uint64_t k = i * static_cast<uint64_t>(m) + static_cast<uint64_t>(b);
                const int bit = (units[k / 8] >> (lsb ? k % 8 : 7 - k % 8)) & 1;
                unit |= static_cast<uint32_t>(bit) << (lsb ? b : m - 1 - b);
            }
        }
        const RecordField& field = format.layout.fields[i % kept];
        const Unit u = UnitOf(field, layout);
        // Strict: every pre-padding bit as unpacking makes it.
        for (int b = u.post + u.width; strict && b < m; ++b) {
            // For a signed 12-bit field in 16 bits without post-padding, 0xfabc passes and 0x0abc
            // is refused, as its top field bit is 1. Post-padding is not compared.
            const int expected = u.is_signed
                                     ? static_cast<int>((unit >> (u.post + u.width - 1)) & 1)
                                 : layout.pad == PadValue::One ? 1
                                                               : 0;
            if (static_cast<int>((unit >> b) & 1) != expected) {
                // The index of the first refused unit; on success the caller's value is left
                // untouched.
                if (refused != nullptr) *refused = i;
                return std::nullopt;
            }
        }
        uint32_t value = 0;
        // Field bits that did not fit into the unit come back as 0, since unit holds nothing above
        // bit m - 1.
        for (int b = 0; b < u.width; ++b)
            if (u.post + b < 32) value |= ((unit >> (u.post + b)) & 1) << b;
        // Only Xor can be undone, by applying it again. And and Or lose bits, so their values are
        // packed as they stand.
        if (kept == 1 && layout.op == MaskOp::Xor) value = Masked(value, u.width, layout);
        // The division comes first and gives the record: unit 5 of 2 fields with period 24 starts
        // at bit 48.
        const uint64_t start = i / kept * period;
        for (const FieldPart& part : field.parts)
            for (int j = 0; j < part.width; ++j) {
                const int place = part.shift + (lsb ? j : part.width - 1 - j);
                bits[start + static_cast<uint64_t>(part.offset + j)] =
                    static_cast<int>((value >> place) & 1);
            }
    }
    return BytesOfStream(bits, format.bit_order, format.word_order);
}

}  // namespace skelvane::testing
