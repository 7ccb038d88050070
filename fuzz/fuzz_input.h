// SPDX-License-Identifier: MIT
// Reads a fuzzer's bytes as a sequence of small values; past the end every
// value is 0, so any input, the empty one included, decodes to something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace skelvane::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return used_ >= size_; }
    size_t remaining() const { return size_ - used_; }

    uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }
    // A byte taken as -128 to 127.
    int SignedByte() {
        const int b = Byte();
        return b < 128 ? b : b - 256;
    }
    uint16_t U16() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
    uint32_t U32() { return uint32_t{U16()} << 16 | U16(); }
    // A length-prefixed string of any bytes, at most `limit` long.
    std::string Text(size_t limit) {
        const size_t length = Byte() % (limit + 1);
        std::string text;
        for (size_t i = 0; i < length && !empty(); ++i) text.push_back(static_cast<char>(Byte()));
        return text;
    }
    // Everything not read yet.
    const uint8_t* rest() const { return data_ + used_; }
    void SkipAll() { used_ = size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t used_ = 0;
};

// Reports a broken property and aborts, so that the fuzzer keeps the input.
[[noreturn]] inline void Fail(const char* file, int line, const std::string& what) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what.c_str());
    std::abort();
}

}  // namespace skelvane::fuzz

#define FUZZ_CHECK(condition, what)                                           \
    do {                                                                      \
        if (!(condition)) ::skelvane::fuzz::Fail(__FILE__, __LINE__, (what)); \
    } while (0)
