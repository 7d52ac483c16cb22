// The CRC-16s and CRC-32s that EPROM programmers and ROM tools show, as the
// CRC catalogue defines them (width, polynomial, initial register, input
// and output reflected, final XOR) with its check value, the CRC of the
// nine bytes "123456789"; and POSIX cksum, which feeds the length after
// the bytes.
//
// Each is computed from one of a few reflected registers fed from 0: a
// model whose input is not reflected is the reflected register of the
// reversed polynomial fed the bytes with their bits reversed, read back
// reflected. Those registers fold 16 bytes at a time by carry-less
// multiplication where the processor has it (crc_fold_pclmul), and take
// byte steps elsewhere; a register's initial value and the parts of a
// message are joined afterwards by crc_register_zeros, since a register fed
// from r is the one fed from 0 XOR r carried through as many zero bytes.
#ifndef ROMSIG_CHECKSUMS_CRC_MODELS_HPP
#define ROMSIG_CHECKSUMS_CRC_MODELS_HPP

#include <cstddef>
#include <cstdint>

#include "checksums/cpu.hpp"

namespace romsig {

// The reflected registers: the reversed polynomial and width of each.
enum class CrcRegister : unsigned {
    r8005,      // 0x8005 reflected: 0xA001
    r1021,      // 0x1021: 0x8408
    r3d65,      // 0x3D65: 0xA6BC
    r04c11db7,  // 0x04C11DB7: 0xEDB88320
    r1edc6f41,  // 0x1EDC6F41: 0x82F63B78
};
constexpr unsigned crc_register_count = 5;

struct CrcModel {
    const char* name;       // the catalogue's, "CRC-16/ARC"
    unsigned width;         // 16 or 32
    CrcRegister reg;
    bool reflected;         // input and output reflected
    std::uint32_t init;
    std::uint32_t xorout;
    std::uint32_t check;    // of "123456789"
    bool with_length;       // POSIX cksum: the length's bytes fed after the message
};

constexpr CrcModel crc_models[] = {
    {"CRC-16/ARC", 16, CrcRegister::r8005, true, 0x0000, 0x0000, 0xBB3D, false},
    {"CRC-16/IBM-3740", 16, CrcRegister::r1021, false, 0xFFFF, 0x0000, 0x29B1, false},
    {"CRC-16/XMODEM", 16, CrcRegister::r1021, false, 0x0000, 0x0000, 0x31C3, false},
    {"CRC-16/KERMIT", 16, CrcRegister::r1021, true, 0x0000, 0x0000, 0x2189, false},
    {"CRC-16/MODBUS", 16, CrcRegister::r8005, true, 0xFFFF, 0x0000, 0x4B37, false},
    {"CRC-16/IBM-SDLC", 16, CrcRegister::r1021, true, 0xFFFF, 0xFFFF, 0x906E, false},
    {"CRC-16/UMTS", 16, CrcRegister::r8005, false, 0x0000, 0x0000, 0xFEE8, false},
    {"CRC-16/DNP", 16, CrcRegister::r3d65, true, 0x0000, 0xFFFF, 0xEA82, false},
    {"CRC-16/GENIBUS", 16, CrcRegister::r1021, false, 0xFFFF, 0xFFFF, 0xD64E, false},
    {"CRC-32/ISO-HDLC", 32, CrcRegister::r04c11db7, true, 0xFFFFFFFF, 0xFFFFFFFF, 0xCBF43926, false},
    {"CRC-32/BZIP2", 32, CrcRegister::r04c11db7, false, 0xFFFFFFFF, 0xFFFFFFFF, 0xFC891918, false},
    {"CRC-32/MPEG-2", 32, CrcRegister::r04c11db7, false, 0xFFFFFFFF, 0x00000000, 0x0376E6E7, false},
    {"CRC-32/CKSUM", 32, CrcRegister::r04c11db7, false, 0x00000000, 0xFFFFFFFF, 0x765E7680, false},
    {"cksum (POSIX, with the length)", 32, CrcRegister::r04c11db7, false, 0x00000000, 0xFFFFFFFF, 0x377A6011, true},
    {"CRC-32/JAMCRC", 32, CrcRegister::r04c11db7, true, 0xFFFFFFFF, 0x00000000, 0x340BC6D9, false},
    {"CRC-32/ISCSI", 32, CrcRegister::r1edc6f41, true, 0xFFFFFFFF, 0xFFFFFFFF, 0xE3069283, false},
};
constexpr std::size_t crc_model_count = sizeof crc_models / sizeof crc_models[0];

// The registers' parts: width, reversed polynomial.
unsigned crc_register_width(CrcRegister reg);
std::uint32_t crc_register_poly(CrcRegister reg);

// Feeds `n` bytes to reflected register `value` of `reg`: the widest form
// this processor has, or each form by name.
std::uint32_t crc_register_update(CrcRegister reg, std::uint32_t value, const std::uint8_t* data, std::size_t n);
std::uint32_t crc_register_update_portable(CrcRegister reg, std::uint32_t value, const std::uint8_t* data,
                                           std::size_t n);
#ifdef ROMSIG_X86_DISPATCH
// The folded forms, where the processor has them (use_crc_pclmul(), use_crc_vpclmul()).
std::uint32_t crc_register_update_pclmul(CrcRegister reg, std::uint32_t value, const std::uint8_t* data,
                                         std::size_t n);
std::uint32_t crc_register_update_vpclmul(CrcRegister reg, std::uint32_t value, const std::uint8_t* data,
                                          std::size_t n);
#endif

// The register `value` carried through `zeros` zero bytes, in about 64
// steps whatever their number.
std::uint32_t crc_register_zeros(CrcRegister reg, std::uint32_t value, std::uint64_t zeros);

// The bits of `byte` in the opposite order; of the low `width` bits of `value`.
std::uint8_t bits_reversed(std::uint8_t byte);
std::uint32_t bits_reversed(std::uint32_t value, unsigned width);

// A model's value of a message whose registers fed from 0 are
// `plain` (of the bytes as they are) and `reversed` (of the bytes with
// their bits reversed), `length` bytes long.
std::uint32_t crc_model_value(const CrcModel& model, std::uint32_t plain, std::uint32_t reversed, std::uint64_t length);

// A model's value of `n` bytes, straight from them.
std::uint32_t crc_model_of(const CrcModel& model, const std::uint8_t* data, std::size_t n);

} // namespace romsig

#endif
