#include "signature/sliced.hpp"

#ifdef ROMSIG_X86_DISPATCH
#include <immintrin.h>
#endif

#include "signature/load.hpp"

namespace romsig {

namespace {

inline std::uint64_t packed6(const std::uint8_t* p) { return load_be64(p) >> 16; }  // the first byte in byte 5

} // namespace

std::size_t sliced_banks_feed_portable(SliceWord& catbox, SliceWord& rotating, SliceWord& history,
                                       const std::uint8_t* data, std::size_t n) {
    // Locals, so that the state stays in registers through the loop.
    SliceWord c = catbox, r = rotating, h = history;
    std::size_t i = 0;
    for (; n - i >= 16; i += 12) {
        for (unsigned k = 0; k < 12; k += 6) {
            const std::uint64_t packed = packed6(data + i + k);
            c = sliced_shift<6>(c, packed);
            r = sliced_rotate<6>(r, packed);
            h = sliced_rotate<6>(h, packed);
        }
    }
    catbox = c;
    rotating = r;
    history = h;
    return i;
}

#ifdef ROMSIG_X86_DISPATCH
namespace {

// sliced_rotate<6> on both 128-bit lanes, with `data` already moved up a
// byte (the first byte in byte 6). vpalignr of a lane with itself turns it
// by whole bytes: up 6 is down 10.
__attribute__((target("avx2"))) inline __m256i rotate6_both(__m256i s, __m256i data) {
    const __m256i f = _mm256_xor_si256(
        _mm256_xor_si256(s, _mm256_srli_si256(s, 2)),
        _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_si256(s, 5), _mm256_srli_si256(s, 9)), data));
    const __m256i turned = _mm256_alignr_epi8(s, s, 10);
    const __m256i feedback_bytes = _mm256_set_epi64x(0, 0x00FFFFFFFFFFFF00LL, 0, 0x00FFFFFFFFFFFF00LL);  // 1..6
    return _mm256_blendv_epi8(turned, f, feedback_bytes);
}

// Six data bytes for both lanes, moved up a byte as rotate6_both takes them.
__attribute__((target("avx2"))) inline __m256i up1(std::uint64_t packed) {
    return _mm256_set1_epi64x(static_cast<long long>(packed << 8));
}

} // namespace

__attribute__((target("avx2"))) std::size_t sliced_banks_feed_avx2(SliceWord& catbox, SliceWord& rotating,
                                                                   SliceWord& history, const std::uint8_t* data,
                                                                   std::size_t n) {
    SliceWord c = catbox;
    __m256i pair = _mm256_set_m128i(history.v, rotating.v);
    std::size_t i = 0;
    for (; n - i >= 16; i += 12) {
        for (unsigned k = 0; k < 12; k += 6) {
            const std::uint64_t packed = packed6(data + i + k);
            c = sliced_shift<6>(c, packed);
            pair = rotate6_both(pair, up1(packed));
        }
    }
    catbox = c;
    rotating = {_mm256_castsi256_si128(pair)};
    history = {_mm256_extracti128_si256(pair, 1)};
    return i;
}
#endif

std::size_t sliced_banks_feed(SliceWord& catbox, SliceWord& rotating, SliceWord& history, const std::uint8_t* data,
                              std::size_t n) {
#ifdef ROMSIG_X86_DISPATCH
    if (use_banks_avx2()) return sliced_banks_feed_avx2(catbox, rotating, history, data, n);
#endif
    return sliced_banks_feed_portable(catbox, rotating, history, data, n);
}

} // namespace romsig
