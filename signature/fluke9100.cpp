#include "signature/fluke9100.hpp"

namespace romsig {

Signature fluke9100_feed(Signature reg, unsigned bit, const std::uint8_t* data, std::size_t n) {
    const unsigned mask = 1U << bit;
    for (std::size_t i = 0; i < n; ++i) {
        reg = signature_shift_step(reg, mask, data[i]);
    }
    return reg;
}

} // namespace romsig
