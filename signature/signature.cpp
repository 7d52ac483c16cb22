#include "signature/signature.hpp"

namespace romsig {

void render_signature(std::FILE* out, Signature s) {
    // The signature-analysis alphabet, chosen by the instrument makers to stay
    // unambiguous on seven-segment displays; it is not hexadecimal.
    static constexpr char alphabet[] = "0123456789ACFHPU";
    for (int shift = 12; shift >= 0; shift -= 4) {
        std::fputc(alphabet[(s >> shift) & 0xFU], out);
    }
}

void catbox_feed(BitSignatureBank& bank, std::uint8_t byte) {
    for (unsigned i = 0; i < 8; ++i) {
        bank.entries[i] = signature_shift_step(bank.entries[i], 1U << i, byte);
    }
}

void nop6502_feed(BitSignatureBank& bank, std::uint8_t byte) {
    for (unsigned i = 0; i < 8; ++i) {
        const Signature once = signature_shift_step(bank.entries[i], 1U << i, byte);
        bank.entries[i] = signature_shift_step(once, 1U << i, byte);
    }
}

} // namespace romsig
