// Every first-pass accumulator fed one byte at a time through the plain
// one-clock steps, for holding the fast forms against.
#ifndef ROMSIG_TESTS_REFERENCE_HPP
#define ROMSIG_TESTS_REFERENCE_HPP

#include <array>
#include <cstdint>

#include "checksums/crc.hpp"
#include "checksums/sha1.hpp"
#include "report/first_pass.hpp"
#include "signature/fluke9010.hpp"
#include "signature/signature.hpp"

namespace romsig::test {

// The 6502 NOP bank that the report derives from the pass's CatBox bank.
inline std::array<Signature, 8> nop6502_of(const FirstPass& acc) {
    std::array<Signature, 8> nop{};
    for (unsigned bit = 0; bit < 8; ++bit) nop[bit] = nop6502_from_catbox(acc.catbox.entries[bit]);
    return nop;
}

struct ByteByByte {
    std::uint64_t size = 0;
    Checksum16 sum;
    std::uint16_t crc16 = 0;
    std::uint32_t crc32 = 0xFFFFFFFF;
    Sha1Digest sha1;
    BitSignatureBank catbox, nop, rotating;
    Fluke9010History history;

    void feed(std::uint8_t b) {
        ++size;
        sum.value = static_cast<std::uint16_t>(sum.value + b);
        crc16 = crc_reflected_byte<std::uint16_t, 0xA001>(crc16, b);
        crc32 = crc_reflected_byte<std::uint32_t, 0xEDB88320>(crc32, b);
        sha1_feed(sha1, b);
        catbox_feed(catbox, b);
        nop6502_feed(nop, b);
        fluke9010a_feed(rotating, b);
        fluke9010_feed(history, b);
    }

    // Whether `acc` holds exactly this state.
    bool same_as(const FirstPass& acc) const {
        return acc.size == size && acc.checksum16.value == sum.value && acc.crc16.value == crc16 &&
               acc.crc32.value == crc32 && acc.sha1.state == sha1.state &&
               acc.sha1.block_index == sha1.block_index && acc.sha1.bit_count_low == sha1.bit_count_low &&
               acc.sha1.bit_count_high == sha1.bit_count_high && acc.catbox.entries == catbox.entries &&
               nop6502_of(acc) == nop.entries && acc.rotating.entries == rotating.entries &&
               fluke9010_history_from(acc.rotating).entries == history.entries;
    }
};

// One whole-image register over one bit plane, one clock per byte.
inline Signature plane_by_steps(Signature reg, unsigned bit, const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) reg = signature_shift_step(reg, 1U << bit, data[i]);
    return reg;
}

} // namespace romsig::test

#endif
