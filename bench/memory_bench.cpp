// SPDX-License-Identifier: MIT
// Times the public library in memory: Transform (a new vector each time) and
// TransformInto (into a buffer made once) against a memcpy of the same
// output size, on one random input.
//
//   skelvane_memory_bench [--size-mib N] [--runs R]
//
// Defaults: 64 MiB (or BENCH_SIZE_MIB), 5 rounds (or BENCH_RUNS). Every round
// runs each entry once, so that a slow spell of the machine falls on all of
// them alike; the fastest time of each counts. Prints GB/s (1e9 bytes per
// second) of input and of output, and each entry's time over the memcpy's
// (1.00: as fast as the copy). Exits 1 when Transform and TransformInto
// disagree; the figures are never checked.
#include <skelvane/skelvane.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

struct Case {
    const char* name;
    int read_bits;
    int write_bits;
};

constexpr Case kCases[] = {{"12 -> 16", 12, 16}, {"10 -> 16", 10, 16}, {"3 -> 8", 3, 8},
                           {"16 -> 12", 16, 12}, {"8 -> 32", 8, 32},   {"16 -> 16", 16, 16}};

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
    if (const char* value = std::getenv(variable)) return std::strtol(value, nullptr, 10);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const long size_mib = Argument(argc, argv, "--size-mib", "BENCH_SIZE_MIB", 64);
    const long runs = Argument(argc, argv, "--runs", "BENCH_RUNS", 5);
    if (size_mib < 1 || runs < 1) {
        std::fprintf(stderr, "usage: %s [--size-mib N] [--runs R]\n", argv[0]);
        return 2;
    }
    const size_t input_bytes = static_cast<size_t>(size_mib) << 20;
    std::vector<uint8_t> input(input_bytes);
    std::mt19937_64 random(42);
    for (size_t i = 0; i + 8 <= input.size(); i += 8) {
        const uint64_t v = random();
        std::memcpy(input.data() + i, &v, 8);
    }

    std::printf("%zu MiB of input, fastest of %ld rounds\n", input_bytes >> 20, runs);
    std::printf("%-10s %-14s %9s %9s %9s %9s\n", "case", "entry", "seconds", "GB/s in", "GB/s out",
                "x memcpy");
    bool agree = true;
    for (const Case& c : kCases) {
        skelvane::Settings s;
        s.read_bits = c.read_bits;
        s.write_bits = c.write_bits;
        const size_t output_bytes = static_cast<size_t>(skelvane::OutputSize(input.size(), s));
        std::vector<uint8_t> into(output_bytes, 1);  // touched once, outside the timing
        std::vector<uint8_t> copy(output_bytes, 1);
        std::vector<uint8_t> copy_source(output_bytes, 2);
        double best[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::max()};
        std::vector<uint8_t> whole;
        for (long round = 0; round < runs; ++round) {
            Time(best[0], [&] { whole = skelvane::Transform(input, s); });
            Time(best[1], [&] { skelvane::TransformInto(input, into, s); });
            Time(best[2], [&] { std::memcpy(copy.data(), copy_source.data(), output_bytes); });
        }
        if (whole != into) {
            std::fprintf(stderr, "%s: Transform and TransformInto disagree\n", c.name);
            agree = false;
        }
        const char* const entries[] = {"Transform", "TransformInto", "memcpy"};
        for (int e = 0; e < 3; ++e) {
            char in_rate[16] = "";
            if (e != 2)
                std::snprintf(in_rate, sizeof in_rate, "%.2f",
                              static_cast<double>(input.size()) / best[e] / 1e9);
            std::printf("%-10s %-14s %9.4f %9s %9.2f %9.2f\n", c.name, entries[e], best[e], in_rate,
                        static_cast<double>(output_bytes) / best[e] / 1e9, best[e] / best[2]);
        }
    }
    return agree ? 0 : 1;
}
