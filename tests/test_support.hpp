// Inputs and helpers shared by the unit tests.
#ifndef ROMSIG_TESTS_TEST_SUPPORT_HPP
#define ROMSIG_TESTS_TEST_SUPPORT_HPP

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace romsig::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The five images every accumulator has worked values for.
inline Bytes empty_image() { return {}; }
inline Bytes one_byte_image() { return {0x01}; }
inline Bytes digits_image() { return ascii("123456789"); }
inline Bytes ramp_image() {
    Bytes b(256);
    for (unsigned i = 0; i < 256; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}
inline Bytes erased_image() { return Bytes(2048, 0xFF); }

// Everything `write` puts on a stream, as a string.
template <typename Write>
std::string capture(Write write) {
    std::FILE* f = std::tmpfile();
    write(f);
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
}

// A small deterministic generator, so that random properties replay exactly.
struct SplitMix64 {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    Bytes bytes(std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(next());
        return b;
    }
};

} // namespace romsig::test

#endif
