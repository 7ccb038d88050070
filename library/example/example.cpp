// SPDX-License-Identifier: MIT
// 12-bit samples unpacked into 16-bit words and packed again, in one call
// and in pieces, with the layout line, camera RAW12 records and an error for
// bad settings.
#include <skelvane/skelvane.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

void Print(const char* name, const std::vector<uint8_t>& bytes) {
    std::printf("%s:", name);
    for (const uint8_t b : bytes) std::printf(" %02x", b);
    std::printf("\n");
}

int main() {
    const std::vector<uint8_t> samples = {0xAB, 0xCD, 0xEF};  // two 12-bit samples

    skelvane::Settings unpack;
    unpack.read_bits = 12;
    unpack.write_bits = 16;
    const std::vector<uint8_t> words = skelvane::Transform(samples, unpack);
    Print("words", words);

    // The low 12 bits of each word, packed, from pieces as they arrive.
    skelvane::Settings pack;
    pack.read_bits = 16;
    pack.write_bits = 12;
    skelvane::Transformer packer(pack);
    std::vector<uint8_t> again = packer.Feed(std::span(words).first(3));
    for (const uint8_t b : packer.Feed(std::span(words).subspan(3))) again.push_back(b);
    for (const uint8_t b : packer.Finish()) again.push_back(b);
    Print("again", again);

    std::printf("layout: %s\n", skelvane::Layout(pack).c_str());

    // Camera RAW12 records (two 12-bit values in three bytes, the low
    // nibbles in the third) into 16-bit words, and packed back.
    skelvane::RecordSettings raw12;
    raw12.format = "mipi-raw12";
    const skelvane::CheckedRecords records(skelvane::Settings{}, raw12);
    const std::vector<uint8_t> values = records.Transform(std::vector<uint8_t>{0xAB, 0xCD, 0x21});
    Print("raw12", values);
    Print("packed", records.Pack(values, values.size() / 2, /*strict=*/true));

    try {
        skelvane::Settings wrong;
        wrong.read_bits = 40;
        skelvane::Transform(samples, wrong);
    } catch (const skelvane::SettingsError& e) {
        std::printf("error: %s\n", e.what());
    }
    return 0;
}
