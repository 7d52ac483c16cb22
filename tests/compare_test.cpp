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

// Pads to at least four hex digits, so 0xA5 becomes 00A5. The expected signature table relies on
// that width for its columns.
std::string hex4(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

// Runs the comparison and returns its printed report as one string. Tests that go through here
// check the analysis and the wording together, so a change to a printed phrase has to be matched
// in the expected lines.
std::string comparison_text(const Bytes& good, const Bytes& dump) {
    const ImageComparison c = compare_images(good.data(), good.size(), dump.data(), dump.size());
    return test::capture([&](std::FILE* out) { print_comparison(out, c); });
}

// The finding lines: everything before the signature table but the two
// lines that name the images and the byte listing, which are checked on
// their own.
Lines findings(const std::string& text) {
    // Reading ends at the first empty line or at the end of the text. The order of the lines is
    // kept, and callers compare the whole list, so a finding that is missing, extra or out of
    // place fails the test.
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line) && !line.empty();) {
        // Both number forms are needed: "10 bytes differ, first at 0x003" and "1 byte differs,
        // first at 0x42". A data line finding such as "D4 differs in 1 byte" has no "first at" and
        // is kept.
        if (line.rfind("good: ", 0) == 0 || line.rfind("dump: ", 0) == 0 || line.rfind("at 0x", 0) == 0 ||
            line.find(" differ, first at ") != std::string::npos || line.find(" differs, first at ") != std::string::npos) {
            continue;
        }
        lines.push_back(line);
    }
    return lines;
}

// "Di differs in N bytes" for every bit that differs, counted here.
Lines differing_bits(const Bytes& good, const Bytes& dump) {
    // Expected lines come out in the order D0 to D7, with bits that agree everywhere left out.
    // Address faults and random changes scramble data bits by amounts nobody can write down in
    // advance, so their rows take the counts from here.
    Lines lines;
    for (unsigned i = 0; i < 8; ++i) {
        std::size_t n = 0;
        // Counting stops at the end of the shorter image, since bytes past it have no partner. For
        // good 0E and dump 06 the XOR is 08, which adds 1 for D3 and 0 for the other bits.
        for (std::size_t a = 0; a < std::min(good.size(), dump.size()); ++a) n += ((good[a] ^ dump[a]) >> i) & 1U;
        if (n != 0) {
            lines.push_back("D" + std::to_string(i) + " differs in " + std::to_string(n) + (n == 1 ? " byte" : " bytes"));
        }
    }
    return lines;
}

// Models a fault on the data lines: the wrong value depends on the byte alone, not on where it is
// stored. The size stays that of the good image.
Bytes each_byte(const Bytes& good, const std::function<std::uint8_t(std::uint8_t)>& f) {
    Bytes dump(good.size());
    for (std::size_t a = 0; a < good.size(); ++a) dump[a] = f(good[a]);
    return dump;
}

// Models a fault on the address lines: offset a of the dump shows what the good image holds at
// from(a). The index is not checked, so from must return an offset below good.size() for each
// offset of the image.
Bytes each_address(const Bytes& good, const std::function<std::size_t(std::size_t)>& from) {
    Bytes dump(good.size());
    for (std::size_t a = 0; a < good.size(); ++a) dump[a] = good[from(a)];
    return dump;
}

// One case: a label for the trace, the faulty dump, and the full list of findings in the order the
// report prints them.
struct Planted {
    std::string name;
    Bytes dump;
    Lines want;
};

// What a programmer set to a part of the same package 2 or 4 times the
// size reads from a chip of these sizes, from the two parts' pins: the
// image repeated (the larger part's upper address lines go to the smaller
// one's NC and /PGM pins).
std::string setting_beside(std::size_t n, unsigned times) {
    if (n == 2048 && times == 2) return "as a 2716 read as a 2732 gives: set the programmer to 2716";
    if (n == 8192 && times == 2) return "as a 2764 read as a 27128 gives: set the programmer to 2764";
    if (n == 8192 && times == 4) return "as a 2764 read as a 27256 gives: set the programmer to 2764";
    return {};
}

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
        Lines want = {"dump is the image repeated " + std::to_string(r) + " times"};
        if (!setting_beside(n, r).empty()) want.push_back(setting_beside(n, r));
        want.push_back("sizes differ: " + size + " and " + std::to_string(r * n) + " bytes");
        rows.push_back({"read as " + std::to_string(r) + " times the size", dump, want});
    }
    {
        Bytes dump = good;
        for (int k = 0; k < 3; ++k) dump[rng.next() % n] ^= static_cast<std::uint8_t>(1 + rng.next() % 255);
        rows.push_back({"three bytes changed", dump, differing_bits(good, dump)});
    }
    {
        const Bytes half(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n / 2));
        rows.push_back({"first half", half,
                        {"dump is part 1 of 2 of the image",
                         "sizes differ: " + size + " and " + std::to_string(n / 2) + " bytes"}});
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n / 2 + 1));
        rows.push_back({"cut short", cut,
                        {"dump is the image cut short: its first " + std::to_string(n / 2 + 1) + " of " + size + " bytes",
                         "sizes differ: " + size + " and " + std::to_string(n / 2 + 1) + " bytes"}});
        if (n >= 4096) {
            // Cut short by 1 KiB and filled with FF by the programmer.
            Bytes filled = good;
            std::fill(filled.end() - 1024, filled.end(), 0xFF);
            const auto first = static_cast<std::size_t>(std::mismatch(filled.begin(), filled.end(), good.begin()).first -
                                                        filled.begin());
            rows.push_back({"cut short, then FF", filled,
                            {"dump is the image cut short: its first " + std::to_string(first) + " of " + size +
                             " bytes, then FF"}});
        }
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
                Lines want = {a + (high ? " stuck at 1" : " stuck at 0")};
                for (const std::string& line : differing_bits(good, dump)) want.push_back(line);
                rows.push_back({a + (high ? " stuck at 1" : " stuck at 0"), dump, want});
            }
        }
        for (const auto& pair : {std::pair{0U, 1U}, {3U, 9U}, {0U, lines - 1}, {4U, lines - 2}}) {
            const unsigned k = pair.first, m = pair.second;
            const Bytes dump = each_address(good, [=](std::size_t x) {
                const std::size_t differ = ((x >> k) ^ (x >> m)) & 1U;
                return x ^ ((differ << k) | (differ << m));
            });
            Lines want = {"A" + std::to_string(k) + " and A" + std::to_string(m) + " swapped"};
            for (const std::string& line : differing_bits(good, dump)) want.push_back(line);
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
            // Compares again to check the result structure itself, apart from the printed text.
            const ImageComparison c = compare_images(good.data(), n, row.dump.data(), row.dump.size());
            // The label decides the expected answer here: renaming the "identical" row would turn
            // this check around for it.
            EXPECT_EQ(images_identical(c), row.name == "identical");
        }
    }
}

// The two lines that name the images, as the report prints their values.
std::string named(const ReportValues& v, const char* role) {
    // A long file name would be cut by snprintf at 159 characters, newline included; the names
    // used in these tests are far shorter.
    char text[160];
    std::snprintf(text, sizeof text, "%s: %s, %llu %s, CheckSum-16 %04X, CRC-32 %08X\n", role, v.file_name,
                  static_cast<unsigned long long>(v.size), v.size == 1 ? "byte" : "bytes",
                  static_cast<unsigned>(v.checksum16), static_cast<unsigned>(v.crc32));
    return text;
}

// The words "good" and "dump" serve both as role and as file name, so the expected lines begin
// "good: good, " and "dump: dump, ". Sizes and sums cover each image in full, even where the table
// sets just a part beside the other.
std::string names_of(const Bytes& good, const Bytes& dump) {
    return named(compute_report_values("good", good.data(), good.size()), "good") +
           named(compute_report_values("dump", dump.data(), dump.size()), "dump");
}

// Everything before the signature table, and the table with what stands above it.
std::string head_of(const std::string& text) { return text.substr(0, text.find("\n\n") + 1); }
// Cuts at the first blank line, since the table has one of its own before the whole-image
// signatures. Both newlines are dropped, so the result starts with the table's heading or with the
// line that stands above it.
std::string table_of(const std::string& text) { return text.substr(text.find("\n\n") + 2); }

TEST(CompareImages, ListsTheFirstEightDifferencesAsWideAsTheLargestOffset) {
    Bytes good(0x1000, 0x00), dump = good;
    // Ten offsets are changed but eight are listed; FFE and FFF count in the total alone. The
    // largest offset of 1000 hex bytes is FFF, hence three digits. 5A has bits 1, 3, 4 and 6 set,
    // which gives the four data lines with ten bytes each.
    for (std::size_t a : {0x003, 0x010, 0x011, 0x0FF, 0x100, 0x200, 0x7FF, 0xABC, 0xFFF, 0xFFE}) dump[a] = 0x5A;
    EXPECT_EQ(head_of(comparison_text(good, dump)),
              names_of(good, dump) +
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

TEST(CompareImages, SaysOneByteInTheSingular) {
    Bytes good(256, 0x00), dump = good;
    // In 256 bytes the largest offset is FF, so two digits are enough. 10 hex is D4 alone, and
    // that line has to use the singular as well.
    dump[0x42] = 0x10;
    EXPECT_EQ(head_of(comparison_text(good, dump)), names_of(good, dump) +
                                                         "1 byte differs, first at 0x42\n"
                                                         "at 0x42: good 00, dump 10\n"
                                                         "D4 differs in 1 byte\n");
    // A size of 1 is passed, so just the first 00 of the buffer is read and the unit must be
    // "byte".
    EXPECT_EQ(named(compute_report_values("one.bin", good.data(), 1), "good"),
              "good: one.bin, 1 byte, CheckSum-16 0000, CRC-32 D202EF8D\n");
}

TEST(CompareImages, SetsTheProbesSignaturesSideBySide) {
    // Bit 3 stuck at 0 in the worked "123456789": its CatBox, 6502 NOP and
    // 9100 values go to 0000 and only that row, and the whole-image rows,
    // are marked.
    const Bytes good = test::digits_image();
    Bytes dump = good;
    for (auto& b : dump) b = static_cast<std::uint8_t>(b & ~0x08U);
    const ReportValues d = compute_report_values("dump", dump.data(), dump.size());
    EXPECT_EQ(table_of(comparison_text(good, dump)),
              "                    good                          dump\n"
              "          CatBox 6502NOP Fluke 9100    CatBox 6502NOP Fluke 9100\n"
              "Bit 0       0157    34U0       0157      0157    34U0       0157\n"
              "Bit 1       00FH    U165       00CD      00FH    U165       00CD\n"
              "Bit 2       003F    0UP8       003C      003F    0UP8       003C\n"
              "Bit 3       0003    000U       0003      0000    0000       0000  <- differs\n"
              "Bit 4       01UF    U9FF       01FC      01UF    U9FF       01FC\n"
              "Bit 5       01UF    U9FF       01FC      01UF    U9FF       01FC\n"
              "Bit 6       0000    0000       0000      0000    0000       0000\n"
              "Bit 7       0000    0000       0000      0000    0000       0000\n"
              "\n"
              "Fluke 9100 signature           0C63                         " + hex4(d.fluke9100) + "  <- differs\n"
              "Fluke 9100 signature backwards 5FBD                         " + hex4(d.fluke9100_backwards) + "  <- differs\n"
              "Fluke 9010 signature           C13B                         " + hex4(d.fluke9010) + "  <- differs\n");
}

// Joins the parts in the order given; an empty part adds nothing.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Takes every step-th byte from first on: 0 and 2 give the even bytes, 1 and 2 the odd ones. A
// step of 0 would not end.
Bytes strided(const Bytes& image, std::size_t first, std::size_t step) {
    Bytes out;
    for (std::size_t a = first; a < image.size(); a += step) out.push_back(image[a]);
    return out;
}

// One row per verdict: the whole text before the table, and the table's
// heading, with nothing in it marked where the dump is the good image read
// another way.
// A part of the image read through a fault: the fault, then which part,
// as romsig-identify says it; a clean part stays a verdict of its own.
TEST(CompareImages, NamesTheFaultsOfAPartReadAndWhichPart) {
    test::SplitMix64 rng{4096};
    const Bytes good = rng.bytes(8192);
    const auto part = [&good](std::size_t k, std::size_t n) {
        return Bytes(good.begin() + static_cast<std::ptrdiff_t>(k * good.size() / n),
                     good.begin() + static_cast<std::ptrdiff_t>((k + 1) * good.size() / n));
    };
    struct Row {
        const char* what;
        Bytes dump;
        Lines want;
    };
    const std::vector<Row> rows = {
        {"second half, D3 stuck at 1", each_byte(part(1, 2), [](std::uint8_t b) { return static_cast<std::uint8_t>(b | 0x08); }),
         {"D3 stuck at 1", "reading only part 2 of 2", "sizes differ: 8192 and 4096 bytes"}},
        {"first quarter, D0 inverted", each_byte(part(0, 4), [](std::uint8_t b) { return static_cast<std::uint8_t>(b ^ 0x01); }),
         {"D0 inverted", "reading only part 1 of 4", "sizes differ: 8192 and 2048 bytes"}},
        {"seventh eighth, A2 stuck at 0", each_address(part(6, 8), [](std::size_t x) { return x & ~std::size_t{4}; }),
         {"A2 stuck at 0", "reading only part 7 of 8", "sizes differ: 8192 and 1024 bytes"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Lines got = findings(comparison_text(good, row.dump));
        got.resize(std::min(got.size(), row.want.size()));
        EXPECT_EQ(got, row.want);
    }
}

// The files given the other way round: the good image is what a fault or
// a part read makes of the other, and nothing explains the other against
// it. Unrelated images, and a dump a fault explains, say nothing of it.
TEST(CompareImages, SaysWhenTheFilesLookGivenTheOtherWayRound) {
    test::SplitMix64 rng{512};
    const Bytes good = rng.bytes(4096);
    const Bytes stuck = each_byte(good, [](std::uint8_t b) { return static_cast<std::uint8_t>(b | 0x08); });
    const Bytes half(good.begin() + 2048, good.end());
    const auto says = [](const Bytes& first, const Bytes& second) {
        const Lines got = findings(comparison_text(first, second));
        return std::find(got.begin(), got.end(), "the two look given the other way round: the good image goes first") !=
               got.end();
    };
    EXPECT_TRUE(says(stuck, good));
    EXPECT_TRUE(says(half, good));
    EXPECT_FALSE(says(good, stuck));
    EXPECT_FALSE(says(good, half));
    EXPECT_FALSE(says(good, rng.bytes(4096)));
    EXPECT_FALSE(says(rng.bytes(2048), good));
}

TEST(CompareImages, GivesTheVerdictThatExplainsTheWholeDump) {
    test::SplitMix64 rng{43};
    for (std::size_t n : {256, 2048, 8192}) {
        const Bytes good = rng.bytes(n);
        const std::string size = std::to_string(n);
        const std::size_t q = n / 4;
        const Bytes part3(good.begin() + static_cast<std::ptrdiff_t>(2 * q), good.begin() + static_cast<std::ptrdiff_t>(3 * q));
        const std::size_t e = n / 8;
        const Bytes part7(good.begin() + static_cast<std::ptrdiff_t>(6 * e), good.begin() + static_cast<std::ptrdiff_t>(7 * e));
        Bytes inverted_longer = each_byte(good, [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); });
        inverted_longer.push_back(0x00);
        Bytes swapped = good;
        for (std::size_t a = 0; a < n; a += 2) std::swap(swapped[a], swapped[a + 1]);
        struct Row {
            std::string what;
            Bytes dump;
            std::string verdict;  // the lines after the two names
            std::string heading;  // what stands above the table, if anything
        };
        const std::vector<Row> rows = {
            {"erased", Bytes(n, 0xFF), "dump is blank (all FF)\n", ""},
            {"all zeros, of another size", Bytes(2 * n, 0x00),
             "dump is blank (all 00)\nsizes differ: " + size + " and " + std::to_string(2 * n) + " bytes\n", ""},
            {"inverted", each_byte(good, [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); }),
             "dump is the image inverted\n", ""},
            // Only an image of the same size is the image inverted.
            {"inverted, and a byte longer", inverted_longer,
             "sizes differ: " + size + " and " + std::to_string(n + 1) + " bytes\n", ""},
            {"data bus reversed", each_byte(good, [](std::uint8_t b) {
                 unsigned r = 0;
                 for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1U) << (7 - i);
                 return static_cast<std::uint8_t>(r);
             }),
             "D0-D7 reversed\n", ""},
            {"third quarter", part3,
             "dump is part 3 of 4 of the image\nsizes differ: " + size + " and " + std::to_string(q) + " bytes\n",
             "part 3 of 4 of the good image beside the dump:\n"},
            {"seventh eighth", part7,
             "dump is part 7 of 8 of the image\nsizes differ: " + size + " and " + std::to_string(e) + " bytes\n",
             "part 7 of 8 of the good image beside the dump:\n"},
            {"even chip", strided(good, 0, 2),
             "dump is the even bytes of the image\nsizes differ: " + size + " and " + std::to_string(n / 2) + " bytes\n",
             "the even bytes of the good image beside the dump:\n"},
            {"odd chip", strided(good, 1, 2),
             "dump is the odd bytes of the image\nsizes differ: " + size + " and " + std::to_string(n / 2) + " bytes\n",
             "the odd bytes of the good image beside the dump:\n"},
            {"byte pairs swapped", swapped, "even and odd bytes swapped\n", ""},
            {"read as a part twice the size", concat({good, good}),
             "dump is the image repeated 2 times\n" + (setting_beside(n, 2).empty() ? "" : setting_beside(n, 2) + "\n") +
                 "sizes differ: " + size + " and " + std::to_string(2 * n) + " bytes\n",
             "the good image beside one copy of the dump:\n"},
            {"padded with FF", concat({good, Bytes(100, 0xFF)}),
             "dump is the image padded with FF\nsizes differ: " + size + " and " + std::to_string(n + 100) + " bytes\n",
             "the good image beside the dump without its fill:\n"},
            {"padded with 00", concat({good, Bytes(n, 0x00)}),
             "dump is the image padded with 00\nsizes differ: " + size + " and " + std::to_string(2 * n) + " bytes\n",
             "the good image beside the dump without its fill:\n"},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(size + " bytes, " + row.what);
            const std::string text = comparison_text(good, row.dump);
            std::string head = head_of(text);
            // The byte listing of a same-size dump stays as it is; ListsTheFirstEight... checks it.
            const std::size_t listing = head.find(" differ, first at ");
            if (listing != std::string::npos) head.erase(head.rfind('\n', listing) + 1);
            EXPECT_EQ(head, names_of(good, row.dump) + row.verdict);
            const std::string table = table_of(text);
            EXPECT_EQ(table.substr(0, row.heading.size()), row.heading);
            if (!row.heading.empty()) {
                EXPECT_EQ(table.find("<- differs"), std::string::npos);
            }
        }
    }
}

TEST(CompareImages, HoldsWholeImageVerdictsToTheLastByte) {
    // The checks go a word at a time: sizes with tails of 2 and 6 bytes
    // after the words, and the last byte changed, in the tail or in a word.
    test::SplitMix64 rng{44};
    const auto reversed = [](std::uint8_t b) {
        unsigned r = 0;
        for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1U) << (7 - i);
        return static_cast<std::uint8_t>(r);
    };
    for (std::size_t n : {2, 10, 4102, 65536}) {
        const Bytes good = rng.bytes(n);
        Bytes swapped = good;
        for (std::size_t a = 0; a < n; a += 2) std::swap(swapped[a], swapped[a + 1]);
        const std::pair<MisreadKind, Bytes> rows[] = {
            {MisreadKind::blank, Bytes(n, 0xFF)},
            {MisreadKind::inverted, each_byte(good, [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); })},
            {MisreadKind::reversed, each_byte(good, reversed)},
            {MisreadKind::swapped, swapped},
        };
        const auto found = [&good, n](const Bytes& dump, MisreadKind kind) {
            const ImageComparison c = compare_images(good.data(), n, dump.data(), n);
            return c.verdict == Verdict::misread && c.misread.kind == kind;
        };
        for (const auto& [kind, dump] : rows) {
            SCOPED_TRACE(std::to_string(n) + " bytes, " + misread_info(kind).name);
            EXPECT_TRUE(found(dump, kind));
            Bytes off = dump;
            off.back() ^= 0x10;
            EXPECT_FALSE(found(off, kind));
        }
    }
}

TEST(CompareImages, CountsEveryDifferingByteAndBit) {
    // Past the 255 words a byte-wide count can hold, in stretches that
    // start with the first differences listed one by one.
    test::SplitMix64 rng{45};
    for (std::size_t n : {std::size_t{100}, std::size_t{3 * 4096 + 5}, std::size_t{70001}}) {
        const Bytes good = rng.bytes(n);
        Bytes dump = rng.bytes(n);
        // Makes at least every third byte equal, so runs of differences are broken up. Other bytes
        // may match by chance, so the expected totals are counted below instead of derived from
        // the size.
        for (std::size_t a = 0; a < n; a += 3) dump[a] = good[a];  // some bytes equal
        std::uint64_t bytes = 0, bits[8] = {};
        for (std::size_t a = 0; a < n; ++a) {
            bytes += good[a] != dump[a];
            for (unsigned i = 0; i < 8; ++i) bits[i] += ((good[a] ^ dump[a]) >> i) & 1U;
        }
        const ImageComparison c = compare_images(good.data(), n, dump.data(), n);
        EXPECT_EQ(c.differing_bytes, bytes) << n;
        // Each bit has its own total, checked against a plain count, so one that wraps or mixes up
        // two lines shows which data line and size it was.
        for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(c.data_lines[i].differing_bytes, bits[i]) << n << " D" << i;
    }
}

// Two lines that read alike are shorted only where a short of them gives
// the dump's bytes: a wired-AND, a wired-OR, or one line driving the other.
TEST(CompareImages, NamesAShortOnlyWhereItGivesTheBytes) {
    test::SplitMix64 rng{40};
    const Bytes good = rng.bytes(8192);
    Bytes zeros_and_ones(8192), one_ff(8192, 0x00);
    for (std::size_t a = 0; a < zeros_and_ones.size(); ++a) zeros_and_ones[a] = (rng.next() & 1) != 0 ? 0xFF : 0x00;
    one_ff[0x123] = 0xFF;
    const auto shorts = [&good](const Bytes& dump) {
        const ImageComparison c = compare_images(good.data(), good.size(), dump.data(), dump.size());
        Lines found;
        for (const std::string& line : line_findings(c)) {
            if (line.find(" shorted to ") != std::string::npos) found.push_back(line);
        }
        return found;
    };
    struct Row {
        const char* what;
        Bytes dump;
        Lines want;
    };
    const std::vector<Row> rows = {
        // Every pair reads alike in a dump of 00 and FF bytes, and no short gives them.
        {"00 and FF bytes of another image", zeros_and_ones, {}},
        {"one FF among 00", one_ff, {}},
        {"D1 and D5 wired-AND", each_byte(good, [](std::uint8_t b) {
             return static_cast<std::uint8_t>((b & 0x22) == 0x22 ? b : b & ~0x22);
         }), {"D1 shorted to D5"}},
        {"D2 and D3 wired-OR", each_byte(good, [](std::uint8_t b) {
             return static_cast<std::uint8_t>((b & 0x0C) != 0 ? b | 0x0C : b);
         }), {"D2 shorted to D3"}},
        {"D6 driven by D0", each_byte(good, [](std::uint8_t b) {
             return static_cast<std::uint8_t>((b & ~0x40) | ((b & 0x01) << 6));
         }), {"D0 shorted to D6"}},
        {"D3 stuck at 1, no short", each_byte(good, [](std::uint8_t b) { return static_cast<std::uint8_t>(b | 0x08); }), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(shorts(row.dump), row.want);
    }
    // And the stuck line is still named as such.
    const Bytes stuck = rows.back().dump;
    const ImageComparison c = compare_images(good.data(), good.size(), stuck.data(), stuck.size());
    EXPECT_EQ(line_findings(c), (Lines{"D3 stuck at 1"}));
}

// A data line that reads as an address line does: equal to it, or its own
// bit forced by it, as a bridge at the socket or too fast a read gives.
TEST(CompareImages, NamesADataLineThatFollowsAnAddressLine) {
    test::SplitMix64 rng{33};
    const Bytes good = rng.bytes(8192);
    struct Row {
        unsigned data, address;
        int form;  // 0 equal, 1 wired-AND, 2 wired-OR
        std::string want;
    };
    const std::vector<Row> rows = {
        {3, 3, 0, "D3 follows A3"}, {3, 3, 1, "D3 follows A3 (wired-AND)"}, {3, 3, 2, "D3 follows A3 (wired-OR)"},
        {0, 7, 0, "D0 follows A7"}, {6, 1, 1, "D6 follows A1 (wired-AND)"}, {7, 12, 2, "D7 follows A12 (wired-OR)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.want);
        Bytes dump = good;
        for (std::size_t a = 0; a < dump.size(); ++a) {
            const unsigned line = (a >> row.address) & 1U, own = (good[a] >> row.data) & 1U;
            const unsigned bit = row.form == 0 ? line : row.form == 1 ? own & line : own | line;
            dump[a] = static_cast<std::uint8_t>((good[a] & ~(1U << row.data)) | (bit << row.data));
        }
        const ImageComparison c = compare_images(good.data(), good.size(), dump.data(), dump.size());
        EXPECT_EQ(line_findings(c), (Lines{row.want}));
        EXPECT_TRUE(line_findings_explain_dump(c));
        EXPECT_EQ(findings(comparison_text(good, dump)),
                  (Lines{row.want, "D" + std::to_string(row.data) + " and A" + std::to_string(row.address) +
                                       " bridged at the socket, or the chip read too fast for its access time"}));
    }
}

// Mistakes that each passed an earlier suite, planted one at a time.
TEST(CompareImages, CatchesWhatOnceGotThrough) {
    // Shorts between lines seven apart: D0 and D7 read alike in every byte.
    EXPECT_EQ(findings(comparison_text({0x01, 0x80, 0x81, 0x00}, {0x00, 0x00, 0x81, 0x00})),
              (Lines{"D0 shorted to D7"}));
    // Address faults are not sought in identical images.
    const Bytes erased(4096, 0xFF);
    // In an image that is all FF any stuck or swapped address line reads back the same bytes, so a
    // search here would have found all of them.
    const std::string same = comparison_text(erased, erased);
    EXPECT_EQ(head_of(same), names_of(erased, erased) + "identical\n");
    EXPECT_EQ(table_of(same).find("<- differs"), std::string::npos);
    // The repeat check takes the dump's first copy too.
    EXPECT_EQ(findings(comparison_text({0x00, 0x01}, {0xFF, 0xFF, 0x00, 0x01})).front(), "sizes differ: 2 and 4 bytes");
    // A longer dump: D3 is 1 in seven of its bytes, so it is not stuck at 0.
    const Lines longer = findings(comparison_text({0x0E}, {0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(std::count(longer.begin(), longer.end(), "D3 stuck at 0"), 0);
    // The common length is one byte, 0E against 06, where D3 drops from 1 to 0. The 08 bytes after
    // it show D3 at 1, so the line can be called different but not stuck.
    EXPECT_EQ(findings(comparison_text({0x0E}, {0x06, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08})),
              (Lines{"sizes differ: 1 and 8 bytes", "D3 differs in 1 byte"}));
}

TEST(CompareImages, DoesNotTryEveryAddressFaultOnUniformImages) {
    // Nearly erased images with one byte apart: no address fault can make
    // the 00 from FF, and none may be run through the whole image to find
    // that out. Counted as the bytes the comparison needs, not as time.
    Bytes good(std::size_t{1} << 20, 0xFF), dump = good;
    dump[0x54321] = 0x00;
    const ImageComparison c = compare_images(good.data(), good.size(), dump.data(), dump.size());
    EXPECT_EQ(c.differing_bytes, 1U);
    // The OR is 0 when both masks are 0, so one check covers the two kinds of stuck address line.
    EXPECT_EQ(c.address_stuck_at_0 | c.address_stuck_at_1, 0U);
    EXPECT_EQ(c.swaps, 0U);
    // D0 reads 0 at one offset and 1 at all others, where the good image has 1 throughout. It is
    // therefore neither stuck nor inverted, and the plain "differs" has to remain.
    EXPECT_EQ(c.data_lines[0].fault, DataLineFault::differs);
}

} // namespace
} // namespace romsig
