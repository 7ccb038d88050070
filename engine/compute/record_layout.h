// SPDX-License-Identifier: MIT
// Records of fields: a period of bits holding fields of several widths, as
// a fields string names them, and the table of named packed formats, each
// written as a fields string.
//
// The fields string: fields separated by commas, in the order their bits
// come in the stream (the stream's bit order, as for the plain settings).
//   N        an unsigned N-bit field (1 to 32)
//   Ns       a signed N-bit field, sign-extended into its unit
//   xN       N ignored bits (skipped on reading, 0 on packing)
//   K*F      F K times; F is a field, ignored bits or a list in parentheses:
//            2*12s, 3*10,x2, 4*(12,x4)
//   L[H:O]s? a split field's part: bits H down to O of the field labelled L
//            (a lowercase letter other than x, then letters or digits), L[H]
//            one bit. The parts of a label cover its bits 0 to its top bit
//            once each, in any order; a trailing s on any part makes the
//            field signed. mipi-raw12: a[11:4],b[11:4],a[3:0],b[3:0] (lsb).
// Spaces around the tokens are allowed. The fields (whole ones and labels)
// are kept in the order of their first bit in the period: their units are
// written in that order, record after record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/compute/stream_format.h"

namespace skelvane {

// The stream's bit order and the byte order of whole units, as the stream
// format has them.
using RecordBitOrder = decltype(StreamFormat::bit_order);
using RecordUnitOrder = decltype(StreamFormat::unit_order);

// How the input is read before its bits are taken: as it is, or as 16- or
// 32-bit words in either byte order, each word's bits then taken in the
// stream's bit order from the word's value (most significant first: from
// its top bit; least significant first: from its bit 0). An input that ends
// inside a word is completed with zero bytes.
enum class WordOrder { None, Big16, Little16, Big32, Little32 };

// Bytes of a word of the order: 1 for None.
int WordBytes(WordOrder order);
// The order's name: "none", "big16", "little16", "big32", "little32"; and
// the order of a name, or nothing.
const char* WordOrderName(WordOrder order);
std::optional<WordOrder> WordOrderOfName(std::string_view name);

// One part of a field: `width` bits from bit `offset` of the period (in
// stream order, after the word order's turn), which are bits `shift` to
// `shift + width - 1` of the field's value.
struct FieldPart {
    int offset = 0;
    int width = 0;
    int shift = 0;
    bool operator==(const FieldPart&) const = default;
};

// A kept field: its width (1 to 32), sign and parts, most significant first.
struct RecordField {
    int width = 0;
    bool is_signed = false;
    std::vector<FieldPart> parts;
    bool operator==(const RecordField&) const = default;
};

// A record: its period in bits and its kept fields in output order; every
// bit of the period that no part covers is ignored.
struct RecordLayout {
    int period_bits = 0;
    std::vector<RecordField> fields;
    bool operator==(const RecordLayout&) const = default;
};

// The longest period a record may have, in bits.
inline constexpr int kMostRecordBits = 1 << 16;

// A failure as data, for the front ends to word: the text at fault, its
// position in the text given (0 for the first character) and what is wrong.
// The command line prints "fields: `12q` at 4: <reason>".
struct RecordFailure {
    std::string token;
    size_t position = 0;
    std::string reason;
    bool operator==(const RecordFailure&) const = default;
};

// A parse's result: the layout, or the failure.
struct ParsedFields {
    RecordLayout layout;
    std::optional<RecordFailure> failure;
    bool ok() const { return !failure.has_value(); }
};

// Parses a fields string (grammar above).
ParsedFields ParseFields(std::string_view text);

// The layout as a fields string that parses back to it: its pieces in
// stream order, whole fields as N or Ns, ignored bits as xN, the parts of
// split fields as L[H:O] (labels a, b, ... in the order of the fields, the
// s on a signed field's first part). Nothing for a layout with no field.
std::string FieldsText(const RecordLayout& layout);

// The plain settings' record: one kept unsigned field of `read_bits` bits.
RecordLayout OneFieldRecord(int read_bits);

// A named packed format: its fields string and the orders it is read in.
struct NamedFormat {
    const char* name;
    const char* fields;
    RecordBitOrder bit_order;
    WordOrder word_order;
    const char* description;  // one line
};

// Every named format, in the order a list shows them.
std::span<const NamedFormat> NamedFormats();
// The format of that name, or null.
const NamedFormat* FindNamedFormat(std::string_view name);

// A record with the orders it is read in: a named format's, or a fields
// string's with the run's orders.
struct RecordFormat {
    RecordLayout layout;
    RecordBitOrder bit_order = RecordBitOrder::MsbFirst;
    WordOrder word_order = WordOrder::None;
};

// The record format of a named format (its fields string always parses).
RecordFormat NamedRecordFormat(const NamedFormat& format);

}  // namespace skelvane
