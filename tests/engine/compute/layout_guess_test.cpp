// SPDX-License-Identifier: MIT
// The layout guess on signals made here (sines with noise, steps, ramps, a
// smooth picture) packed at every width, bit order and sign and in every
// named format, with and without a header of random bytes; on random and
// constant bytes; and the sampling plan of large files.
#include "engine/compute/layout_guess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/compute/record_plan.h"

namespace skelvane {
namespace {

using Bytes = std::vector<uint8_t>;

enum class Signal { Sines, Steps, Ramps, Picture };

const char* SignalName(Signal signal) {
    switch (signal) {
    case Signal::Sines: return "sines";
    case Signal::Steps: return "steps";
    case Signal::Ramps: return "ramps";
    case Signal::Picture: return "picture";
    }
    return "?";
}

// The standard library's distributions draw differently in each
// implementation (libstdc++ natively, libc++ in the WebAssembly build):
// these draw the same numbers from the same engine everywhere, so that
// every build tries the same cases.
struct UniformReal {
    double a, b;
    double operator()(std::mt19937& rng) const { return a + (b - a) * (rng() / 4294967296.0); }
};
struct UniformInt {
    uint64_t lo, hi;
    uint64_t operator()(std::mt19937& rng) const { return lo + rng() % (hi - lo + 1); }
};
struct Normal {
    double mean, deviation;
    double operator()(std::mt19937& rng) const {
        const double u1 = (rng() + 1.0) / 4294967297.0;
        const double u2 = rng() / 4294967296.0;
        return mean +
               deviation * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::acos(-1.0) * u2);
    }
};

// `count` values of a signal in [0, 1), smooth with noise of `noise_level`
// (its standard deviation over the full scale).
std::vector<double> MakeSignal(Signal signal, size_t count, std::mt19937& rng, double noise_level) {
    const Normal noise{0.0, noise_level};
    std::vector<double> x(count);
    const double pi = std::acos(-1.0);
    switch (signal) {
    case Signal::Sines:
        for (size_t i = 0; i < count; ++i)
            x[i] = 0.5 + 0.3 * std::sin(2 * pi * i / 181.0) +
                   0.12 * std::sin(2 * pi * i / 37.3 + 1) + noise(rng);
        break;
    case Signal::Steps: {
        const UniformReal level{0.05, 0.95};
        const UniformInt length{40, 400};
        double current = level(rng);
        size_t left = length(rng);
        for (size_t i = 0; i < count; ++i) {
            if (left-- == 0) {
                current = level(rng);
                left = length(rng);
            }
            x[i] = current + noise(rng);
        }
        break;
    }
    case Signal::Ramps:
        for (size_t i = 0; i < count; ++i)
            x[i] = 0.05 + 0.9 * static_cast<double>(i % 997) / 997.0 + noise(rng);
        break;
    case Signal::Picture: {
        // Rows of 320 values of a smooth landscape of two bumps and waves.
        const size_t row = 320;
        for (size_t i = 0; i < count; ++i) {
            const double u = static_cast<double>(i % row) / row;
            const double v = static_cast<double>(i / row % 240) / 240;
            x[i] = 0.5 + 0.3 * std::exp(-((u - 0.3) * (u - 0.3) + (v - 0.6) * (v - 0.6)) * 8) -
                   0.25 * std::exp(-((u - 0.7) * (u - 0.7) + (v - 0.3) * (v - 0.3)) * 12) +
                   0.1 * std::sin(9 * u + 5 * v) + noise(rng);
        }
        break;
    }
    }
    return x;
}

// The noise of a w-bit signal: 0.3 % of the full scale, at most 2 of its
// least significant steps (an ADC's noise, not a low byte of noise).
double NoiseOf(int width) { return std::min(0.003, std::ldexp(2.0, -width)); }

// The signal as w-bit values: unsigned over the whole range, or signed
// about 0 (two's complement in w bits).
std::vector<uint32_t> Quantise(const std::vector<double>& x, int width, bool is_signed) {
    const double top = std::ldexp(1.0, width) - 1;
    std::vector<uint32_t> values(x.size());
    const uint64_t mask = (uint64_t{1} << width) - 1;
    for (size_t i = 0; i < x.size(); ++i) {
        const double q = std::clamp(std::round(std::clamp(x[i], 0.0, 1.0) * top), 0.0, top);
        uint64_t v = static_cast<uint64_t>(q);
        if (is_signed) v = (v - (uint64_t{1} << (width - 1))) & mask;
        values[i] = static_cast<uint32_t>(v);
    }
    return values;
}

// Values packed bit by bit: stream bit k is bit 7 - k % 8 (msb first) or
// bit k % 8 (lsb first) of byte k / 8, each value's top bit first (msb) or
// its bit 0 first (lsb).
Bytes PackBits(const std::vector<uint32_t>& values, int width, bool lsb) {
    Bytes out((values.size() * static_cast<size_t>(width) + 7) / 8, 0);
    size_t k = 0;
    for (uint32_t value : values)
        for (int b = 0; b < width; ++b, ++k) {
            const int bit = lsb ? b : width - 1 - b;
            if ((value >> bit) & 1u)
                out[k / 8] |= static_cast<uint8_t>(lsb ? 1u << (k % 8) : 0x80u >> (k % 8));
        }
    return out;
}

// Values packed in a named format by the engine's packer, signed ones
// sign-extended into their 32-bit units.
Bytes PackFormat(const NamedFormat& named, const std::vector<uint32_t>& values, int width,
                 bool is_signed) {
    UnitLayout units;
    units.write_bits = 32;
    const CompiledRecordPlan compiled = CompileRecordPlan(NamedRecordFormat(named), units);
    EXPECT_TRUE(compiled.plan.has_value()) << named.name;
    Bytes words;
    for (uint32_t v : values) {
        if (is_signed && (v >> (width - 1)) != 0) v |= ~((uint32_t{1} << width) - 1);
        for (int shift : {24, 16, 8, 0}) words.push_back(static_cast<uint8_t>(v >> shift));
    }
    PackedRecords packed = PackRecords(*compiled.plan, words.data(), values.size(), true);
    EXPECT_FALSE(packed.failure.has_value()) << named.name;
    return packed.bytes;
}

Bytes RandomBytes(std::mt19937& rng, size_t count) {
    Bytes out(count);
    const UniformInt byte{0, 255};
    for (uint8_t& b : out) b = static_cast<uint8_t>(byte(rng));
    return out;
}

// The layout a case was packed in, as the guess describes it: 16- and
// 32-bit values least significant bit first are little-endian words, and
// bytes are the same in either bit order.
struct Truth {
    int width = 0;
    RecordBitOrder bit_order = RecordBitOrder::MsbFirst;
    bool is_signed = false;
    WordOrder word_order = WordOrder::None;
    std::string format;
    uint64_t header = 0;
    int period_bytes = 1;
    // The sign of steps cannot be told: a jump across the sign's boundary
    // costs about as much read either way.
    bool sign_known = true;
    // The first values packed (w bits each), where known.
    std::vector<uint32_t> values;
};

// The first values a reading of the truth shows.
std::vector<int64_t> FirstValues(const Truth& truth) {
    std::vector<int64_t> first;
    for (size_t i = 0; i < truth.values.size() && i < size_t{kGuessFirstValues}; ++i) {
        const int64_t v = truth.values[i];
        const int64_t sign = int64_t{1} << (truth.width - 1);
        first.push_back(truth.is_signed ? (v ^ sign) - sign : v);
    }
    return first;
}

Truth PlainTruth(int width, bool lsb, bool is_signed, uint64_t header) {
    Truth truth;
    truth.width = width;
    truth.is_signed = is_signed;
    truth.header = header;
    truth.period_bytes = width / std::gcd(width, 8);
    if (lsb && (width == 16 || width == 32))
        truth.word_order = width == 16 ? WordOrder::Little16 : WordOrder::Little32;
    else if (lsb && width != 8) truth.bit_order = RecordBitOrder::LsbFirst;
    return truth;
}

std::string Describe(const GuessedLayout& layout) {
    std::ostringstream text;
    text << (layout.format.empty() ? std::to_string(layout.width) : layout.format)
         << (layout.is_signed ? "s" : "")
         << (layout.bit_order == RecordBitOrder::LsbFirst ? " lsb" : " msb") << " "
         << WordOrderName(layout.word_order) << " skip " << layout.skip_bytes << " score "
         << layout.score;
    return text.str();
}

// Whether a candidate is the truth: the same settings, a start on the same
// record boundary as the header's end, no more than a record or four values
// before or after it (a few random bytes may happen to fit the signal).
bool Matches(const GuessedLayout& layout, const Truth& truth, bool* exact_skip) {
    if (layout.format != truth.format) return false;
    if (truth.sign_known && layout.is_signed != truth.is_signed) return false;
    if (layout.bit_order != truth.bit_order || layout.word_order != truth.word_order) return false;
    if (layout.width != truth.width) return false;
    const uint64_t period = static_cast<uint64_t>(truth.period_bytes);
    if (layout.skip_bytes % period != truth.header % period) return false;
    const uint64_t apart = layout.skip_bytes > truth.header ? layout.skip_bytes - truth.header
                                                            : truth.header - layout.skip_bytes;
    *exact_skip = apart == 0;
    return apart <= std::max<uint64_t>(period, (4 * static_cast<uint64_t>(truth.width) + 7) / 8);
}

bool Names(const LayoutGuess& guess, const Truth& truth, bool* exact_skip) {
    return guess.stands_out && !guess.candidates.empty() &&
           Matches(guess.candidates.front(), truth, exact_skip);
}

constexpr Signal kSignals[] = {Signal::Sines, Signal::Steps, Signal::Ramps, Signal::Picture};
constexpr size_t kCaseBytes = 96 * 1024;

// The header of the case: none for half the signals, else 1 to 4096 bytes.
uint64_t HeaderOf(size_t case_index, Signal signal) {
    if (signal == Signal::Sines || signal == Signal::Picture) return 0;
    return 1 + case_index * 977 % kMostGuessSkipBytes;
}

// The cases' outcomes: named; no guess, the truth among the candidates (the
// data reads nearly as well otherwise); or a fault: a confident wrong guess,
// or the truth not among the candidates at all.
struct Tally {
    int cases = 0;
    int hits = 0;
    int exact_skips = 0;
    std::vector<std::string> undecided;
    std::vector<std::string> faults;
};

constexpr int kCandidates = 3;

std::string Seen(const LayoutGuess& guess) {
    std::string seen = guess.stands_out ? "" : "(no guess) ";
    for (const GuessedLayout& layout : guess.candidates) seen += Describe(layout) + "; ";
    return seen;
}

void Check(const Bytes& data, const Truth& truth, const std::string& name, Tally& tally) {
    const LayoutGuess guess = GuessLayouts(data.data(), data.size(), kCandidates);
    bool exact = false;
    ++tally.cases;
    const std::string text = name + " header " + std::to_string(truth.header) + ": " + Seen(guess);
    if (Names(guess, truth, &exact)) {
        const GuessedLayout& best = guess.candidates.front();
        if (exact && best.is_signed == truth.is_signed && !truth.values.empty() &&
            best.first_values != FirstValues(truth)) {
            tally.faults.push_back(text + " (not its first values)");
            return;
        }
        ++tally.hits;
        tally.exact_skips += exact ? 1 : 0;
        return;
    }
    const bool listed =
        std::any_of(guess.candidates.begin(), guess.candidates.end(),
                    [&](const GuessedLayout& l) { return Matches(l, truth, &exact); });
    if (!guess.stands_out && listed) tally.undecided.push_back(text);
    else tally.faults.push_back(text);
}

void Report(const char* what, const Tally& tally) {
    std::printf("%s: %d of %d named (%.1f %%), %d with the header's exact end\n", what, tally.hits,
                tally.cases, 100.0 * tally.hits / tally.cases, tally.exact_skips);
    for (const std::string& text : tally.undecided) std::printf("  no guess: %s\n", text.c_str());
    for (const std::string& text : tally.faults) std::printf("  FAULT: %s\n", text.c_str());
    EXPECT_TRUE(tally.faults.empty()) << tally.faults.size() << " faults";
}

TEST(LayoutGuess, NamesEveryPlainWidthOrderAndSign) {
    std::mt19937 rng(2027);
    Tally tally;
    size_t case_index = 0;
    for (int width = 2; width <= 32; ++width)
        for (bool lsb : {false, true})
            for (bool is_signed : {false, true})
                for (Signal signal : kSignals) {
                    const uint64_t header = HeaderOf(case_index++, signal);
                    const size_t count = kCaseBytes * 8 / static_cast<size_t>(width);
                    Bytes data = RandomBytes(rng, header);
                    const std::vector<uint32_t> values =
                        Quantise(MakeSignal(signal, count, rng, NoiseOf(width)), width, is_signed);
                    const Bytes body = PackBits(values, width, lsb);
                    data.insert(data.end(), body.begin(), body.end());
                    const std::string name = std::to_string(width) + (is_signed ? "s" : "") +
                                             (lsb ? " lsb " : " msb ") + SignalName(signal);
                    Truth truth = PlainTruth(width, lsb, is_signed, header);
                    truth.sign_known = signal != Signal::Steps;
                    truth.values = values;
                    Check(data, truth, name, tally);
                }
    // Measured: 492 of 496; the rest are 2-bit ramps and 4-bit steps, whose
    // values change so seldom that twice the width reads nearly as well.
    Report("plain widths", tally);
    EXPECT_GE(tally.hits * 100, tally.cases * 98);
}

TEST(LayoutGuess, NamesEveryNamedFormat) {
    std::mt19937 rng(31);
    Tally tally;
    size_t case_index = 0;
    for (const NamedFormat& named : NamedFormats()) {
        const RecordFormat format = NamedRecordFormat(named);
        const int width = format.layout.fields[0].width;
        const bool is_signed = format.layout.fields[0].is_signed;
        for (Signal signal : kSignals) {
            const uint64_t header = HeaderOf(case_index++, signal);
            const size_t count = kCaseBytes * 8 / static_cast<size_t>(width);
            Bytes data = RandomBytes(rng, header);
            const std::vector<uint32_t> values =
                Quantise(MakeSignal(signal, count, rng, NoiseOf(width)), width, is_signed);
            const Bytes body = PackFormat(named, values, width, is_signed);
            data.insert(data.end(), body.begin(), body.end());
            // A format that a plain width reads the same is named as that
            // width: mono10p and mono12p as 10 and 12 lsb first, p016 as
            // little-endian 16-bit words, iq12 as signed 12 msb first.
            Truth truth;
            const bool plain = std::string_view(named.name) == "mono10p" ||
                               std::string_view(named.name) == "mono12p" ||
                               std::string_view(named.name) == "p016" ||
                               std::string_view(named.name) == "iq12";
            if (plain) {
                truth = PlainTruth(width, named.bit_order == RecordBitOrder::LsbFirst, is_signed,
                                   header);
            } else {
                truth.width = width;
                truth.bit_order = named.bit_order;
                truth.word_order = named.word_order;
                truth.format = named.name;
                truth.header = header;
                truth.period_bytes = format.layout.period_bits / 8;
            }
            truth.sign_known = signal != Signal::Steps;
            truth.values = values;
            Check(data, truth, std::string(named.name) + " " + SignalName(signal), tally);
        }
    }
    Report("named formats", tally);
    EXPECT_EQ(tally.hits, tally.cases);
}

TEST(LayoutGuess, RandomBytesGiveNoGuess) {
    std::mt19937 rng(5);
    for (size_t size : {size_t{100}, size_t{4096}, size_t{65536}, size_t{1} << 20}) {
        const Bytes data = RandomBytes(rng, size);
        const LayoutGuess guess = GuessLayouts(data.data(), data.size(), 5);
        EXPECT_FALSE(guess.stands_out) << size << ": " << Describe(guess.candidates.front());
        ASSERT_FALSE(guess.candidates.empty());
        EXPECT_LT(guess.candidates.front().score, kGuessFloor) << size;
    }
}

TEST(LayoutGuess, ConstantBytesGiveNoGuess) {
    for (uint8_t value : {0x00, 0xFF, 0x5A}) {
        const Bytes data(65536, value);
        const LayoutGuess guess = GuessLayouts(data.data(), data.size(), 5);
        EXPECT_FALSE(guess.stands_out);
        EXPECT_TRUE(guess.candidates.empty());
    }
    const LayoutGuess empty = GuessLayouts(nullptr, 0, 5);
    EXPECT_FALSE(empty.stands_out);
    EXPECT_TRUE(empty.candidates.empty());
}

TEST(LayoutGuess, CandidatesCarryTheirFirstValuesBestFirst) {
    std::mt19937 rng(8);
    const std::vector<uint32_t> values =
        Quantise(MakeSignal(Signal::Sines, 40000, rng, NoiseOf(12)), 12, false);
    const Bytes data = PackBits(values, 12, false);
    const LayoutGuess guess = GuessLayouts(data.data(), data.size(), 6);
    ASSERT_EQ(guess.candidates.size(), 6u);
    ASSERT_TRUE(guess.stands_out);
    const std::vector<int64_t> first(values.begin(), values.begin() + kGuessFirstValues);
    EXPECT_EQ(guess.candidates.front().first_values, first);
    for (size_t i = 1; i < guess.candidates.size(); ++i)
        EXPECT_LE(guess.candidates[i].score, guess.candidates[i - 1].score + 0.001);
    for (const GuessedLayout& layout : guess.candidates) {
        EXPECT_GE(layout.score, 0.0);
        EXPECT_LE(layout.score, 1.0);
    }
    // A limit below 1 still gives the best.
    EXPECT_EQ(GuessLayouts(data.data(), data.size(), 0).candidates.size(), 1u);
}

TEST(LayoutGuess, UnsignedBeforeSignedWhenBothReadTheSame) {
    // Values in the lower half of the range read the same either way.
    std::mt19937 rng(9);
    std::vector<double> x = MakeSignal(Signal::Sines, 30000, rng, NoiseOf(14));
    for (double& v : x) v *= 0.45;
    const Bytes data = PackBits(Quantise(x, 14, false), 14, false);
    const LayoutGuess guess = GuessLayouts(data.data(), data.size(), 2);
    ASSERT_TRUE(guess.stands_out);
    EXPECT_FALSE(guess.candidates[0].is_signed);
    EXPECT_EQ(guess.candidates[0].width, 14);
    EXPECT_TRUE(guess.candidates[1].is_signed);
    EXPECT_DOUBLE_EQ(guess.candidates[1].score, guess.candidates[0].score);
}

TEST(LayoutGuess, SampleRangesCoverSmallFilesWholeAndSpreadOverLargeOnes) {
    EXPECT_TRUE(GuessSampleRanges(0).empty());
    EXPECT_EQ(GuessSampleRanges(1000), (std::vector<GuessRange>{{0, 1000}}));
    EXPECT_EQ(GuessSampleRanges(kMostGuessSampleBytes),
              (std::vector<GuessRange>{{0, kMostGuessSampleBytes}}));
    for (uint64_t size :
         {kMostGuessSampleBytes + 1, uint64_t{3} << 20, uint64_t{1} << 30, uint64_t{1} << 44}) {
        const std::vector<GuessRange> ranges = GuessSampleRanges(size);
        ASSERT_GE(ranges.size(), 2u) << size;
        EXPECT_EQ(ranges.front().offset, 0u);
        EXPECT_EQ(ranges.back().offset + ranges.back().size, size);
        uint64_t total = 0;
        for (size_t i = 0; i < ranges.size(); ++i) {
            total += ranges[i].size;
            if (i > 0) {
                EXPECT_GE(ranges[i].offset, ranges[i - 1].offset + ranges[i - 1].size);
            }
        }
        EXPECT_LE(total, kMostGuessSampleBytes);
    }
}

TEST(LayoutGuess, SampledRangesOfALargeFileGiveTheWholeFilesGuess) {
    // 6 MiB of 20-bit signed values after a 333-byte header: the ranges'
    // guess is that of the whole.
    std::mt19937 rng(12);
    const size_t count = (size_t{6} << 20) * 8 / 20;
    Bytes data = RandomBytes(rng, 333);
    const Bytes body =
        PackBits(Quantise(MakeSignal(Signal::Sines, count, rng, NoiseOf(20)), 20, true), 20, true);
    data.insert(data.end(), body.begin(), body.end());
    std::vector<GuessSample> samples;
    for (const GuessRange& range : GuessSampleRanges(data.size()))
        samples.push_back(
            {range.offset, data.data() + range.offset, static_cast<size_t>(range.size)});
    const LayoutGuess sampled = GuessLayouts(samples, 1);
    const LayoutGuess whole = GuessLayouts(data.data(), data.size(), 1);
    ASSERT_TRUE(sampled.stands_out);
    ASSERT_TRUE(whole.stands_out);
    bool exact = false;
    EXPECT_TRUE(Names(sampled, PlainTruth(20, true, true, 333), &exact))
        << Describe(sampled.candidates.front());
    EXPECT_EQ(sampled.candidates.front().width, whole.candidates.front().width);
    EXPECT_EQ(sampled.candidates.front().skip_bytes, whole.candidates.front().skip_bytes);
}

// Recorded sound shipped in Debian packages (not made here): 16-bit PCM
// WAV files of alsa-utils and emscripten, where installed.
struct Wave {
    std::string path;
    Bytes file;
    size_t data_offset = 0;
    std::vector<int16_t> samples;  // the first channel
};

std::optional<Wave> ReadWave(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    Wave wave;
    wave.path = path;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        wave.file.insert(wave.file.end(), buffer, buffer + got);
    std::fclose(file);
    const Bytes& b = wave.file;
    auto le16 = [&](size_t p) { return static_cast<uint32_t>(b[p] | b[p + 1] << 8); };
    auto le32 = [&](size_t p) { return le16(p) | le16(p + 2) << 16; };
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0) return std::nullopt;
    uint32_t channels = 0;
    for (size_t p = 12; p + 8 <= b.size();) {
        const uint32_t size = le32(p + 4);
        if (std::memcmp(&b[p], "fmt ", 4) == 0) {
            channels = le16(p + 10);
            if (le16(p + 8) != 1 || le16(p + 22) != 16) return std::nullopt;
        } else if (std::memcmp(&b[p], "data", 4) == 0 && channels > 0) {
            wave.data_offset = p + 8;
            const size_t end = std::min<size_t>(b.size(), p + 8 + size);
            for (size_t q = wave.data_offset; q + 2 * channels <= end; q += 2 * channels)
                wave.samples.push_back(static_cast<int16_t>(le16(q)));
            return wave;
        }
        p += 8 + size + (size & 1);
    }
    return std::nullopt;
}

std::vector<Wave> InstalledWaves() {
    std::vector<Wave> waves;
    for (const char* path :
         {"/usr/share/sounds/alsa/Front_Center.wav", "/usr/share/sounds/alsa/Noise.wav",
          "/usr/share/emscripten/tests/sounds/the_entertainer.wav",
          "/usr/share/emscripten/tests/sounds/alarmcreatemiltaryfoot_1.wav"})
        if (std::optional<Wave> wave = ReadWave(path)) waves.push_back(std::move(*wave));
    return waves;
}

TEST(LayoutGuess, NamesRecordedSoundInItsFileAndRepacked) {
    const std::vector<Wave> waves = InstalledWaves();
    if (waves.empty()) GTEST_SKIP() << "no WAV of alsa-utils or emscripten installed";
    std::mt19937 rng(44);
    Tally tally;
    for (const Wave& wave : waves) {
        const std::string name = wave.path.substr(wave.path.rfind('/') + 1);
        // The file as it is: signed 16-bit little-endian after its header.
        Truth as_is = PlainTruth(16, true, true, wave.data_offset);
        for (int16_t sample : wave.samples) as_is.values.push_back(static_cast<uint16_t>(sample));
        if (wave.samples.size() * 2 == wave.file.size() - wave.data_offset)
            Check(wave.file, as_is, name + " as is", tally);
        else  // several channels: the values are every channel's
            Check(wave.file, PlainTruth(16, true, true, wave.data_offset), name + " as is", tally);
        const Bytes header(wave.file.begin(),
                           wave.file.begin() + static_cast<long>(wave.data_offset));
        // Requantised, signed, with its own header or none: widths below 16
        // drop low bits, above add low bits of noise as a finer recording has.
        for (int width : {8, 10, 12, 14, 20, 24})
            for (bool lsb : {false, true}) {
                std::vector<uint32_t> values;
                const uint32_t mask = static_cast<uint32_t>((uint64_t{1} << width) - 1);
                for (int16_t s : wave.samples) {
                    int64_t v = width <= 16
                                    ? s >> (16 - width)
                                    : (int64_t{s} << (width - 16)) +
                                          static_cast<int64_t>(rng() % (1u << (width - 16)));
                    values.push_back(static_cast<uint32_t>(v) & mask);
                }
                const bool with_header = (width / 2 + lsb) % 2 == 0;
                Bytes data = with_header ? header : Bytes{};
                const Bytes body = PackBits(values, width, lsb);
                data.insert(data.end(), body.begin(), body.end());
                Truth truth = PlainTruth(width, lsb, true, data.size() - body.size());
                truth.values = values;
                Check(data, truth, name + " " + std::to_string(width) + (lsb ? "s lsb" : "s msb"),
                      tally);
            }
        // In the named formats, as offset binary (unsigned about the middle).
        for (const NamedFormat& named : NamedFormats()) {
            const RecordFormat format = NamedRecordFormat(named);
            const int width = format.layout.fields[0].width;
            if (format.layout.fields[0].is_signed || width > 16) continue;
            std::vector<uint32_t> values;
            for (int16_t s : wave.samples)
                values.push_back(static_cast<uint32_t>((s >> (16 - width)) + (1 << (width - 1))));
            const Bytes data = PackFormat(named, values, width, false);
            Truth truth;
            const std::string_view format_name = named.name;
            if (format_name == "mono10p" || format_name == "mono12p" || format_name == "p016") {
                truth = PlainTruth(width, true, false, 0);
            } else {
                truth.width = width;
                truth.bit_order = named.bit_order;
                truth.word_order = named.word_order;
                truth.format = named.name;
                truth.period_bytes = format.layout.period_bits / 8;
            }
            truth.values = values;
            Check(data, truth, name + " " + named.name, tally);
        }
    }
    // Measured on the four files: 94 of 96; the misses are Noise.wav in
    // mipi-raw12 and mono12packed, whose low nibbles are all noise.
    Report("recorded sound", tally);
    EXPECT_GE(tally.hits * 100, tally.cases * 95);
}

TEST(LayoutGuess, ShortInputsReadNothingPastTheirEnd) {
    // Each input in a buffer of its own size, so that a read past its end
    // is one the sanitizers see.
    std::mt19937 rng(3);
    const Bytes signal =
        PackBits(Quantise(MakeSignal(Signal::Sines, 400, rng, NoiseOf(12)), 12, true), 12, false);
    const Bytes noise = RandomBytes(rng, 600);
    for (const Bytes* source : {&signal, &noise})
        for (size_t size = 0; size <= source->size(); size += size < 64 ? 1 : 37) {
            const std::unique_ptr<uint8_t[]> data(new uint8_t[size == 0 ? 1 : size]);
            std::copy(source->begin(), source->begin() + static_cast<long>(size), data.get());
            const LayoutGuess guess = GuessLayouts(data.get(), size, 4);
            EXPECT_LE(guess.candidates.size(), 4u);
            if (size < 16) {
                EXPECT_TRUE(guess.candidates.empty()) << size;
            }
            for (const GuessedLayout& layout : guess.candidates) {
                EXPECT_GE(layout.score, 0.0) << size;
                EXPECT_LE(layout.score, 1.0) << size;
                EXPECT_LE(layout.skip_bytes, size);
                EXPECT_LE(layout.first_values.size(), size_t{kGuessFirstValues});
            }
        }
}

TEST(LayoutGuess, RangesWithoutTheHeadPlaceRecordsByTheirFileOffsets) {
    // 12-bit values from the file's start: ranges at offsets 1000 and 50001
    // (not multiples of the 3-byte record) read them at the file's phase 0,
    // and the first values start at the first range's first whole record.
    std::mt19937 rng(21);
    const std::vector<uint32_t> values =
        Quantise(MakeSignal(Signal::Picture, 100000, rng, NoiseOf(12)), 12, false);
    const Bytes data = PackBits(values, 12, false);
    const GuessSample samples[] = {{1000, data.data() + 1000, 30000},
                                   {50001, data.data() + 50001, 40000}};
    const LayoutGuess guess = GuessLayouts(samples, 1);
    ASSERT_TRUE(guess.stands_out);
    const GuessedLayout& best = guess.candidates.front();
    EXPECT_EQ(best.width, 12);
    EXPECT_EQ(best.skip_bytes, 0u);
    // Byte 1002 starts record 334, values 668 on.
    const std::vector<int64_t> first(values.begin() + 668,
                                     values.begin() + 668 + kGuessFirstValues);
    EXPECT_EQ(best.first_values, first);
}

TEST(LayoutGuess, LowBitsOfNoiseGiveNoConfidentWrongGuess) {
    // Noise of 0.4 % of the full scale fills the low byte of 16-bit values
    // and the low nibble of 12-bit ones: readings that attach those bits to
    // a neighbour read nearly as well. The guess may then give none, but
    // never a wrong one (Report fails on a fault).
    std::mt19937 rng(77);
    Tally tally;
    for (Signal signal : kSignals) {
        for (bool lsb : {false, true}) {
            const std::vector<uint32_t> values =
                Quantise(MakeSignal(signal, kCaseBytes / 2, rng, 0.004), 16, true);
            Truth truth = PlainTruth(16, lsb, true, 0);
            truth.sign_known = signal != Signal::Steps;
            truth.values = values;
            Check(PackBits(values, 16, lsb), truth,
                  std::string("16s ") + (lsb ? "lsb " : "msb ") + SignalName(signal), tally);
        }
        for (const char* name : {"mipi-raw12", "mono12packed", "p012"}) {
            const NamedFormat& named = *FindNamedFormat(name);
            const std::vector<uint32_t> values =
                Quantise(MakeSignal(signal, kCaseBytes * 8 / 12, rng, 0.004), 12, false);
            Truth truth;
            truth.width = 12;
            truth.bit_order = named.bit_order;
            truth.word_order = named.word_order;
            truth.format = name;
            truth.period_bytes = NamedRecordFormat(named).layout.period_bits / 8;
            truth.sign_known = signal != Signal::Steps;
            truth.values = values;
            Check(PackFormat(named, values, 12, false), truth,
                  std::string(name) + " " + SignalName(signal), tally);
        }
    }
    Report("noisy low bits", tally);
}

}  // namespace
}  // namespace skelvane
