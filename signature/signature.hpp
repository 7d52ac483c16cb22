// The 16-bit serial signature register shared by every instrument signature,
// its character form, and the CatBox and 6502 NOP banks of one register per
// data bit.
//
// The register is the classic signature-analysis LFSR, x^16 + x^12 + x^9 +
// x^7 + 1. Counting stages 1..16 from the input, the taps are stages 7, 9,
// 12 and 16, i.e. bits 6, 8, 11 and 15 of the value; the incoming data bit is
// added into the feedback before it enters bit 0. Every register starts at
// 0000 and a register at 0000 stays there while its data bit is 0.
//
// The two step functions here are the reference that any faster form of
// them is tested against, bit for bit.
#ifndef ROMSIG_SIGNATURE_SIGNATURE_HPP
#define ROMSIG_SIGNATURE_SIGNATURE_HPP

#include <array>
#include <cstddef>
#include <cstdint>

namespace romsig {

using Signature = std::uint16_t;

// 1 when the bit that `mask` selects is set in `value`, else 0.
constexpr unsigned data_bit(unsigned mask, unsigned value) {
    return (mask & value) != 0 ? 1U : 0U;
}

constexpr unsigned signature_feedback(Signature r, unsigned mask, unsigned value) {
    return ((r >> 6) ^ (r >> 8) ^ (r >> 11) ^ (r >> 15) ^ data_bit(mask, value)) & 1U;
}

// One clock: the feedback enters bit 0, bit 15 leaves after it has been tapped.
// Shift step from 0001 with data 0 gives 0002; 8000 with data 0 gives 0001.
constexpr Signature signature_shift_step(Signature r, unsigned mask, unsigned value) {
    return static_cast<Signature>(((r & 0x7FFFU) << 1) | signature_feedback(r, mask, value));
}

// The rotating variant: the feedback replaces bit 0 (the old bit 0 is lost),
// then all sixteen bits rotate up one place, so the feedback lands in bit 1
// and the old bit 15 comes back in at bit 0. From 0001 with data 0: 0000.
constexpr Signature signature_rotate_step(Signature r, unsigned mask, unsigned value) {
    const unsigned t = (r & 0xFFFEU) | signature_feedback(r, mask, value);
    return static_cast<Signature>(((t << 1) | (t >> 15)) & 0xFFFFU);
}

// `s` as four characters of the set 0123456789ACFHPU, high nibble first
// (so 00CD is 00FH), and a terminating NUL.
std::array<char, 5> render_signature(Signature s);

// Eight registers; entry i only ever sees data bit i (mask 1 << i).
struct BitSignatureBank {
    std::array<Signature, 8> entries{};
};

// One shift step per entry.
void catbox_feed(BitSignatureBank& bank, std::uint8_t byte);

// Two shift steps per entry with the same data bit: the byte is clocked in
// twice, as a 6502 free-running on NOPs presents it.
void nop6502_feed(BitSignatureBank& bank, std::uint8_t byte);

// A 16 x 16 matrix over GF(2) acting on a register value: column j is what
// the matrix makes of the value with only bit j set.
struct SignatureMatrix {
    std::array<std::uint16_t, 16> columns{};
};

constexpr Signature signature_matrix_apply(const SignatureMatrix& m, Signature r) {
    unsigned sum = 0;
    for (unsigned j = 0; j < 16; ++j) sum ^= m.columns[j] & (0U - ((r >> j) & 1U));
    return static_cast<Signature>(sum);
}

constexpr SignatureMatrix signature_matrix_product(const SignatureMatrix& a, const SignatureMatrix& b) {
    SignatureMatrix ab;
    for (unsigned j = 0; j < 16; ++j) ab.columns[j] = signature_matrix_apply(a, b.columns[j]);
    return ab;
}

// The inverse of an invertible matrix, by Gauss-Jordan elimination: row i
// holds bit i of every column, with the identity's row beside it in the
// high half.
constexpr SignatureMatrix signature_matrix_inverse(const SignatureMatrix& m) {
    std::uint32_t rows[16] = {};
    for (unsigned i = 0; i < 16; ++i) {
        for (unsigned j = 0; j < 16; ++j) rows[i] |= ((std::uint32_t{m.columns[j]} >> i) & 1U) << j;
        rows[i] |= std::uint32_t{1} << (16 + i);
    }
    for (unsigned col = 0; col < 16; ++col) {
        unsigned pivot = col;
        while (((rows[pivot] >> col) & 1U) == 0) ++pivot;
        const std::uint32_t t = rows[pivot];
        rows[pivot] = rows[col];
        rows[col] = t;
        for (unsigned i = 0; i < 16; ++i) {
            if (i != col && ((rows[i] >> col) & 1U) != 0) rows[i] ^= rows[col];
        }
    }
    SignatureMatrix inv;
    for (unsigned j = 0; j < 16; ++j) {
        for (unsigned i = 0; i < 16; ++i) {
            inv.columns[j] = static_cast<std::uint16_t>(inv.columns[j] | (((rows[i] >> (16 + j)) & 1U) << i));
        }
    }
    return inv;
}

// m^n by repeated squaring (m^0 is the identity): 2 log2(n) products at most.
constexpr SignatureMatrix signature_matrix_power(SignatureMatrix m, std::uint64_t n) {
    SignatureMatrix result;
    for (unsigned j = 0; j < 16; ++j) result.columns[j] = static_cast<std::uint16_t>(1U << j);
    for (; n != 0; n >>= 1) {
        if ((n & 1U) != 0) result = signature_matrix_product(result, m);
        m = signature_matrix_product(m, m);
    }
    return result;
}

// The matrix of one step with data bit 0: signature_shift_step, or
// signature_rotate_step where `rotating`.
constexpr SignatureMatrix signature_step_matrix(bool rotating = false) {
    SignatureMatrix m;
    for (unsigned j = 0; j < 16; ++j) {
        const auto e = static_cast<Signature>(1U << j);
        m.columns[j] = rotating ? signature_rotate_step(e, 1, 0) : signature_shift_step(e, 1, 0);
    }
    return m;
}

// A^n, where A is one signature_shift_step with data bit 0.
constexpr SignatureMatrix signature_step_power(std::uint64_t n) {
    return signature_matrix_power(signature_step_matrix(), n);
}

// A^n v, from a table of A^(2^k): n is taken modulo 65535, the order of A
// (the register's polynomial is primitive).
Signature signature_step_power_apply(Signature v, std::uint64_t n);

// What bytes leave in a 6502 NOP register from 0000, given what the same
// bytes leave in a CatBox register from 0000 (the same data bit).
//
// With e0 = 0001, a CatBox register ends at S(A) = sum of d[i] A^(N-1-i) e0
// over the data bits d. The NOP register takes each bit twice, so it ends at
// sum of d[i] (A + I) A^(2(N-1-i)) e0 = (A + I) S(A^2). Since q(A) = 0 for
// the characteristic polynomial q of A, phi(u mod q) = u(A) e0 is one to
// one from polynomials mod q onto registers (e0 generates them all), and
// S(A) = phi(D) with D(x) = sum of d[i] x^(N-1-i). Over GF(2), D(x^2) =
// D(x)^2, so S(A^2) = phi(D^2): with u = phi^-1(catbox) = sum of u[k] x^k,
//     nop = (A + I) sum of u[k] A^(2k) e0,
// a fixed linear map of the CatBox value, built at compile time from the
// shift step itself.
Signature nop6502_from_catbox(Signature catbox);

} // namespace romsig

#endif
