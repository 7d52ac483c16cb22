#include "fault/fault.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "report/first_pass.hpp"
#include "test_support.hpp"

namespace romsig {
namespace {

using test::Bytes;

// A fault as a tester's read sees it, written here from what each fault does
// to the chip's pins, not taken from the code under test.
struct Planted {
    const char* what;
    Fault fault;
    std::function<std::uint8_t(const Bytes&, std::size_t)> read;  // the byte read at address a
};

unsigned bit_of(unsigned v, unsigned k) { return (v >> k) & 1U; }

std::uint8_t with_bit(unsigned v, unsigned k, unsigned b) {
    return static_cast<std::uint8_t>((v & ~(1U << k)) | (b << k));
}

// The byte at `a` of `g`, FF where a chip of g's size has no such address.
std::uint8_t at(const Bytes& g, std::size_t a) { return a < g.size() ? g[a] : 0xFF; }

std::vector<Planted> planted() {
    return {
        {"D3 stuck at 0", {FaultKind::data_stuck_0, 3, 0}, [](const Bytes& g, std::size_t a) { return with_bit(g[a], 3, 0); }},
        {"D6 open", {FaultKind::data_stuck_1, 6, 0}, [](const Bytes& g, std::size_t a) { return with_bit(g[a], 6, 1); }},
        {"D2 inverted", {FaultKind::data_inverted, 2, 0},
         [](const Bytes& g, std::size_t a) { return with_bit(g[a], 2, 1 - bit_of(g[a], 2)); }},
        {"D1 and D5 shorted, 0 winning", {FaultKind::data_and, 1, 5},
         [](const Bytes& g, std::size_t a) {
             const unsigned b = bit_of(g[a], 1) & bit_of(g[a], 5);
             return with_bit(with_bit(g[a], 1, b), 5, b);
         }},
        {"D0 and D7 shorted, 1 winning", {FaultKind::data_or, 0, 7},
         [](const Bytes& g, std::size_t a) {
             const unsigned b = bit_of(g[a], 0) | bit_of(g[a], 7);
             return with_bit(with_bit(g[a], 0, b), 7, b);
         }},
        {"the bus inverted", {FaultKind::bus_inverted, 0, 0},
         [](const Bytes& g, std::size_t a) { return static_cast<std::uint8_t>(0xFF ^ g[a]); }},
        {"the bus reversed", {FaultKind::bus_reversed, 0, 0},
         [](const Bytes& g, std::size_t a) {
             unsigned r = 0;
             for (unsigned k = 0; k < 8; ++k) r = r * 2 + bit_of(g[a], k);
             return static_cast<std::uint8_t>(r);
         }},
        {"A11 stuck at 0", {FaultKind::address_stuck_0, 11, 0},
         [](const Bytes& g, std::size_t a) { return at(g, a % 2048 + (a / 4096) * 4096); }},
        {"A0 stuck at 1", {FaultKind::address_stuck_1, 0, 0}, [](const Bytes& g, std::size_t a) { return at(g, a | 1); }},
        {"A2 and A9 shorted, 0 winning", {FaultKind::address_and, 2, 9},
         [](const Bytes& g, std::size_t a) {
             const std::size_t both = ((a >> 2) & 1) & ((a >> 9) & 1);
             return at(g, (a & ~std::size_t{0x204}) | both << 2 | both << 9);
         }},
        {"A4 and A5 shorted, 1 winning", {FaultKind::address_or, 4, 5},
         [](const Bytes& g, std::size_t a) {
             const std::size_t any = ((a >> 4) & 1) | ((a >> 5) & 1);
             return at(g, (a & ~std::size_t{0x30}) | any << 4 | any << 5);
         }},
        {"A1 and A10 crossed", {FaultKind::address_swapped, 1, 10},
         [](const Bytes& g, std::size_t a) {
             return at(g, (a & ~std::size_t{0x402}) | ((a >> 1) & 1) << 10 | ((a >> 10) & 1) << 1);
         }},
        {"D3 bridged to A3", {FaultKind::data_follows, 3, 3},
         [](const Bytes& g, std::size_t a) { return with_bit(g[a], 3, (a >> 3) & 1); }},
        {"D5 pulled low by A7", {FaultKind::data_follows_and, 5, 7},
         [](const Bytes& g, std::size_t a) { return with_bit(g[a], 5, bit_of(g[a], 5) & ((a >> 7) & 1)); }},
        {"never selected", {FaultKind::never_selected, 0, 0}, [](const Bytes&, std::size_t) { return std::uint8_t{0xFF}; }},
    };
}

Bytes read_through(const Bytes& good, const std::function<std::uint8_t(const Bytes&, std::size_t)>& read) {
    Bytes out(good.size());
    for (std::size_t a = 0; a < good.size(); ++a) out[a] = read(good, a);
    return out;
}

ReadValue value(const std::string& text) {
    ReadValue v;
    std::string error;
    EXPECT_TRUE(parse_read_value(text, v, error)) << text << ": " << error;
    return v;
}

std::string hex4(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v & 0xFFFFU);
    return text;
}

bool same_fault(const Fault& a, const Fault& b) { return a.kind == b.kind && a.line == b.line && a.other == b.other; }

// The values the report gives, as the search's reference computes them.
TEST(FaultValues, AreTheReportsValues) {
    test::SplitMix64 rng{42};
    for (std::size_t n : {1U, 9U, 4096U, 5000U}) {
        const Bytes image = rng.bytes(n);
        const ReportValues r = compute_report_values("x", image.data(), image.size());
        const FaultValues v = fault_values_of(image.data(), image.size());
        EXPECT_EQ(v.checksum16, r.checksum16);
        EXPECT_EQ(v.crc16, r.crc16);
        EXPECT_EQ(v.crc32, r.crc32);
        EXPECT_EQ(v.fluke9010a, r.fluke9010a);
        EXPECT_EQ(v.fluke9100, r.fluke9100);
        EXPECT_EQ(v.fluke9100_backwards, r.fluke9100_backwards);
        EXPECT_EQ(v.catbox, r.catbox);
        EXPECT_EQ(v.nop6502, r.nop6502);
    }
}

// Each fault planted by its own transform, its signatures read back: the
// fault is found among the singles, from the Fluke 9010A signature and the
// CRC-16 together, and from one data line's CatBox signature alone.
TEST(FaultSearch, FindsEachPlantedFaultFromItsSignatures) {
    test::SplitMix64 rng{9010};
    const Bytes good = rng.bytes(4096);
    for (const Planted& p : planted()) {
        SCOPED_TRACE(p.what);
        const Bytes read = read_through(good, p.read);
        const ReportValues r = compute_report_values("x", read.data(), read.size());
        const FaultSearch s = fault_search(good.data(), good.size(), {value(hex4(r.fluke9010a)), value(hex4(r.crc16))});
        EXPECT_TRUE(std::any_of(s.singles.begin(), s.singles.end(), [&](const FaultFound& f) { return same_fault(f.first, p.fault); }))
            << s.singles.size() << " singles";
        EXPECT_TRUE(s.pairs.empty() || !s.singles.empty());
        // Where a line's signature changed, that line's value alone finds it.
        const ReportValues g = compute_report_values("g", good.data(), good.size());
        for (unsigned line = 0; line < 8; ++line) {
            if (r.catbox[line] == g.catbox[line]) continue;
            const FaultSearch one = fault_search(good.data(), good.size(),
                                                 {value("D" + std::to_string(line) + "=" + hex4(r.catbox[line]))});
            EXPECT_TRUE(std::any_of(one.singles.begin(), one.singles.end(), [&](const FaultFound& f) { return same_fault(f.first, p.fault); }))
                << "D" << line;
            break;
        }
    }
}

// Two faults at once (an address fault and a data fault, two data faults, two
// address lines stuck, the tester's range twice the chip's with a line
// stuck): found among the pairs where no single gives both values.
TEST(FaultSearch, FindsTwoFaultsTogether) {
    test::SplitMix64 rng{9100};
    const Bytes good = rng.bytes(4096);
    const std::vector<Planted> all = planted();
    const auto check = [&good](const Bytes& read, const Fault& p, const Fault& q) {
        const ReportValues r = compute_report_values("x", read.data(), read.size());
        const FaultSearch s = fault_search(good.data(), good.size(), {value(hex4(r.fluke9010a)), value(hex4(r.crc16))});
        EXPECT_TRUE(s.singles.empty());
        EXPECT_TRUE(std::any_of(s.pairs.begin(), s.pairs.end(), [&](const FaultFound& f) {
            return (same_fault(f.first, p) && same_fault(f.second, q)) || (same_fault(f.first, q) && same_fault(f.second, p));
        })) << s.pairs.size() << " pairs";
    };
    const std::vector<std::pair<std::size_t, std::size_t>> pairs = {{7, 2}, {0, 3}, {7, 8}, {12, 1}};
    for (const auto& [i, j] : pairs) {
        SCOPED_TRACE(std::string(all[i].what) + ", " + all[j].what);
        check(read_through(read_through(good, all[i].read), all[j].read), all[i].fault, all[j].fault);
    }
    // The range twice the chip's: the image read twice over, then D3 stuck at 0.
    SCOPED_TRACE("twice the range, D3 stuck at 0");
    Bytes twice = good;
    twice.insert(twice.end(), good.begin(), good.end());
    check(read_through(twice, all[0].read), Fault{FaultKind::range_twice, 0, 0}, all[0].fault);
}

// The values as a technician types them; the signature characters only
// for one data line's, and where they read as hex too, both.
TEST(ReadValues, AreTakenAsTheToolTakesThem) {
    struct Row {
        const char* text;
        bool ok;
        bool per_line;
        unsigned line;
        std::vector<std::uint32_t> numbers;
    };
    const std::vector<Row> rows = {
        {"B72D", true, false, 0, {0xB72D}},
        {"0xb72d", true, false, 0, {0xB72D}},
        {"1F2A3B4C", true, false, 0, {0x1F2A3B4C}},
        {"D0=34U0", true, true, 0, {0x34F0}},
        {"D3=00AC", true, true, 3, {0x00AC, 0x00AB}},
        {"d7=0157", true, true, 7, {0x0157}},
        {"34U0", false, false, 0, {}},
        {"D8=1234", false, false, 0, {}},
        {"D3=12345", false, false, 0, {}},
        {"123456789", false, false, 0, {}},
        {"", false, false, 0, {}},
        {"D3=", false, false, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ReadValue v;
        std::string error;
        ASSERT_EQ(parse_read_value(row.text, v, error), row.ok) << error;
        if (!row.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(v.per_line, row.per_line);
        EXPECT_EQ(v.line, row.line);
        EXPECT_EQ(v.numbers, row.numbers);
    }
}

// Nothing gives a value no fault makes: the count tried is said; several
// values narrow the faults to those that give them all.
TEST(FaultSearch, SaysWhatWasTriedAndNarrowsBySeveralValues) {
    test::SplitMix64 rng{3};
    const Bytes good = rng.bytes(2048);
    const Bytes stuck = read_through(good, planted()[0].read);
    const ReportValues r = compute_report_values("x", stuck.data(), stuck.size());
    const FaultSearch one = fault_search(good.data(), good.size(), {value(hex4(r.fluke9010a))});
    const FaultSearch two = fault_search(good.data(), good.size(), {value(hex4(r.fluke9010a)), value(hex4(r.checksum16))});
    ASSERT_EQ(two.singles.size(), 1U);
    EXPECT_TRUE(same_fault(two.singles[0].first, planted()[0].fault));
    EXPECT_LE(two.pairs.size(), one.pairs.size());
    EXPECT_EQ(two.singles[0].matches[1].kind, ValueKind::checksum16);
    // A CRC-32 that no fault gives: none found, every single and pair tried.
    const FaultSearch none = fault_search(good.data(), good.size(), {value("0123ABCD")});
    EXPECT_TRUE(none.singles.empty());
    EXPECT_TRUE(none.pairs.empty());
    EXPECT_EQ(none.singles_tried, single_faults(good.size()).size());
    const std::vector<PrintedLine> lines = fault_lines("u3.bin", {value("0123ABCD")}, none);
    ASSERT_EQ(lines.size(), 1U);
    std::string tried = std::to_string(none.singles_tried + none.pairs_tried);
    for (std::size_t k = tried.size(); k > 3; k -= 3) tried.insert(k - 3, ",");
    EXPECT_EQ(lines[0].text, "no single or double fault gives 0123ABCD (" + tried + " tried)");
}

// An image past the size whose pairs are tried: its singles still, the
// pairs left out and said to be.
TEST(FaultSearch, LeavesOutThePairsOfALargeImageAndSaysSo) {
    test::SplitMix64 rng{5};
    const Bytes good = rng.bytes(4096);
    const Bytes stuck = read_through(good, planted()[0].read);
    const ReportValues r = compute_report_values("x", stuck.data(), stuck.size());
    const std::vector<ReadValue> read = {value(hex4(r.fluke9010a)), value(hex4(r.crc16))};
    const FaultSearch s = fault_search(good.data(), good.size(), read, 2048);
    EXPECT_TRUE(s.pairs_left_out);
    EXPECT_EQ(s.pairs_tried, 0U);
    ASSERT_EQ(s.singles.size(), 1U);
    EXPECT_TRUE(same_fault(s.singles[0].first, planted()[0].fault));
    const FaultSearch none = fault_search(good.data(), good.size(), {value("0123ABCD")}, 2048);
    const std::vector<PrintedLine> lines = fault_lines("u3.bin", {value("0123ABCD")}, none);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].text, "no single fault gives 0123ABCD (" + std::to_string(none.singles_tried) + " tried)");
    EXPECT_EQ(lines[1].text, "    pairs of faults are tried on images of up to 1 MiB");
}

} // namespace
} // namespace romsig
