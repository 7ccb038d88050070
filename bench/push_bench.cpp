// SPDX-License-Identifier: MIT
// The engine's streaming transform in memory, natively: the same job as the
// web page's benchmark entry (bench/web_bench.py), to print beside it.
//   push_bench SIZE_MIB SLICE_BYTES N M ROUNDS
// Prints the best time of the rounds in seconds and the output bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/compute/transform_settings.h"
#include "engine/run/push_transform.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: push_bench SIZE_MIB SLICE_BYTES N M ROUNDS\n");
        return 2;
    }
    const size_t size = std::strtoull(argv[1], nullptr, 10) << 20;
    const size_t slice = std::strtoull(argv[2], nullptr, 10);
    skelvane::TransformSettings settings;
    settings.read_bits = std::atoi(argv[3]);
    settings.write_bits = std::atoi(argv[4]);
    settings.mask = 0xFFFFFFFFu;
    settings = settings.Normalised();
    const int rounds = std::atoi(argv[5]);

    std::vector<uint8_t> data(size);
    std::mt19937_64 random(15);
    for (auto& byte : data) byte = static_cast<uint8_t>(random());

    double best = 1e9;
    size_t made = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        skelvane::PushTransform transform(settings, skelvane::StreamFormat{});
        std::vector<uint8_t> out(transform.FeedBound(slice));
        made = 0;
        for (size_t at = 0; at < size; at += slice)
            made += transform.Feed({data.data() + at, std::min(slice, size - at)}, out);
        out.resize(transform.FinishBound());
        made += transform.Finish(out);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    std::printf("%.6f %zu\n", best, made);
    return 0;
}
