// SPDX-License-Identifier: MIT
#include "ui/web/page_guess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/compute/decimal_text.h"
#include "engine/compute/record_layout.h"
#include "engine/compute/record_plan.h"
#include "form/control_ids.h"

namespace skelvane::web {

namespace {

// A text as a JSON string; the names and sentences here are ASCII.
std::string Quoted(const std::string& text) {
    // Turns a layout guess into JSON for the page and sets a chosen candidate into the form.
    // GuessJson walks the candidates, and for each one CandidateValues decodes the start of the
    // bytes through a compiled record plan while UnsetParts names what the form cannot express.
    // ApplyGuessedLayout drives the form's width and unit controls and returns the same UnsetParts
    // list, so the page gets matching notes from both paths. Strings go into the JSON through
    // Quoted, which escapes quotes, backslashes and control characters.
    std::string out = "\"";
    for (const char c : text) {
        // A quote or a backslash would end or bend the JSON string, so each gets a backslash
        // before it: a"b becomes a\"b.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Numbers(const std::vector<int64_t>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(values[i]);
    }
    return out + "]";
}

std::string Score(double score) {
    char text[32];
    // JSON has no way to write infinity or NaN, so such a score is written as 0.0000.
    std::snprintf(text, sizeof text, "%.4f", std::isfinite(score) ? score : 0.0);
    return text;
}

}  // namespace

std::vector<int64_t> CandidateValues(const GuessedLayout& candidate, const uint8_t* data,
                                     size_t size, int count) {
    // Besides the empty cases, this guards the subtraction of skip_bytes from size below, which
    // would wrap round if the header were longer than the data.
    if (count <= 0 || candidate.skip_bytes >= size) return {};
    RecordFormat format;
    if (!candidate.format.empty()) {
        const NamedFormat* named = FindNamedFormat(candidate.format);
        // A format name that is not known, or a plan that does not compile further down, falls
        // back to the values the guess already carries.
        if (named == nullptr) return candidate.first_values;
        format = NamedRecordFormat(*named);
    } else {
        if (candidate.width < 1 || candidate.width > 32) return {};
        // A candidate without a named format is read as a record of one field, so both kinds go
        // through the same plan and unpacking.
        format.layout = OneFieldRecord(candidate.width);
        format.layout.fields[0].is_signed = candidate.is_signed;
        format.bit_order = candidate.bit_order;
        format.word_order = candidate.word_order;
    }
    UnitLayout units;
    // Units of 32 bits hold a field of any width allowed here, and give the loop below a fixed
    // step of four bytes per value.
    units.write_bits = 32;
    const CompiledRecordPlan compiled = CompileRecordPlan(format, units);
    if (!compiled.plan) return candidate.first_values;
    const RecordPlan& plan = *compiled.plan;
    const uint8_t* start = data + candidate.skip_bytes;
    const uint64_t available = size - candidate.skip_bytes;
    const uint64_t period = static_cast<uint64_t>(plan.period_bits());
    // At least 1, because the record count below divides by it.
    const uint64_t fields = static_cast<uint64_t>(std::max(plan.kept_fields(), 1));
    // Whole records only, so that no value is read past the bytes' end.
    const uint64_t records =
        std::min((static_cast<uint64_t>(count) + fields - 1) / fields, available * 8 / period);
    // Rounded up to whole bytes: 66 records with a period of 12 bits are 792 bits, so 99 bytes are
    // unpacked.
    const uint64_t bytes = std::min(available, (records * period + 7) / 8);
    const std::vector<uint8_t> unit_bytes = UnpackRecords(plan, start, static_cast<size_t>(bytes));
    const size_t made = std::min<size_t>(
        unit_bytes.size() / 4,
        static_cast<size_t>(std::min<uint64_t>(records * fields, static_cast<uint64_t>(count))));
    std::vector<int64_t> values(made);
    const bool is_signed = candidate.is_signed;
    for (size_t i = 0; i < made; ++i) {
        const uint8_t* p = &unit_bytes[4 * i];
        // Each unit is put together most significant byte first, so the unit order of the plan
        // above and this loop must agree.
        const uint32_t unit = static_cast<uint32_t>(p[0]) << 24 |
                              static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
                              p[3];
        // The same 32 bits give different numbers: 0xFFFFFFFF is -1 for a signed candidate and
        // 4294967295 for an unsigned one.
        values[i] = is_signed ? static_cast<int64_t>(static_cast<int32_t>(unit))
                              : static_cast<int64_t>(unit);
    }
    return values;
}

std::vector<UnsetPart> UnsetParts(const GuessedLayout& candidate) {
    std::vector<UnsetPart> parts;
    if (!candidate.format.empty()) {
        parts.push_back({"format", candidate.format,
                         "the format " + candidate.format + " (the form reads plain " +
                             FormatDecimal(candidate.width) + "-bit groups)"});
    }
    // Bit order and word order are listed only for a candidate without a named format, while sign
    // and header are listed for both kinds. A plain candidate that is lsb, signed and has a header
    // of 44 bytes yields bit-order, pad and skip, in that order.
    if (candidate.format.empty() && candidate.bit_order == RecordBitOrder::LsbFirst) {
        parts.push_back({"bit-order", "lsb",
                         "least significant bit first (the form reads the most significant "
                         "first)"});
    }
    if (candidate.format.empty() && candidate.word_order != WordOrder::None) {
        const std::string name = WordOrderName(candidate.word_order);
        parts.push_back(
            {"word-order", name,
             "the input read as " + name + " words (the form reads the bytes as they come)"});
    }
    if (candidate.is_signed) {
        parts.push_back({"pad", "sign",
                         "sign padding (the form pads with 0's or 1's: the values show as "
                         "unsigned codes)"});
    }
    if (candidate.skip_bytes > 0) {
        const std::string bytes = std::to_string(candidate.skip_bytes);
        parts.push_back({"skip", bytes,
                         "the header of " + bytes +
                             (candidate.skip_bytes == 1 ? " byte" : " bytes") +
                             " (the form reads from the first byte)"});
    }
    return parts;
}

std::vector<UnsetPart> ApplyGuessedLayout(WebPage& page, const GuessedLayout& candidate) {
    // As a user would: the width typed and the edit left, then a unit
    // clicked; the rules set the padding and the mask boxes.
    page.SetText(IDC_READ_BITS, FormatDecimal(candidate.width));
    page.OnKillFocus(IDC_READ_BITS);
    // The width is read back after the edit was left, so the unit fits what the rules accepted: 12
    // picks the 16-bit unit, 17 the 32-bit one.
    const int width = ParseDecimal(page.GetText(IDC_READ_BITS));
    const int unit = width <= 8 ? IDC_WRITE_8 : width <= 16 ? IDC_WRITE_16 : IDC_WRITE_32;
    if (page.IsEnabledControl(unit)) {
        // The whole group is set so that one button is checked before OnClicked runs; a disabled
        // unit leaves the group as it was.
        for (const int id : {IDC_WRITE_8, IDC_WRITE_16, IDC_WRITE_32})
            page.SetCheck(id, id == unit ? 1 : 0);
        page.OnClicked(unit);
    }
    return UnsetParts(candidate);
}

std::string GuessJson(const LayoutGuess& guess, const uint8_t* data, size_t size) {
    std::string out = std::string("{\"standsOut\":") + (guess.stands_out ? "true" : "false") +
                      ",\"bytes\":" + std::to_string(size) + ",\"candidates\":[";
    for (size_t i = 0; i < guess.candidates.size(); ++i) {
        const GuessedLayout& c = guess.candidates[i];
        if (i > 0) out += ',';
        out += "{\"width\":" + std::to_string(c.width);
        out += std::string(",\"bitOrder\":") +
               (c.bit_order == RecordBitOrder::LsbFirst ? "\"lsb\"" : "\"msb\"");
        out += std::string(",\"signed\":") + (c.is_signed ? "true" : "false");
        out += ",\"wordOrder\":" + Quoted(WordOrderName(c.word_order));
        out += ",\"format\":" + Quoted(c.format);
        out += ",\"skipBytes\":" + std::to_string(c.skip_bytes);
        out += ",\"score\":" + Score(c.score);
        out += ",\"firstValues\":" + Numbers(c.first_values);
        // These are decoded anew from the data, up to kThumbnailValues of them, apart from the
        // guess's own firstValues.
        out += ",\"values\":" + Numbers(CandidateValues(c, data, size, kThumbnailValues));
        out += ",\"unset\":[";
        const std::vector<UnsetPart> unset = UnsetParts(c);
        for (size_t k = 0; k < unset.size(); ++k) {
            if (k > 0) out += ',';
            out += "{\"key\":" + Quoted(unset[k].key) + ",\"value\":" + Quoted(unset[k].value) +
                   ",\"text\":" + Quoted(unset[k].text) + "}";
        }
        out += "]}";
    }
    return out + "]}";
}

}  // namespace skelvane::web
