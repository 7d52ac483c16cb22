// Faster forms of the bank steps, equal bit for bit to stepping each of the
// eight registers with the reference steps of signature.hpp.
//
// A bank is held byte-sliced: byte k of one 128-bit word holds bit k of all
// eight registers (bit i of byte k is bit k of register i), the shape of
// Fluke9010History. The taps 6, 8, 11 and 15 then become whole bytes, and
// one byte-wide XOR forms the feedback of all eight registers at once.
//
// Several clocks go at once as well. In the shift step a new byte reaches
// the lowest tap (byte 6) only after seven clocks, so up to seven feedback
// bytes can be formed together from the bytes before them: clock t (from 0)
// feeds back H[6-t] ^ H[8-t] ^ H[11-t] ^ H[15-t] ^ data(t), which after c
// clocks stands in byte c-1-t. In the rotating step the old byte 0 is
// dropped at every clock, so it can go six clocks: after c of them byte 0
// holds H[16-c], byte j (1..c) holds feedback c-j, and byte k > c holds
// H[k-c]; feedback t is H[6-t] ^ H[8-t] ^ H[11-t] ^ H[15-t] ^ data(t) again.
//
// `data` packs the data bytes of the c clocks, the first in byte c-1 and
// the last in byte 0.
#ifndef ROMSIG_SIGNATURE_SLICED_HPP
#define ROMSIG_SIGNATURE_SLICED_HPP

#include <cstdint>

#include "signature/fluke9010.hpp"
#include "signature/signature.hpp"

namespace romsig {

__extension__ typedef unsigned __int128 SliceWord;

constexpr SliceWord low_bytes(unsigned count) {
    return count >= 16 ? ~SliceWord{0} : (SliceWord{1} << (8 * count)) - 1;
}

template <unsigned clocks>
constexpr SliceWord sliced_shift(SliceWord s, std::uint64_t data) {
    static_assert(clocks >= 1 && clocks <= 7, "a new byte reaches tap 6 after seven clocks");
    constexpr unsigned c = clocks;
    const SliceWord f = (s >> (8 * (7 - c))) ^ (s >> (8 * (9 - c))) ^ (s >> (8 * (12 - c))) ^
                        (s >> (8 * (16 - c))) ^ data;
    return (s << (8 * c)) | (f & low_bytes(c));
}

template <unsigned clocks>
constexpr SliceWord sliced_rotate(SliceWord s, std::uint64_t data) {
    static_assert(clocks >= 1 && clocks <= 6, "byte 6 is reached by the wrapped bytes after six clocks");
    constexpr unsigned c = clocks;
    const SliceWord f = (s >> (8 * (6 - c))) ^ (s >> (8 * (8 - c))) ^ (s >> (8 * (11 - c))) ^
                        (s >> (8 * (15 - c))) ^ (SliceWord{data} << 8);
    const SliceWord turned = (s << (8 * c)) | (s >> (8 * (16 - c)));
    const SliceWord fed = low_bytes(c + 1) & ~low_bytes(1);
    return (turned & ~fed) | (f & fed);
}

// The bank of eight registers in sliced form and back.
constexpr SliceWord slice_bank(const BitSignatureBank& bank) {
    SliceWord s = 0;
    for (unsigned k = 0; k < 16; ++k) {
        std::uint64_t byte = 0;
        for (unsigned i = 0; i < 8; ++i) byte |= std::uint64_t{(bank.entries[i] >> k) & 1U} << i;
        s |= SliceWord{byte} << (8 * k);
    }
    return s;
}

constexpr BitSignatureBank unslice_bank(SliceWord s) {
    BitSignatureBank bank;
    for (unsigned k = 0; k < 16; ++k) {
        const auto byte = static_cast<unsigned>(s >> (8 * k)) & 0xFFU;
        for (unsigned i = 0; i < 8; ++i) {
            bank.entries[i] = static_cast<Signature>(bank.entries[i] | (((byte >> i) & 1U) << k));
        }
    }
    return bank;
}

// The history is already sliced: entry k is byte k.
constexpr SliceWord slice_history(const Fluke9010History& history) {
    SliceWord s = 0;
    for (unsigned k = 0; k < 16; ++k) s |= SliceWord{history.entries[k]} << (8 * k);
    return s;
}

constexpr Fluke9010History unslice_history(SliceWord s) {
    Fluke9010History history;
    for (unsigned k = 0; k < 16; ++k) history.entries[k] = static_cast<std::uint8_t>(s >> (8 * k));
    return history;
}

} // namespace romsig

#endif
