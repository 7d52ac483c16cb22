#include "signature/fluke9100.hpp"

#if defined(__SSE2__) && !defined(ROMSIG_NO_SIMD)
#include <emmintrin.h>
#endif

#include "signature/load.hpp"

namespace romsig {

namespace {

// Bit `bit` of each of 64 bytes, byte k's at bit k.
inline std::uint64_t gather_plane64(const std::uint8_t* p, unsigned bit) {
    std::uint64_t d = 0;
#if defined(__SSE2__) && !defined(ROMSIG_NO_SIMD)
    // Shifting each 64-bit lane up by 7 - bit brings bit `bit` of every byte
    // to that byte's top bit, which is what movemask collects.
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(7 - bit));
    for (unsigned g = 0; g < 4; ++g) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g));
        const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_sll_epi64(v, count)));
        d |= std::uint64_t{m} << (16 * g);
    }
#else
    // The multiply moves byte k's bit to bit 56 + k without carries, since
    // every partial product lands on a bit of its own.
    for (unsigned g = 0; g < 8; ++g) {
        const std::uint64_t w = (load_le64(p + 8 * g) >> bit) & 0x0101010101010101ULL;
        d |= ((w * 0x0102040810204080ULL) >> 56) << (8 * g);
    }
#endif
    return d;
}

constexpr std::uint64_t reverse16(std::uint64_t v) {
    std::uint64_t r = 0;
    for (unsigned i = 0; i < 16; ++i) r |= ((v >> i) & 1U) << (15 - i);
    return r;
}

} // namespace

// Twenty-eight clocks at once. Let s be the bits that enter the register,
// one per clock, and d the data bits; the register is always the last
// sixteen of s. The shift step is s[n] = s[n-7] ^ s[n-9] ^ s[n-12] ^
// s[n-16] ^ d[n], i.e. p(z) s = d with p = 1 + z^7 + z^9 + z^12 + z^16.
// Over GF(2) squaring is linear, so p^4 = 1 + z^28 + z^36 + z^48 + z^64 and
// p^4 s = p^3 d reads
//     s[n] = s[n-28] ^ s[n-36] ^ s[n-48] ^ s[n-64] ^ e[n],
//     e = p^2 e1 = e1[n] ^ e1[n-14] ^ e1[n-18] ^ e1[n-24] ^ e1[n-32],
//     e1 = p d = d[n] ^ d[n-7] ^ d[n-9] ^ d[n-12] ^ d[n-16],
// in which no new bit depends on any of the 27 before it. e depends on the
// data alone and is formed 64 bits at a time, off the register's chain.
//
// `hist` keeps the last 64 bits of s with the newest at bit 63, so that the
// data bits, gathered first byte lowest, line up with it without reversal:
// s[n+t-L] stands at bit 64 - L + t. The recurrence holds once the clocks
// it reaches back to (48 of p^3, then 16 of p) belong to this call, so the
// first 48 clocks of a call go through the reference step, and so does a
// tail of fewer than 64 bytes.
Signature fluke9100_feed(Signature reg, unsigned bit, const std::uint8_t* data, std::size_t n) {
    const unsigned mask = 1U << bit;
    constexpr std::size_t warm_up = 48;
    constexpr std::size_t group = 64;
    if (n < warm_up + group) {
        for (std::size_t i = 0; i < n; ++i) reg = signature_shift_step(reg, mask, data[i]);
        return reg;
    }

    // Each history holds its newest bit at bit 63.
    std::uint64_t hist = reverse16(reg) << 48;
    std::uint64_t dhist = 0;
    std::uint64_t e1hist = 0;  // its first sixteen bits are never read
    std::size_t i = 0;
    for (; i < warm_up; ++i) {
        const std::uint64_t d = data_bit(mask, data[i]);
        const std::uint64_t e1 = d ^ (dhist >> 57) ^ (dhist >> 55) ^ (dhist >> 52) ^ (dhist >> 48);
        reg = signature_shift_step(reg, mask, data[i]);
        hist = (hist >> 1) | (std::uint64_t{reg & 1U} << 63);
        dhist = (dhist >> 1) | (d << 63);
        e1hist = (e1hist >> 1) | ((e1 & 1U) << 63);
    }
    for (; n - i >= group; i += group) {
        const std::uint64_t d = gather_plane64(data + i, bit);
        // x[n+m-L] for every m at once: x moved up by L, the bits before
        // this group coming in from below.
        const std::uint64_t e1 = d ^ ((d << 7) | (dhist >> 57)) ^ ((d << 9) | (dhist >> 55)) ^
                                 ((d << 12) | (dhist >> 52)) ^ ((d << 16) | (dhist >> 48));
        const std::uint64_t e = e1 ^ ((e1 << 14) | (e1hist >> 50)) ^ ((e1 << 18) | (e1hist >> 46)) ^
                                ((e1 << 24) | (e1hist >> 40)) ^ ((e1 << 32) | (e1hist >> 32));
        // 64 clocks: two steps of 28 and one of 8.
        for (unsigned done = 0; done < 64; done += 28) {
            const unsigned k = done + 28 <= 64 ? 28 : 64 - done;
            const std::uint64_t fresh = (hist >> 36) ^ (hist >> 28) ^ (hist >> 16) ^ hist ^ (e >> done);
            hist = (hist >> k) | (fresh << (64 - k));
        }
        dhist = d;
        e1hist = e1;
    }
    reg = static_cast<Signature>(reverse16(hist >> 48));
    for (; i < n; ++i) reg = signature_shift_step(reg, mask, data[i]);
    return reg;
}

Signature signature_matrix_apply(const SignatureMatrix& m, Signature r) {
    unsigned sum = 0;
    for (unsigned j = 0; j < 16; ++j) sum ^= m.columns[j] & (0U - ((r >> j) & 1U));
    return static_cast<Signature>(sum);
}

SignatureMatrix signature_matrix_product(const SignatureMatrix& a, const SignatureMatrix& b) {
    SignatureMatrix ab;
    for (unsigned j = 0; j < 16; ++j) ab.columns[j] = signature_matrix_apply(a, b.columns[j]);
    return ab;
}

SignatureMatrix signature_step_power(std::uint64_t n) {
    SignatureMatrix result, square;
    for (unsigned j = 0; j < 16; ++j) {
        result.columns[j] = static_cast<std::uint16_t>(1U << j);
        square.columns[j] = signature_shift_step(static_cast<Signature>(1U << j), 1, 0);
    }
    for (; n != 0; n >>= 1) {
        if ((n & 1U) != 0) result = signature_matrix_product(result, square);
        square = signature_matrix_product(square, square);
    }
    return result;
}

Fluke9100Signatures fluke9100_predict(const BitSignatureBank& catbox, std::uint64_t size) {
    const SignatureMatrix a_n = signature_step_power(size);
    Fluke9100Signatures s;
    for (unsigned p = 8; p-- > 0;) {
        s.fluke9100 = static_cast<Signature>(signature_matrix_apply(a_n, s.fluke9100) ^ catbox.entries[p]);
    }
    for (unsigned p = 0; p < 8; ++p) {
        s.fluke9100_backwards =
            static_cast<Signature>(signature_matrix_apply(a_n, s.fluke9100_backwards) ^ catbox.entries[p]);
    }
    return s;
}

} // namespace romsig
