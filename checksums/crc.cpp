#include "checksums/crc.hpp"

#ifdef ROMSIG_X86_DISPATCH
#include <immintrin.h>
#endif

namespace romsig {

namespace {

constexpr CrcFoldConstants crc16_fold = crc_fold_constants<std::uint16_t, 0xA001, 16>();
constexpr CrcFoldConstants crc32_fold = crc_fold_constants<std::uint32_t, 0xEDB88320, 32>();

// The first byte in the low bits, whatever the host's byte order.
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

#ifdef ROMSIG_X86_DISPATCH
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
#endif

} // namespace

#ifdef ROMSIG_X86_DISPATCH
__attribute__((target("pclmul,sse2"))) void crc_fold_pclmul(std::uint64_t start, const std::uint8_t* p,
                                                            std::size_t n, const CrcFoldConstants& k,
                                                            std::uint8_t out[16]) {
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(k.by512[1]), static_cast<long long>(k.by512[0]));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(k.by128[1]), static_cast<long long>(k.by128[0]));
    __m128i x0 = _mm_xor_si128(load(p), _mm_set_epi64x(0, static_cast<long long>(start)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    std::size_t i = 64;
    for (; n - i >= 64; i += 64) {
        x0 = _mm_xor_si128(fold(x0, k512), load(p + i));
        x1 = _mm_xor_si128(fold(x1, k512), load(p + i + 16));
        x2 = _mm_xor_si128(fold(x2, k512), load(p + i + 32));
        x3 = _mm_xor_si128(fold(x3, k512), load(p + i + 48));
    }
    __m128i x = _mm_xor_si128(fold(x0, k128), x1);
    x = _mm_xor_si128(fold(x, k128), x2);
    x = _mm_xor_si128(fold(x, k128), x3);
    for (; i < n; i += 16) x = _mm_xor_si128(fold(x, k128), load(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
}
#endif

void crc16_update_portable(Crc16& crc, const std::uint8_t* data, std::size_t n) {
    std::size_t i = 0;
    for (; n - i >= 4; i += 4) {
        const std::uint32_t word = le32(data + i);
        crc16_feed2(crc, static_cast<std::uint16_t>(word));
        crc16_feed2(crc, static_cast<std::uint16_t>(word >> 16));
    }
    for (; i < n; ++i) crc16_feed(crc, data[i]);
}

void crc32_update_portable(Crc32& crc, const std::uint8_t* data, std::size_t n) {
    std::size_t i = 0;
    for (; n - i >= 4; i += 4) crc32_feed4(crc, le32(data + i));
    for (; i < n; ++i) crc32_feed(crc, data[i]);
}

#ifdef ROMSIG_X86_DISPATCH
void crc16_update_pclmul(Crc16& crc, const std::uint8_t* data, std::size_t n) {
    if (n < 64) {
        crc16_update_portable(crc, data, n);
        return;
    }
    const std::size_t whole = n & ~std::size_t{15};
    std::uint8_t folded[16];
    crc_fold_pclmul(crc.value, data, whole, crc16_fold, folded);
    Crc16 rest;
    rest.value = 0;
    crc16_update_portable(rest, folded, sizeof folded);
    crc16_update_portable(rest, data + whole, n - whole);
    crc = rest;
}

void crc32_update_pclmul(Crc32& crc, const std::uint8_t* data, std::size_t n) {
    if (n < 64) {
        crc32_update_portable(crc, data, n);
        return;
    }
    const std::size_t whole = n & ~std::size_t{15};
    std::uint8_t folded[16];
    crc_fold_pclmul(crc.value, data, whole, crc32_fold, folded);
    Crc32 rest;
    rest.value = 0;
    crc32_update_portable(rest, folded, sizeof folded);
    crc32_update_portable(rest, data + whole, n - whole);
    crc = rest;
}
#endif

void crc16_update(Crc16& crc, const std::uint8_t* data, std::size_t n) {
#ifdef ROMSIG_X86_DISPATCH
    if (use_crc_pclmul()) {
        crc16_update_pclmul(crc, data, n);
        return;
    }
#endif
    crc16_update_portable(crc, data, n);
}

void crc32_update(Crc32& crc, const std::uint8_t* data, std::size_t n) {
#ifdef ROMSIG_X86_DISPATCH
    if (use_crc_pclmul()) {
        crc32_update_pclmul(crc, data, n);
        return;
    }
#endif
    crc32_update_portable(crc, data, n);
}

} // namespace romsig
