#include "signature/fluke9100.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "signature/load.hpp"

namespace romsig {

namespace {

// Bit `bit` of each of 64 bytes, byte k's at bit k.
inline std::uint64_t gather_plane64(const std::uint8_t* p, unsigned bit) {
    std::uint64_t d = 0;
#if defined(__SSE2__)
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

// Fourteen clocks at once. Let s be the bits that enter the register, one
// per clock, and d the data bits; the register is always the last sixteen of
// s. The shift step is s[n] = s[n-7] ^ s[n-9] ^ s[n-12] ^ s[n-16] ^ d[n],
// i.e. p(z) s = d with p = 1 + z^7 + z^9 + z^12 + z^16. Multiplying by p
// again, and since squaring over GF(2) gives p^2 = 1 + z^14 + z^18 + z^24
// + z^32,
//     s[n] = s[n-14] ^ s[n-18] ^ s[n-24] ^ s[n-32] ^ e[n],
//     e[n] = d[n] ^ d[n-7] ^ d[n-9] ^ d[n-12] ^ d[n-16],
// in which no new bit depends on any of the thirteen before it. The e bits
// depend on the data alone and are formed 64 at a time.
//
// `hist` keeps the last 64 bits of s with the newest at bit 63, so that the
// data bits, gathered first byte lowest, line up with it without reversal:
// s[n+t-L] stands at bit 64 - L + t. The recurrence needs 32 bits of s and
// 16 of d before the first fast step; the register gives sixteen, the first
// sixteen clocks of each call (by the reference step) the rest. A tail of
// fewer than 64 bytes also goes through the reference step.
Signature fluke9100_feed(Signature reg, unsigned bit, const std::uint8_t* data, std::size_t n) {
    const unsigned mask = 1U << bit;
    constexpr std::size_t warm_up = 16;
    constexpr std::size_t group = 64;
    if (n < warm_up + group) {
        for (std::size_t i = 0; i < n; ++i) reg = signature_shift_step(reg, mask, data[i]);
        return reg;
    }

    std::uint64_t hist = reverse16(reg) << 48;
    std::uint64_t dhist = 0;  // the last data bits, the newest at bit 63
    std::size_t i = 0;
    for (; i < warm_up; ++i) {
        reg = signature_shift_step(reg, mask, data[i]);
        hist = (hist >> 1) | (std::uint64_t{reg & 1U} << 63);
        dhist = (dhist >> 1) | (std::uint64_t{data_bit(mask, data[i])} << 63);
    }
    for (; n - i >= group; i += group) {
        const std::uint64_t d = gather_plane64(data + i, bit);
        // d[n+m-L] for every m at once: d moved up by L, the bits of the
        // previous group coming in from below.
        const std::uint64_t e = d ^ ((d << 7) | (dhist >> 57)) ^ ((d << 9) | (dhist >> 55)) ^
                                ((d << 12) | (dhist >> 52)) ^ ((d << 16) | (dhist >> 48));
        // 64 clocks: four steps of fourteen and one of eight.
        for (unsigned done = 0; done < 64; done += 14) {
            const unsigned k = done + 14 <= 64 ? 14 : 64 - done;
            const std::uint64_t fresh =
                (hist >> 50) ^ (hist >> 46) ^ (hist >> 40) ^ (hist >> 32) ^ (e >> done);
            hist = (hist >> k) | (fresh << (64 - k));
        }
        dhist = d;
    }
    reg = static_cast<Signature>(reverse16(hist >> 48));
    for (; i < n; ++i) reg = signature_shift_step(reg, mask, data[i]);
    return reg;
}

} // namespace romsig
