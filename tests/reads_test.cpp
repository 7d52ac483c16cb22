// Several reads of one chip, made here from one image: what the agreement
// says of them, line for line, and the image the vote gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reads/reads.hpp"
#include "test_support.hpp"

namespace romsig {
namespace {

using test::Bytes;

struct Told {
    std::string text;
    Bytes vote;
    ReadsAgreement agreement;
};

// The reads fed a window at a time, as the tool feeds them, and what is printed.
Told told(const std::vector<Bytes>& reads) {
    Told t;
    reads_begin(t.agreement, static_cast<unsigned>(reads.size()));
    const std::size_t size = reads[0].size();
    t.vote.resize(size);
    for (std::size_t at = 0; at < size || at == 0; at += reads_window) {
        const std::size_t n = std::min(reads_window, size - at);
        std::vector<const std::uint8_t*> blocks;
        for (const Bytes& r : reads) blocks.push_back(r.data() + at);
        reads_feed(t.agreement, blocks.data(), n, t.vote.data() + at);
        if (size == 0) break;
    }
    for (const PrintedLine& line : reads_lines(t.agreement)) t.text += line.text + "\n";
    // The undecided bytes, without the line that says the vote is not written.
    std::vector<PrintedLine> vote = vote_lines(t.agreement, "vote", false);
    if (!vote.empty()) vote.pop_back();
    for (const PrintedLine& line : vote) t.text += line.text + "\n";
    return t;
}

unsigned ones(std::uint8_t b) {
    unsigned n = 0;
    for (; b != 0; b &= static_cast<std::uint8_t>(b - 1)) ++n;
    return n;
}

Bytes with(Bytes image, std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    for (const auto& [at, value] : bytes) image[at] = value;
    return image;
}

TEST(Reads, SayWhatTheUnstableBitsPointTo) {
    test::SplitMix64 rng{71};
    Bytes g = rng.bytes(8192);
    // Known bytes where the rows need them: 0x00 takes any bit to 1.
    for (std::size_t at : {0x123, 0x456, 0x1000}) g[at] = 0x00;
    g[0x40] = 0x11;
    g[0x40 ^ 0x80] = 0x22;
    g[0x300] = 0x33;
    g[0x300 ^ 0x80] = 0x44;
    const Bytes charge = with(g, {{0x123, 0x20}, {0x456, 0x01}, {0x1000, 0x81}});
    const Bytes d5 = with(g, {{0x10, static_cast<std::uint8_t>(g[0x10] ^ 0x20)}, {0x200, static_cast<std::uint8_t>(g[0x200] ^ 0x20)}});
    const Bytes a7 = with(g, {{0x40, 0x22}, {0x300, 0x44}});
    Bytes h = g;
    h[0x500] = 0x11;
    h[0x500 ^ 0x08] = 0x22;
    h[0x700] = 0x33;
    h[0x700 ^ 0x08] = 0x44;
    const Bytes a3 = with(h, {{0x500, 0x22}, {0x700, 0x44}});
    // A mostly erased EPROM: a few programmed bytes, three of which read
    // erased in one read. Most lines' flips find FF there by chance.
    Bytes erased(8192, 0xFF);
    test::SplitMix64 programmed{97};
    for (std::size_t at = 0; at < erased.size(); at += 97) erased[at] = static_cast<std::uint8_t>(programmed.next() & 0x7F);
    const Bytes lost = with(erased, {{97, 0xFF}, {970, 0xFF}, {4850, 0xFF}});
    struct Row {
        const char* what;
        std::vector<Bytes> reads;
        std::vector<std::string> lines;  // the first lines said
    };
    const std::vector<Row> rows = {
        {"identical", {g, g, g}, {"3 reads of 8192 bytes: identical"}},
        {"charge loss in one read of three", {g, charge, g},
         {"3 reads of 8192 bytes: 3 bytes unstable (4 bits), read 2 differs most",
          "charge loss in a weak EPROM: each unstable bit is 1 in some reads, 0 in most",
          "re-read it, read it cold, or reprogram it",
          "0x0123: D5 (reads 1 and 3 say 0, read 2 says 1)", "0x0456: D0 (reads 1 and 3 say 0, read 2 says 1)",
          "0x1000: D0 and D7 (reads 1 and 3 say 0, read 2 says 1)"}},
        {"D5 wandering", {g, g, d5, g},
         {"4 reads of 8192 bytes: 2 bytes unstable (2 bits), read 3 differs most",
          "D5 has poor contact: every unstable bit is on it (clean and reseat the chip)"}},
        {"A7 wandering", {a7, g, g},
         {"3 reads of 8192 bytes: 2 bytes unstable (10 bits), read 1 differs most",
          "A7 has poor contact: each unstable byte is the byte at its address, A7 flipped",
          "0x0040: D0 and D4 (read 1 says 0, reads 2 and 3 say 1); D1 and D5 (read 1 says 1, reads 2 and 3 say 0)"}},
        {"another chip", {g, g, rng.bytes(8192)},
         {"3 reads of 8192 bytes: 8158 bytes unstable (32764 bits), read 3 differs most",
          "one read differs in most bytes: not the same chip, or seated differently"}},
        {"two reads, no majority", {g, d5},
         {"2 reads of 8192 bytes: 2 bytes unstable (2 bits)",
          "D5 has poor contact: every unstable bit is on it (clean and reseat the chip)",
          "0x0010: D5 (read 1 says " + std::string((g[0x10] & 0x20) != 0 ? "1, read 2 says 0)" : "0, read 2 says 1)")}},
        {"two reads, A3 wandering", {h, a3},
         {"2 reads of 8192 bytes: 2 bytes unstable (10 bits)",
          "A3 has poor contact: each unstable byte is the byte at its address, A3 flipped"}},
        {"one unstable byte alone", {g, with(g, {{0x40, 0x22}})},
         {"2 reads of 8192 bytes: 1 byte unstable (4 bits)", "scattered: weak cells"}},
        {"mostly erased, bytes lost in one of two reads", {erased, lost},
         {"2 reads of 8192 bytes: 3 bytes unstable (" + std::to_string(8 * 3 - ones(erased[97]) -
                                                            ones(erased[970]) - ones(erased[4850])) +
              " bits)",
          "scattered: weak cells"}},
        {"two reads tie for differing most", {g, with(g, {{0x123, 0x20}}), with(g, {{0x456, 0x01}})},
         {"3 reads of 8192 bytes: 2 bytes unstable (2 bits), read 2 differs most"}},
        {"a tie", {g, g, charge, charge},
         {"4 reads of 8192 bytes: 3 bytes unstable (4 bits)", "scattered: weak cells",
          "0x0123: D5 (reads 1 and 2 say 0, reads 3 and 4 say 1)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Told t = told(row.reads);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < t.text.size();) {
            const std::size_t end = t.text.find('\n', at);
            lines.push_back(t.text.substr(at, end - at));
            at = end + 1;
        }
        lines.resize(std::min(lines.size(), row.lines.size()));
        EXPECT_EQ(lines, row.lines);
    }
}

// The vote takes each byte most reads give; a byte without a majority is
// undecided, and named with what each read says.
TEST(Reads, VoteByteByByte) {
    test::SplitMix64 rng{72};
    const Bytes g = rng.bytes(4096);
    const Bytes one = with(g, {{10, 0x01}}), two = with(g, {{20, 0x02}}), three = with(g, {{10, 0x03}, {20, 0x04}});
    const Told voted = told({one, two, g});
    EXPECT_EQ(voted.vote, g);
    EXPECT_EQ(voted.agreement.undecided, 0U);
    const Told split = told({one, two, three});
    EXPECT_EQ(split.agreement.undecided, 2U);
    EXPECT_NE(split.text.find("0x00A: undecided (read 1 says 01, read 2 says " + [&] {
                  char v[3];
                  std::snprintf(v, sizeof v, "%02X", g[10]);
                  return std::string(v);
              }() + ", read 3 says 03)\n"),
              std::string::npos)
        << split.text;
}

// Past the first window: bytes of the second are found at their address,
// and an address line is told within each window.
TEST(Reads, HoldWindowsAfterTheFirst) {
    test::SplitMix64 rng{73};
    const Bytes g = rng.bytes(reads_window + 4096);
    Bytes a3 = g;
    for (std::size_t at : {reads_window + 0x100, reads_window + 0x208}) a3[at] = g[at ^ 0x8];
    const Told t = told({g, a3, g});
    EXPECT_EQ(t.agreement.unstable_bytes, 2U);
    EXPECT_EQ(t.agreement.listed.at(0).address, reads_window + 0x100);
    EXPECT_NE(t.text.find("its address, A3 flipped"), std::string::npos) << t.text;
    EXPECT_NE(t.text.find("\n0x100100: "), std::string::npos) << t.text;
    // 64 reads at once.
    std::vector<Bytes> many(reads_most, Bytes(g.begin(), g.begin() + 4096));
    many[63][7] ^= 0x40;
    EXPECT_EQ(told(many).text.substr(0, 60), "64 reads of 4096 bytes: 1 byte unstable (1 bit), read 64 dif");
}

TEST(Reads, NameTheSizesThatDiffer) {
    EXPECT_EQ(reads_sizes_differ({8192, 4096, 8192}), "read 2 is 4096 bytes, read 1 is 8192");
    EXPECT_EQ(reads_sizes_differ({8192, 4096, 1}), "read 2 is 4096 bytes, read 3 is 1 byte, read 1 is 8192");
    EXPECT_EQ(reads_sizes_differ({8192, 8192}), "");
}

} // namespace
} // namespace romsig
