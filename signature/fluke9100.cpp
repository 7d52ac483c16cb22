#include "signature/fluke9100.hpp"

#if defined(__SSE2__) && !defined(ROMSIG_NO_SIMD)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "checksums/crc.hpp"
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
Signature fluke9100_feed_portable(Signature reg, unsigned bit, const std::uint8_t* data, std::size_t n) {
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

#ifdef ROMSIG_X86_DISPATCH
namespace {

// The register as a remainder. With A one shift step with data 0 and e0 the
// value 0001, clocking data bits d[0..N-1] into 0000 leaves
//     R = sum of d[i] A^(N-1-i) e0,
// and since q(A) = 0 for q = x^16 + x^9 + x^7 + x^4 + 1, the characteristic
// polynomial of A (taps 7, 9, 12, 16), the map phi(x^k mod q) = A^k e0 is
// well defined and one to one: R = phi(D mod q), D = sum of d[i] x^(N-1-i).
// A reflected CRC with polynomial q fed the same bits, first bit at bit 0,
// holds V = D x^16 mod q, the coefficient of x^(15-j) at bit j; so R =
// G(V) with column j of G equal to phi(x^(15-j-16)) = A^(-1-j) e0. A
// register r ahead of the data is G^-1(r) ahead of the CRC: G(V0 x^N) =
// A^N G(V0). The CRC then folds by carry-less multiplication like the
// others, 128 data bytes per 16-byte block of the gathered bit plane.
constexpr std::uint16_t q_reversed = 0x8940;  // x^0, x^4, x^7, x^9 in reflected order

// A^-1: r = A u keeps u's bits 0..14 in r's bits 1..15, and r's bit 0 is
// u6 ^ u8 ^ u11 ^ u15, which gives back u15.
constexpr Signature step_back(Signature r) {
    const unsigned low = r >> 1U;
    const unsigned top = (r ^ (low >> 6) ^ (low >> 8) ^ (low >> 11)) & 1U;
    return static_cast<Signature>(low | (top << 15));
}

constexpr SignatureMatrix register_from_remainder() {
    SignatureMatrix g;
    Signature c = step_back(1);
    for (unsigned j = 0; j < 16; ++j, c = step_back(c)) g.columns[j] = c;
    return g;
}

constexpr SignatureMatrix remainder_to_register = register_from_remainder();
constexpr SignatureMatrix register_to_remainder = signature_matrix_inverse(remainder_to_register);
constexpr CrcFoldConstants plane_fold = crc_fold_constants<std::uint16_t, q_reversed, 16>();

// Bytes of the plane one at a time through the reference byte step.
std::uint16_t plane_bytes(std::uint16_t v, const std::uint8_t* plane, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) v = crc_reflected_byte<std::uint16_t, q_reversed>(v, plane[k]);
    return v;
}

} // namespace

Signature fluke9100_feed_pclmul(Signature reg, unsigned bit, const std::uint8_t* data, std::size_t n) {
    std::uint16_t v = signature_matrix_apply(register_to_remainder, reg);
    // The plane of 8 KiB of data at a time, 64 bytes to a word.
    constexpr std::size_t chunk_groups = 128;
    std::uint8_t plane[8 * chunk_groups];
    std::size_t i = 0;
    while (n - i >= 64) {
        const std::size_t groups = std::min((n - i) / 64, chunk_groups);
        for (std::size_t g = 0; g < groups; ++g) {
            const std::uint64_t w = gather_plane64(data + i + 64 * g, bit);
            std::memcpy(plane + 8 * g, &w, 8);  // x86: little-endian, first byte's bit lowest
        }
        v = crc_update_folded(v, plane, 8 * groups, 64, crc_fold_pclmul, plane_fold, plane_bytes);
        i += 64 * groups;
    }
    for (; i < n; ++i) {
        v = crc_reflected_bit<std::uint16_t, q_reversed>(static_cast<std::uint16_t>(v ^ data_bit(1U << bit, data[i])));
    }
    return signature_matrix_apply(remainder_to_register, v);
}
#endif

Signature fluke9100_feed(Signature reg, unsigned bit, const std::uint8_t* data, std::size_t n) {
#ifdef ROMSIG_X86_DISPATCH
    if (use_crc_pclmul()) return fluke9100_feed_pclmul(reg, bit, data, n);
#endif
    return fluke9100_feed_portable(reg, bit, data, n);
}

Fluke9100Signatures fluke9100_predict(const BitSignatureBank& catbox, std::uint64_t size) {
    Fluke9100Signatures s;
    for (unsigned p = 8; p-- > 0;) {
        s.fluke9100 = static_cast<Signature>(signature_step_power_apply(s.fluke9100, size) ^ catbox.entries[p]);
    }
    for (unsigned p = 0; p < 8; ++p) {
        s.fluke9100_backwards =
            static_cast<Signature>(signature_step_power_apply(s.fluke9100_backwards, size) ^ catbox.entries[p]);
    }
    return s;
}

} // namespace romsig
