#include "checksums/sha1.hpp"

namespace romsig {

namespace {

constexpr std::uint32_t rotl(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

constexpr std::uint32_t choose(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return (b & c) | (~b & d); }
constexpr std::uint32_t parity(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; }
constexpr std::uint32_t majority(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return (b & c) | (b & d) | (c & d);
}

} // namespace

// One step of the standard; the caller renames the five words instead of
// moving them, so each group of five steps leaves them where they started.
#define ROMSIG_SHA1_STEP(f, k, a, b, c, d, e, t) \
    do {                                          \
        e += rotl(a, 5) + (f) + (k) + w[t];       \
        b = rotl(b, 30);                          \
    } while (0)

#define ROMSIG_SHA1_FIVE(f_of, k, t)                                  \
    do {                                                              \
        ROMSIG_SHA1_STEP(f_of(b, c, d), k, a, b, c, d, e, (t));       \
        ROMSIG_SHA1_STEP(f_of(a, b, c), k, e, a, b, c, d, (t) + 1);   \
        ROMSIG_SHA1_STEP(f_of(e, a, b), k, d, e, a, b, c, (t) + 2);   \
        ROMSIG_SHA1_STEP(f_of(d, e, a), k, c, d, e, a, b, (t) + 3);   \
        ROMSIG_SHA1_STEP(f_of(c, d, e), k, b, c, d, e, a, (t) + 4);   \
    } while (0)

void sha1_compress(std::array<std::uint32_t, 5>& state, const std::uint8_t* block) {
    std::uint32_t w[80];
    for (unsigned t = 0; t < 16; ++t) {
        w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
               (std::uint32_t{block[4 * t + 2]} << 8) | std::uint32_t{block[4 * t + 3]};
    }
    // Unrolled, the schedule costs a third of what the rolled loop does.
#pragma GCC unroll 64
    for (unsigned t = 16; t < 80; ++t) {
        w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // Written out: left as loops, compilers keep the renaming in memory.
    ROMSIG_SHA1_FIVE(choose, 0x5A827999U, 0);
    ROMSIG_SHA1_FIVE(choose, 0x5A827999U, 5);
    ROMSIG_SHA1_FIVE(choose, 0x5A827999U, 10);
    ROMSIG_SHA1_FIVE(choose, 0x5A827999U, 15);
    ROMSIG_SHA1_FIVE(parity, 0x6ED9EBA1U, 20);
    ROMSIG_SHA1_FIVE(parity, 0x6ED9EBA1U, 25);
    ROMSIG_SHA1_FIVE(parity, 0x6ED9EBA1U, 30);
    ROMSIG_SHA1_FIVE(parity, 0x6ED9EBA1U, 35);
    ROMSIG_SHA1_FIVE(majority, 0x8F1BBCDCU, 40);
    ROMSIG_SHA1_FIVE(majority, 0x8F1BBCDCU, 45);
    ROMSIG_SHA1_FIVE(majority, 0x8F1BBCDCU, 50);
    ROMSIG_SHA1_FIVE(majority, 0x8F1BBCDCU, 55);
    ROMSIG_SHA1_FIVE(parity, 0xCA62C1D6U, 60);
    ROMSIG_SHA1_FIVE(parity, 0xCA62C1D6U, 65);
    ROMSIG_SHA1_FIVE(parity, 0xCA62C1D6U, 70);
    ROMSIG_SHA1_FIVE(parity, 0xCA62C1D6U, 75);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

#undef ROMSIG_SHA1_FIVE
#undef ROMSIG_SHA1_STEP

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

bool sha1_update(Sha1Digest& digest, const std::uint8_t* data, std::size_t n) {
    const std::uint64_t added = std::uint64_t{n} * 8;
    const std::uint64_t before = (std::uint64_t{digest.bit_count_high} << 32) | digest.bit_count_low;
    const std::uint64_t after = before + added;
    digest.bit_count_low = static_cast<std::uint32_t>(after);
    digest.bit_count_high = static_cast<std::uint32_t>(after >> 32);

    std::size_t i = 0;
    if (digest.block_index != 0) {
        while (i < n && digest.block_index < 64) digest.block[digest.block_index++] = data[i++];
        if (digest.block_index < 64) return after < before;
        sha1_compress(digest.state, digest.block.data());
        digest.block_index = 0;
    }
    for (; n - i >= 64; i += 64) sha1_compress(digest.state, data + i);
    while (i < n) digest.block[digest.block_index++] = data[i++];
    return after < before;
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
