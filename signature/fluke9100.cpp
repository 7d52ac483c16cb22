#include "signature/fluke9100.hpp"

#include "signature/load.hpp"

namespace romsig {

namespace {

// Bit `bit` of each of the eight bytes of `w`, the first byte's at bit 7.
// The multiply moves byte k's bit to bit 63 - k without carries, since
// every partial product lands on a bit of its own.
inline std::uint64_t gather_plane(std::uint64_t w, unsigned bit) {
    return (((w >> bit) & 0x0101010101010101ULL) * 0x8040201008040201ULL) >> 56;
}

} // namespace

// Fourteen clocks at once. Let s be the bits that enter the register, one
// per clock, and d the data bits; the register is always the last sixteen of
// s. The shift step is s[n] = s[n-7] ^ s[n-9] ^ s[n-12] ^ s[n-16] ^ d[n],
// i.e. p(x) s = d with p = 1 + x^7 + x^9 + x^12 + x^16. Multiplying by p
// again and squaring over GF(2), p^2 = 1 + x^14 + x^18 + x^24 + x^32, so
//     s[n] = s[n-14] ^ s[n-18] ^ s[n-24] ^ s[n-32] ^ e[n],
//     e[n] = d[n] ^ d[n-7] ^ d[n-9] ^ d[n-12] ^ d[n-16],
// in which no new bit depends on any of the thirteen before it. With the
// last 32 bits of s in `hist` (newest at bit 0) fourteen new bits are one
// XOR of four shifted copies. The e bits depend only on the data and are
// formed 56 at a time. It needs 32 bits of s and 16 of d from this call, so
// the first sixteen clocks (on top of the register's own sixteen bits) and
// any tail run through the reference step.
Signature fluke9100_feed(Signature reg, unsigned bit, const std::uint8_t* data, std::size_t n) {
    const unsigned mask = 1U << bit;
    constexpr std::size_t warm_up = 16;
    constexpr std::size_t group = 56;
    if (n < warm_up + group) {
        for (std::size_t i = 0; i < n; ++i) reg = signature_shift_step(reg, mask, data[i]);
        return reg;
    }

    std::uint64_t hist = reg;  // bit i: the bit that entered i + 1 clocks ago
    std::uint64_t dhist = 0;   // bit i: the data bit of i + 1 clocks ago
    std::size_t i = 0;
    for (; i < warm_up; ++i) {
        reg = signature_shift_step(reg, mask, data[i]);
        hist = (hist << 1) | (reg & 1U);
        dhist = (dhist << 1) | data_bit(mask, data[i]);
    }
    for (; n - i >= group; i += group) {
        std::uint64_t d = 0;  // 56 data bits, the first at bit 55
        for (std::size_t g = 0; g < group; g += 8) {
            d = (d << 8) | gather_plane(load_le64(data + i + g), bit);
        }
        // d[n-L] for every bit at once: d shifted down by L, with the
        // previous bits coming in from above. Bits past 55 are not used.
        const std::uint64_t e = d ^ ((d >> 7) | (dhist << 49)) ^ ((d >> 9) | (dhist << 47)) ^
                                ((d >> 12) | (dhist << 44)) ^ ((d >> 16) | (dhist << 40));
        for (int shift = 42; shift >= 0; shift -= 14) {
            const std::uint64_t fresh = hist ^ (hist >> 4) ^ (hist >> 10) ^ (hist >> 18) ^ (e >> shift);
            hist = (hist << 14) | (fresh & 0x3FFFU);
        }
        dhist = d;
    }
    reg = static_cast<Signature>(hist & 0xFFFFU);
    for (; i < n; ++i) reg = signature_shift_step(reg, mask, data[i]);
    return reg;
}

} // namespace romsig
