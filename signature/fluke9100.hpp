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

#include "signature/signature.hpp"

namespace romsig {

constexpr unsigned fluke9100_passes = 16;

// Passes 0..7 feed the forward register, passes 8..15 the backward one.
constexpr bool fluke9100_pass_is_forward(unsigned pass) { return pass < 8; }

// The data bit that re-read pass `pass` (0..15) takes from every byte.
constexpr unsigned fluke9100_pass_bit(unsigned pass) { return pass < 8 ? 7 - pass : pass - 8; }

// Clocks data bit `bit` of each of the `n` bytes into `reg`, in order.
Signature fluke9100_feed(Signature reg, unsigned bit, const std::uint8_t* data, std::size_t n);

struct Fluke9100Signatures {
    Signature fluke9100 = 0;
    Signature fluke9100_backwards = 0;
};

// A 16 x 16 matrix over GF(2) acting on a register value: column j is what
// the matrix makes of the value with only bit j set.
struct SignatureMatrix {
    std::array<std::uint16_t, 16> columns{};
};

Signature signature_matrix_apply(const SignatureMatrix& m, Signature r);
SignatureMatrix signature_matrix_product(const SignatureMatrix& a, const SignatureMatrix& b);

// A^n, where A is one signature_shift_step with data bit 0 (A^0 is the
// identity). By repeated squaring: 2 log2(n) products at most.
SignatureMatrix signature_step_power(std::uint64_t n);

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
