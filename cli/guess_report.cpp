// SPDX-License-Identifier: MIT
#include "cli/guess_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "engine/compute/record_layout.h"
#include "engine/compute/record_plan.h"

namespace skelvane::cli {

namespace {

// The record format of a reading: its named format's, or one field of its
// width, sign and orders.
std::optional<RecordFormat> ReadingFormat(const GuessedLayout& layout) {
    if (!layout.format.empty()) {
        const NamedFormat* named = FindNamedFormat(layout.format);
        if (named == nullptr) return std::nullopt;
        return NamedRecordFormat(*named);
    }
    if (layout.width < 1 || layout.width > 32) return std::nullopt;
    RecordFormat format;
    format.layout = OneFieldRecord(layout.width);
    format.layout.fields[0].is_signed = layout.is_signed;
    format.bit_order = layout.bit_order;
    format.word_order = layout.word_order;
    return format;
}

std::string ValuesText(const std::vector<int64_t>& values) {
    std::string text;
    for (const int64_t v : values) {
        if (!text.empty()) text += ' ';
        text += std::to_string(v);
    }
    return text;
}

bool Utf8Locale(const char* name) {
    std::string lower;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p != '-') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return lower.find("utf8") != std::string::npos;
}

}  // namespace

std::vector<int64_t> GuessedValues(const GuessedLayout& layout, std::string_view head,
                                   size_t count) {
    const std::optional<RecordFormat> format = ReadingFormat(layout);
    if (!format || layout.skip_bytes >= head.size() || count == 0) return {};
    UnitLayout units;
    units.write_bits = 32;
    const CompiledRecordPlan compiled = CompileRecordPlan(*format, units);
    if (!compiled.plan) return {};
    const RecordPlan& plan = *compiled.plan;
    // Whole records only, as many as the values need.
    const uint64_t available = head.size() - layout.skip_bytes;
    const uint64_t period = static_cast<uint64_t>(plan.period_bits());
    const uint64_t fields = static_cast<uint64_t>(plan.kept_fields());
    const uint64_t records = std::min(available * 8 / period, (count + fields - 1) / fields);
    const size_t bytes = static_cast<size_t>((records * period + 7) / 8);
    const std::vector<uint8_t> unpacked = UnpackRecords(
        plan, reinterpret_cast<const uint8_t*>(head.data() + layout.skip_bytes), bytes);
    const size_t values_made = std::min<size_t>(
        std::min<size_t>(count, static_cast<size_t>(records * fields)), unpacked.size() / 4);
    std::vector<int64_t> values(values_made);
    for (size_t i = 0; i < values_made; ++i) {
        const uint8_t* p = &unpacked[4 * i];
        const uint32_t word = static_cast<uint32_t>(p[0]) << 24 |
                              static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
                              p[3];
        values[i] = layout.is_signed ? static_cast<int64_t>(static_cast<int32_t>(word))
                                     : static_cast<int64_t>(word);
    }
    return values;
}

std::string GuessReportText(const LayoutGuess& guess, std::string_view head, uint64_t range_skip,
                            SparkCharacters characters) {
    std::string text = "score  options\n";
    for (const GuessedLayout& layout : guess.candidates) {
        char score[16];
        std::snprintf(score, sizeof score, "%.3f", layout.score);
        GuessedLayout in_file = layout;
        in_file.skip_bytes += range_skip;
        text += std::string(score) + "  " + GuessOptionsText(in_file) + "\n";
        text += "       values " + ValuesText(layout.first_values) + "\n";
        const std::vector<int64_t> values = GuessedValues(layout, head, kGuessPlotValues);
        if (values.empty()) continue;
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        text += "       plot   " + Sparkline(values, *low, *high, characters) + "  " +
                std::to_string(values.size()) + " values, " + std::to_string(*low) + " to " +
                std::to_string(*high) + "\n";
    }
    return text;
}

std::vector<int64_t> UnitValues(const TransformSettings& settings, const StreamFormat& format,
                                const std::string& output, int units) {
    const int m = settings.write_bits;
    const bool whole = m == 8 || m == 16 || m == 32;
    const auto* bytes = reinterpret_cast<const uint8_t*>(output.data());
    const uint64_t total_bits = uint64_t{output.size()} * 8;
    std::vector<int64_t> values;
    for (int u = 0; u < units; ++u) {
        uint64_t value = 0;
        if (whole) {
            const size_t size = static_cast<size_t>(m / 8);
            const size_t at = static_cast<size_t>(u) * size;
            if (at + size > output.size()) break;
            for (size_t k = 0; k < size; ++k) {
                const size_t index =
                    format.unit_order == StreamUnitOrder::LittleEndian ? size - 1 - k : k;
                value = value << 8 | bytes[at + index];
            }
        } else {
            const uint64_t first = static_cast<uint64_t>(u) * static_cast<uint64_t>(m);
            if (first + static_cast<uint64_t>(m) > total_bits) break;
            for (int k = 0; k < m; ++k) {
                const uint64_t bit = first + static_cast<uint64_t>(k);
                const uint8_t byte = bytes[bit / 8];
                if (format.bit_order == StreamBitOrder::MsbFirst)
                    value = value << 1 | ((byte >> (7 - bit % 8)) & 1u);
                else value |= static_cast<uint64_t>((byte >> (bit % 8)) & 1u) << k;
            }
        }
        if (settings.sign_extend) {
            const uint64_t sign = uint64_t{1} << (m - 1);
            values.push_back(static_cast<int64_t>(value ^ sign) - static_cast<int64_t>(sign));
        } else {
            values.push_back(static_cast<int64_t>(value));
        }
    }
    return values;
}

std::string PlotText(const std::vector<int64_t>& values, int write_bits, bool is_signed,
                     int columns, SparkCharacters characters) {
    const int64_t low = is_signed ? -(int64_t{1} << (write_bits - 1)) : 0;
    const int64_t high =
        is_signed ? (int64_t{1} << (write_bits - 1)) - 1 : (int64_t{1} << write_bits) - 1;
    if (values.empty()) return "plot: no units\n";
    std::string text = "plot of units 0 to " + std::to_string(values.size() - 1) + ", " +
                       std::to_string(low) + " (bottom) to " + std::to_string(high) + " (top):\n";
    // The indexes' column: as wide as the last line's, however many lines.
    size_t per_line = 1;
    size_t index_width = 1;
    for (int pass = 0; pass < 3; ++pass) {
        per_line = static_cast<size_t>(std::max(8, columns - static_cast<int>(index_width) - 2));
        const size_t last = (values.size() - 1) / per_line * per_line;
        index_width = std::to_string(last).size();
    }
    for (size_t from = 0; from < values.size(); from += per_line) {
        const size_t to = std::min(values.size(), from + per_line);
        std::string index = std::to_string(from);
        index.insert(0, index_width - index.size(), ' ');
        text += index + "  " +
                Sparkline(std::span<const int64_t>(values.data() + from, to - from), low, high,
                          characters) +
                "\n";
    }
    return text;
}

SparkCharacters LocaleSparkCharacters(const char* lc_all, const char* lc_ctype, const char* lang) {
    for (const char* name : {lc_all, lc_ctype, lang})
        if (name != nullptr && *name != '\0')
            return Utf8Locale(name) ? SparkCharacters::Blocks : SparkCharacters::Ascii;
    return SparkCharacters::Ascii;
}

}  // namespace skelvane::cli
