// The Fluke 9100 signature over a whole image with mask FF: all eight data
// bits of every byte clocked through one shift register, one bit plane after
// another. The forward register takes planes 7, 6 ... 0, the backward one
// planes 0, 1 ... 7; each runs on from plane to plane without a reset. The
// planes come from re-reading the image, so nothing is held in memory; the
// same two values also follow from the CatBox bank and the image's size
// alone, which is how an image that cannot be read twice gets them.
#ifndef ROMSIG_SIGNATURE_FLUKE9100_HPP
#define ROMSIG_SIGNATURE_FLUKE9100_HPP

#include <array>
#include <cstddef>
#include <cstdint>

#include "checksums/cpu.hpp"
#include "signature/signature.hpp"

namespace romsig {

constexpr unsigned fluke9100_passes = 16;

// Passes 0..7 feed the forward register, passes 8..15 the backward one.
constexpr bool fluke9100_pass_is_forward(unsigned pass) { return pass < 8; }

// The data bit that re-read pass `pass` (0..15) takes from every byte.
constexpr unsigned fluke9100_pass_bit(unsigned pass) { return pass < 8 ? 7 - pass : pass - 8; }

// Clocks data bit `bit` of each of the `n` bytes into `reg`, in order: the
// widest form this processor has. Each form is also callable by name, so
// that every one can be tested against the reference step.
Signature fluke9100_feed(Signature reg, unsigned bit, const std::uint8_t* data, std::size_t n);
Signature fluke9100_feed_portable(Signature reg, unsigned bit, const std::uint8_t* data, std::size_t n);
#ifdef ROMSIG_X86_DISPATCH
// Needs pclmulqdq (use_crc_pclmul()).
Signature fluke9100_feed_pclmul(Signature reg, unsigned bit, const std::uint8_t* data, std::size_t n);
#endif

struct Fluke9100Signatures {
    Signature fluke9100 = 0;
    Signature fluke9100_backwards = 0;
};

// Both whole-image signatures without reading the image again.
//
// The shift step is linear over GF(2): with data bit d it maps r to A r + d
// (d entering bit 0). So clocking n data bits into a register that holds r
// gives A^n r + c, where c is what the same n bits give from 0000; for bit
// plane p of an image of n bytes, c is CatBox entry p. The forward register
// is therefore r = 0; r = A^n r + catbox[p] for p = 7, 6 ... 0, and the
// backward one the same for p = 0, 1 ... 7.
Fluke9100Signatures fluke9100_predict(const BitSignatureBank& catbox, std::uint64_t size);

} // namespace romsig

#endif
