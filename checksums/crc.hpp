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
// whenever the bit shifted out is 1. No table is built.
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

// Eight shift-and-conditional-XOR steps on the low byte of the register
// mixed with `byte`, then the rest of the register shifted down by a byte.
template <typename Word, Word reversed_poly>
constexpr Word crc_reflected_byte(Word value, std::uint8_t byte) {
    Word t = static_cast<Word>((value & 0xFFU) ^ byte);
    for (int bit = 0; bit < 8; ++bit) {
        t = (t & 1U) != 0 ? static_cast<Word>((t >> 1) ^ reversed_poly) : static_cast<Word>(t >> 1);
    }
    return static_cast<Word>((value >> 8) ^ t);
}

inline void crc16_feed(Crc16& crc, std::uint8_t byte) {
    crc.value = crc_reflected_byte<std::uint16_t, 0xA001>(crc.value, byte);
}

inline void crc32_feed(Crc32& crc, std::uint8_t byte) {
    crc.value = crc_reflected_byte<std::uint32_t, 0xEDB88320>(crc.value, byte);
}

// CRC-16/ARC has no final XOR; the register never holds more than 16 bits.
inline void crc16_finish(Crc16& crc) { crc.value = static_cast<std::uint16_t>(crc.value & 0xFFFFU); }

inline void crc32_finish(Crc32& crc) { crc.value ^= 0xFFFFFFFFU; }

} // namespace romsig

#endif
