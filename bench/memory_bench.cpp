// SPDX-License-Identifier: MIT
// Times the public library in memory: Transform (a new vector each time) and
// TransformInto (into a buffer made once) against a memcpy of the same
// output size, on one random input, at two sizes:
//  - in the cache: an input whose output is --cache-kib KiB (default 512,
//    inside the L2 cache of most processors), over many rounds; prints, for
//    TransformInto, G values (groups) per second and TSC cycles per value
//    beside its time over the memcpy's, for 12 -> 16 and 10 -> 16 with sign
//    padding too ("s");
//  - in memory: --size-mib MiB of input (default 64).
//
//   skelvane_memory_bench [--size-mib N] [--runs R] [--cache-kib K]
//                         [--cache-rounds C] [--all-levels]
//
// Defaults: 64 MiB (or BENCH_SIZE_MIB), 5 rounds (or BENCH_RUNS), 512 KiB
// and 400 rounds in the cache. Every round runs each entry once, so that a
// slow spell of the machine falls on all of them alike; the fastest time of
// each counts. Prints GB/s (1e9 bytes per second) of input and of output,
// and each entry's time over the memcpy's (1.00: as fast as the copy).
// --all-levels runs the program again under each kernel level (the
// environment variable SKELVANE_KERNELS), from the highest; a level the
// processor lacks runs as the highest it has. Exits 1 when
// Transform and TransformInto disagree; the figures are never checked.
#include <skelvane/skelvane.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace {

struct Case {
    const char* name;
    int read_bits;
    int write_bits;
    int pad = skelvane::kPadZero;
};

constexpr Case kCases[] = {{"12 -> 16", 12, 16}, {"10 -> 16", 10, 16}, {"3 -> 8", 3, 8},
                           {"16 -> 12", 16, 12}, {"16 -> 10", 16, 10}, {"8 -> 32", 8, 32},
                           {"16 -> 16", 16, 16}, {"8 -> 16", 8, 16},   {"16 -> 32", 16, 32}};
// Sign padding beside the same widths unsigned, in the cache.
constexpr Case kSignedCases[] = {{"12 -> 16 s", 12, 16, skelvane::kPadSign},
                                 {"10 -> 16 s", 10, 16, skelvane::kPadSign}};

// Runs `work` once and keeps its time in `best` when it is the fastest yet.
template <typename Work>
void Time(double& best, Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, seconds);
}

long Argument(int argc, char** argv, const char* name, const char* variable, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::strtol(argv[i + 1], nullptr, 10);
    if (variable != nullptr)
        if (const char* value = std::getenv(variable)) return std::strtol(value, nullptr, 10);
    return fallback;
}

bool Flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

std::vector<uint8_t> RandomBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::mt19937_64 random(42);
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const uint64_t v = random();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    return bytes;
}

// TSC ticks per second, measured against the steady clock; 0 off x86-64.
// Cycles per value are in these ticks: the processor's nominal clock, which
// a core running faster or slower than nominal does not follow.
double TicksPerSecond() {
#if defined(__x86_64__)
    const auto start = std::chrono::steady_clock::now();
    const uint64_t first = __rdtsc();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(50)) {
    }
    const uint64_t last = __rdtsc();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(last - first) / seconds;
#else
    return 0;
#endif
}

const char* Level() {
    const char* level = std::getenv("SKELVANE_KERNELS");
    return level != nullptr ? level : "the processor's";
}

// The best times of Transform, TransformInto and a memcpy of the same
// output bytes over `rounds` rounds, each in every round; false in `agree`
// when the two entries give different bytes. The last round's vector is
// freed before each Transform, as a caller's would be. With `warm` (in the
// cache) each entry runs once untimed right before it is timed: the entries
// together touch more than an L2 cache holds, so that otherwise each would
// start on what the one before left there.
struct EntryTimes {
    double best[3];
    size_t output_bytes;
};
EntryTimes TimeEntries(const std::vector<uint8_t>& input, const skelvane::Settings& s, long rounds,
                       const char* name, bool warm, bool& agree) {
    const size_t output_bytes = static_cast<size_t>(skelvane::OutputSize(input.size(), s));
    std::vector<uint8_t> into(output_bytes, 1);  // touched once, outside the timing
    std::vector<uint8_t> copy(output_bytes, 1);
    const std::vector<uint8_t> copy_source(output_bytes, 2);
    const double none = std::numeric_limits<double>::max();
    EntryTimes t{{none, none, none}, output_bytes};
    std::vector<uint8_t> whole;
    for (long round = 0; round < rounds; ++round) {
        const auto whole_transform = [&] { whole = skelvane::Transform(input, s); };
        const auto into_transform = [&] { skelvane::TransformInto(input, into, s); };
        const auto copy_bytes = [&] { std::memcpy(copy.data(), copy_source.data(), output_bytes); };
        if (warm) {
            whole = {};
            whole_transform();
        }
        whole = {};
        Time(t.best[0], whole_transform);
        if (warm) into_transform();
        Time(t.best[1], into_transform);
        if (warm) copy_bytes();
        Time(t.best[2], copy_bytes);
    }
    if (whole != into) {
        std::fprintf(stderr, "%s: Transform and TransformInto disagree\n", name);
        agree = false;
    }
    return t;
}

const char* const kEntries[] = {"Transform", "TransformInto", "memcpy"};

// The cases on an input whose output is about `output_kib` KiB, best of
// `rounds`.
bool InCache(long output_kib, long rounds) {
    const double ticks = TicksPerSecond();
    std::printf(
        "in the cache: output about %ld KiB, fastest of %ld rounds, kernels: %s; "
        "cycles of the TSC at %.2f GHz\n",
        output_kib, rounds, Level(), ticks / 1e9);
    std::printf("%-10s %-14s %9s %9s %9s %10s %8s\n", "case", "entry", "us", "GB/s out", "x memcpy",
                "G values/s", "cyc/val");
    bool agree = true;
    std::vector<Case> cases(std::begin(kCases), std::end(kCases));
    cases.insert(cases.begin() + 2, std::begin(kSignedCases), std::end(kSignedCases));
    for (const Case& c : cases) {
        const int unit_bits = c.write_bits;
        // Values whose output is the size asked for, a whole number of
        // input bytes.
        const size_t values = static_cast<size_t>(output_kib) * 1024 * 8 / unit_bits / 64 * 64;
        const std::vector<uint8_t> input = RandomBytes(values * c.read_bits / 8);
        skelvane::Settings s;
        s.read_bits = c.read_bits;
        s.write_bits = c.write_bits;
        s.pad = c.pad;
        const EntryTimes t = TimeEntries(input, s, rounds, c.name, true, agree);
        const double* best = t.best;
        const size_t output_bytes = t.output_bytes;
        const char* const* entries = kEntries;
        for (int e = 0; e < 3; ++e) {
            char rate[16] = "", cycles[16] = "";
            if (e != 2) {
                std::snprintf(rate, sizeof rate, "%.2f",
                              static_cast<double>(values) / best[e] / 1e9);
                if (ticks > 0)
                    std::snprintf(cycles, sizeof cycles, "%.3f",
                                  best[e] * ticks / static_cast<double>(values));
            }
            std::printf("%-10s %-14s %9.2f %9.2f %9.2f %10s %8s\n", c.name, entries[e],
                        best[e] * 1e6, static_cast<double>(output_bytes) / best[e] / 1e9,
                        best[e] / best[2], rate, cycles);
        }
    }
    return agree;
}

bool InMemory(long size_mib, long runs) {
    const std::vector<uint8_t> input = RandomBytes(static_cast<size_t>(size_mib) << 20);
    std::printf("in memory: %zu MiB of input, fastest of %ld rounds, kernels: %s\n",
                input.size() >> 20, runs, Level());
    std::printf("%-10s %-14s %9s %9s %9s %9s\n", "case", "entry", "seconds", "GB/s in", "GB/s out",
                "x memcpy");
    bool agree = true;
    for (const Case& c : kCases) {
        skelvane::Settings s;
        s.read_bits = c.read_bits;
        s.write_bits = c.write_bits;
        const EntryTimes t = TimeEntries(input, s, runs, c.name, false, agree);
        const double* best = t.best;
        const size_t output_bytes = t.output_bytes;
        const char* const* entries = kEntries;
        for (int e = 0; e < 3; ++e) {
            char in_rate[16] = "";
            if (e != 2)
                std::snprintf(in_rate, sizeof in_rate, "%.2f",
                              static_cast<double>(input.size()) / best[e] / 1e9);
            std::printf("%-10s %-14s %9.4f %9s %9.2f %9.2f\n", c.name, entries[e], best[e], in_rate,
                        static_cast<double>(output_bytes) / best[e] / 1e9, best[e] / best[2]);
        }
    }
    return agree;
}

}  // namespace

int main(int argc, char** argv) {
    const long size_mib = Argument(argc, argv, "--size-mib", "BENCH_SIZE_MIB", 64);
    const long runs = Argument(argc, argv, "--runs", "BENCH_RUNS", 5);
    const long cache_kib = Argument(argc, argv, "--cache-kib", nullptr, 512);
    const long cache_rounds = Argument(argc, argv, "--cache-rounds", nullptr, 400);
    if (size_mib < 1 || runs < 1 || cache_kib < 1 || cache_rounds < 1) {
        std::fprintf(stderr,
                     "usage: %s [--size-mib N] [--runs R] [--cache-kib K] [--cache-rounds C] "
                     "[--all-levels]\n",
                     argv[0]);
        return 2;
    }
    if (Flag(argc, argv, "--all-levels")) {
        // The same program under each level, from the highest.
        std::string rest;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--all-levels") != 0)
                rest += std::string(" '") + argv[i] + "'";
        int status = 0;
        for (const char* level : {"avx512", "avx2", "ssse3", "sse2", "portable"}) {
            std::fflush(stdout);
            const std::string command =
                std::string("SKELVANE_KERNELS=") + level + " '" + argv[0] + "'" + rest;
            status |= std::system(command.c_str());
        }
        return status == 0 ? 0 : 1;
    }
    bool agree = InCache(cache_kib, cache_rounds);
    agree = InMemory(size_mib, runs) && agree;
    return agree ? 0 : 1;
}
