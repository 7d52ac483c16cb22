#include "checksums/crc.hpp"

#include <array>
#include <cstring>

#ifdef ROMSIG_X86_DISPATCH
#include <immintrin.h>
#endif
#if defined(__SSE2__) && !defined(ROMSIG_NO_SIMD)
#include <emmintrin.h>
#elif defined(__wasm_simd128__) && !defined(ROMSIG_NO_SIMD)
#include <wasm_simd128.h>
#endif

namespace romsig {

namespace {

// The first byte in the low bits, whatever the host's byte order.
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

#ifdef ROMSIG_X86_DISPATCH
// The last argument is the register width. It moves each constant to the top of 64 bits, which
// lets the same folding code serve all three registers.
constexpr CrcFoldConstants crc16_fold = crc_fold_constants<std::uint16_t, 0xA001, 16>();
constexpr CrcFoldConstants crc32_fold = crc_fold_constants<std::uint32_t, 0xEDB88320, 32>();
constexpr CrcFoldConstants crc64_fold = crc_fold_constants<std::uint64_t, crc64_reversed_poly, 64>();

// Low half times low half (0x00), high half times high half (0x11). Each product has at most 127
// bits, so their XOR fits the register again and no reduction is needed between folds.
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// The unaligned load: callers may pass a pointer to any byte.
__attribute__((target("pclmul,sse2"))) inline __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// A constant pair: the one for L in the low half, the one for H above it.
__attribute__((target("pclmul,sse2"))) inline __m128i pair(const std::uint64_t k[2]) {
    return _mm_set_epi64x(static_cast<long long>(k[1]), static_cast<long long>(k[0]));
}
#endif

} // namespace

#ifdef ROMSIG_X86_DISPATCH
// The first 64 bytes are loaded unconditionally and `n - i` is unsigned, so a smaller n would read
// past the data and wrap the loop's count. With n = 176, one round of the main loop takes i from
// 64 to 128, and the remaining 48 bytes go in three single blocks.
__attribute__((target("pclmul,sse2"))) void crc_fold_pclmul(std::uint64_t start, const std::uint8_t* p,
                                                            std::size_t n, const CrcFoldConstants& k,
                                                            std::uint8_t out[16]) {
    const __m128i k512 = pair(k.by512);
    const __m128i k128 = pair(k.by128);
    // The register goes into the first bytes of the message only: two, four or eight of them, by
    // its width.
    __m128i x0 = _mm_xor_si128(load(p), _mm_set_epi64x(0, static_cast<long long>(start)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    std::size_t i = 64;
    for (; n - i >= 64; i += 64) {
        // Each lane jumps 64 bytes, onto the block at its own place in the next stride. The four
        // chains do not depend on each other, so their multiplications can overlap.
        x0 = _mm_xor_si128(fold(x0, k512), load(p + i));
        x1 = _mm_xor_si128(fold(x1, k512), load(p + i + 16));
        x2 = _mm_xor_si128(fold(x2, k512), load(p + i + 32));
        x3 = _mm_xor_si128(fold(x3, k512), load(p + i + 48));
    }
    // x0 holds the earliest bytes, so it folds first; each step moves 16 bytes ahead onto the next
    // lane. Another order would change the message.
    __m128i x = _mm_xor_si128(fold(x0, k128), x1);
    x = _mm_xor_si128(fold(x, k128), x2);
    x = _mm_xor_si128(fold(x, k128), x3);
    // Reads whole blocks, which stays inside the data only because n is a multiple of 16.
    for (; i < n; i += 16) x = _mm_xor_si128(fold(x, k128), load(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
}
#endif

void checksum16_update(Checksum16& sum, const std::uint8_t* data, std::size_t n) {
    std::uint64_t total = sum.value;
    std::size_t i = 0;
#if defined(__SSE2__) && !defined(ROMSIG_NO_SIMD)
    // psadbw against zero: the sum of each eight bytes, in two 64-bit lanes,
    // four registers of them so that the additions do not wait on each other.
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes[4] = {zero, zero, zero, zero};
    for (; n - i >= 64; i += 64) {
        for (unsigned q = 0; q < 4; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16 * q));
            lanes[q] = _mm_add_epi64(lanes[q], _mm_sad_epu8(v, zero));
        }
    }
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        lanes[0] = _mm_add_epi64(lanes[0], _mm_sad_epu8(v, zero));
    }
    alignas(16) std::uint64_t half[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(half),
                    _mm_add_epi64(_mm_add_epi64(lanes[0], lanes[1]), _mm_add_epi64(lanes[2], lanes[3])));
    total += half[0] + half[1];
#elif defined(__wasm_simd128__) && !defined(ROMSIG_NO_SIMD)
    // Pairs of bytes added into eight 16-bit lanes, each wrapping as the
    // sum itself does, modulo 2^16.
    v128_t lanes = wasm_i16x8_const_splat(0);
    for (; n - i >= 16; i += 16) lanes = wasm_i16x8_add(lanes, wasm_u16x8_extadd_pairwise_u8x16(wasm_v128_load(data + i)));
    std::uint16_t lane[8];
    wasm_v128_store(lane, lanes);
    for (const std::uint16_t part : lane) total += part;
#else
    // Eight bytes a word: the even and odd bytes added into four 16-bit
    // lanes, summed out every 128 words, before a lane can overflow.
    constexpr std::uint64_t even = 0x00FF00FF00FF00FFULL;
    while (n - i >= 8) {
        std::uint64_t lanes = 0;
        for (unsigned words = 0; words < 128 && n - i >= 8; ++words, i += 8) {
            std::uint64_t w;
            std::memcpy(&w, data + i, sizeof w);
            lanes += (w & even) + ((w >> 8) & even);
        }
        total += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
    }
#endif
    for (; i < n; ++i) total += data[i];
    sum.value = static_cast<std::uint16_t>(total);
}

namespace {

// Slicing by eight: table k says what k + 1 byte steps make of one byte,
// from the reference form at compile time. A register ahead of eight bytes
// acts as itself XORed into their first bytes, and the eight steps then add
// up, over GF(2), to one lookup per byte. (A ROM image is no secret, so
// loads that depend on its bytes are of no concern.)
template <typename Word, Word reversed_poly>
struct CrcSlices {
    Word table[8][256] = {};
    constexpr CrcSlices() {
        // Table 0 must be complete before the next loop, which looks bytes up in it to build the
        // other seven.
        for (unsigned b = 0; b < 256; ++b) table[0][b] = crc_reflected_byte<Word, reversed_poly>(0, static_cast<std::uint8_t>(b));
        for (unsigned k = 1; k < 8; ++k) {
            for (unsigned b = 0; b < 256; ++b) {
                const Word v = table[k - 1][b];
                // One more step with a zero byte: the low byte is replaced by its table 0 entry
                // and the rest moves down by eight bits.
                table[k][b] = static_cast<Word>((v >> 8) ^ table[0][v & 0xFFU]);
            }
        }
    }
};

template <typename Word, Word reversed_poly>
inline constexpr CrcSlices<Word, reversed_poly> crc_slices{};

inline std::uint64_t le64(const std::uint8_t* p) {
    return std::uint64_t{le32(p)} | (std::uint64_t{le32(p + 4)} << 32);
}

// One slice of eight bytes `x` for a register already XORed into them.
template <typename Word, Word reversed_poly>
inline Word crc_slice8(std::uint64_t x) {
    const auto& t = crc_slices<Word, reversed_poly>.table;
    return static_cast<Word>(t[7][x & 0xFFU] ^ t[6][(x >> 8) & 0xFFU] ^ t[5][(x >> 16) & 0xFFU] ^
                             t[4][(x >> 24) & 0xFFU] ^ t[3][(x >> 32) & 0xFFU] ^ t[2][(x >> 40) & 0xFFU] ^
                             t[1][(x >> 48) & 0xFFU] ^ t[0][x >> 56]);
}

template <typename Word, Word reversed_poly>
Word crc_sliced(Word value, const std::uint8_t* data, std::size_t n) {
    std::size_t i = 0;
    for (; n - i >= 8; i += 8) value = crc_slice8<Word, reversed_poly>(le64(data + i) ^ value);
    const auto& t = crc_slices<Word, reversed_poly>.table;
    for (; i < n; ++i) value = static_cast<Word>((value >> 8) ^ t[0][(value ^ data[i]) & 0xFFU]);
    return value;
}

} // namespace

void crcs_update_portable(Crc16& crc16, Crc32& crc32, const std::uint8_t* data, std::size_t n) {
    // Each slice waits on the one before, so two registers fed in one loop
    // take about the time of one.
    std::uint16_t v16 = crc16.value;
    std::uint32_t v32 = crc32.value;
    std::size_t i = 0;
    for (; n - i >= 8; i += 8) {
        const std::uint64_t x = le64(data + i);
        v16 = crc_slice8<std::uint16_t, 0xA001>(x ^ v16);
        v32 = crc_slice8<std::uint32_t, 0xEDB88320>(x ^ v32);
    }
    crc16.value = v16;
    crc32.value = v32;
    crc16_update_portable(crc16, data + i, n - i);
    crc32_update_portable(crc32, data + i, n - i);
}

void crc16_update_portable(Crc16& crc, const std::uint8_t* data, std::size_t n) {
    crc.value = crc_sliced<std::uint16_t, 0xA001>(crc.value, data, n);
}

void crc32_update_portable(Crc32& crc, const std::uint8_t* data, std::size_t n) {
    crc.value = crc_sliced<std::uint32_t, 0xEDB88320>(crc.value, data, n);
}

void crc64_update_portable(Crc64& crc, const std::uint8_t* data, std::size_t n) {
    crc.value = crc_sliced<std::uint64_t, crc64_reversed_poly>(crc.value, data, n);
}

#if defined(__wasm_simd128__) && !defined(ROMSIG_NO_SIMD)
namespace {

// WebAssembly has no carry-less multiply, and a table lookup a byte is bound
// by the instructions it takes. So both CRCs feed sixteen stretches of a
// block side by side, one in each byte lane: a register is held as planes
// (plane k: byte k of every lane's register), a byte step's lookup is a
// 16-entry swizzle a plane for each half of its index (the table is linear:
// t[x] = t[x & 0x0F] ^ t[x & 0xF0]), and the register's shift by a byte is
// which plane is which. The stretches' registers are then joined in order.
constexpr std::size_t lane_stretch = 1024;
constexpr std::size_t lane_block = 16 * lane_stretch;

template <typename Word, Word reversed_poly>
struct CrcLanes {
    static constexpr unsigned planes = sizeof(Word);
    // [plane][the low half's table, the high half's][index]
    std::uint8_t nibble[planes][2][16] = {};
    std::uint8_t low_half[16] = {};
    // What a register becomes over a stretch of zeros, a table a byte of it.
    Word skip[planes][256] = {};
    constexpr CrcLanes() {
        const auto& t = crc_slices<Word, reversed_poly>.table[0];
        for (unsigned x = 0; x < 16; ++x) {
            low_half[x] = 0x0F;
            for (unsigned k = 0; k < planes; ++k) {
                nibble[k][0][x] = static_cast<std::uint8_t>(t[x] >> (8 * k));
                nibble[k][1][x] = static_cast<std::uint8_t>(t[x << 4] >> (8 * k));
            }
        }
        Word column[8 * planes] = {};
        for (unsigned j = 0; j < 8 * planes; ++j) {
            Word v = static_cast<Word>(Word{1} << j);
            for (std::size_t z = 0; z < lane_stretch; ++z) v = static_cast<Word>((v >> 8) ^ t[v & 0xFFU]);
            column[j] = v;
        }
        for (unsigned k = 0; k < planes; ++k) {
            for (unsigned b = 0; b < 256; ++b) {
                Word v = 0;
                for (unsigned j = 0; j < 8; ++j) {
                    if ((b >> j) & 1U) v = static_cast<Word>(v ^ column[8 * k + j]);
                }
                skip[k][b] = v;
            }
        }
    }
};

template <typename Word, Word reversed_poly>
inline constexpr CrcLanes<Word, reversed_poly> crc_lanes{};

template <typename Word>
struct LaneRegister {
    v128_t plane[sizeof(Word)];
    v128_t nibble[sizeof(Word)][2];
    v128_t low_half;
};

template <typename Word, Word reversed_poly>
inline LaneRegister<Word> lanes_begin(Word value) {
    // Loaded, not folded into constants: the browser builds a 128-bit
    // constant anew at each use, in four instructions.
    const auto* t = &crc_lanes<Word, reversed_poly>;
    __asm__("" : "+r"(t));
    LaneRegister<Word> r;
    r.low_half = wasm_v128_load(t->low_half);
    for (unsigned k = 0; k < sizeof(Word); ++k) {
        // The first stretch goes on from the register; the others from zero.
        r.plane[k] = wasm_i32x4_make(static_cast<std::uint8_t>(value >> (8 * k)), 0, 0, 0);
        r.nibble[k][0] = wasm_v128_load(t->nibble[k][0]);
        r.nibble[k][1] = wasm_v128_load(t->nibble[k][1]);
    }
    return r;
}

template <typename Word>
inline void lanes_step(LaneRegister<Word>& r, v128_t bytes) {
    const v128_t x = wasm_v128_xor(r.plane[0], bytes);
    const v128_t low = wasm_v128_and(x, r.low_half);
    // A byte shift the browser has no instruction for, made of a wider one.
    const v128_t high = wasm_v128_and(wasm_u16x8_shr(x, 4), r.low_half);
    for (unsigned k = 0; k < sizeof(Word); ++k) {
        v128_t v = wasm_v128_xor(wasm_i8x16_swizzle(r.nibble[k][0], low), wasm_i8x16_swizzle(r.nibble[k][1], high));
        if (k + 1 < sizeof(Word)) v = wasm_v128_xor(v, r.plane[k + 1]);
        r.plane[k] = v;
    }
}

template <typename Word, Word reversed_poly>
inline Word lanes_finish(const LaneRegister<Word>& r) {
    const auto& t = crc_lanes<Word, reversed_poly>;
    std::uint8_t bytes[sizeof(Word)][16];
    for (unsigned k = 0; k < sizeof(Word); ++k) wasm_v128_store(bytes[k], r.plane[k]);
    Word value = 0;
    for (unsigned lane = 0; lane < 16; ++lane) {
        // The register so far carried over this lane's stretch, and the lane's own.
        Word next = 0;
        for (unsigned k = 0; k < sizeof(Word); ++k) {
            next = static_cast<Word>(next ^ t.skip[k][(value >> (8 * k)) & 0xFFU] ^ (Word{bytes[k][lane]} << (8 * k)));
        }
        value = next;
    }
    return value;
}

// One round of a transpose: each pair of rows interleaved, the low halves
// into the first eight, the high ones into the last.
template <typename Low, typename High>
inline void interleave_rows(const v128_t* from, v128_t* to, Low low, High high) {
    for (unsigned i = 0; i < 8; ++i) {
        to[i] = low(from[2 * i], from[2 * i + 1]);
        to[i + 8] = high(from[2 * i], from[2 * i + 1]);
    }
}

// Rows of 16 bytes, one from each stretch, turned into columns: after the
// four rounds (bytes, then pairs, fours and eights), column t (byte t of
// every row) is in row t's bits reversed.
inline void transpose16(v128_t r[16]) {
    v128_t n[16];
    const auto bytes_low = [](v128_t a, v128_t b) {
        return wasm_i8x16_shuffle(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    };
    const auto bytes_high = [](v128_t a, v128_t b) {
        return wasm_i8x16_shuffle(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    };
    interleave_rows(r, n, bytes_low, bytes_high);
    interleave_rows(n, r, [](v128_t a, v128_t b) { return wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11); },
                    [](v128_t a, v128_t b) { return wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15); });
    interleave_rows(r, n, [](v128_t a, v128_t b) { return wasm_i32x4_shuffle(a, b, 0, 4, 1, 5); },
                    [](v128_t a, v128_t b) { return wasm_i32x4_shuffle(a, b, 2, 6, 3, 7); });
    interleave_rows(n, r, [](v128_t a, v128_t b) { return wasm_i64x2_shuffle(a, b, 0, 2); },
                    [](v128_t a, v128_t b) { return wasm_i64x2_shuffle(a, b, 1, 3); });
}

constexpr unsigned reversed4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// Both CRCs over the whole blocks of `data`; how many bytes that was.
std::size_t crcs_update_lanes(Crc16& crc16, Crc32& crc32, const std::uint8_t* data, std::size_t n) {
    std::size_t done = 0;
    for (; n - done >= lane_block; done += lane_block) {
        const std::uint8_t* block = data + done;
        auto r16 = lanes_begin<std::uint16_t, 0xA001>(crc16.value);
        auto r32 = lanes_begin<std::uint32_t, 0xEDB88320>(crc32.value);
        for (std::size_t at = 0; at < lane_stretch; at += 16) {
            v128_t rows[16];
            for (unsigned lane = 0; lane < 16; ++lane) rows[lane] = wasm_v128_load(block + lane * lane_stretch + at);
            transpose16(rows);
            for (unsigned t = 0; t < 16; ++t) {
                lanes_step(r16, rows[reversed4[t]]);
                lanes_step(r32, rows[reversed4[t]]);
            }
        }
        crc16.value = lanes_finish<std::uint16_t, 0xA001>(r16);
        crc32.value = lanes_finish<std::uint32_t, 0xEDB88320>(r32);
    }
    return done;
}

} // namespace
#endif

#ifdef ROMSIG_X86_DISPATCH
namespace {

// Two separate 128-bit folds, one per lane; nothing crosses between the lanes.
__attribute__((target("avx2,vpclmulqdq"))) inline __m256i fold256(__m256i x, __m256i k) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11));
}

__attribute__((target("avx2"))) inline __m256i load256(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Both lanes move the same distance, so both need the same pair.
__attribute__((target("avx2"))) inline __m256i both_lanes(const std::uint64_t k[2]) {
    return _mm256_broadcastsi128_si256(pair(k));
}

} // namespace

// Needs n of at least 128 and a multiple of 16, for the same reasons as the 128-bit form. With n =
// 304, one round takes i from 128 to 256, and 48 bytes remain for the single blocks.
__attribute__((target("avx2,vpclmulqdq,pclmul"))) void crc_fold_vpclmul(std::uint64_t start, const std::uint8_t* p,
                                                                        std::size_t n, const CrcFoldConstants& k,
                                                                        std::uint8_t out[16]) {
    const __m256i k1024 = both_lanes(k.by1024);
    const __m256i k256 = both_lanes(k.by256);
    const __m128i k128 = pair(k.by128);
    // The arguments run from the highest quadword down, so `start` lands on the first eight bytes.
    __m256i y0 = _mm256_xor_si256(load256(p), _mm256_set_epi64x(0, 0, 0, static_cast<long long>(start)));
    __m256i y1 = load256(p + 32);
    __m256i y2 = load256(p + 64);
    __m256i y3 = load256(p + 96);
    std::size_t i = 128;
    for (; n - i >= 128; i += 128) {
        y0 = _mm256_xor_si256(fold256(y0, k1024), load256(p + i));
        y1 = _mm256_xor_si256(fold256(y1, k1024), load256(p + i + 32));
        y2 = _mm256_xor_si256(fold256(y2, k1024), load256(p + i + 64));
        y3 = _mm256_xor_si256(fold256(y3, k1024), load256(p + i + 96));
    }
    __m256i y = _mm256_xor_si256(fold256(y0, k256), y1);
    y = _mm256_xor_si256(fold256(y, k256), y2);
    y = _mm256_xor_si256(fold256(y, k256), y3);
    // The low lane holds the earlier 16 bytes, so it is the one folded onto the high lane.
    __m128i x = _mm_xor_si128(fold(_mm256_castsi256_si128(y), k128), _mm256_extracti128_si256(y, 1));
    for (; i < n; i += 16) x = _mm_xor_si128(fold(x, k128), load(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
}

namespace {

__attribute__((target("avx512f,avx512vl,vpclmulqdq"))) inline __m512i fold512(__m512i x, __m512i k) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11));
}

__attribute__((target("avx512f"))) inline __m512i load512(const std::uint8_t* p) {
    return _mm512_loadu_si512(reinterpret_cast<const void*>(p));
}

__attribute__((target("avx512f"))) inline __m512i four_lanes(const std::uint64_t k[2]) {
    const auto l = static_cast<long long>(k[0]), h = static_cast<long long>(k[1]);
    return _mm512_set_epi64(h, l, h, l, h, l, h, l);
}

} // namespace

__attribute__((target("avx512f,avx512vl,avx2,vpclmulqdq,pclmul"))) void crc_fold_vpclmul512(
    std::uint64_t start, const std::uint8_t* p, std::size_t n, const CrcFoldConstants& k, std::uint8_t out[16]) {
    const __m512i k2048 = four_lanes(k.by2048);
    const __m512i k512 = four_lanes(k.by512);
    const __m256i k256 = both_lanes(k.by256);
    const __m128i k128 = pair(k.by128);
    __m512i z0 = _mm512_xor_si512(load512(p), _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(start)));
    __m512i z1 = load512(p + 64);
    __m512i z2 = load512(p + 128);
    __m512i z3 = load512(p + 192);
    std::size_t i = 256;
    for (; n - i >= 256; i += 256) {
        z0 = _mm512_xor_si512(fold512(z0, k2048), load512(p + i));
        z1 = _mm512_xor_si512(fold512(z1, k2048), load512(p + i + 64));
        z2 = _mm512_xor_si512(fold512(z2, k2048), load512(p + i + 128));
        z3 = _mm512_xor_si512(fold512(z3, k2048), load512(p + i + 192));
    }
    // Each register 64 bytes ahead of the next, then each half 32 ahead of the other.
    __m512i z = _mm512_xor_si512(fold512(z0, k512), z1);
    z = _mm512_xor_si512(fold512(z, k512), z2);
    z = _mm512_xor_si512(fold512(z, k512), z3);
    // The halves taken with a zero mask: GCC 12's unmasked forms warn of an
    // undefined source they never read.
    const __m256i low = _mm512_maskz_extracti64x4_epi64(0xF, z, 0);
    const __m256i high = _mm512_maskz_extracti64x4_epi64(0xF, z, 1);
    const __m256i y = _mm256_xor_si256(fold256(low, k256), high);
    __m128i x = _mm_xor_si128(fold(_mm256_castsi256_si128(y), k128), _mm256_extracti128_si256(y, 1));
    for (; i < n; i += 16) x = _mm_xor_si128(fold(x, k128), load(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
}

namespace {

// This and the two below adapt the portable updates to the by-value `feed` that crc_update_folded
// calls. The braces replace the register's default initial value, which matters when the folded
// bytes are fed from 0.
std::uint16_t portable16(std::uint16_t value, const std::uint8_t* data, std::size_t n) {
    Crc16 crc{value};
    crc16_update_portable(crc, data, n);
    return crc.value;
}

std::uint32_t portable32(std::uint32_t value, const std::uint8_t* data, std::size_t n) {
    Crc32 crc{value};
    crc32_update_portable(crc, data, n);
    return crc.value;
}

std::uint64_t portable64(std::uint64_t value, const std::uint8_t* data, std::size_t n) {
    Crc64 crc{value};
    crc64_update_portable(crc, data, n);
    return crc.value;
}

} // namespace

// 64 is the least the fold accepts; shorter input goes straight to slicing. With n = 100, 96 bytes
// are folded to 16, those are fed from 0, and the last 4 bytes follow.
void crc16_update_pclmul(Crc16& crc, const std::uint8_t* data, std::size_t n) {
    crc.value = crc_update_folded(crc.value, data, n, 64, crc_fold_pclmul, crc16_fold, portable16);
}

void crc32_update_pclmul(Crc32& crc, const std::uint8_t* data, std::size_t n) {
    crc.value = crc_update_folded(crc.value, data, n, 64, crc_fold_pclmul, crc32_fold, portable32);
}

void crc64_update_pclmul(Crc64& crc, const std::uint8_t* data, std::size_t n) {
    crc.value = crc_update_folded(crc.value, data, n, 64, crc_fold_pclmul, crc64_fold, portable64);
}

// Input under 128 bytes goes to slicing here, not to the 128-bit fold.
void crc16_update_vpclmul(Crc16& crc, const std::uint8_t* data, std::size_t n) {
    crc.value = crc_update_folded(crc.value, data, n, 128, crc_fold_vpclmul, crc16_fold, portable16);
}

void crc32_update_vpclmul(Crc32& crc, const std::uint8_t* data, std::size_t n) {
    crc.value = crc_update_folded(crc.value, data, n, 128, crc_fold_vpclmul, crc32_fold, portable32);
}
void crc64_update_vpclmul(Crc64& crc, const std::uint8_t* data, std::size_t n) {
    crc.value = crc_update_folded(crc.value, data, n, 128, crc_fold_vpclmul, crc64_fold, portable64);
}

void crc16_update_vpclmul512(Crc16& crc, const std::uint8_t* data, std::size_t n) {
    crc.value = crc_update_folded(crc.value, data, n, 256, crc_fold_vpclmul512, crc16_fold, portable16);
}

void crc32_update_vpclmul512(Crc32& crc, const std::uint8_t* data, std::size_t n) {
    crc.value = crc_update_folded(crc.value, data, n, 256, crc_fold_vpclmul512, crc32_fold, portable32);
}

void crc64_update_vpclmul512(Crc64& crc, const std::uint8_t* data, std::size_t n) {
    crc.value = crc_update_folded(crc.value, data, n, 256, crc_fold_vpclmul512, crc64_fold, portable64);
}
#endif

#ifdef ROMSIG_X86_DISPATCH
namespace {

// The widest form this processor has, else the portable one.
template <typename Crc, typename Form>
void dispatch_update(Crc& crc, const std::uint8_t* data, std::size_t n, Form vpclmul512, Form vpclmul, Form pclmul,
                     Form portable) {
    if (use_crc_vpclmul512()) {
        vpclmul512(crc, data, n);
    } else if (use_crc_vpclmul()) {
        vpclmul(crc, data, n);
    } else if (use_crc_pclmul()) {
        pclmul(crc, data, n);
    } else {
        portable(crc, data, n);
    }
}

} // namespace

void crc16_update(Crc16& crc, const std::uint8_t* data, std::size_t n) {
    dispatch_update(crc, data, n, crc16_update_vpclmul512, crc16_update_vpclmul, crc16_update_pclmul,
                    crc16_update_portable);
}

void crc32_update(Crc32& crc, const std::uint8_t* data, std::size_t n) {
    dispatch_update(crc, data, n, crc32_update_vpclmul512, crc32_update_vpclmul, crc32_update_pclmul,
                    crc32_update_portable);
}

void crc64_update(Crc64& crc, const std::uint8_t* data, std::size_t n) {
    dispatch_update(crc, data, n, crc64_update_vpclmul512, crc64_update_vpclmul, crc64_update_pclmul,
                    crc64_update_portable);
}

void crcs_update(Crc16& crc16, Crc32& crc32, const std::uint8_t* data, std::size_t n) {
    if (use_crc_pclmul()) {
        crc16_update(crc16, data, n);
        crc32_update(crc32, data, n);
    } else {
        crcs_update_portable(crc16, crc32, data, n);
    }
}
#else
void crcs_update(Crc16& crc16, Crc32& crc32, const std::uint8_t* data, std::size_t n) {
#if defined(__wasm_simd128__) && !defined(ROMSIG_NO_SIMD)
    const std::size_t done = crcs_update_lanes(crc16, crc32, data, n);
    data += done;
    n -= done;
#endif
    crcs_update_portable(crc16, crc32, data, n);
}

void crc16_update(Crc16& crc, const std::uint8_t* data, std::size_t n) { crc16_update_portable(crc, data, n); }

void crc32_update(Crc32& crc, const std::uint8_t* data, std::size_t n) { crc32_update_portable(crc, data, n); }

void crc64_update(Crc64& crc, const std::uint8_t* data, std::size_t n) { crc64_update_portable(crc, data, n); }
#endif

namespace {

// A 64 x 64 matrix over GF(2): column j is what it makes of bit j alone.
using Gf2Matrix64 = std::array<std::uint64_t, 64>;

// Matrix times vector: XORs the columns chosen by the set bits of v, and stops once no set bit is
// left.
std::uint64_t gf2_times(const Gf2Matrix64& m, std::uint64_t v) {
    std::uint64_t sum = 0;
    for (unsigned j = 0; v != 0; ++j, v >>= 1) {
        if ((v & 1U) != 0) sum ^= m[j];
    }
    return sum;
}

// Column j of the square is m applied to m's own column j, so the result does the work of m twice
// over.
Gf2Matrix64 gf2_square(const Gf2Matrix64& m) {
    Gf2Matrix64 square;
    for (unsigned j = 0; j < 64; ++j) square[j] = gf2_times(m, m[j]);
    return square;
}

} // namespace

std::uint64_t crc64_zeros(std::uint64_t value, std::uint64_t zeros) {
    // One zero bit: shift right, and XOR in the polynomial for the bit shifted out.
    Gf2Matrix64 power;
    // Bit 0 is shifted out and leaves only the polynomial; each other bit j moves to j - 1.
    power[0] = crc64_reversed_poly;
    for (unsigned j = 1; j < 64; ++j) power[j] = std::uint64_t{1} << (j - 1);
    // Each squaring doubles the step: 1, 2, 4, then 8 zero bits.
    for (int k = 0; k < 3; ++k) power = gf2_square(power);  // one zero byte
    // Takes the count in binary. For zeros = 5 (101) it applies the one-byte matrix, passes over
    // the two-byte one and applies the four-byte one. Powers of one matrix commute, so starting
    // from the low bit is fine; a count of 0 returns the value unchanged.
    for (; zeros != 0; zeros >>= 1) {
        if ((zeros & 1U) != 0) value = gf2_times(power, value);
        // Spares the squaring after the top bit, whose result would go unused.
        if (zeros > 1) power = gf2_square(power);
    }
    return value;
}

std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
    Crc32 crc;
    crc32_update(crc, data, size);
    crc32_finish(crc);
    return crc.value;
}

} // namespace romsig
