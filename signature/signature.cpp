/*
 * Steps banks of eight signature registers byte by byte, renders a register as text, and moves
 * register values ahead or between banks by linear algebra instead of re-reading data. The
 * matrices are built at compile time from signature_shift_step itself, so the shortcuts follow any
 * change to its taps. No function keeps mutable state; the banks belong to the caller.
 */
#include "signature/signature.hpp"

namespace romsig {

std::array<char, 5> render_signature(Signature s) {
    // The signature-analysis alphabet, chosen by the instrument makers to stay
    // unambiguous on seven-segment displays; it is not hexadecimal.
    static constexpr char alphabet[] = "0123456789ACFHPU";
    // Zero-filled, so text[4] is already the NUL; the loop writes only the four digits. 1B0E gives
    // 1C0P.
    std::array<char, 5> text{};
    for (unsigned k = 0; k < 4; ++k) text[k] = alphabet[(s >> (12 - 4 * k)) & 0xFU];
    return text;
}

void catbox_feed(BitSignatureBank& bank, std::uint8_t byte) {
    for (unsigned i = 0; i < 8; ++i) {
        bank.entries[i] = signature_shift_step(bank.entries[i], 1U << i, byte);
    }
}

void nop6502_feed(BitSignatureBank& bank, std::uint8_t byte) {
    for (unsigned i = 0; i < 8; ++i) {
        // The second clock must start from the first one's result: a set bit takes 0000 to 0001,
        // then 0003.
        const Signature once = signature_shift_step(bank.entries[i], 1U << i, byte);
        bank.entries[i] = signature_shift_step(once, 1U << i, byte);
    }
}

namespace {

// A^(2^k) for k = 0..15.
struct StepPowers {
    SignatureMatrix of_two_to[16];
    constexpr StepPowers() {
        of_two_to[0] = signature_step_power(1);
        // Squaring doubles the exponent, so entry k needs entry k - 1 finished first.
        for (unsigned k = 1; k < 16; ++k) of_two_to[k] = signature_matrix_product(of_two_to[k - 1], of_two_to[k - 1]);
    }
};

constexpr StepPowers step_powers{};

// A^k e0 for k = 0..30: the free-running register from 0001.
struct FreeRun {
    // Index 2 * k below reaches 30, hence 31 entries.
    Signature after[31] = {};
    constexpr FreeRun() {
        after[0] = 1;
        for (unsigned k = 1; k < 31; ++k) after[k] = signature_shift_step(after[k - 1], 1, 0);
    }
};

constexpr SignatureMatrix catbox_to_nop6502() {
    constexpr FreeRun run{};
    SignatureMatrix phi;  // column k: A^k e0
    for (unsigned k = 0; k < 16; ++k) phi.columns[k] = run.after[k];
    const SignatureMatrix phi_inverse = signature_matrix_inverse(phi);
    SignatureMatrix nop;
    for (unsigned j = 0; j < 16; ++j) {
        const Signature u = phi_inverse.columns[j];
        unsigned squared = 0;
        // Squaring over GF(2) has no cross terms, so x^k just becomes x^(2k). For j = 1, u is x,
        // squared is 0004 and the column is 0008 ^ 0004 = 000C, the same as clocking in 1, 1, 0,
        // 0.
        for (unsigned k = 0; k < 16; ++k) squared ^= ((u >> k) & 1U) != 0 ? run.after[2 * k] : 0U;
        const auto s = static_cast<Signature>(squared);
        nop.columns[j] = static_cast<std::uint16_t>(signature_shift_step(s, 1, 0) ^ s);  // (A + I) s
    }
    return nop;
}

constexpr SignatureMatrix nop6502_of_catbox = catbox_to_nop6502();

} // namespace

Signature signature_step_power_apply(Signature v, std::uint64_t n) {
    // Also keeps k within the sixteen powers held. 65538 becomes 3, which applies A and A^2; 65535
    // becomes 0 and leaves v as it is.
    n %= 65535;
    for (unsigned k = 0; n != 0; ++k, n >>= 1) {
        if ((n & 1U) != 0) v = signature_matrix_apply(step_powers.of_two_to[k], v);
    }
    return v;
}

Signature nop6502_from_catbox(Signature catbox) { return signature_matrix_apply(nop6502_of_catbox, catbox); }

} // namespace romsig
