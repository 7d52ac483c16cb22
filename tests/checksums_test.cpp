#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "checksums/crc.hpp"
#include "checksums/sha1.hpp"
#include "test_support.hpp"

namespace romsig {
namespace {

using test::Bytes;

struct SumRow {
    const char* name;
    Bytes image;
    std::uint16_t checksum16, crc16;
    std::uint32_t crc32;
};

TEST(Checksums, MatchWorkedAndCheckValues) {
    const SumRow rows[] = {
        {"empty", test::empty_image(), 0x0000, 0x0000, 0x00000000},  // crc32 init complemented
        {"01", test::one_byte_image(), 0x0001, 0xC0C1, 0xA505DF1B},
        {"check string", test::digits_image(), 0x01DD, 0xBB3D, 0xCBF43926},
        {"ramp", test::ramp_image(), 0x7F80, 0xBAD3, 0x29058C73},
        {"2048 x FF", test::erased_image(), 0xF800, 0xA041, 0x3F55D17F},
        // 65,790: the carry out of bit 15 is dropped, not added back (00FF)
        {"258 x FF", Bytes(258, 0xFF), 0x00FE, 0x8F31, 0xAB6DC091},
    };
    for (const SumRow& row : rows) {
        SCOPED_TRACE(row.name);
        Checksum16 sum;
        Crc16 crc16;
        Crc32 crc32;
        for (std::uint8_t b : row.image) {
            checksum16_feed(sum, b);
            crc16_feed(crc16, b);
            crc32_feed(crc32, b);
        }
        crc16_finish(crc16);
        crc32_finish(crc32);
        EXPECT_EQ(sum.value, row.checksum16);
        EXPECT_EQ(crc16.value, row.crc16);
        EXPECT_EQ(crc32.value, row.crc32);
    }
}

TEST(Checksum16, SumsWholeBlocksAsByteByByte) {
    // All FF fills every partial sum as far as it goes; the odd sizes leave
    // tails after the words and after the 128-word stretches.
    test::SplitMix64 rng{16};
    for (const Bytes& image : {Bytes(70001, 0xFF), Bytes(1031, 0xFF), rng.bytes(65543)}) {
        Checksum16 whole;
        checksum16_update(whole, image.data(), image.size());
        std::uint64_t sum = 0;
        for (std::uint8_t b : image) sum += b;
        EXPECT_EQ(whole.value, static_cast<std::uint16_t>(sum)) << image.size();
    }
}

TEST(Crc64, MatchesCheckValue) {
    const std::pair<Bytes, std::uint64_t> rows[] = {
        {test::empty_image(), 0x0000000000000000},   // init complemented
        {test::digits_image(), 0x995DC9BBDF1939FA},  // the catalogue's check value of CRC-64/XZ
    };
    for (const auto& row : rows) {
        Crc64 fed, updated;
        for (std::uint8_t b : row.first) crc64_feed(fed, b);
        crc64_update(updated, row.first.data(), row.first.size());
        crc64_finish(fed);
        crc64_finish(updated);
        EXPECT_EQ(fed.value, row.second);
        EXPECT_EQ(updated.value, row.second);
    }
}

TEST(Crc64, JoinsStretchesReadApart) {
    test::SplitMix64 rng{64};
    const Bytes all = rng.bytes(70000);
    // Second stretches of 0 and 1 byte, within one byte's power, and
    // across several powers of two; first stretches of 0 and more.
    for (std::size_t first : {std::size_t{0}, std::size_t{5}, std::size_t{4096}})
    for (std::size_t second : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{65539}}) {
        Crc64 whole, a, b;
        b.value = 0;
        crc64_update(whole, all.data(), first + second);
        crc64_update(a, all.data(), first);
        crc64_update(b, all.data() + first, second);
        EXPECT_EQ(crc64_zeros(a.value, second) ^ b.value, whole.value) << first << " + " << second;
    }
}

std::string hex_digest(const Sha1Digest& d) {
    char text[41];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x%08x", d.state[0], d.state[1], d.state[2],
                  d.state[3], d.state[4]);
    return text;
}

std::string sha1_of(const Bytes& image) {
    Sha1Digest d;
    for (std::uint8_t b : image) EXPECT_FALSE(sha1_feed(d, b));
    sha1_finish(d);
    return hex_digest(d);
}

Bytes repeated(std::size_t n, char c) { return Bytes(n, static_cast<std::uint8_t>(c)); }

TEST(Sha1, MatchesPublishedDigests) {
    const std::pair<Bytes, const char*> rows[] = {
        {test::empty_image(), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {test::one_byte_image(), "bf8b4530d8d246dd74ac53a13471bba17941dff7"},
        {test::digits_image(), "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
        {test::ramp_image(), "4916d6bdb7f78e6803698cab32d1586ea457dfc8"},
        {test::erased_image(), "e6333e53570fb05a841a7f141872c8bd14143f9c"},
        // FIPS 180-1 appendix A and B
        {test::ascii("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {test::ascii("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(sha1_of(row.first), row.second);
    }
}

TEST(Sha1, PadsAtEveryBlockBoundary) {
    // Digests of n x 'a', taken from sha1sum.
    const std::pair<std::size_t, const char*> rows[] = {
        {55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},   // 0x80 and length fit: one block
        {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},   // first to need a second block
        {63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},   // 0x80 ends the first block
        {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},   // one full block while feeding
        {119, "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},  // 55 after a full block
        {120, "f34c1488385346a55709ba056ddd08280dd4c6d6"},  // 56 after a full block
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        EXPECT_EQ(sha1_of(repeated(row.first, 'a')), row.second);
    }
}

TEST(Sha1, SaysSoOnTheByteThatWrapsTheLength) {
    // Two bytes short of 2^64 bits.
    Sha1Digest near_wrap;
    near_wrap.bit_count_high = 0xFFFFFFFF;
    near_wrap.bit_count_low = 0xFFFFFFF0;
    Sha1Digest fresh;
    const Bytes bytes = test::ascii("abc");
    bool said[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        said[i] = sha1_feed(near_wrap, bytes[i]);
        sha1_feed(fresh, bytes[i]);
    }
    EXPECT_FALSE(said[0]);
    EXPECT_TRUE(said[1]);
    EXPECT_FALSE(said[2]);
    // Past the wrap the count runs on from 0, and the bytes are stored and
    // compressed exactly as they would be in a digest fed from the start.
    EXPECT_EQ(near_wrap.bit_count_high, 0U);
    EXPECT_EQ(near_wrap.bit_count_low, 8U);
    EXPECT_EQ(near_wrap.block_index, fresh.block_index);
    EXPECT_EQ(near_wrap.block, fresh.block);
    EXPECT_EQ(near_wrap.state, fresh.state);
}

} // namespace
} // namespace romsig
