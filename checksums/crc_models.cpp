/*
 * Computes CRC values in two stages: raw reflected registers fed from zero, then a per-model step
 * that adds the initial value, bit order and final XOR. Register updates go through function
 * tables indexed by CrcRegister, with the form picked at run time from what the processor
 * supports. The second stage relies on a CRC register being linear under XOR, so the effect of the
 * initial value can be worked out from the message length alone. That uses a shared table of
 * zero-byte maps, built on first use.
 */
#include "checksums/crc_models.hpp"

#include <array>

#include "checksums/crc.hpp"

namespace romsig {

namespace {

template <typename Word, Word poly> Word portable_update(Word value, const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) value = crc_reflected_byte_by_bits<Word, poly>(value, data[i]);
    return value;
}

// Each register's byte steps, and its fold constants where the processor folds.
template <typename Word, Word poly, unsigned width> struct Register {
    // Takes and returns 32 bits whatever Word is, so that 16-bit and 32-bit registers fit one Form
    // table; the cast drops the bits above a 16-bit register.
    static std::uint32_t portable(std::uint32_t value, const std::uint8_t* data, std::size_t n) {
        return portable_update<Word, poly>(static_cast<Word>(value), data, n);
    }
#ifdef ROMSIG_X86_DISPATCH
    static constexpr CrcFoldConstants fold = crc_fold_constants<Word, poly, width>();
    static std::uint32_t pclmul(std::uint32_t value, const std::uint8_t* data, std::size_t n) {
        return crc_update_folded(static_cast<Word>(value), data, n, 64, crc_fold_pclmul, fold, portable_update<Word, poly>);
    }
    static std::uint32_t vpclmul(std::uint32_t value, const std::uint8_t* data, std::size_t n) {
        return crc_update_folded(static_cast<Word>(value), data, n, 128, crc_fold_vpclmul, fold, portable_update<Word, poly>);
    }
#endif
};

using R8005 = Register<std::uint16_t, 0xA001, 16>;
using R1021 = Register<std::uint16_t, 0x8408, 16>;
using R3d65 = Register<std::uint16_t, 0xA6BC, 16>;
using R04c11db7 = Register<std::uint32_t, 0xEDB88320, 32>;
using R1edc6f41 = Register<std::uint32_t, 0x82F63B78, 32>;

// Indexed by the enumerator's value, so this table, widths and the form tables must all keep the
// order of CrcRegister, and each polynomial must match its Register alias above.
constexpr std::uint32_t polys[crc_register_count] = {0xA001, 0x8408, 0xA6BC, 0xEDB88320, 0x82F63B78};
constexpr unsigned widths[crc_register_count] = {16, 16, 16, 32, 32};

using Form = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);
constexpr Form portable_forms[crc_register_count] = {R8005::portable, R1021::portable, R3d65::portable,
                                                     R04c11db7::portable, R1edc6f41::portable};
#ifdef ROMSIG_X86_DISPATCH
constexpr Form pclmul_forms[crc_register_count] = {R8005::pclmul, R1021::pclmul, R3d65::pclmul, R04c11db7::pclmul,
                                                   R1edc6f41::pclmul};
constexpr Form vpclmul_forms[crc_register_count] = {R8005::vpclmul, R1021::vpclmul, R3d65::vpclmul,
                                                    R04c11db7::vpclmul, R1edc6f41::vpclmul};
#endif

unsigned index_of(CrcRegister reg) { return static_cast<unsigned>(reg); }

// The reflected register after one zero byte, one bit at a time.
std::uint32_t zero_byte(std::uint32_t value, std::uint32_t poly) {
    // With poly 0xA001, value 1 becomes 0xA001 after the first bit, 0xF001 after the second and
    // 0xC0C1 after all eight.
    for (int bit = 0; bit < 8; ++bit) value = (value & 1U) != 0 ? (value >> 1) ^ poly : value >> 1;
    return value;
}

// A linear map of `width`-bit registers, by what it makes of each bit.
struct BitMap {
    std::array<std::uint32_t, 32> of_bit{};
};

// XORs together the images of the bits set in v, which is enough because the map is linear. Bits
// of v at or above width are ignored.
std::uint32_t apply(const BitMap& m, std::uint32_t v, unsigned width) {
    std::uint32_t r = 0;
    for (unsigned k = 0; k < width; ++k) {
        if (((v >> k) & 1U) != 0) r ^= m.of_bit[k];
    }
    return r;
}

BitMap compose(const BitMap& outer, const BitMap& inner, unsigned width) {
    BitMap m;
    // The images of the single bits define the whole map, so sending each one through inner and
    // then outer gives the combined map.
    for (unsigned k = 0; k < width; ++k) m.of_bit[k] = apply(outer, inner.of_bit[k], width);
    return m;
}

} // namespace

unsigned crc_register_width(CrcRegister reg) { return widths[index_of(reg)]; }
std::uint32_t crc_register_poly(CrcRegister reg) { return polys[index_of(reg)]; }

std::uint32_t crc_register_update_portable(CrcRegister reg, std::uint32_t value, const std::uint8_t* data,
                                           std::size_t n) {
    return portable_forms[index_of(reg)](value, data, n);
}

#ifdef ROMSIG_X86_DISPATCH
std::uint32_t crc_register_update_pclmul(CrcRegister reg, std::uint32_t value, const std::uint8_t* data, std::size_t n) {
    return pclmul_forms[index_of(reg)](value, data, n);
}

std::uint32_t crc_register_update_vpclmul(CrcRegister reg, std::uint32_t value, const std::uint8_t* data,
                                          std::size_t n) {
    return vpclmul_forms[index_of(reg)](value, data, n);
}
#endif

std::uint32_t crc_register_update(CrcRegister reg, std::uint32_t value, const std::uint8_t* data, std::size_t n) {
#ifdef ROMSIG_X86_DISPATCH
    if (use_crc_vpclmul()) return crc_register_update_vpclmul(reg, value, data, n);
    if (use_crc_pclmul()) return crc_register_update_pclmul(reg, value, data, n);
#endif
    return crc_register_update_portable(reg, value, data, n);
}

namespace {

// Each register's maps of 2^j zero bytes, j from 0 to 63: one zero byte,
// squared again and again.
struct ZeroPowers {
    std::array<std::array<BitMap, 64>, crc_register_count> of{};
    ZeroPowers() {
        for (unsigned r = 0; r < crc_register_count; ++r) {
            const unsigned width = widths[r];
            BitMap step;
            for (unsigned k = 0; k < width; ++k) step.of_bit[k] = zero_byte(std::uint32_t{1} << k, polys[r]);
            for (unsigned j = 0; j < 64; ++j) {
                // Stored before squaring, so entry 0 is one zero byte, entry 1 two, entry 2 four.
                of[r][j] = step;
                step = compose(step, step, width);
            }
        }
    }
};

const ZeroPowers& zero_powers() {
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // safe when threads race to it.
    static const ZeroPowers powers;
    return powers;
}

} // namespace

std::uint32_t crc_register_zeros(CrcRegister reg, std::uint32_t value, std::uint64_t zeros) {
    const unsigned r = index_of(reg), width = widths[r];
    const auto& powers = zero_powers().of[r];
    // Walks the binary digits of the count: 5 zeros is 101 in binary, so powers[0] and powers[2]
    // apply, for 1 + 4 bytes. The order is free because powers of one map commute. A count of 0
    // returns value unchanged.
    for (unsigned j = 0; zeros != 0; ++j, zeros >>= 1) {
        if ((zeros & 1U) != 0) value = apply(powers[j], value, width);
    }
    return value;
}

std::uint8_t bits_reversed(std::uint8_t byte) {
    unsigned r = 0;
    for (unsigned i = 0; i < 8; ++i) r |= ((byte >> i) & 1U) << (7 - i);
    return static_cast<std::uint8_t>(r);
}

std::uint32_t bits_reversed(std::uint32_t value, unsigned width) {
    std::uint32_t r = 0;
    // Bit i moves to width - 1 - i, so 0x1021 at width 16 gives 0x8408; bits above width are
    // dropped.
    for (unsigned i = 0; i < width; ++i) r |= ((value >> i) & 1U) << (width - 1 - i);
    return r;
}

std::uint32_t crc_model_value(const CrcModel& model, std::uint32_t plain, std::uint32_t reversed, std::uint64_t length) {
    const unsigned width = model.width;
    // The initial register as the reflected register holds it (its bits in
    // the reverse order), carried past the message.
    const std::uint32_t start = bits_reversed(model.init, width);
    // By linearity, the register fed from start equals start carried through length zero bytes,
    // XORed with the register fed from 0. So length must be the exact byte count behind plain or
    // reversed, and only the one matching model.reflected is read.
    std::uint32_t reg = crc_register_zeros(model.reg, start, length) ^ (model.reflected ? plain : reversed);
    if (model.with_length) {
        // The length, least significant byte first, as few bytes as it takes.
        for (std::uint64_t left = length; left != 0; left >>= 8) {
            // Reversed like the message bytes of an unreflected model. Length 9 feeds the single
            // byte 0x90, 256 feeds 0x00 then 0x80, and 0 feeds nothing.
            const std::uint8_t b = bits_reversed(static_cast<std::uint8_t>(left & 0xFF));
            reg = crc_register_update_portable(model.reg, reg, &b, 1);
        }
    }
    const std::uint32_t value = model.reflected ? reg : bits_reversed(reg, width);
    // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
    const std::uint32_t mask = width == 32 ? 0xFFFFFFFFU : (std::uint32_t{1} << width) - 1;
    return (value ^ model.xorout) & mask;
}

std::uint32_t crc_model_of(const CrcModel& model, const std::uint8_t* data, std::size_t n) {
    std::uint32_t plain = 0, reversed = 0;
    if (model.reflected) {
        plain = crc_register_update(model.reg, 0, data, n);
    } else {
        // Bytes are reversed and fed singly through the portable form, since the stored data is
        // not in the order the register takes. The register starts at 0 because crc_model_value
        // brings in init later.
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = bits_reversed(data[i]);
            reversed = crc_register_update_portable(model.reg, reversed, &b, 1);
        }
    }
    return crc_model_value(model, plain, reversed, n);
}

} // namespace romsig
