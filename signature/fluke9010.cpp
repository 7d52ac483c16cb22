/*
 * Advances the two Fluke states byte by byte and compresses either one into a signature, with a
 * transposition that turns the rotating bank into the history.
 */
#include "signature/fluke9010.hpp"

namespace romsig {

void fluke9010_feed(Fluke9010History& history, std::uint8_t byte) {
    auto& e = history.entries;
    const std::uint8_t wrapped = e[15];
    e[0] = static_cast<std::uint8_t>(byte ^ e[15] ^ e[11] ^ e[8] ^ e[6]);
    // Runs from the top down so that each entry is read before it is overwritten. The feedback
    // parked in entry 0 thus reaches entry 1, and entry 0 is free for the wrapped byte.
    for (unsigned k = 15; k > 0; --k) {
        e[k] = e[k - 1];
    }
    e[0] = wrapped;
}

Signature fluke9010_signature(const Fluke9010History& history) {
    Signature s = 0;
    for (std::uint8_t entry : history.entries) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            s = signature_shift_step(s, 1U << bit, entry);
        }
    }
    return s;
}

void fluke9010a_feed(BitSignatureBank& bank, std::uint8_t byte) {
    for (unsigned i = 0; i < 8; ++i) {
        bank.entries[i] = signature_rotate_step(bank.entries[i], 1U << i, byte);
    }
}

Signature fluke9010a_signature(const BitSignatureBank& bank) {
    Signature s = 0;
    // Planes form the outer loop to match the history's order: register 3's bit 5 enters at clock
    // 43, counted from 0, as does bit 3 of entry 5.
    for (unsigned bit = 0; bit < 16; ++bit) {
        for (Signature reg : bank.entries) {
            s = signature_shift_step(s, 1U << bit, reg);
        }
    }
    return s;
}

Fluke9010History fluke9010_history_from(const BitSignatureBank& bank) {
    Fluke9010History history;
    for (unsigned k = 0; k < 16; ++k) {
        unsigned entry = 0;
        for (unsigned i = 0; i < 8; ++i) entry |= ((bank.entries[i] >> k) & 1U) << i;
        history.entries[k] = static_cast<std::uint8_t>(entry);
    }
    return history;
}

} // namespace romsig
