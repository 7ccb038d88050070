// SPDX-License-Identifier: MIT
// Times the layout guess (engine/compute/layout_guess.h) on one thread, in
// memory: a sample of 12-bit signed sines after a 777-byte header, random
// bytes, and 16-bit little-endian samples, each of --size-mib MiB.
//
//   skelvane_guess_bench [--size-mib N] [--runs R]
//
// Defaults: 4 MiB (or BENCH_SIZE_MIB), 20 rounds (or BENCH_RUNS); the
// fastest round counts. Prints milliseconds a guess. Exits 1 when the sines
// are not guessed or the random bytes are; the figures are never checked.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/compute/layout_guess.h"

namespace {

long Argument(int argc, char** argv, const char* name, const char* variable, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::strtol(argv[i + 1], nullptr, 10);
    if (const char* value = std::getenv(variable)) return std::strtol(value, nullptr, 10);
    return fallback;
}

// Values of `width` bits packed most significant bit first.
void Pack(std::vector<uint8_t>& out, uint32_t value, int width, uint64_t& bit) {
    for (int b = width - 1; b >= 0; --b, ++bit)
        if ((value >> b) & 1u) out[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
}

}  // namespace

int main(int argc, char** argv) {
    const size_t size = static_cast<size_t>(Argument(argc, argv, "--size-mib", "BENCH_SIZE_MIB", 4))
                        << 20;
    const int runs = static_cast<int>(Argument(argc, argv, "--runs", "BENCH_RUNS", 20));
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0, 1.5);
    const double pi = std::acos(-1.0);

    std::vector<uint8_t> sines(size, 0);
    for (size_t i = 0; i < 777; ++i) sines[i] = static_cast<uint8_t>(rng());
    uint64_t bit = 777 * 8;
    for (size_t i = 0; bit + 12 <= size * 8; ++i) {
        const double x = 1500 * std::sin(2 * pi * static_cast<double>(i) / 300) + noise(rng);
        Pack(sines, static_cast<uint32_t>(static_cast<int32_t>(std::lround(x))) & 0xFFF, 12, bit);
    }
    std::vector<uint8_t> random(size);
    for (uint8_t& b : random) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> words(size);
    for (size_t i = 0; i + 1 < size; i += 2) {
        const auto v = static_cast<uint16_t>(
            static_cast<int16_t>(std::lround(9000 * std::sin(2 * pi * i / 2000.0) + noise(rng))));
        words[i] = static_cast<uint8_t>(v);
        words[i + 1] = static_cast<uint8_t>(v >> 8);
    }

    struct Case {
        const char* name;
        const std::vector<uint8_t>* data;
    } cases[] = {{"12-bit signed sines", &sines},
                 {"random bytes", &random},
                 {"16-bit little-endian", &words}};
    int status = 0;
    std::printf("layout guess on %zu MiB, fastest of %d rounds\n", size >> 20, runs);
    for (const Case& c : cases) {
        double best = 1e300;
        skelvane::LayoutGuess guess;
        for (int r = 0; r < runs; ++r) {
            const auto start = std::chrono::steady_clock::now();
            guess = skelvane::GuessLayouts(c.data->data(), c.data->size(), 5);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
        const skelvane::GuessedLayout& top = guess.candidates.front();
        std::printf("  %-22s %7.2f ms  %s: %d%s %s skip %llu score %.3f\n", c.name, best,
                    guess.stands_out ? "guess" : "no guess", top.width, top.is_signed ? "s" : "",
                    top.format.c_str(), static_cast<unsigned long long>(top.skip_bytes), top.score);
        if ((c.data == &random) == guess.stands_out) status = 1;
    }
    return status;
}
