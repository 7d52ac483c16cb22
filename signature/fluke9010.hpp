// The Fluke 9010 and 9010A ROM signatures. Each byte of the image advances a
// state of sixteen positions; afterwards a compression clocks the 128 bits of
// that state into a fresh shift register.
//
// The 9010 keeps the state as sixteen history bytes. Read bit by bit, the
// history is eight 16-position registers side by side (bit i of every entry
// is register i), each advanced exactly like signature_rotate_step with data
// bit i: the XOR of whole bytes forms the eight feedback bits at once, the
// feedback lands in entry 1 and the old top entry wraps round to entry 0.
//
// The 9010A keeps the same state the other way round, as a bank of eight
// rotating registers. So after every byte bit i of history entry k equals
// bit k of bank register i, and the two signatures are equal for every
// image. Both are computed, each from its own state, so that a fault in
// either shows as a disagreement.
#ifndef ROMSIG_SIGNATURE_FLUKE9010_HPP
#define ROMSIG_SIGNATURE_FLUKE9010_HPP

#include <array>
#include <cstdint>

#include "signature/signature.hpp"

namespace romsig {

struct Fluke9010History {
    std::array<std::uint8_t, 16> entries{};
};

// Feedback f = byte ^ entry 15 ^ entry 11 ^ entry 8 ^ entry 6; then the new
// entries are: 0 = old 15, 1 = f, k = old k-1 for k = 2..15.
void fluke9010_feed(Fluke9010History& history, std::uint8_t byte);

// Entries 0..15, and bits 0..7 within each, into a register from 0000.
Signature fluke9010_signature(const Fluke9010History& history);

// One signature_rotate_step per register, register i with mask 1 << i.
void fluke9010a_feed(BitSignatureBank& bank, std::uint8_t byte);

// Bit planes 0..15, and registers 0..7 within each, into a register from 0000.
Signature fluke9010a_signature(const BitSignatureBank& bank);

// The history the same bytes leave, from the rotating bank they leave: both
// start at 0 and take the same steps, the history holding bit k of every
// register in entry k (bit i of entry k is bit k of register i). So one pass
// need feed only the bank.
Fluke9010History fluke9010_history_from(const BitSignatureBank& bank);

} // namespace romsig

#endif
