// SPDX-License-Identifier: MIT
#include "engine/compute/record_layout.h"

#include <algorithm>
#include <array>
#include <map>

namespace skelvane {

namespace {

// A piece of the period in stream order, as the text gives it.
struct Piece {
    // Whole and Part pieces end up as fields in ParseFields, while an Ignored piece only moves the
    // bit offset of the pieces behind it.
    enum Kind { Whole, Ignored, Part } kind = Whole;
    int width = 0;
    bool is_signed = false;
    std::string label;  // Part
    int high = 0;       // Part: bits high down to low of the field
    int low = 0;
    // Copies made by a repeat keep the position and token of the text they were copied from, so a
    // failure found later still points at something the user typed.
    size_t position = 0;  // of its token in the text
    std::string token;
};

constexpr const char* kNotAField =
    "not a field: N (unsigned), Ns (signed), xN (ignored), K*F (repeated), (list) or "
    "L[H:O] (a part of a split field)";

// A recursive descent over one cursor, at_: Parse calls List, List calls Item, Item calls Atom,
// and Atom calls List again for a parenthesis. Each step returns false as soon as one below it
// fails, so failure_ keeps the reason set deepest down. The pieces gathered up to a failure are
// left in the vector and must not be used.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    bool Parse(std::vector<Piece>& pieces) {
        SkipSpaces();
        if (at_ >= text_.size()) return Fail(0, "", "no fields");
        if (!List(pieces, 0)) return false;
        // List returns at the first character that is not a comma, so text can be left over: a
        // stray closing parenthesis as in `8)`, or something directly behind a closed list as in
        // `(8)4`.
        if (at_ < text_.size()) {
            if (text_[at_] == ')') return Fail(at_, ")", "no opening parenthesis for it");
            return Fail(at_, TokenAt(at_), kNotAField);
        }
        return true;
    }

    const RecordFailure& failure() const { return failure_; }

private:
    // Returns false so that a caller can fail and unwind in one statement. The token is copied
    // because the failure outlives the text the parser views.
    bool Fail(size_t position, std::string_view token, std::string reason) {
        failure_ = {std::string(token), position, std::move(reason)};
        return false;
    }

    void SkipSpaces() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }

    // The text from `from` to the next comma or parenthesis, trailing
    // spaces left off: the token a failure names.
    std::string_view TokenAt(size_t from) const {
        // From the start of `12q, 8` this gives `12q`. From a parenthesis or a comma it gives an
        // empty token, which is why failures about parentheses pass the character itself.
        size_t end = from;
        while (end < text_.size() && text_[end] != ',' && text_[end] != '(' && text_[end] != ')')
            ++end;
        while (end > from && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) --end;
        return text_.substr(from, end - from);
    }

    bool Digit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }
    bool Lower() const { return at_ < text_.size() && text_[at_] >= 'a' && text_[at_] <= 'z'; }

    // Digits as a number, held at a value past every limit once it is above.
    int64_t Number() {
        int64_t value = 0;
        while (Digit()) {
            // The cap keeps value * 10 inside 64 bits however many digits follow, and the digits
            // are still consumed, so the cursor ends behind the number. Callers check the limits
            // before they narrow the result to int.
            value = std::min<int64_t>(value * 10 + (text_[at_] - '0'), int64_t{1} << 40);
            ++at_;
        }
        return value;
    }

    // Items separated by commas, up to the end or a closing parenthesis.
    bool List(std::vector<Piece>& pieces, int depth) {
        // A comma demands another item: `8,` comes back to Item at the end of the text and fails
        // there as an empty field.
        for (;;) {
            SkipSpaces();
            if (!Item(pieces, depth)) return false;
            SkipSpaces();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            return true;
        }
    }

    bool TooLong(size_t start) {
        return Fail(start, TokenAt(start),
                    "the record is longer than " + std::to_string(kMostRecordBits) + " bits");
    }

    bool Item(std::vector<Piece>& pieces, int depth) {
        const size_t start = at_;
        if (at_ >= text_.size() || text_[at_] == ',' || text_[at_] == ')')
            return Fail(start, "", "an empty field");
        int64_t repeat = 1;
        if (Digit()) {
            // A leading number is either a width or a repeat count, and only a `*` behind it tells
            // which. The look-ahead leaves at_ alone, so that Atom can read the same digits again
            // as a width.
            const size_t digits_end = [this] {
                size_t e = at_;
                while (e < text_.size() && text_[e] >= '0' && text_[e] <= '9') ++e;
                return e;
            }();
            size_t after = digits_end;
            while (after < text_.size() && (text_[after] == ' ' || text_[after] == '\t')) ++after;
            if (after < text_.size() && text_[after] == '*') {
                repeat = Number();
                // Number stopped at the end of the digits. This steps over any spaces before the
                // `*` and the `*` itself.
                at_ = after + 1;
                SkipSpaces();
                if (repeat < 1) return Fail(start, TokenAt(start), "a repeat count is 1 or more");
            }
        }
        const size_t first = pieces.size();
        const int64_t before = bits_;
        // Atom takes no repeat of its own, so `2*3*8` is refused while `2*(3*8)` is accepted.
        if (!Atom(pieces, depth)) return false;
        const int64_t bits = bits_ - before;
        // bits_ already counts the first copy, so only repeat - 1 more have to fit. For
        // `4*(12,x4)` one copy is 16 bits and 48 are added. Checking before the copies are made
        // bounds the memory too, since a piece has at least one bit; the product stays below 2^57
        // because of the cap in Number.
        if (bits * (repeat - 1) > kMostRecordBits - bits_) return TooLong(start);
        bits_ += bits * (repeat - 1);
        // The copies come from a separate vector because inserting a vector's own elements into
        // itself would read through iterators that the insertion invalidates.
        const std::vector<Piece> once(pieces.begin() + static_cast<std::ptrdiff_t>(first),
                                      pieces.end());
        for (int64_t k = 1; k < repeat; ++k) pieces.insert(pieces.end(), once.begin(), once.end());
        return true;
    }

    bool Atom(std::vector<Piece>& pieces, int depth) {
        const size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '(') {
            // Bounds the recursion through List and Item, which a long row of opening parentheses
            // would otherwise drive as deep as the text is long.
            if (depth >= 16) return Fail(start, "(", "parentheses nested deeper than 16");
            ++at_;
            if (!List(pieces, depth + 1)) return false;
            if (at_ >= text_.size() || text_[at_] != ')')
                return Fail(start, "(", "no closing parenthesis for it");
            // What follows the parenthesis is not checked here; the enclosing List, Atom or Parse
            // meets it next.
            ++at_;
            return true;
        }
        Piece piece;
        piece.position = start;
        if (Digit()) {
            const int64_t width = Number();
            if (at_ < text_.size() && text_[at_] == 's') {
                piece.is_signed = true;
                ++at_;
            }
            // The form is checked before the range, so `99q` is reported as not a field and `99`
            // as a wrong width. `12 s` is refused as well, since the s must touch the number.
            if (!EndOfToken()) return Fail(start, TokenAt(start), kNotAField);
            if (width < 1 || width > 32)
                return Fail(start, TokenAt(start), "a field's width is 1 to 32");
            piece.width = static_cast<int>(width);
        } else if (at_ < text_.size() && text_[at_] == 'x' && at_ + 1 < text_.size() &&
                   text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9') {
            ++at_;
            const int64_t width = Number();
            if (!EndOfToken()) return Fail(start, TokenAt(start), kNotAField);
            if (width < 1) return Fail(start, TokenAt(start), "ignored bits are 1 or more");
            // Compared as 64 bits before the cast, as Number can return values that do not fit an
            // int.
            if (width > kMostRecordBits) return TooLong(start);
            piece.kind = Piece::Ignored;
            piece.width = static_cast<int>(width);
        } else if (Lower() && text_[at_] != 'x') {
            if (!PartOf(piece)) return false;
        } else {
            return Fail(start, TokenAt(start), kNotAField);
        }
        // bits_ never exceeds kMostRecordBits, so the subtraction cannot go negative and the sum
        // below stays within the limit.
        if (piece.width > kMostRecordBits - bits_) return TooLong(start);
        bits_ += piece.width;
        piece.token = std::string(TokenAt(start));
        pieces.push_back(std::move(piece));
        return true;
    }

    // L[H:O] or L[H], then s or nothing.
    bool PartOf(Piece& piece) {
        const size_t start = at_;
        while (Lower() || Digit()) ++at_;
        piece.kind = Piece::Part;
        piece.label = std::string(text_.substr(start, at_ - start));
        if (at_ >= text_.size() || text_[at_] != '[')
            return Fail(start, TokenAt(start), kNotAField);
        ++at_;
        if (!Digit()) return Fail(start, TokenAt(start), "a part names its bits: L[H:O] or L[H]");
        const int64_t high = Number();
        // `a[5]` is the one-bit part `a[5:5]`.
        int64_t low = high;
        if (at_ < text_.size() && text_[at_] == ':') {
            ++at_;
            if (!Digit())
                return Fail(start, TokenAt(start), "a part names its bits: L[H:O] or L[H]");
            low = Number();
        }
        if (at_ >= text_.size() || text_[at_] != ']')
            return Fail(start, TokenAt(start), "a part names its bits: L[H:O] or L[H]");
        ++at_;
        if (at_ < text_.size() && text_[at_] == 's') {
            piece.is_signed = true;
            ++at_;
        }
        if (!EndOfToken()) return Fail(start, TokenAt(start), kNotAField);
        if (high > 31) return Fail(start, TokenAt(start), "a field's bits are 0 to 31");
        if (high < low)
            return Fail(start, TokenAt(start),
                        "a part's bits run from the higher one down: L[H:O]");
        // Both numbers are known to lie in 0 to 31 here, since low is not above high. `[9:2]` then
        // gives a width of 8.
        piece.high = static_cast<int>(high);
        piece.low = static_cast<int>(low);
        piece.width = piece.high - piece.low + 1;
        return true;
    }

    // Only spaces before the next comma, closing parenthesis or the end.
    bool EndOfToken() {
        // An opening parenthesis does not end a token, so `8(4)` is refused instead of being read
        // as two fields.
        SkipSpaces();
        return at_ >= text_.size() || text_[at_] == ',' || text_[at_] == ')';
    }

    std::string_view text_;
    size_t at_ = 0;
    int64_t bits_ = 0;  // of the pieces so far
    RecordFailure failure_;
};

// Lists the set bits from the highest down for a failure's reason: 0b1010 gives `3, 1`.
std::string BitList(uint64_t bits) {
    std::string text;
    for (int b = 31; b >= 0; --b)
        if ((bits >> b) & 1) text += (text.empty() ? "" : ", ") + std::to_string(b);
    return text;
}

}  // namespace

int WordBytes(WordOrder order) {
    switch (order) {
    case WordOrder::Big16:
    case WordOrder::Little16: return 2;
    case WordOrder::Big32:
    case WordOrder::Little32: return 4;
    case WordOrder::None: break;
    }
    // A word of one byte makes the rounding to whole words in the record plan change nothing, so
    // that code needs no separate case for None.
    return 1;
}

const char* WordOrderName(WordOrder order) {
    switch (order) {
    case WordOrder::Big16: return "big16";
    case WordOrder::Little16: return "little16";
    case WordOrder::Big32: return "big32";
    case WordOrder::Little32: return "little32";
    case WordOrder::None: break;
    }
    return "none";
}

std::optional<WordOrder> WordOrderOfName(std::string_view name) {
    // Names are matched against WordOrderName, so each spelling exists once; a new order has to be
    // added to this list as well to be found by name.
    for (WordOrder order : {WordOrder::None, WordOrder::Big16, WordOrder::Little16,
                            WordOrder::Big32, WordOrder::Little32})
        if (name == WordOrderName(order)) return order;
    return std::nullopt;
}

std::string FieldsText(const RecordLayout& layout) {
    struct Placed {
        int offset;
        int width;
        std::string text;
    };
    std::vector<Placed> placed;
    int split = 0;
    for (const RecordField& field : layout.fields) {
        const std::string sign = field.is_signed ? "s" : "";
        // Only a field in one piece that starts at its bit 0 can be written as a plain width;
        // anything else needs the labelled form.
        if (field.parts.size() == 1 && field.parts[0].shift == 0 &&
            field.parts[0].width == field.width) {
            placed.push_back(
                {field.parts[0].offset, field.width, std::to_string(field.width) + sign});
            continue;
        }
        // Labels of one letter but x, then the letter and a number.
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwyz";
        // The 25 letters come round again with a number: split field 0 is `a`, field 24 is `z`,
        // field 25 is `a1` and field 26 is `b1`.
        std::string label(1, kLetters[split % 25]);
        if (split >= 25) label += std::to_string(split / 25);
        ++split;
        // A field's parts are ordered by significance, not by place in the stream, so the part
        // that carries the sign has to be searched for by offset.
        const FieldPart* first = &field.parts.front();
        for (const FieldPart& part : field.parts)
            if (part.offset < first->offset) first = &part;
        for (const FieldPart& part : field.parts) {
            // A part with shift 4 and width 8 is written `[11:4]`, and one with shift 5 and width
            // 1 is written `[5]`.
            const int high = part.shift + part.width - 1;
            std::string text = label + "[" + std::to_string(high);
            if (part.width > 1) text += ":" + std::to_string(part.shift);
            text += "]";
            if (&part == first) text += sign;
            placed.push_back({part.offset, part.width, text});
        }
    }
    std::sort(placed.begin(), placed.end(),
              [](const Placed& a, const Placed& b) { return a.offset < b.offset; });
    std::string text;
    int at = 0;
    for (const Placed& p : placed) {
        // `at` is where the previous piece ended, so a later start means ignored bits between
        // them. For `x4,12` the first piece starts at 4 and `x4` is written first.
        if (p.offset > at) text += (text.empty() ? "x" : ",x") + std::to_string(p.offset - at);
        text += (text.empty() ? "" : ",") + p.text;
        at = p.offset + p.width;
    }
    if (!placed.empty() && layout.period_bits > at)
        text += ",x" + std::to_string(layout.period_bits - at);
    return text;
}

ParsedFields ParseFields(std::string_view text) {
    ParsedFields result;
    std::vector<Piece> pieces;
    Parser parser(text);
    if (!parser.Parse(pieces)) {
        result.failure = parser.failure();
        return result;
    }
    struct Labelled {
        size_t field;
        uint64_t covered = 0;
        // Points into `pieces`, which stays unchanged after the parse, so the pointer holds until
        // the end of the function.
        const Piece* first;
    };
    std::map<std::string, Labelled> labels;
    std::vector<RecordField>& fields = result.layout.fields;
    int offset = 0;
    for (const Piece& piece : pieces) {
        if (piece.kind == Piece::Whole) {
            fields.push_back({piece.width, piece.is_signed, {{offset, piece.width, 0}}});
        } else if (piece.kind == Piece::Part) {
            // The field is remembered by its index because `fields` may move its elements as it
            // grows. The index is taken at the label's first part, which fixes the field's place
            // in the output order.
            auto [it, added] = labels.try_emplace(piece.label, Labelled{fields.size(), 0, &piece});
            if (added) fields.emplace_back();
            // Computed in 64 bits so that a part 32 bits wide does not shift by the full width of
            // the type. `a[9:2]` gives 0x3FC.
            const uint64_t bits = ((uint64_t{1} << piece.width) - 1) << piece.low;
            // A label repeated by a count, as in `2*a[7:0]`, fails here too, because its second
            // copy covers the same bits.
            if ((it->second.covered & bits) != 0) {
                result.failure = RecordFailure{piece.token, piece.position,
                                               "bits of `" + piece.label + "` in two parts: " +
                                                   BitList(it->second.covered & bits)};
                return result;
            }
            it->second.covered |= bits;
            RecordField& field = fields[it->second.field];
            field.is_signed = field.is_signed || piece.is_signed;
            // The highest bit named by any part decides the width, whatever order the parts come
            // in.
            field.width = std::max(field.width, piece.high + 1);
            field.parts.push_back({offset, piece.width, piece.low});
        }
        offset += piece.width;
    }
    for (const auto& [label, labelled] : labels) {
        RecordField& field = fields[labelled.field];
        const uint64_t all = (uint64_t{1} << field.width) - 1;
        // `a[9:2]` alone has width 10 and covers 0x3FC of 0x3FF, so bits 1 and 0 are reported.
        // With several incomplete labels the first in the map's sorted order is the one named.
        if (labelled.covered != all) {
            result.failure = RecordFailure{
                labelled.first->token, labelled.first->position,
                "bits of `" + label + "` in no part: " + BitList(all & ~labelled.covered)};
            return result;
        }
        std::sort(field.parts.begin(), field.parts.end(),
                  [](const FieldPart& a, const FieldPart& b) { return a.shift > b.shift; });
    }
    // Reached by a string of nothing but ignored bits, such as `x8`.
    if (fields.empty()) {
        result.failure = RecordFailure{std::string(text), 0, "the record keeps no field"};
        return result;
    }
    result.layout.period_bits = offset;
    return result;
}

RecordLayout OneFieldRecord(int read_bits) {
    RecordLayout layout;
    layout.period_bits = read_bits;
    layout.fields.push_back({read_bits, false, {{0, read_bits, 0}}});
    return layout;
}

namespace {

// The array's size is written out and has to grow with the table. Each fields string must parse,
// since NamedRecordFormat takes the layout without looking at the failure. In p010, `x6,10` skips
// the word's low 6 bits and keeps the 10 above them, because bits are taken from bit 0 up.
constexpr std::array<NamedFormat, 12> kNamedFormats = {{
    {"mipi-raw10", "a[9:2],b[9:2],c[9:2],d[9:2],a[1:0],b[1:0],c[1:0],d[1:0]",
     RecordBitOrder::LsbFirst, WordOrder::None,
     "camera RAW10: 4 values in 5 bytes, high 8 bits each, then the low 2 bits of all four"},
    {"mipi-raw12", "a[11:4],b[11:4],a[3:0],b[3:0]", RecordBitOrder::LsbFirst, WordOrder::None,
     "camera RAW12: 2 values in 3 bytes, high 8 bits each, then both low nibbles"},
    {"mipi-raw14", "a[13:6],b[13:6],c[13:6],d[13:6],a[5:0],b[5:0],c[5:0],d[5:0]",
     RecordBitOrder::LsbFirst, WordOrder::None,
     "camera RAW14: 4 values in 7 bytes, high 8 bits each, then the low 6 bits of all four"},
    {"mono10packed", "a[9:2],a[1:0],x2,b[1:0],x2,b[9:2]", RecordBitOrder::LsbFirst, WordOrder::None,
     "GigE Mono10Packed: 2 values in 3 bytes, the low 2 bits of each in the middle byte"},
    {"mono12packed", "a[11:4],a[3:0],b[3:0],b[11:4]", RecordBitOrder::LsbFirst, WordOrder::None,
     "GigE Mono12Packed: 2 values in 3 bytes, the low nibbles of both in the middle byte"},
    {"mono10p", "10", RecordBitOrder::LsbFirst, WordOrder::None,
     "GigE Mono10p: 10-bit values back to back, least significant bit first"},
    {"mono12p", "12", RecordBitOrder::LsbFirst, WordOrder::None,
     "GigE Mono12p: 12-bit values back to back, least significant bit first"},
    {"v210", "3*10,x2", RecordBitOrder::LsbFirst, WordOrder::Little32,
     "video v210: three 10-bit values in bits 0-9, 10-19, 20-29 of little-endian 32-bit words"},
    {"p010", "x6,10", RecordBitOrder::LsbFirst, WordOrder::Little16,
     "video P010: little-endian 16-bit words, the value in the top 10 bits"},
    {"p012", "x4,12", RecordBitOrder::LsbFirst, WordOrder::Little16,
     "video P012: little-endian 16-bit words, the value in the top 12 bits"},
    {"p016", "16", RecordBitOrder::LsbFirst, WordOrder::Little16,
     "video P016: little-endian 16-bit words, the value in all 16 bits"},
    {"iq12", "2*12s", RecordBitOrder::MsbFirst, WordOrder::None,
     "radio I/Q: interleaved signed 12-bit pairs, most significant bit first"},
}};

}  // namespace

std::span<const NamedFormat> NamedFormats() { return kNamedFormats; }

const NamedFormat* FindNamedFormat(std::string_view name) {
    // The comparison is exact, including case, and the returned pointer refers to the constant
    // table, so nobody has to free it.
    for (const NamedFormat& format : kNamedFormats)
        if (name == format.name) return &format;
    return nullptr;
}

RecordFormat NamedRecordFormat(const NamedFormat& format) {
    return {ParseFields(format.fields).layout, format.bit_order, format.word_order};
}

}  // namespace skelvane
