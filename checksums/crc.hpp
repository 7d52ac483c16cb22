// The byte sum and the two CRCs of an image, fed one byte at a time.
//
// Checksum16: the plain sum of all bytes modulo 65,536. A carry out of bit 15
// is dropped, not added back in (258 bytes of FF give 00FE). This is the
// "checksum" EPROM programmers display.
//
// Crc16 is CRC-16/ARC and Crc32 is CRC-32/ISO-HDLC (the CRC-32 of zip):
//
//   register  width  poly        init        refin  refout  xorout      check
//   Crc16     16     0x8005      0x0000      true   true    0x0000      0xBB3D
//   Crc32     32     0x04C11DB7  0xFFFFFFFF  true   true    0xFFFFFFFF  0xCBF43926
//
// where check is the finished value for the nine ASCII bytes "123456789".
// Both are computed reflected, least significant bit first: every byte is
// XORed into the low end of the register and then shifted out to the right
// one bit at a time, XORing in the reversed polynomial (0xA001, 0xEDB88320)
// whenever the bit shifted out is 1. No table is built: each bit of each
// byte is handled on its own.
//
// The caller feeds every byte, calls the finish function once (Crc32 is
// conditioned by its initial value and the final complement; Crc16 has
// neither), and reads `value`.
#ifndef ROMSIG_CHECKSUMS_CRC_HPP
#define ROMSIG_CHECKSUMS_CRC_HPP

#include <cstdint>

namespace romsig {

struct Checksum16 {
    std::uint16_t value = 0x0000;
};

struct Crc16 {
    std::uint16_t value = 0x0000;
};

struct Crc32 {
    std::uint32_t value = 0xFFFFFFFF;
};

inline void checksum16_feed(Checksum16& sum, std::uint8_t byte) {
    sum.value = static_cast<std::uint16_t>(sum.value + byte);
}

// The reference form: eight shift-and-conditional-XOR steps on the low byte
// of the register mixed with `byte`, then the rest of the register shifted
// down by a byte.
template <typename Word, Word reversed_poly>
constexpr Word crc_reflected_byte(Word value, std::uint8_t byte) {
    Word t = static_cast<Word>((value & 0xFFU) ^ byte);
    for (int bit = 0; bit < 8; ++bit) {
        t = (t & 1U) != 0 ? static_cast<Word>((t >> 1) ^ reversed_poly) : static_cast<Word>(t >> 1);
    }
    return static_cast<Word>((value >> 8) ^ t);
}

// The same eight steps with their decisions taken up front. The steps are
// linear in the working byte t, so they add up, over GF(2), to one XOR per
// set bit k of t of what the steps make of 1 << k alone; these eight words
// come from the reference form at compile time. Without a serial chain of
// eight dependent steps the CRC no longer dominates a pass.
template <typename Word, Word reversed_poly>
struct CrcBitContributions {
    Word of_bit[8] = {};
    constexpr CrcBitContributions() {
        for (unsigned k = 0; k < 8; ++k) {
            of_bit[k] = crc_reflected_byte<Word, reversed_poly>(0, static_cast<std::uint8_t>(1U << k));
        }
    }
};

template <typename Word, Word reversed_poly>
inline constexpr CrcBitContributions<Word, reversed_poly> crc_bit_contributions{};

template <typename Word, Word reversed_poly>
constexpr Word crc_reflected_byte_by_bits(Word value, std::uint8_t byte) {
    const auto& c = crc_bit_contributions<Word, reversed_poly>.of_bit;
    const unsigned t = (value ^ byte) & 0xFFU;
    Word sum = static_cast<Word>(value >> 8);
    for (unsigned k = 0; k < 8; ++k) {
        sum ^= static_cast<Word>(c[k] & (0U - ((t >> k) & 1U)));
    }
    return sum;
}

inline void crc16_feed(Crc16& crc, std::uint8_t byte) {
    crc.value = crc_reflected_byte_by_bits<std::uint16_t, 0xA001>(crc.value, byte);
}

inline void crc32_feed(Crc32& crc, std::uint8_t byte) {
    crc.value = crc_reflected_byte_by_bits<std::uint32_t, 0xEDB88320>(crc.value, byte);
}

// Both CRCs over four bytes at once, for the hot loop. Feeding a reflected
// CRC byte b is the same as XORing b into the register's low byte and
// feeding 0, so four bytes act on x = register ^ (the bytes, first byte
// lowest), and the four byte steps are linear in x. What they make of each
// single bit k of x is again taken from the reference form at compile time,
// with CRC-16 in the high half of a 64-bit word and CRC-32 in the low half,
// so that one 64-bit AND and XOR serve both for each bit of x.
struct CrcPairWordContributions {
    std::uint64_t of_bit[32] = {};
    constexpr CrcPairWordContributions() {
        for (unsigned k = 0; k < 32; ++k) {
            std::uint16_t c16 = 0;
            std::uint32_t c32 = 0;
            for (unsigned byte = 0; byte < 4; ++byte) {
                const auto b = static_cast<std::uint8_t>((std::uint32_t{1} << k) >> (8 * byte));
                c16 = crc_reflected_byte<std::uint16_t, 0xA001>(c16, b);
                c32 = crc_reflected_byte<std::uint32_t, 0xEDB88320>(c32, b);
            }
            of_bit[k] = (std::uint64_t{c16} << 32) | c32;
        }
    }
};

inline constexpr CrcPairWordContributions crc_pair_word_contributions{};

// `word` holds four bytes, the first in the low bits.
inline void crc16_crc32_feed4(Crc16& crc16, Crc32& crc32, std::uint32_t word) {
    const auto& c = crc_pair_word_contributions.of_bit;
    const std::uint64_t x = (std::uint64_t{static_cast<std::uint32_t>(crc16.value ^ word)} << 32) |
                            (crc32.value ^ word);
    // Bit k of each half spread over its whole half: 0 or 0xFFFFFFFF.
    std::uint64_t part[8] = {};
    for (unsigned k = 0; k < 32; ++k) {
        part[k % 8] ^= (((x >> k) & 0x0000000100000001ULL) * 0xFFFFFFFFULL) & c[k];
    }
    const std::uint64_t sum = ((part[0] ^ part[1]) ^ (part[2] ^ part[3])) ^ ((part[4] ^ part[5]) ^ (part[6] ^ part[7]));
    crc16.value = static_cast<std::uint16_t>(sum >> 32);
    crc32.value = static_cast<std::uint32_t>(sum);
}

// CRC-16/ARC has no final XOR; the register never holds more than 16 bits.
inline void crc16_finish(Crc16& crc) { crc.value = static_cast<std::uint16_t>(crc.value & 0xFFFFU); }

inline void crc32_finish(Crc32& crc) { crc.value ^= 0xFFFFFFFFU; }

} // namespace romsig

#endif
