// SPDX-License-Identifier: MIT
#include "engine/compute/layout_guess.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "engine/compute/record_plan.h"

namespace skelvane {
namespace {

// Windows spread over the body, and the values each holds: few while the
// start of the records is looked for, more for the score.
constexpr int kWindows = 8;
constexpr size_t kPhaseValues = 256;
constexpr size_t kScoreValues = 2048;
// A small input takes fewer windows, none shorter than this.
constexpr uint64_t kFewestWindowBytes = 512;
// Scores this close are equal, and the simpler reading comes first.
constexpr double kTieScore = 2e-4;
// The head looked at for a header: the longest header and as much again.
constexpr uint64_t kHeadBytes = 2 * kMostGuessSkipBytes;

uint64_t LoadBig(const uint8_t* p, size_t available) {
    uint64_t v = 0;
    if (available >= 8) {
        for (int k = 0; k < 8; ++k) v = v << 8 | p[k];
        return v;
    }
    for (size_t k = 0; k < 8; ++k) v = v << 8 | (k < available ? p[k] : 0);
    return v;
}

uint64_t LoadLittle(const uint8_t* p, size_t available) {
    uint64_t v = 0;
    const size_t n = std::min<size_t>(available, 8);
    for (size_t k = n; k-- > 0;) v = v << 8 | p[k];
    return v;
}

int64_t Extend(uint64_t v, int width) {
    const uint64_t sign = uint64_t{1} << (width - 1);
    return static_cast<int64_t>(v ^ sign) - static_cast<int64_t>(sign);
}

// A named format compiled to its values (32-bit big-endian units) and, where
// the format ignores bits, to those bits as fields of their own, whose
// entropy the reading pays for.
struct FormatPlans {
    const NamedFormat* format = nullptr;
    std::optional<RecordPlan> values;
    std::optional<RecordPlan> ignored;
    int period_bytes = 0;
    int record_values = 0;
    int ignored_fields = 0;
    int width = 0;
};

// A format that a plain width reads the same: fields of one width back to
// back, in no word order or in words of their width.
bool ReadsAsPlainWidth(const RecordFormat& format) {
    const RecordLayout& layout = format.layout;
    if (layout.fields.empty()) return true;
    const int width = layout.fields[0].width;
    if (layout.period_bits != width * static_cast<int>(layout.fields.size())) return false;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const RecordField& field = layout.fields[i];
        if (field.width != width || field.parts.size() != 1) return false;
        if (field.parts[0].offset != static_cast<int>(i) * width) return false;
    }
    return format.word_order == WordOrder::None || WordBytes(format.word_order) * 8 == width;
}

std::vector<FormatPlans> CompileFormats() {
    std::vector<FormatPlans> formats;
    UnitLayout units;
    units.write_bits = 32;
    for (const NamedFormat& named : NamedFormats()) {
        const RecordFormat format = NamedRecordFormat(named);
        if (ReadsAsPlainWidth(format) || format.layout.period_bits % 8 != 0) continue;
        if (std::any_of(format.layout.fields.begin(), format.layout.fields.end(),
                        [](const RecordField& f) { return f.is_signed; }))
            continue;
        FormatPlans plans;
        plans.format = &named;
        plans.values = CompileRecordPlan(format, units).plan;
        if (!plans.values) continue;
        plans.period_bytes = format.layout.period_bits / 8;
        plans.record_values = static_cast<int>(format.layout.fields.size());
        plans.width = format.layout.fields[0].width;
        // The ignored bits: each run of them, at most 16 bits, a field.
        std::vector<bool> covered(static_cast<size_t>(format.layout.period_bits), false);
        auto is_covered = [&covered](int bit) { return covered[static_cast<size_t>(bit)]; };
        for (const RecordField& field : format.layout.fields)
            for (const FieldPart& part : field.parts)
                for (int b = part.offset; b < part.offset + part.width; ++b)
                    covered[static_cast<size_t>(b)] = true;
        RecordFormat ignored = format;
        ignored.layout.fields.clear();
        for (int b = 0; b < format.layout.period_bits;) {
            if (is_covered(b)) {
                ++b;
                continue;
            }
            int run = 0;
            while (b + run < format.layout.period_bits && run < 16 && !is_covered(b + run)) ++run;
            ignored.layout.fields.push_back({run, false, {{b, run, 0}}});
            b += run;
        }
        if (!ignored.layout.fields.empty()) {
            plans.ignored = CompileRecordPlan(ignored, units).plan;
            if (!plans.ignored) continue;
            plans.ignored_fields = static_cast<int>(ignored.layout.fields.size());
        }
        formats.push_back(std::move(plans));
    }
    return formats;
}

const std::vector<FormatPlans>& Formats() {
    static const std::vector<FormatPlans> formats = CompileFormats();
    return formats;
}

// A reading being scored.
struct Reading {
    int width = 0;
    bool lsb = false;
    bool is_signed = false;
    const FormatPlans* format = nullptr;
    int period_bytes = 1;
    int record_values = 1;
    int phase = 0;  // the offset of every record's start, modulo period_bytes
    double score = 0;
    // The input's bits each value stands for.
    double InputBits() const { return period_bytes * 8.0 / record_values; }
    // The order of simplicity among equal scores.
    int Complexity() const { return (format ? 4 : 0) + (is_signed ? 2 : 0) + (lsb ? 1 : 0); }
    int Family() const { return format ? 64 + static_cast<int>(format - Formats().data()) : width; }
};

std::vector<uint8_t> UnitBuffer(const RecordPlan& plan, const uint8_t* data, size_t bytes) {
    return UnpackRecords(plan, data, bytes);
}

uint32_t Unit32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The values of at most `most` values' whole records at `data` (a record's
// start), into `out`; the ignored bits' fields into `ignored`, when asked.
void Decode(const Reading& reading, const uint8_t* data, size_t bytes, size_t most,
            std::vector<int64_t>& out, std::vector<uint32_t>* ignored = nullptr) {
    out.clear();
    if (reading.format == nullptr) {
        const int w = reading.width;
        const size_t count = std::min<size_t>(most, bytes * 8 / static_cast<size_t>(w));
        out.resize(count);
        const uint64_t mask = (uint64_t{1} << w) - 1;
        for (size_t i = 0; i < count; ++i) {
            const uint64_t pos = i * static_cast<uint64_t>(w);
            const size_t byte = static_cast<size_t>(pos >> 3);
            const int shift = static_cast<int>(pos & 7);
            uint64_t v;
            if (reading.lsb) v = (LoadLittle(data + byte, bytes - byte) >> shift) & mask;
            else v = (LoadBig(data + byte, bytes - byte) << shift) >> (64 - w);
            out[i] = reading.is_signed ? Extend(v, w) : static_cast<int64_t>(v);
        }
        return;
    }
    const FormatPlans& plans = *reading.format;
    const size_t per = static_cast<size_t>(plans.period_bytes);
    const size_t records = std::min(
        bytes / per, (most + plans.record_values - 1) / static_cast<size_t>(plans.record_values));
    const std::vector<uint8_t> units = UnitBuffer(*plans.values, data, records * per);
    out.resize(units.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) out[i] = Unit32(&units[4 * i]);
    if (ignored != nullptr) {
        ignored->clear();
        if (plans.ignored) {
            const std::vector<uint8_t> pads = UnitBuffer(*plans.ignored, data, records * per);
            ignored->resize(pads.size() / 4);
            for (size_t i = 0; i < ignored->size(); ++i) (*ignored)[i] = Unit32(&pads[4 * i]);
        }
    }
}

int Length(int64_t residual) {
    const uint64_t magnitude = residual < 0 ? uint64_t{0} - static_cast<uint64_t>(residual)
                                            : static_cast<uint64_t>(residual);
    return std::bit_width(magnitude);
}

// The code length of residuals under three predictors (the mean, the last
// value, the line through the last two): each residual coded as its bit
// length, in an adaptive code of the lengths seen (the Krichevsky-Trofimov
// estimate, which charges a few values more than many), then the bits below
// its top one and a sign.
struct CostTally {
    static constexpr int kPredictors = 3;
    static constexpr int kLengths = 40;
    std::array<std::array<uint32_t, kLengths>, kPredictors> lengths{};
    std::array<uint64_t, kPredictors> raw_bits{};
    uint64_t residuals = 0;

    void Add(const std::vector<int64_t>& x) {
        if (x.size() < 3) return;
        int64_t sum = 0;
        for (int64_t v : x) sum += v;
        const int64_t mean = sum / static_cast<int64_t>(x.size());
        for (size_t i = 2; i < x.size(); ++i) {
            const int64_t residual[kPredictors] = {x[i] - mean, x[i] - x[i - 1],
                                                   x[i] - 2 * x[i - 1] + x[i - 2]};
            for (int p = 0; p < kPredictors; ++p) {
                const int length = Length(residual[p]);
                ++lengths[static_cast<size_t>(p)][static_cast<size_t>(length)];
                raw_bits[static_cast<size_t>(p)] += static_cast<uint64_t>(length);
            }
        }
        residuals += x.size() - 2;
    }

    // The fewest bits a value of `width` bits costs, under the best
    // predictor; its residuals have at most width + 2 bits.
    double BitsPerValue(int width) const {
        if (residuals == 0) return 0;
        const double symbols = width + 3;
        const double n = static_cast<double>(residuals);
        double best = 1e300;
        for (int p = 0; p < kPredictors; ++p) {
            // log2 of Gamma(n + K/2) / Gamma(K/2) / prod Gamma(c + 1/2) / Gamma(1/2).
            double nats = std::lgamma(n + symbols / 2) - std::lgamma(symbols / 2);
            for (uint32_t count : lengths[static_cast<size_t>(p)])
                if (count > 0) nats -= std::lgamma(count + 0.5) - std::lgamma(0.5);
            const double bits =
                nats / std::log(2.0) + static_cast<double>(raw_bits[static_cast<size_t>(p)]);
            best = std::min(best, bits / n);
        }
        return best;
    }
};

// A stretch of the input where values are scored: its offset in the file,
// its bytes and how many of them it may take.
struct Window {
    uint64_t offset = 0;
    const uint8_t* data = nullptr;
    size_t bytes = 0;
};

// The first byte of a record at or after `offset`.
size_t RecordStart(const Reading& reading, uint64_t offset) {
    const uint64_t period = static_cast<uint64_t>(reading.period_bytes);
    return static_cast<size_t>((static_cast<uint64_t>(reading.phase) + period - offset % period) %
                               period);
}

// The fewest residuals a score is made of: below, the score is 0.
constexpr uint64_t kFewestResiduals = 32;

double Score(const Reading& reading, const std::vector<Window>& windows, size_t values_each,
             std::vector<int64_t>& values, std::vector<uint32_t>& ignored) {
    CostTally tally;
    const FormatPlans* format = reading.format;
    const bool has_ignored = format != nullptr && format->ignored.has_value();
    // The ignored bits are padding, which holds one value in a stream of
    // the format; where they vary, the data is not in that format.
    std::optional<std::vector<uint32_t>> padding;
    bool constant_padding = true;
    for (const Window& window : windows) {
        const size_t start = RecordStart(reading, window.offset);
        if (start >= window.bytes) continue;
        Decode(reading, window.data + start, window.bytes - start, values_each, values,
               has_ignored ? &ignored : nullptr);
        tally.Add(values);
        if (!has_ignored) continue;
        const size_t fields = static_cast<size_t>(format->ignored_fields);
        for (size_t i = 0; i + fields <= ignored.size() && constant_padding; i += fields) {
            if (!padding)
                padding.emplace(ignored.begin() + static_cast<long>(i),
                                ignored.begin() + static_cast<long>(i + fields));
            constant_padding = std::equal(padding->begin(), padding->end(),
                                          ignored.begin() + static_cast<long>(i));
        }
    }
    if (tally.residuals < kFewestResiduals || !constant_padding) return 0;
    const double bits = tally.BitsPerValue(reading.width);
    return std::clamp(1.0 - bits / reading.InputBits(), 0.0, 1.0);
}

// Where each plain width's records repeat, in bytes.
int PeriodBytes(int width) { return width / std::gcd(width, 8); }

std::vector<Reading> BaseReadings() {
    std::vector<Reading> readings;
    for (int width = 2; width <= 32; ++width)
        for (bool lsb : {false, true}) {
            // Whole bytes read the same in either bit order.
            if (lsb && width == 8) continue;
            Reading reading;
            reading.width = width;
            reading.lsb = lsb;
            reading.period_bytes = PeriodBytes(width);
            reading.record_values = reading.period_bytes * 8 / width;
            readings.push_back(reading);
        }
    for (const FormatPlans& plans : Formats()) {
        Reading reading;
        reading.width = plans.width;
        reading.lsb = plans.format->bit_order == RecordBitOrder::LsbFirst;
        reading.format = &plans;
        reading.period_bytes = plans.period_bytes;
        reading.record_values = plans.record_values;
        readings.push_back(reading);
    }
    return readings;
}

// The windows: kWindows stretches spread evenly over the body (past the
// longest header when the input is long enough), each up to the next; fewer
// on a small input.
std::vector<Window> BodyWindows(std::span<const GuessSample> samples) {
    uint64_t body_start = 0;
    for (const GuessSample& sample : samples)
        if (sample.offset == 0)
            body_start =
                sample.size >= 2 * kMostGuessSkipBytes ? kMostGuessSkipBytes : sample.size / 2;
    struct Region {
        uint64_t offset;
        const uint8_t* data;
        size_t bytes;
    };
    std::vector<Region> regions;
    uint64_t total = 0;
    for (const GuessSample& sample : samples) {
        const uint64_t end = sample.offset + sample.size;
        const uint64_t from = std::max(sample.offset, body_start);
        if (from >= end) continue;
        regions.push_back(
            {from, sample.data + (from - sample.offset), static_cast<size_t>(end - from)});
        total += end - from;
    }
    std::vector<Window> windows;
    const int count = static_cast<int>(
        std::clamp<uint64_t>(total / kFewestWindowBytes, 1, static_cast<uint64_t>(kWindows)));
    for (int j = 0; j < count; ++j) {
        uint64_t position = total * static_cast<uint64_t>(j) / static_cast<uint64_t>(count);
        const uint64_t next = total * static_cast<uint64_t>(j + 1) / static_cast<uint64_t>(count);
        uint64_t length = next - position;
        for (const Region& region : regions) {
            if (position < region.bytes) {
                const size_t bytes =
                    static_cast<size_t>(std::min<uint64_t>(length, region.bytes - position));
                windows.push_back({region.offset + position, region.data + position, bytes});
                break;
            }
            position -= region.bytes;
        }
    }
    return windows;
}

// The header before the records, as the start that makes the input's code
// shortest: the header's values coded as they are (their input bits each)
// and the rest by the body's code of the difference to the last value (its
// bit lengths' frequencies over the windows, then the bits below the top
// one and a sign). Moving the start past value i saves that value's code
// and pays its raw bits: the start is the record boundary (of the phase, at
// most kMostGuessSkipBytes on) where the sum of those savings is largest,
// when it is more than the bits that say where the header ends.
uint64_t HeaderBytes(const Reading& reading, const GuessSample& head,
                     const std::vector<Window>& windows) {
    std::array<double, CostTally::kLengths> counts{};
    std::vector<int64_t> values;
    double seen = 0;
    for (const Window& window : windows) {
        const size_t start = RecordStart(reading, window.offset);
        if (start >= window.bytes) continue;
        Decode(reading, window.data + start, window.bytes - start, kScoreValues, values);
        for (size_t i = 1; i < values.size(); ++i) {
            ++counts[static_cast<size_t>(Length(values[i] - values[i - 1]))];
            ++seen;
        }
    }
    const double symbols = reading.width + 2;
    std::array<double, CostTally::kLengths> cost{};
    for (size_t length = 0; length < cost.size(); ++length)
        cost[length] = -std::log2((counts[length] + 0.5) / (seen + symbols / 2)) +
                       (length > 0 ? static_cast<double>(length) : 0.0);

    const uint64_t phase = static_cast<uint64_t>(reading.phase);
    const size_t head_bytes = static_cast<size_t>(std::min<uint64_t>(head.size, kHeadBytes));
    if (phase >= head_bytes) return phase;
    Decode(reading, head.data + phase, head_bytes - phase, head_bytes * 8, values);
    const size_t most_records =
        static_cast<size_t>(kMostGuessSkipBytes) / static_cast<size_t>(reading.period_bytes);
    const size_t per = static_cast<size_t>(reading.record_values);
    const double raw = reading.InputBits();
    double sum = 0;
    double best = std::log2(static_cast<double>(kMostGuessSkipBytes));
    size_t best_records = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        sum += cost[static_cast<size_t>(Length(values[i] - values[i - 1]))] - raw;
        if (i % per != 0) continue;
        const size_t records = i / per;
        if (records > most_records) break;
        if (sum > best) {
            best = sum;
            best_records = records;
        }
    }
    return phase + best_records * static_cast<uint64_t>(reading.period_bytes);
}

GuessedLayout Describe(const Reading& reading) {
    GuessedLayout layout;
    layout.width = reading.width;
    layout.is_signed = reading.is_signed;
    layout.score = reading.score;
    if (reading.format != nullptr) {
        layout.format = reading.format->format->name;
        layout.bit_order = reading.format->format->bit_order;
        layout.word_order = reading.format->format->word_order;
    } else if (reading.lsb && (reading.width == 16 || reading.width == 32)) {
        // Least significant bit first reads whole words little-endian.
        layout.word_order = reading.width == 16 ? WordOrder::Little16 : WordOrder::Little32;
    } else {
        layout.bit_order = reading.lsb ? RecordBitOrder::LsbFirst : RecordBitOrder::MsbFirst;
    }
    return layout;
}

// Best first; among scores within kTieScore of the best left, the simplest.
void RankReadings(std::vector<Reading>& readings) {
    std::sort(readings.begin(), readings.end(),
              [](const Reading& a, const Reading& b) { return a.score > b.score; });
    for (size_t i = 0; i < readings.size(); ++i) {
        size_t pick = i;
        for (size_t j = i + 1;
             j < readings.size() && readings[j].score >= readings[i].score - kTieScore; ++j)
            if (readings[j].Complexity() < readings[pick].Complexity()) pick = j;
        if (pick != i)
            std::rotate(readings.begin() + static_cast<long>(i),
                        readings.begin() + static_cast<long>(pick),
                        readings.begin() + static_cast<long>(pick) + 1);
    }
}

bool AllOneByte(std::span<const GuessSample> samples) {
    std::optional<uint8_t> first;
    for (const GuessSample& sample : samples)
        for (size_t i = 0; i < sample.size; ++i) {
            if (!first) first = sample.data[i];
            if (sample.data[i] != *first) return false;
        }
    return true;
}

}  // namespace

LayoutGuess GuessLayouts(const uint8_t* data, size_t size, int limit) {
    const GuessSample sample{0, data, size};
    return GuessLayouts(std::span<const GuessSample>(&sample, 1), limit);
}

LayoutGuess GuessLayouts(std::span<const GuessSample> samples, int limit) {
    LayoutGuess guess;
    uint64_t total = 0;
    for (const GuessSample& sample : samples) total += sample.size;
    if (total < 16 || AllOneByte(samples)) return guess;
    const std::vector<Window> windows = BodyWindows(samples);
    std::vector<int64_t> values;
    std::vector<uint32_t> ignored;

    // The start of the records first, read unsigned on few values; then
    // every sign at that start on more.
    std::vector<Reading> readings;
    for (Reading base : BaseReadings()) {
        double best = -1;
        int best_phase = 0;
        for (int phase = 0; phase < base.period_bytes; ++phase) {
            base.phase = phase;
            const double score = Score(base, windows, kPhaseValues, values, ignored);
            if (score > best + 1e-9) {
                best = score;
                best_phase = phase;
            }
        }
        base.phase = best_phase;
        for (bool is_signed : {false, true}) {
            if (is_signed && base.format != nullptr) continue;
            Reading reading = base;
            reading.is_signed = is_signed;
            reading.score = Score(reading, windows, kScoreValues, values, ignored);
            readings.push_back(reading);
        }
    }
    RankReadings(readings);

    const Reading& best = readings.front();
    double runner_up = 0;
    for (const Reading& reading : readings)
        if (reading.Family() != best.Family()) {
            runner_up = reading.score;
            break;
        }
    // The margin: kGuessMargin, or a fraction of the best's cost where that
    // is small (smooth data costs little under every near reading).
    const double margin = std::min(kGuessMargin, kGuessRelativeMargin * (1 - best.score));
    guess.stands_out = best.score >= kGuessFloor && best.score - runner_up >= margin;

    const GuessSample* head = nullptr;
    for (const GuessSample& sample : samples)
        if (sample.offset == 0 && sample.size > 0) head = &sample;
    const size_t count = std::min(readings.size(), static_cast<size_t>(std::max(limit, 1)));
    for (size_t i = 0; i < count; ++i) {
        const Reading& reading = readings[i];
        GuessedLayout layout = Describe(reading);
        // The skip counts from the file's start: the header's end in the
        // range at 0, or without it the records' phase alone. The first
        // values follow it, or start the first range's first record.
        const GuessSample* from = head;
        size_t first = 0;
        if (head != nullptr) {
            layout.skip_bytes =
                std::min<uint64_t>(HeaderBytes(reading, *head, windows), head->size);
            first = static_cast<size_t>(layout.skip_bytes);
        } else {
            from = &*std::find_if(samples.begin(), samples.end(),
                                  [](const GuessSample& sample) { return sample.size > 0; });
            layout.skip_bytes = static_cast<uint64_t>(reading.phase);
            first = RecordStart(reading, from->offset);
        }
        if (first < from->size) {
            Decode(reading, from->data + first, from->size - first, kGuessFirstValues, values);
            values.resize(std::min<size_t>(values.size(), kGuessFirstValues));
            layout.first_values = values;
        }
        guess.candidates.push_back(std::move(layout));
    }
    return guess;
}

std::vector<GuessRange> GuessSampleRanges(uint64_t file_size) {
    if (file_size <= kMostGuessSampleBytes) {
        if (file_size == 0) return {};
        return {{0, file_size}};
    }
    // The head holds the header and the first values; four more ranges are
    // spread evenly over the rest, the first right after the head and the
    // last ending at the file's end (apart, as the file is over twice the
    // head).
    constexpr uint64_t kHead = kMostGuessSampleBytes / 2;
    constexpr int kSpread = 4;
    constexpr uint64_t kEach = (kMostGuessSampleBytes - kHead) / kSpread;
    std::vector<GuessRange> ranges = {{0, kHead}};
    const uint64_t room = file_size - kHead - kEach;
    for (int j = 0; j < kSpread; ++j) {
        const uint64_t offset = kHead + room * static_cast<uint64_t>(j) / (kSpread - 1);
        ranges.push_back({offset, kEach});
    }
    return ranges;
}

std::string GuessOptionsText(const GuessedLayout& layout) {
    const int unit_bits = layout.width <= 8 ? 8 : layout.width <= 16 ? 16 : 32;
    std::string text = layout.format.empty() ? "-r " + std::to_string(layout.width) + " "
                                             : "--format " + layout.format + " ";
    text += "-w " + std::to_string(unit_bits);
    if (layout.is_signed) text += " -p sign";
    // A named format fixes its orders; a plain width's little-endian words
    // are its bits least significant first.
    const bool lsb = layout.bit_order == RecordBitOrder::LsbFirst ||
                     layout.word_order == WordOrder::Little16 ||
                     layout.word_order == WordOrder::Little32;
    if (layout.format.empty() && lsb) text += " --bit-order lsb";
    if (unit_bits > 8) text += " --unit-order little";
    if (layout.skip_bytes != 0) text += " --skip " + std::to_string(layout.skip_bytes);
    return text;
}

}  // namespace skelvane
