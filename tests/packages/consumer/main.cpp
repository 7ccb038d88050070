// SPDX-License-Identifier: MIT
// Unpacks two 12-bit samples into 16-bit words with the installed library
// and prints the unit layout and the output in hex: "0 0 0 0 X ... X" and
// "0abc0def".
#include <skelvane/skelvane.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main() {
    skelvane::Settings settings;
    settings.read_bits = 12;
    settings.write_bits = 16;
    const std::vector<uint8_t> samples = {0xab, 0xcd, 0xef};
    std::printf("%s\n", skelvane::Layout(settings).c_str());
    for (const uint8_t byte : skelvane::Transform(samples, settings)) std::printf("%02x", byte);
    std::printf("\n");
    return 0;
}
