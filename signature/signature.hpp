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
#include <cstdint>
#include <cstdio>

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

// Writes `s` as four characters of the set 0123456789ACFHPU, high nibble
// first (so 00CD is written 00FH). No separator or line end.
void render_signature(std::FILE* out, Signature s);

// Eight registers; entry i only ever sees data bit i (mask 1 << i).
struct BitSignatureBank {
    std::array<Signature, 8> entries{};
};

// One shift step per entry.
void catbox_feed(BitSignatureBank& bank, std::uint8_t byte);

// Two shift steps per entry with the same data bit: the byte is clocked in
// twice, as a 6502 free-running on NOPs presents it.
void nop6502_feed(BitSignatureBank& bank, std::uint8_t byte);

} // namespace romsig

#endif
