#include "checksums/sha1.hpp"

#include <cstring>

#ifdef ROMSIG_X86_DISPATCH
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__) && !defined(ROMSIG_NO_SIMD)
#define ROMSIG_SHA1_SCHEDULE_AHEAD
#include <wasm_simd128.h>
#endif

namespace romsig {

namespace {

constexpr std::uint32_t rotl(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// (b & c) | (~b & d) and (b & c) | (b & d) | (c & d), in fewer operations:
// where b is 1 choose takes c, else d; majority is b & c, or else d where
// exactly one of b and c is 1.
constexpr std::uint32_t choose(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return d ^ (b & (c ^ d)); }
constexpr std::uint32_t parity(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; }
constexpr std::uint32_t majority(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return (b & c) | (d & (b ^ c));
}

// `x` as it is, but summed before whatever is added to it next. A step's
// new word waits on the last one only through rotl(a, 5), so that is added
// last. For WebAssembly the compiler would add the constant after it, and
// the browser keeps that order: a step takes a quarter longer. (GCC orders
// the native form well itself, and slows down when held to this.)
inline std::uint32_t summed_first(std::uint32_t x) {
#ifdef __wasm__
    __asm__("" : "+r"(x));
#endif
    return x;
}

#ifdef ROMSIG_SHA1_SCHEDULE_AHEAD
inline v128_t rotl1_lanes(v128_t x) { return wasm_v128_or(wasm_i32x4_shl(x, 1), wasm_u32x4_shr(x, 31)); }

// The block's 80 schedule words, each plus its step's constant, made four
// at a time in 128-bit registers, which leaves the scalar units to the
// steps. Each four come from the sixteen before them as the standard makes
// them, with the last of the four, which needs the first, mended after.
inline void sha1_schedule(const std::uint8_t* block, std::uint32_t* wk) {
    const v128_t zero = wasm_i32x4_const_splat(0);
    // Big-endian words by one shuffle: WebAssembly has no scalar byte swap.
    const auto words = [&](unsigned g) {
        const v128_t bytes = wasm_v128_load(block + 16 * g);
        return wasm_i8x16_shuffle(bytes, bytes, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    };
    // The last sixteen words, the earliest four in w16.
    v128_t w16 = words(0), w12 = words(1), w8 = words(2), w4 = words(3);
    const v128_t k0 = wasm_u32x4_const_splat(0x5A827999U), k1 = wasm_u32x4_const_splat(0x6ED9EBA1U),
                 k2 = wasm_u32x4_const_splat(0x8F1BBCDCU), k3 = wasm_u32x4_const_splat(0xCA62C1D6U);
    wasm_v128_store(wk, wasm_i32x4_add(w16, k0));
    wasm_v128_store(wk + 4, wasm_i32x4_add(w12, k0));
    wasm_v128_store(wk + 8, wasm_i32x4_add(w8, k0));
    wasm_v128_store(wk + 12, wasm_i32x4_add(w4, k0));
    const auto next = [&](v128_t k, std::uint32_t* out) {
        const v128_t w14 = wasm_i32x4_shuffle(w16, w12, 2, 3, 4, 5);
        const v128_t w3 = wasm_i32x4_shuffle(w4, zero, 1, 2, 3, 4);  // the first of the four still 0
        v128_t r = rotl1_lanes(wasm_v128_xor(wasm_v128_xor(w3, w8), wasm_v128_xor(w14, w16)));
        r = wasm_v128_xor(r, rotl1_lanes(wasm_i32x4_shuffle(zero, r, 0, 1, 2, 4)));
        w16 = w12;
        w12 = w8;
        w8 = w4;
        w4 = r;
        wasm_v128_store(out, wasm_i32x4_add(r, k));
    };
    // Written out, as the steps are, so that every word stays in a register.
    next(k0, wk + 16);
    next(k1, wk + 20);
    next(k1, wk + 24);
    next(k1, wk + 28);
    next(k1, wk + 32);
    next(k1, wk + 36);
    next(k2, wk + 40);
    next(k2, wk + 44);
    next(k2, wk + 48);
    next(k2, wk + 52);
    next(k2, wk + 56);
    next(k3, wk + 60);
    next(k3, wk + 64);
    next(k3, wk + 68);
    next(k3, wk + 72);
    next(k3, wk + 76);
}
#endif

} // namespace

// One step of the standard; the caller renames the five words instead of
// moving them, so each group of five steps leaves them where they started.
#ifdef ROMSIG_SHA1_SCHEDULE_AHEAD
#define ROMSIG_SHA1_STEP(f, k, a, b, c, d, e, t)                 \
    do {                                                         \
        e = summed_first(e + wk[t] + (f)) + rotl(a, 5);          \
        b = rotl(b, 30);                                         \
    } while (0)
#else
// The schedule is kept as its last sixteen words, each made as its step
// needs it, so that they can stay in registers.
#define ROMSIG_SHA1_STEP(f, k, a, b, c, d, e, t)                                                  \
    do {                                                                                          \
        if ((t) >= 16) w[(t) & 15] = rotl(w[((t) - 3) & 15] ^ w[((t) - 8) & 15] ^ w[((t) - 14) & 15] ^ w[(t) & 15], 1); \
        e = summed_first(e + (k) + w[(t) & 15] + (f)) + rotl(a, 5);                               \
        b = rotl(b, 30);                                                                          \
    } while (0)
#endif

#define ROMSIG_SHA1_FIVE(f_of, k, t)                                  \
    do {                                                              \
        ROMSIG_SHA1_STEP(f_of(b, c, d), k, a, b, c, d, e, (t));       \
        ROMSIG_SHA1_STEP(f_of(a, b, c), k, e, a, b, c, d, (t) + 1);   \
        ROMSIG_SHA1_STEP(f_of(e, a, b), k, d, e, a, b, c, (t) + 2);   \
        ROMSIG_SHA1_STEP(f_of(d, e, a), k, c, d, e, a, b, (t) + 3);   \
        ROMSIG_SHA1_STEP(f_of(c, d, e), k, b, c, d, e, a, (t) + 4);   \
    } while (0)

void sha1_compress(std::array<std::uint32_t, 5>& state, const std::uint8_t* block) {
#ifdef ROMSIG_SHA1_SCHEDULE_AHEAD
    alignas(16) std::uint32_t wk[80];
    sha1_schedule(block, wk);
#else
    std::uint32_t w[16];
    for (unsigned t = 0; t < 16; ++t) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // One load and a swap, where the byte-wise form would stay four
        // loads (WebAssembly has no byte swap for a compiler to find).
        std::uint32_t x;
        std::memcpy(&x, block + 4 * t, 4);
        w[t] = (x >> 24) | ((x >> 8) & 0xFF00U) | ((x << 8) & 0xFF0000U) | (x << 24);
#else
        w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
               (std::uint32_t{block[4 * t + 2]} << 8) | std::uint32_t{block[4 * t + 3]};
#endif
    }
#endif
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

void sha1_compress_blocks_portable(std::array<std::uint32_t, 5>& state, const std::uint8_t* data,
                                   std::size_t blocks) {
    for (std::size_t k = 0; k < blocks; ++k) sha1_compress(state, data + 64 * k);
}

#ifdef ROMSIG_X86_DISPATCH
// The SHA extensions keep A..D in one register (A in the top lane) and E
// beside it. Each sha1rnds4 does four rounds with the round function and
// constant of its immediate (0..3 for rounds 0-19, 20-39, 40-59, 60-79);
// sha1nexte rotates the E that four rounds ago left behind and adds it to
// the next four schedule words; sha1msg1, an XOR and sha1msg2 make the next
// four schedule words from the sixteen before them.
//
// Four schedule words per group g (0..19), kept in m[g % 4]. At group g:
// sha1msg1 starts words g+3 from the words of groups g-1 and g, the XOR adds
// group g's words into the slot of g-2, and sha1msg2 finishes the words of
// group g+1 in the slot of g-3, just before group g+1 takes them.
#define ROMSIG_SHA1_GROUP(g)                                                                       \
    do {                                                                                           \
        const __m128i e = (g) == 0 ? _mm_add_epi32(e0, m[0]) : _mm_sha1nexte_epu32(before, m[(g) % 4]); \
        before = abcd;                                                                             \
        abcd = _mm_sha1rnds4_epu32(abcd, e, (g) / 5);                                              \
        if ((g) >= 3 && (g) <= 18) m[((g) + 1) % 4] = _mm_sha1msg2_epu32(m[((g) + 1) % 4], m[(g) % 4]); \
        if ((g) >= 1 && (g) <= 16) m[((g) + 3) % 4] = _mm_sha1msg1_epu32(m[((g) + 3) % 4], m[(g) % 4]); \
        if ((g) >= 2 && (g) <= 17) m[((g) + 2) % 4] = _mm_xor_si128(m[((g) + 2) % 4], m[(g) % 4]); \
    } while (0)

__attribute__((target("sha,ssse3,sse4.1")))
void sha1_compress_blocks_shani(std::array<std::uint32_t, 5>& state, const std::uint8_t* data,
                                std::size_t blocks) {
    // Reverses all sixteen bytes: big-endian words, the first in the top lane.
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data())), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (std::size_t k = 0; k < blocks; ++k, data += 64) {
        const __m128i abcd_start = abcd;
        const __m128i e_start = e0;
        __m128i m[4];
        for (unsigned j = 0; j < 4; ++j) {
            m[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * j)), reverse);
        }
        __m128i before = abcd;
        ROMSIG_SHA1_GROUP(0);
        ROMSIG_SHA1_GROUP(1);
        ROMSIG_SHA1_GROUP(2);
        ROMSIG_SHA1_GROUP(3);
        ROMSIG_SHA1_GROUP(4);
        ROMSIG_SHA1_GROUP(5);
        ROMSIG_SHA1_GROUP(6);
        ROMSIG_SHA1_GROUP(7);
        ROMSIG_SHA1_GROUP(8);
        ROMSIG_SHA1_GROUP(9);
        ROMSIG_SHA1_GROUP(10);
        ROMSIG_SHA1_GROUP(11);
        ROMSIG_SHA1_GROUP(12);
        ROMSIG_SHA1_GROUP(13);
        ROMSIG_SHA1_GROUP(14);
        ROMSIG_SHA1_GROUP(15);
        ROMSIG_SHA1_GROUP(16);
        ROMSIG_SHA1_GROUP(17);
        ROMSIG_SHA1_GROUP(18);
        ROMSIG_SHA1_GROUP(19);
        // E after the last four rounds is A of four rounds before, rotated.
        e0 = _mm_sha1nexte_epu32(before, e_start);
        abcd = _mm_add_epi32(abcd, abcd_start);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef ROMSIG_SHA1_GROUP
#endif

void sha1_compress_blocks(std::array<std::uint32_t, 5>& state, const std::uint8_t* data, std::size_t blocks) {
#ifdef ROMSIG_X86_DISPATCH
    if (use_sha1_shani()) {
        sha1_compress_blocks_shani(state, data, blocks);
        return;
    }
#endif
    sha1_compress_blocks_portable(state, data, blocks);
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
        sha1_compress_blocks(digest.state, digest.block.data(), 1);
        digest.block_index = 0;
    }
    const std::size_t blocks = (n - i) / 64;
    sha1_compress_blocks(digest.state, data + i, blocks);
    i += 64 * blocks;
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
