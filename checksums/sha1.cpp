#include "checksums/sha1.hpp"

namespace romsig {

namespace {

constexpr std::uint32_t rotl(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

} // namespace

void sha1_compress(std::array<std::uint32_t, 5>& state, const std::uint8_t* block) {
    std::uint32_t w[80];
    for (unsigned t = 0; t < 16; ++t) {
        w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
               (std::uint32_t{block[4 * t + 2]} << 8) | std::uint32_t{block[4 * t + 3]};
    }
    for (unsigned t = 16; t < 80; ++t) {
        w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (unsigned t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t temp = rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

bool sha1_feed(Sha1Digest& digest, std::uint8_t byte) {
    digest.block[digest.block_index++] = byte;
    bool wrapped = false;
    digest.bit_count_low += 8;
    if (digest.bit_count_low == 0) {
        ++digest.bit_count_high;
        wrapped = digest.bit_count_high == 0;
    }
    if (digest.block_index == 64) {
        sha1_compress(digest.state, digest.block.data());
        digest.block_index = 0;
    }
    return wrapped;
}

void sha1_finish(Sha1Digest& digest) {
    auto& block = digest.block;
    unsigned i = digest.block_index;
    block[i++] = 0x80;
    if (i > 56) {
        // No room left for the length: close this block and start another.
        while (i < 64) block[i++] = 0x00;
        sha1_compress(digest.state, block.data());
        i = 0;
    }
    while (i < 56) block[i++] = 0x00;
    for (unsigned k = 0; k < 4; ++k) {
        block[56 + k] = static_cast<std::uint8_t>(digest.bit_count_high >> (24 - 8 * k));
        block[60 + k] = static_cast<std::uint8_t>(digest.bit_count_low >> (24 - 8 * k));
    }
    sha1_compress(digest.state, block.data());
    digest.block_index = 0;
}

} // namespace romsig
