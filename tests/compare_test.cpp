// Planted faults on random images: each gives exactly its own finding, and
// no other line that a random good image makes false.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "compare/compare.hpp"
#include "report/first_pass.hpp"
#include "test_support.hpp"

namespace romsig {
namespace {

using test::Bytes;
using Lines = std::vector<std::string>;

std::string hex4(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

std::string comparison_text(const Bytes& good, const Bytes& dump) {
    const ImageComparison c = compare_images(good.data(), good.size(), dump.data(), dump.size());
    return test::capture([&](std::FILE* out) { print_comparison(out, c); });
}

// The finding lines: everything before the signature table but the byte
// listing, which ByteListing checks on its own.
Lines findings(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line) && !line.empty();) {
        if (line.rfind("at 0x", 0) == 0 || line.find(" bytes differ, first at ") != std::string::npos) continue;
        lines.push_back(line);
    }
    return lines;
}

// "Di differs in N bytes" for every bit that differs, counted here.
Lines differing_bits(const Bytes& good, const Bytes& dump) {
    Lines lines;
    for (unsigned i = 0; i < 8; ++i) {
        std::size_t n = 0;
        for (std::size_t a = 0; a < std::min(good.size(), dump.size()); ++a) n += ((good[a] ^ dump[a]) >> i) & 1U;
        if (n != 0) lines.push_back("D" + std::to_string(i) + " differs in " + std::to_string(n) + " bytes");
    }
    return lines;
}

Bytes each_byte(const Bytes& good, const std::function<std::uint8_t(std::uint8_t)>& f) {
    Bytes dump(good.size());
    for (std::size_t a = 0; a < good.size(); ++a) dump[a] = f(good[a]);
    return dump;
}

Bytes each_address(const Bytes& good, const std::function<std::size_t(std::size_t)>& from) {
    Bytes dump(good.size());
    for (std::size_t a = 0; a < good.size(); ++a) dump[a] = good[from(a)];
    return dump;
}

struct Planted {
    std::string name;
    Bytes dump;
    Lines want;
};

std::vector<Planted> planted_faults(const Bytes& good, test::SplitMix64& rng) {
    const std::size_t n = good.size();
    const std::string size = std::to_string(n);
    std::vector<Planted> rows;
    rows.push_back({"identical", good, {"identical"}});
    for (unsigned i = 0; i < 8; ++i) {
        const std::string d = "D" + std::to_string(i);
        const auto bit = static_cast<std::uint8_t>(1U << i);
        rows.push_back({d + " stuck at 0", each_byte(good, [bit](std::uint8_t b) { return b & ~bit; }), {d + " stuck at 0"}});
        rows.push_back({d + " stuck at 1", each_byte(good, [bit](std::uint8_t b) { return b | bit; }), {d + " stuck at 1"}});
        rows.push_back({d + " inverted", each_byte(good, [bit](std::uint8_t b) { return b ^ bit; }), {d + " inverted"}});
    }
    // Two lines pulled together (each reads the AND of both), and one line
    // driven by another; either way the lower bit is named first.
    for (auto [i, j] : {std::pair{0U, 1U}, {2U, 5U}, {3U, 7U}}) {
        const unsigned both = (1U << i) | (1U << j);
        rows.push_back({"D" + std::to_string(i) + "-D" + std::to_string(j) + " wired AND",
                        each_byte(good, [=](std::uint8_t b) {
                            return static_cast<std::uint8_t>((b & both) == both ? b : b & ~both);
                        }),
                        {"D" + std::to_string(i) + " shorted to D" + std::to_string(j)}});
    }
    rows.push_back({"D4 follows D6", each_byte(good, [](std::uint8_t b) {
                        return static_cast<std::uint8_t>((b & ~0x10U) | ((b >> 2) & 0x10U));
                    }),
                    {"D4 shorted to D6"}});
    // A chip read as one twice and four times its size.
    for (unsigned r : {2U, 4U}) {
        Bytes dump;
        for (unsigned k = 0; k < r; ++k) dump.insert(dump.end(), good.begin(), good.end());
        rows.push_back({"read as " + std::to_string(r) + " times the size", dump,
                        {"sizes differ: " + size + " and " + std::to_string(r * n) + " bytes",
                         "dump is the image repeated " + std::to_string(r) + " times"}});
    }
    {
        Bytes dump = good;
        for (int k = 0; k < 3; ++k) dump[rng.next() % n] ^= static_cast<std::uint8_t>(1 + rng.next() % 255);
        rows.push_back({"three bytes changed", dump, differing_bits(good, dump)});
    }
    {
        const Bytes half(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n / 2));
        rows.push_back({"cut short", half, {"sizes differ: " + size + " and " + std::to_string(n / 2) + " bytes"}});
        Bytes longer = good;
        longer.push_back(0x5A);
        rows.push_back({"one byte more", longer, {"sizes differ: " + size + " and " + std::to_string(n + 1) + " bytes"}});
    }
    if ((n & (n - 1)) == 0) {
        unsigned lines = 0;
        while ((std::size_t{1} << lines) < n) ++lines;
        for (unsigned k = 0; k < lines; ++k) {
            const std::size_t bit = std::size_t{1} << k;
            const std::string a = "A" + std::to_string(k);
            for (bool high : {false, true}) {
                const Bytes dump = each_address(good, [=](std::size_t x) { return high ? x | bit : x & ~bit; });
                Lines want = differing_bits(good, dump);
                want.push_back(a + (high ? " stuck at 1" : " stuck at 0"));
                rows.push_back({a + (high ? " stuck at 1" : " stuck at 0"), dump, want});
            }
        }
        for (const auto& pair : {std::pair{0U, 1U}, {3U, 9U}, {0U, lines - 1}, {4U, lines - 2}}) {
            const unsigned k = pair.first, m = pair.second;
            const Bytes dump = each_address(good, [=](std::size_t x) {
                const std::size_t differ = ((x >> k) ^ (x >> m)) & 1U;
                return x ^ ((differ << k) | (differ << m));
            });
            Lines want = differing_bits(good, dump);
            want.push_back("A" + std::to_string(k) + " and A" + std::to_string(m) + " swapped");
            rows.push_back({"A" + std::to_string(k) + "-A" + std::to_string(m) + " swapped", dump, want});
        }
    }
    return rows;
}

TEST(CompareImages, NamesEachPlantedFaultAndNothingElse) {
    test::SplitMix64 rng{41};
    // Three sizes of real parts (2716, 2764, 27512) and one that is no power of two.
    for (std::size_t n : {2048, 8192, 65536, 3000}) {
        const Bytes good = rng.bytes(n);
        for (const Planted& row : planted_faults(good, rng)) {
            SCOPED_TRACE(std::to_string(n) + " bytes, " + row.name);
            EXPECT_EQ(findings(comparison_text(good, row.dump)), row.want);
            const ImageComparison c = compare_images(good.data(), n, row.dump.data(), row.dump.size());
            EXPECT_EQ(images_identical(c), row.name == "identical");
        }
    }
}

TEST(CompareImages, ListsTheFirstEightDifferencesAsWideAsTheLargestOffset) {
    Bytes good(0x1000, 0x00), dump = good;
    for (std::size_t a : {0x003, 0x010, 0x011, 0x0FF, 0x100, 0x200, 0x7FF, 0xABC, 0xFFF, 0xFFE}) dump[a] = 0x5A;
    const std::string text = comparison_text(good, dump);
    EXPECT_EQ(text.substr(0, text.find("\n\n") + 1),
              "10 bytes differ, first at 0x003\n"
              "at 0x003: good 00, dump 5A\n"
              "at 0x010: good 00, dump 5A\n"
              "at 0x011: good 00, dump 5A\n"
              "at 0x0FF: good 00, dump 5A\n"
              "at 0x100: good 00, dump 5A\n"
              "at 0x200: good 00, dump 5A\n"
              "at 0x7FF: good 00, dump 5A\n"
              "at 0xABC: good 00, dump 5A\n"
              "D1 differs in 10 bytes\n"
              "D3 differs in 10 bytes\n"
              "D4 differs in 10 bytes\n"
              "D6 differs in 10 bytes\n");
}

TEST(CompareImages, SetsTheProbesSignaturesSideBySide) {
    // Bit 3 stuck at 0 in the worked "123456789": its CatBox and 9100 values
    // go to 0000 and only that row, and the whole-image rows, are marked.
    const Bytes good = test::digits_image();
    Bytes dump = good;
    for (auto& b : dump) b = static_cast<std::uint8_t>(b & ~0x08U);
    const std::string text = comparison_text(good, dump);
    const ReportValues g = compute_report_values("good", good.data(), good.size());
    const ReportValues d = compute_report_values("dump", dump.data(), dump.size());
    EXPECT_EQ(text.substr(text.find("\n\n") + 2),
              "                                   good                  dump\n"
              "                            CatBox  Fluke 9100    CatBox  Fluke 9100\n"
              "Bit 0                        0157      0157        0157      0157\n"
              "Bit 1                        00FH      00CD        00FH      00CD\n"
              "Bit 2                        003F      003C        003F      003C\n"
              "Bit 3                        0003      0003        0000      0000   <- differs\n"
              "Bit 4                        01UF      01FC        01UF      01FC\n"
              "Bit 5                        01UF      01FC        01UF      01FC\n"
              "Bit 6                        0000      0000        0000      0000\n"
              "Bit 7                        0000      0000        0000      0000\n"
              "\n"
              "Fluke 9100 signature                   0C63                  " + hex4(d.fluke9100) + "   <- differs\n"
              "Fluke 9100 signature backwards         5FBD                  " + hex4(d.fluke9100_backwards) + "   <- differs\n"
              "Fluke 9010 signature                   C13B                  " + hex4(d.fluke9010) + "   <- differs\n");
    EXPECT_EQ(g.fluke9100, 0x0C63);
}

} // namespace
} // namespace romsig
