// The byte sum and the two CRCs of an image, fed one byte at a time.
//
// Checksum16: the plain sum of all bytes modulo 65,536. A carry out of bit 15
// is dropped, not added back in (258 bytes of FF give 00FE). This is the
// "checksum" EPROM programmers display.
//
// Crc16 is CRC-16/ARC and Crc32 is CRC-32/ISO-HDLC (the CRC-32 of zip);
// Crc64 is CRC-64/XZ, which no report line shows: the tool holds a second
// read of a file against the first by it.
//
//   register  width  poly                init                refin  refout  xorout              check
//   Crc16     16     0x8005              0x0000              true   true    0x0000              0xBB3D
//   Crc32     32     0x04C11DB7          0xFFFFFFFF          true   true    0xFFFFFFFF          0xCBF43926
//   Crc64     64     0x42F0E1EBA9EA3693  0xFFFFFFFFFFFFFFFF  true   true    0xFFFFFFFFFFFFFFFF  0x995DC9BBDF1939FA
//
// where check is the finished value for the nine ASCII bytes "123456789".
// Both are computed reflected, least significant bit first: every byte is
// XORed into the low end of the register and then shifted out to the right
// one bit at a time, XORing in the reversed polynomial (0xA001, 0xEDB88320,
// 0xC96C5795D7870F42)
// whenever the bit shifted out is 1. No table is built: each bit of each
// byte is handled on its own.
//
// Whole buffers go through crc16_update and crc32_update, which fold 64
// bytes at a time by carry-less multiplication where the processor has it
// (see crc_fold_constants) and take the word steps below elsewhere.
//
// The caller feeds every byte, calls the finish function once (Crc32 and
// Crc64 are conditioned by their initial value and the final complement;
// Crc16 has neither), and reads `value`.
#ifndef ROMSIG_CHECKSUMS_CRC_HPP
#define ROMSIG_CHECKSUMS_CRC_HPP

#include <cstddef>
#include <cstdint>

#include "checksums/cpu.hpp"

#if defined(__SSE2__) && !defined(ROMSIG_NO_SIMD)
#include <emmintrin.h>
#endif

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

struct Crc64 {
    std::uint64_t value = 0xFFFFFFFFFFFFFFFF;
};

inline void checksum16_feed(Checksum16& sum, std::uint8_t byte) {
    sum.value = static_cast<std::uint16_t>(sum.value + byte);
}

// Feeds `n` bytes, exactly as n calls of checksum16_feed would: the sum is
// taken in 64 bits (SSE2's psadbw adds sixteen bytes at a time where the
// compiler offers it) and reduced once.
void checksum16_update(Checksum16& sum, const std::uint8_t* data, std::size_t n);

// One shift of the reflected register: bit j holds the coefficient of
// x^(width-1-j), so shifting right multiplies by x, and the x^width that
// leaves at bit 0 comes back as the reversed polynomial.
template <typename Word, Word reversed_poly>
constexpr Word crc_reflected_bit(Word t) {
    return (t & 1U) != 0 ? static_cast<Word>((t >> 1) ^ reversed_poly) : static_cast<Word>(t >> 1);
}

// The reference form: eight shift-and-conditional-XOR steps on the low byte
// of the register mixed with `byte`, then the rest of the register shifted
// down by a byte.
template <typename Word, Word reversed_poly>
constexpr Word crc_reflected_byte(Word value, std::uint8_t byte) {
    Word t = static_cast<Word>((value & 0xFFU) ^ byte);
    for (int bit = 0; bit < 8; ++bit) {
        t = crc_reflected_bit<Word, reversed_poly>(t);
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
        // All ones of the register's width where bit k of t is set.
        sum ^= static_cast<Word>(c[k] & (Word{0} - static_cast<Word>((t >> k) & 1U)));
    }
    return sum;
}

inline void crc16_feed(Crc16& crc, std::uint8_t byte) {
    crc.value = crc_reflected_byte_by_bits<std::uint16_t, 0xA001>(crc.value, byte);
}

inline void crc32_feed(Crc32& crc, std::uint8_t byte) {
    crc.value = crc_reflected_byte_by_bits<std::uint32_t, 0xEDB88320>(crc.value, byte);
}

inline constexpr std::uint64_t crc64_reversed_poly = 0xC96C5795D7870F42;

inline void crc64_feed(Crc64& crc, std::uint8_t byte) {
    crc.value = crc_reflected_byte_by_bits<std::uint64_t, crc64_reversed_poly>(crc.value, byte);
}

// Several bytes at once, for the hot loop. Feeding a reflected CRC a byte b
// is the same as XORing b into the register's low byte and feeding 0, so n
// bytes act on x = register ^ (the bytes, first byte lowest) and the n byte
// steps are linear in x. What they make of each single bit of x is taken
// from the reference form at compile time; a word of n bytes is then one
// XOR per set bit of x of those contributions, bit by bit as before.

// CRC-16/ARC, two bytes. Here the contributions have a closed form. The 16
// bits that the steps shift out, q, obey q[k] = x[k] ^ q[k-1] ^ q[k-14]
// (0xA001 has bits 0, 13 and 15), so q = x / (1 + z + z^14) over GF(2),
// which modulo z^16 is x times (1 + z + z^2 + ...) plus x z^14: a running
// XOR of x, and x shifted up by 14. Each q[k] XORs in 0xA001 shifted down
// by 15 - k, and together those are q ^ q >> 2 ^ q >> 15.
inline void crc16_feed2(Crc16& crc, std::uint16_t word) {
    const std::uint32_t x = static_cast<std::uint32_t>(crc.value ^ word);
    std::uint32_t q = x;
    q ^= q << 1;
    q ^= q << 2;
    q ^= q << 4;
    q ^= q << 8;
    q = (q ^ (x << 14)) & 0xFFFFU;
    crc.value = static_cast<std::uint16_t>(q ^ (q >> 2) ^ (q >> 15));
}

// CRC-32, four bytes: of_bit[k] is what four byte steps make of bit k alone.
struct Crc32WordContributions {
    std::uint32_t of_bit[32] = {};
    constexpr Crc32WordContributions() {
        for (unsigned k = 0; k < 32; ++k) {
            std::uint32_t c = 0;
            for (unsigned byte = 0; byte < 4; ++byte) {
                c = crc_reflected_byte<std::uint32_t, 0xEDB88320>(
                    c, static_cast<std::uint8_t>((std::uint32_t{1} << k) >> (8 * byte)));
            }
            of_bit[k] = c;
        }
    }
};

inline constexpr Crc32WordContributions crc32_word_contributions{};

// The contributions of the set bits of x, one bit at a time.
inline std::uint32_t crc32_word_step_portable(std::uint32_t x) {
    const auto& c = crc32_word_contributions.of_bit;
    std::uint32_t part[4] = {};
#pragma GCC unroll 32
    for (unsigned k = 0; k < 32; ++k) {
        // Bit k moved to the sign and spread over the word: 0 or all ones.
        const auto spread = static_cast<std::uint32_t>(static_cast<std::int32_t>(x << (31 - k)) >> 31);
        part[k % 4] ^= spread & c[k];
    }
    return (part[0] ^ part[1]) ^ (part[2] ^ part[3]);
}

#if defined(__SSE2__) && !defined(ROMSIG_NO_SIMD)
// The same, four bits at a time in the four lanes of an SSE2 register.
struct Crc32LaneContributions {
    // Row i, lane j: the contribution of bit 31 - 4i - j.
    alignas(16) std::uint32_t lanes[8][4] = {};
    constexpr Crc32LaneContributions() {
        for (unsigned i = 0; i < 8; ++i) {
            for (unsigned j = 0; j < 4; ++j) lanes[i][j] = crc32_word_contributions.of_bit[31 - 4 * i - j];
        }
    }
};

inline constexpr Crc32LaneContributions crc32_lane_contributions{};

inline std::uint32_t crc32_word_step_sse2(std::uint32_t x) {
    const __m128i a = _mm_set1_epi32(static_cast<int>(x));
    const __m128i pair = _mm_unpacklo_epi32(a, _mm_add_epi32(a, a));
    __m128i v = _mm_unpacklo_epi64(pair, _mm_slli_epi32(pair, 2));  // x << j in lane j
    __m128i even = _mm_setzero_si128();
    __m128i odd = _mm_setzero_si128();
    for (unsigned i = 0; i < 8; i += 2) {
        // The sign of lane j is bit 31 - 4i - j of x.
        const auto* row = reinterpret_cast<const __m128i*>(crc32_lane_contributions.lanes[i]);
        even = _mm_xor_si128(even, _mm_and_si128(_mm_srai_epi32(v, 31), _mm_load_si128(row)));
        v = _mm_slli_epi32(v, 4);
        odd = _mm_xor_si128(odd, _mm_and_si128(_mm_srai_epi32(v, 31), _mm_load_si128(row + 1)));
        v = _mm_slli_epi32(v, 4);
    }
    __m128i sum = _mm_xor_si128(even, odd);
    sum = _mm_xor_si128(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_xor_si128(sum, _mm_shuffle_epi32(sum, 0xB1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
}
#endif

// `word` holds four bytes, the first in the low bits.
inline void crc32_feed4(Crc32& crc, std::uint32_t word) {
#if defined(__SSE2__) && !defined(ROMSIG_NO_SIMD)
    crc.value = crc32_word_step_sse2(crc.value ^ word);
#else
    crc.value = crc32_word_step_portable(crc.value ^ word);
#endif
}

// Folding by carry-less multiplication. Feeding a reflected CRC from
// register 0 makes a message M into M(x) x^width mod P, where the first bit
// of M (bit 0 of its first byte) is its highest power, and a register r
// ahead of M acts as r XORed into M's first bytes. Only M mod P matters,
// so a long message can be shortened to a congruent one: 16 bytes X followed
// by D more bits equal X x^D + (the rest), and X x^D is congruent to a
// 128-bit product that lines up with those D bits. With X read little-endian
// into two 64-bit halves L (bytes 0..7, the higher powers) and H,
//     X x^D = L x^(D+64) + H x^D = L x (x^(D+63) mod P) + H x (x^(D-1) mod P).
// In reflected order a 64-bit operand holds x^d at bit 63-d, and pclmulqdq
// of two such operands puts x^d at bit 126-d, one place short of the
// 128-bit order; the factor x above, taken into each constant, makes up for
// that place. So the constants are x^(D+63) and x^(D-1) mod P in reflected
// order, shifted to the top of 64 bits, computed by the reference's own bit
// step from x^0. Four 16-byte lanes go 512 bits at a time, then fold into
// one by 128; the last 16 bytes and any tail take the word steps from 0.
// With 256-bit carry-less multiplication (VPCLMULQDQ) eight lanes in four
// registers go 1024 bits at a time, fold by 256 into one register and by
// 128 into one lane.
struct CrcFoldConstants {
    std::uint64_t by2048[2] = {};  // for L and for H
    std::uint64_t by1024[2] = {};
    std::uint64_t by512[2] = {};
    std::uint64_t by256[2] = {};
    std::uint64_t by128[2] = {};
};

template <typename Word, Word reversed_poly, unsigned width>
constexpr std::uint64_t crc_reflected_power(unsigned e) {
    Word v = static_cast<Word>(Word{1} << (width - 1));  // x^0
    for (unsigned k = 0; k < e; ++k) v = crc_reflected_bit<Word, reversed_poly>(v);
    return std::uint64_t{v} << (64 - width);
}

template <typename Word, Word reversed_poly, unsigned width>
constexpr CrcFoldConstants crc_fold_constants() {
    CrcFoldConstants k;
    k.by2048[0] = crc_reflected_power<Word, reversed_poly, width>(2048 + 63);
    k.by2048[1] = crc_reflected_power<Word, reversed_poly, width>(2048 - 1);
    k.by1024[0] = crc_reflected_power<Word, reversed_poly, width>(1024 + 63);
    k.by1024[1] = crc_reflected_power<Word, reversed_poly, width>(1024 - 1);
    k.by256[0] = crc_reflected_power<Word, reversed_poly, width>(256 + 63);
    k.by256[1] = crc_reflected_power<Word, reversed_poly, width>(256 - 1);
    k.by512[0] = crc_reflected_power<Word, reversed_poly, width>(512 + 63);
    k.by512[1] = crc_reflected_power<Word, reversed_poly, width>(512 - 1);
    k.by128[0] = crc_reflected_power<Word, reversed_poly, width>(128 + 63);
    k.by128[1] = crc_reflected_power<Word, reversed_poly, width>(128 - 1);
    return k;
}

// Feed `n` bytes, exactly as n calls of crc16_feed or crc32_feed would. The
// plain names pick the widest form this processor has; the others are each
// form by name, so that every one can be tested against the reference.
void crc16_update(Crc16& crc, const std::uint8_t* data, std::size_t n);
void crc32_update(Crc32& crc, const std::uint8_t* data, std::size_t n);
void crc64_update(Crc64& crc, const std::uint8_t* data, std::size_t n);
void crc16_update_portable(Crc16& crc, const std::uint8_t* data, std::size_t n);
void crc32_update_portable(Crc32& crc, const std::uint8_t* data, std::size_t n);
void crc64_update_portable(Crc64& crc, const std::uint8_t* data, std::size_t n);
// Both report CRCs of the same bytes, as crc16_update and crc32_update.
void crcs_update(Crc16& crc16, Crc32& crc32, const std::uint8_t* data, std::size_t n);
void crcs_update_portable(Crc16& crc16, Crc32& crc32, const std::uint8_t* data, std::size_t n);
#ifdef ROMSIG_X86_DISPATCH
// Need pclmulqdq (use_crc_pclmul()).
void crc16_update_pclmul(Crc16& crc, const std::uint8_t* data, std::size_t n);
void crc32_update_pclmul(Crc32& crc, const std::uint8_t* data, std::size_t n);
void crc64_update_pclmul(Crc64& crc, const std::uint8_t* data, std::size_t n);

// The folding itself, for any reflected register of up to 64 bits: shortens
// `n` bytes (a multiple of 16, at least 64) behind register `start` to the
// 16 bytes `out` that leave the same register when fed from 0.
void crc_fold_pclmul(std::uint64_t start, const std::uint8_t* data, std::size_t n, const CrcFoldConstants& k,
                     std::uint8_t out[16]);

// The same with VPCLMULQDQ, for n of at least 128 (use_crc_vpclmul()).
void crc_fold_vpclmul(std::uint64_t start, const std::uint8_t* data, std::size_t n, const CrcFoldConstants& k,
                      std::uint8_t out[16]);

// The same on 512-bit registers, for n of at least 256 (use_crc_vpclmul512()).
void crc_fold_vpclmul512(std::uint64_t start, const std::uint8_t* data, std::size_t n, const CrcFoldConstants& k,
                         std::uint8_t out[16]);

// `n` bytes fed to reflected register `value`: `fold` (crc_fold_pclmul or
// crc_fold_vpclmul, which take at least `least` bytes) shortens the whole
// 16-byte blocks, and `feed(value, data, n)`, which returns the register
// it leaves, takes the folded 16 bytes from 0 and then the tail.
template <typename Word, typename Fold, typename Feed>
Word crc_update_folded(Word value, const std::uint8_t* data, std::size_t n, std::size_t least, Fold fold,
                       const CrcFoldConstants& k, Feed feed) {
    if (n < least) return feed(value, data, n);
    const std::size_t whole = n & ~std::size_t{15};
    std::uint8_t folded[16];
    fold(value, data, whole, k, folded);
    return feed(feed(Word{0}, folded, sizeof folded), data + whole, n - whole);
}
void crc16_update_vpclmul(Crc16& crc, const std::uint8_t* data, std::size_t n);
void crc32_update_vpclmul(Crc32& crc, const std::uint8_t* data, std::size_t n);
void crc64_update_vpclmul(Crc64& crc, const std::uint8_t* data, std::size_t n);
void crc16_update_vpclmul512(Crc16& crc, const std::uint8_t* data, std::size_t n);
void crc32_update_vpclmul512(Crc32& crc, const std::uint8_t* data, std::size_t n);
void crc64_update_vpclmul512(Crc64& crc, const std::uint8_t* data, std::size_t n);
#endif

// CRC-16/ARC has no final XOR; the register never holds more than 16 bits.
inline void crc16_finish(Crc16& crc) { crc.value = static_cast<std::uint16_t>(crc.value & 0xFFFFU); }

inline void crc32_finish(Crc32& crc) { crc.value ^= 0xFFFFFFFFU; }

// The CRC-32 of `size` bytes at once.
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size);

inline void crc64_finish(Crc64& crc) { crc.value ^= 0xFFFFFFFFFFFFFFFFU; }

// The unfinished Crc64 register `value` carried through `zeros` zero bytes,
// in at most 64 squarings of a 64 x 64 matrix whatever their number. A
// register fed A and then B is crc64_zeros(the register fed A, size of B)
// XOR the register fed B from 0, so stretches read apart can be joined.
std::uint64_t crc64_zeros(std::uint64_t value, std::uint64_t zeros);

} // namespace romsig

#endif
