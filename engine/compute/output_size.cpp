// SPDX-License-Identifier: MIT
#include "engine/compute/output_size.h"

#include <stdexcept>
#include <string>

namespace skelvane {

namespace {

// a + b and a x b, or nothing where they pass 2^64 - 1.
std::optional<uint64_t> Sum(std::optional<uint64_t> a, uint64_t b) {
    if (!a || *a > UINT64_MAX - b) return std::nullopt;
    return *a + b;
}
std::optional<uint64_t> Product(uint64_t a, uint64_t b) {
    if (b != 0 && a > UINT64_MAX / b) return std::nullopt;
    return a * b;
}

}  // namespace

std::optional<uint64_t> EighthsRoundedUp(uint64_t a, uint64_t b) {
    return Sum(Product(a / 8, b), (a % 8 * b + 7) / 8);
}

uint64_t TransformOutputBytes(uint64_t input_bytes, const TransformSettings& settings,
                              const StreamFormat& format) {
    const TransformSettings s = settings.Normalised();
    const auto n = static_cast<uint64_t>(s.read_bits);
    const uint64_t range = *RangeBytes(input_bytes, format);
    // ceil(8 x range / n), or floor for whole groups only, with range =
    // q x n + r; then ceil(groups x m / 8) packed, or groups x the unit's
    // bytes.
    const uint64_t partial = format.whole_groups ? 0 : n - 1;
    const std::optional<uint64_t> groups =
        Sum(Product(range / n, 8), (range % n * 8 + partial) / n);
    const auto m = static_cast<uint64_t>(s.write_bits);
    std::optional<uint64_t> bytes;
    if (groups) {
        bytes = PacksUnits(s.write_bits, format)
                    ? EighthsRoundedUp(*groups, m)
                    : Product(*groups, static_cast<uint64_t>(UnitBytes(s.write_bits)));
    }
    if (!bytes)
        throw std::overflow_error("the output of " + std::to_string(input_bytes) +
                                  " input bytes is past 2^64 - 1 bytes");
    return *bytes;
}

}  // namespace skelvane
