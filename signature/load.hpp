// Eight bytes as one word in a fixed byte order, whatever the host's.
#ifndef ROMSIG_SIGNATURE_LOAD_HPP
#define ROMSIG_SIGNATURE_LOAD_HPP

#include <cstdint>
#include <cstring>

namespace romsig {

inline std::uint64_t byte_swap64(std::uint64_t w) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap64(w);
#else
    std::uint64_t r = 0;
    for (int k = 0; k < 8; ++k, w >>= 8) r = (r << 8) | (w & 0xFFU);
    return r;
#endif
}

constexpr bool host_is_little_endian() {
#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return false;
#else
    return true;
#endif
}

// The first byte in the low bits.
inline std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return host_is_little_endian() ? w : byte_swap64(w);
}

// The first byte in the high bits.
inline std::uint64_t load_be64(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return host_is_little_endian() ? byte_swap64(w) : w;
}

} // namespace romsig

#endif
