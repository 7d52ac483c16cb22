#include "report/addresses.hpp"

#include <cstdio>

namespace romsig {

int address_digits(std::uint64_t size, int least) {
    int digits = 1;
    // Counted in 64 bits, where the caller's size_t may have 32.
    for (std::uint64_t last = size == 0 ? 0 : size - 1; (last >>= 4) != 0;) ++digits;
    return digits < least ? least : digits;
}

std::string hex_address(std::uint64_t at, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(at));
    return text;
}

} // namespace romsig
