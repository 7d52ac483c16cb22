// SHA-1 of FIPS 180-1, streamed 64 bytes at a time in constant memory.
//
// Feed every byte, call sha1_finish once, then `state` holds the digest as
// the five words H0..H4; printed as eight lower-case hex digits each, H0
// first, it is the digest sha1sum prints ("abc" gives a9993e36...9cd0d89d).
//
// The message length is counted in bits in 64 bits, as two 32-bit halves. An
// image of 2^61 bytes or more wraps that count; the digest is then not the
// standard one, and sha1_feed says so by returning true on each byte at
// which the count wraps. Feeding goes on as usual after a wrap.
#ifndef ROMSIG_CHECKSUMS_SHA1_HPP
#define ROMSIG_CHECKSUMS_SHA1_HPP

#include <array>
#include <cstddef>
#include <cstdint>

#include "checksums/cpu.hpp"

namespace romsig {

struct Sha1Digest {
    std::array<std::uint32_t, 5> state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::array<std::uint8_t, 64> block{};
    unsigned block_index = 0;
    std::uint32_t bit_count_low = 0;
    std::uint32_t bit_count_high = 0;
};

// The text the tool prints when the bit count wraps.
inline constexpr const char* sha1_length_overflow_message =
    "ERROR -- SHA1 Message size too long, results incorrect\n";

// Appends one byte. Returns true when this byte wrapped the 64-bit bit count.
bool sha1_feed(Sha1Digest& digest, std::uint8_t byte);

// Appends `n` bytes, exactly as n calls of sha1_feed would, compressing
// whole blocks straight from `data`. Returns true when the bit count wrapped
// on one of them (it can wrap at most once in fewer than 2^61 bytes).
bool sha1_update(Sha1Digest& digest, const std::uint8_t* data, std::size_t n);

// Appends 0x80, zeros and the big-endian 64-bit bit count, in one closing
// block or, when more than 55 bytes are waiting, two.
void sha1_finish(Sha1Digest& digest);

// The compression function on one 64-byte block, big-endian words: the
// reference, in portable code.
void sha1_compress(std::array<std::uint32_t, 5>& state, const std::uint8_t* block);

// The compression function on `blocks` consecutive 64-byte blocks.
// sha1_compress_blocks takes the SHA extensions where the processor has
// them and the portable form elsewhere; both are exported so that each can
// be tested against the other.
void sha1_compress_blocks(std::array<std::uint32_t, 5>& state, const std::uint8_t* data, std::size_t blocks);
void sha1_compress_blocks_portable(std::array<std::uint32_t, 5>& state, const std::uint8_t* data,
                                   std::size_t blocks);
#ifdef ROMSIG_X86_DISPATCH
// Needs SHA, SSSE3 and SSE4.1 (use_sha1_shani()).
void sha1_compress_blocks_shani(std::array<std::uint32_t, 5>& state, const std::uint8_t* data,
                                std::size_t blocks);
#endif

} // namespace romsig

#endif
