// Addresses as the tools print them: "0x", then capital hex digits, as many
// as the image's last address takes (and at least `least`), so that the
// addresses of one image line up.
#ifndef ROMSIG_REPORT_ADDRESSES_HPP
#define ROMSIG_REPORT_ADDRESSES_HPP

#include <cstdint>
#include <string>

namespace romsig {

// The digits of the last address of `size` bytes; one for an empty image.
int address_digits(std::uint64_t size, int least = 1);

// "0x1FFE" for 0x1FFE at 4 digits.
std::string hex_address(std::uint64_t at, int digits);

} // namespace romsig

#endif
