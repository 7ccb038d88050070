// SPDX-License-Identifier: MIT
// Times the unpacking of records of fields (engine/compute/record_plan.h)
// on one thread, in memory, beside a memcpy of the same output bytes: the
// named formats and a few fields strings into 16-bit units (and a few other
// layouts), at every kernel level this processor runs, forced in turn, and
// the packing of the units back; and the plain transform's composer on the
// same one-field records for comparison.
//
//   skelvane_records_bench [--size-mib N] [--runs R] [--cache-kib K]
//
// Defaults: 64 MiB of input (or BENCH_SIZE_MIB), 5 rounds (or BENCH_RUNS);
// in the cache, an input of --cache-kib KiB (default 256) over enough
// rounds to take a while. The fastest round counts. Prints for each case
// GB/s (1e9 bytes per second) of input at each level with its time over the
// memcpy's, the memcpy's GB/s of output, and the packing's GB/s of records
// (its output, strict off) by the portable code and at the top level.
// Exits 1 when an unpacking disagrees with a slow one-record-at-a-time
// pass; the figures are never checked.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/compute/kernel_level.h"
#include "engine/compute/record_plan.h"
#include "engine/compute/run_plan.h"

namespace {

using skelvane::RecordBitOrder;
using skelvane::WordOrder;

struct Case {
    const char* name;  // a named format, or a fields string
    RecordBitOrder bit_order = RecordBitOrder::MsbFirst;
    // Units with padding below or ones above: composed through their recipe.
    int post_padding = 0;
    skelvane::PadValue pad = skelvane::PadValue::Zero;
    int write_bits = 16;
    skelvane::RecordUnitOrder unit_order = skelvane::RecordUnitOrder::BigEndian;
};

using skelvane::PadValue;
using skelvane::RecordUnitOrder;

constexpr Case kCases[] = {
    {"mipi-raw10"},
    {"mipi-raw12"},
    {"mipi-raw14"},
    {"mono12packed"},
    {"mono10packed"},
    {"mono12p"},
    {"v210"},
    {"p010"},
    {"iq12"},
    {"12"},
    {"3,1,1,11,2,14,16"},
    {"a[3:0],12,a[11:4]s,x4", RecordBitOrder::LsbFirst},
    {"mipi-raw12", RecordBitOrder::MsbFirst, 4},
    {"v210", RecordBitOrder::MsbFirst, 0, skelvane::PadValue::One},
    {"12s,12s"},
    {"12s,12s", RecordBitOrder::MsbFirst, 0, PadValue::Sign, 16, RecordUnitOrder::LittleEndian},
    {"mipi-raw10", RecordBitOrder::MsbFirst, 0, PadValue::Zero, 16, RecordUnitOrder::LittleEndian},
    {"mipi-raw12", RecordBitOrder::MsbFirst, 0, PadValue::Zero, 8},
    {"mipi-raw12", RecordBitOrder::MsbFirst, 0, PadValue::Zero, 12},
    {"mipi-raw12", RecordBitOrder::MsbFirst, 0, PadValue::Zero, 32},
    {"v210", RecordBitOrder::MsbFirst, 0, PadValue::Zero, 32, RecordUnitOrder::LittleEndian},
    {"20,12s", RecordBitOrder::LsbFirst},
    {"24,x8,17s", RecordBitOrder::MsbFirst, 0, PadValue::Zero, 32},
    {"a[20:4],b[15:0],a[3:0],x4"},
    {"1,1,1,1,1,1,1,1"},
    {"2,3,3"},
    {"4,4", RecordBitOrder::MsbFirst, 0, PadValue::Zero, 8},
    {"5s,11", RecordBitOrder::MsbFirst, 0, PadValue::Zero, 32},
    {"3,x1,4", RecordBitOrder::MsbFirst, 0, PadValue::Zero, 32},
};

long Argument(int argc, char** argv, const char* name, const char* variable, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::strtol(argv[i + 1], nullptr, 10);
    if (variable != nullptr)
        if (const char* value = std::getenv(variable)) return std::strtol(value, nullptr, 10);
    return fallback;
}

template <typename Work>
double Fastest(int rounds, Work&& work) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

skelvane::RecordFormat FormatOf(const Case& c) {
    if (const skelvane::NamedFormat* named = skelvane::FindNamedFormat(c.name))
        return skelvane::NamedRecordFormat(*named);
    return {skelvane::ParseFields(c.name).layout, c.bit_order, WordOrder::None};
}

std::string Label(const Case& c) {
    std::string label = c.name;
    if (c.write_bits != 16) label += ", -w " + std::to_string(c.write_bits);
    if (c.post_padding != 0) label += ", post " + std::to_string(c.post_padding);
    if (c.pad == PadValue::One) label += ", ones";
    if (c.pad == PadValue::Sign) label += ", sign";
    if (c.unit_order == RecordUnitOrder::LittleEndian) label += ", little";
    return label;
}

bool RunSize(const char* title, size_t input_bytes, int rounds) {
    std::vector<skelvane::KernelLevel> levels;
    for (const skelvane::KernelLevel level : skelvane::kAllKernelLevels)
        if (level <= skelvane::SupportedKernelLevel()) levels.push_back(level);
    std::printf("%s: %zu KiB of input, fastest of %d; GB/s of input (time / memcpy's)\n", title,
                input_bytes >> 10, rounds);
    std::printf("  %-34s", "record");
    for (const skelvane::KernelLevel level : levels)
        std::printf(" %15s", std::string(skelvane::KernelLevelName(level)).c_str());
    std::printf(" %8s %8s %8s\n", "memcpy", "pack", "pack top");
    std::mt19937_64 rng(7);
    std::vector<uint8_t> input(input_bytes + 64);
    for (uint8_t& b : input) b = static_cast<uint8_t>(rng());
    bool agree = true;
    for (const Case& c : kCases) {
        const skelvane::RecordFormat format = FormatOf(c);
        skelvane::UnitLayout units;
        units.post_padding = c.post_padding;
        units.pad = c.pad;
        units.write_bits = c.write_bits;
        units.unit_order = c.unit_order;
        const std::string label = Label(c);
        std::printf("  %-34s", label.c_str());
        std::vector<uint8_t> out;
        std::vector<uint8_t> first;
        size_t bytes = 0;
        double memcpy_time = 0;
        std::string note;
        std::vector<double> packs;
        for (const skelvane::KernelLevel level : levels) {
            skelvane::OverrideKernelLevel(level);
            const auto compiled = skelvane::CompileRecordPlan(format, units);
            skelvane::OverrideKernelLevel(std::nullopt);
            if (!compiled.plan) {
                std::printf(" refused\n");
                return false;
            }
            const skelvane::RecordPlan& plan = *compiled.plan;
            // Whole runs of records, so that every case reads the same bytes.
            bytes = input_bytes / plan.run_bytes() * plan.run_bytes();
            out.assign(plan.UnpackedBytes(bytes), 0);
            if (memcpy_time == 0) {
                std::vector<uint8_t> source(out.size(), 1);
                std::vector<uint8_t> copy(out.size());
                memcpy_time =
                    Fastest(rounds, [&] { std::memcpy(copy.data(), source.data(), copy.size()); });
            }
            const double unpack = Fastest(rounds, [&] {
                skelvane::UnpackRecordsInto(plan, input.data(), bytes, out.data());
            });
            if (first.empty()) first = out;
            else if (out != first) {
                note += std::string("  ") + std::string(skelvane::KernelLevelName(level)) +
                        " DISAGREES";
                agree = false;
            }
            if (plan.plain_groups()) note = "  (the plain composer)";
            // The units packed back into records (strict off), GB/s of
            // records, by the portable code and at the top level.
            if (level == levels.front() || level == levels.back()) {
                const uint64_t count = plan.UnitsIn(bytes);
                size_t packed_bytes = 0;
                const double pack = Fastest(std::max(1, rounds / 2), [&] {
                    packed_bytes =
                        skelvane::PackRecords(plan, out.data(), count, false).bytes.size();
                });
                packs.push_back(static_cast<double>(packed_bytes) / pack / 1e9);
            }
            std::printf(" %7.2f (%5.2f)", bytes / unpack / 1e9, unpack / memcpy_time);
        }
        // A check of the output, record by record through the tail path.
        const auto compiled = skelvane::CompileRecordPlan(format, units);
        const skelvane::RecordPlan& plan = *compiled.plan;
        const size_t probe = std::min<size_t>(bytes, 4096) / plan.run_bytes() * plan.run_bytes();
        std::vector<uint8_t> slow;
        for (size_t at = 0; at < probe; at += plan.run_bytes()) {
            const std::vector<uint8_t> one =
                skelvane::UnpackRecords(plan, input.data() + at, plan.run_bytes());
            slow.insert(slow.end(), one.begin(), one.end());
        }
        if (!std::equal(slow.begin(), slow.end(), first.begin())) {
            note += "  DISAGREES";
            agree = false;
        }
        std::printf(" %8.2f", first.size() / memcpy_time / 1e9);
        for (const double pack : packs) std::printf(" %8.2f", pack);
        std::printf("%s\n", note.c_str());
    }
    // Today's composer on the one-field record of 12 bits, for comparison.
    skelvane::TransformSettings s;
    s.read_bits = 12;
    s.write_bits = 16;
    s.mask = 0xFFF;
    const skelvane::RunPlan plain(s, skelvane::StreamFormat{});
    const uint64_t groups = input_bytes * 8 / 12;
    std::vector<uint8_t> out(groups * 2);
    const double compose =
        Fastest(rounds, [&] { plain.ComposeUnits(input.data(), 0, 0, groups, out.data()); });
    std::printf("  %-34s %7.2f GB/s of input, %.2f of output\n", "12 (plain composer)",
                groups * 1.5 / compose / 1e9, out.size() / compose / 1e9);
    return agree;
}

}  // namespace

int main(int argc, char** argv) {
    const long size_mib = Argument(argc, argv, "--size-mib", "BENCH_SIZE_MIB", 64);
    const long runs = Argument(argc, argv, "--runs", "BENCH_RUNS", 5);
    const long cache_kib = Argument(argc, argv, "--cache-kib", nullptr, 256);
    bool agree = RunSize("in the cache", static_cast<size_t>(cache_kib) << 10,
                         static_cast<int>(std::max(1L, runs * 40)));
    agree =
        RunSize("in memory", static_cast<size_t>(size_mib) << 20, static_cast<int>(runs)) && agree;
    return agree ? 0 : 1;
}
