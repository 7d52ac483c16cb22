// The Fluke 9100 signature over a whole image with mask FF: all eight data
// bits of every byte clocked through one shift register, one bit plane after
// another. The forward register takes planes 7, 6 ... 0, the backward one
// planes 0, 1 ... 7; each runs on from plane to plane without a reset. The
// planes come from re-reading the image, so nothing is held in memory.
#ifndef ROMSIG_SIGNATURE_FLUKE9100_HPP
#define ROMSIG_SIGNATURE_FLUKE9100_HPP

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

} // namespace romsig

#endif
