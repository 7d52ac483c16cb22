#include "signature/sliced.hpp"

#ifdef ROMSIG_X86_DISPATCH
#include <immintrin.h>
#endif

#include "signature/load.hpp"

namespace romsig {

namespace {

inline std::uint64_t packed6(const std::uint8_t* p) { return load_be64(p) >> 16; }  // the first byte in byte 5

// Below this, one chain: joining two costs more than it saves.
constexpr std::size_t two_runs_least = 512;

// The length of each of `runs` runs fed side by side, a multiple of
// twelve: the loads read four bytes beyond the last run.
inline std::size_t run_length(std::size_t n, std::size_t runs) { return (n - 4) / (12 * runs) * 12; }

// What carries the first run's registers over the second run's bytes: the
// step's matrix to the run's length. Blocks come mostly in one size, so the
// last one made is kept, per thread.
struct RunJoin {
    std::size_t length = 0;
    SlicedMatrix shift;
    SlicedMatrix rotate;
};

const RunJoin& run_join(std::size_t length) {
    // Three kept: the AVX-512 form joins runs of one length, then pairs of
    // them, then pairs of pairs.
    thread_local RunJoin kept[3];
    thread_local unsigned older = 0;
    for (const RunJoin& join : kept) {
        if (join.length == length) return join;
    }
    RunJoin& join = kept[older];
    older = (older + 1) % 3;
    join.shift = sliced_matrix(signature_matrix_power(signature_step_matrix(false), length));
    join.rotate = sliced_matrix(signature_matrix_power(signature_step_matrix(true), length));
    join.length = length;
    return join;
}

// The first run's registers joined with the second's.
void join_runs(SliceWord& catbox, SliceWord& rotating, SliceWord first_catbox, SliceWord first_rotating,
               SliceWord second_catbox, SliceWord second_rotating, std::size_t length) {
    const RunJoin& join = run_join(length);
    catbox = sliced_matrix_apply(join.shift, first_catbox) ^ second_catbox;
    rotating = sliced_matrix_apply(join.rotate, first_rotating) ^ second_rotating;
}

// One chain, twelve bytes a step while sixteen are left.
std::size_t one_run(SliceWord& catbox, SliceWord& rotating, const std::uint8_t* data, std::size_t n) {
    // Locals, so that the state stays in registers through the loop.
    SliceWord c = catbox, r = rotating;
    std::size_t i = 0;
    for (; n - i >= 16; i += 12) {
        for (unsigned k = 0; k < 12; k += 6) {
            const std::uint64_t packed = packed6(data + i + k);
            c = sliced_shift<6>(c, packed);
            r = sliced_rotate<6>(r, packed);
        }
    }
    catbox = c;
    rotating = r;
    return i;
}

} // namespace

SlicedMatrix sliced_matrix(const SignatureMatrix& m) {
    SlicedMatrix s;
    for (unsigned k = 0; k < 16; ++k) {
        for (unsigned j = 0; j < 16; ++j) {
            if (((m.columns[k] >> j) & 1U) != 0) s.masks[k][j / 8] |= std::uint64_t{0xFF} << (8 * (j % 8));
        }
    }
    return s;
}

SliceWord sliced_matrix_apply(const SlicedMatrix& m, SliceWord s) {
    const std::array<std::uint64_t, 2> half = halves(s);
    std::uint64_t out[2] = {0, 0};
    for (unsigned k = 0; k < 16; ++k) {
        const std::uint64_t spread = ((half[k / 8] >> (8 * (k % 8))) & 0xFFU) * 0x0101010101010101ULL;
        out[0] ^= spread & m.masks[k][0];
        out[1] ^= spread & m.masks[k][1];
    }
    return slice_word(out[0], out[1]);
}

std::size_t sliced_banks_feed_portable(SliceWord& catbox, SliceWord& rotating, const std::uint8_t* data,
                                       std::size_t n) {
    if (n < two_runs_least) return one_run(catbox, rotating, data, n);
    const std::size_t length = run_length(n, 2);
    const std::uint8_t* second = data + length;
    SliceWord c = catbox, r = rotating, c2 = slice_word(0, 0), r2 = c2;
    for (std::size_t i = 0; i < length; i += 12) {
        for (unsigned k = 0; k < 12; k += 6) {
            const std::uint64_t packed = packed6(data + i + k), packed2 = packed6(second + i + k);
            c = sliced_shift<6>(c, packed);
            c2 = sliced_shift<6>(c2, packed2);
            r = sliced_rotate<6>(r, packed);
            r2 = sliced_rotate<6>(r2, packed2);
        }
    }
    join_runs(catbox, rotating, c, r, c2, r2, length);
    return 2 * length + one_run(catbox, rotating, data + 2 * length, n - 2 * length);
}

#if defined(__wasm_simd128__) && !defined(ROMSIG_NO_SIMD)
namespace {

// Bytes from..from+5 of v where a six-clock step takes them: the first in
// byte `at` + 5, the last in byte `at`, the rest 0 (a swizzle's index past
// 15 gives 0).
template <unsigned from, unsigned at, std::size_t... j>
inline SliceWord placed6(v128_t v, std::index_sequence<j...>) {
    const SliceBytes indexes = {static_cast<std::uint8_t>(j >= at && j < at + 6 ? from + 5 - (j - at) : 0x80)...};
    return {wasm_i8x16_swizzle(v, reinterpret_cast<v128_t>(indexes))};
}
template <unsigned from, unsigned at>
inline SliceWord placed6(v128_t v) { return placed6<from, at>(v, std::make_index_sequence<16>{}); }

} // namespace

std::size_t sliced_banks_feed_wasm(SliceWord& catbox, SliceWord& rotating, const std::uint8_t* data, std::size_t n) {
    if (n < two_runs_least) return one_run(catbox, rotating, data, n);
    const std::size_t length = run_length(n, 2);
    const std::uint8_t* second = data + length;
    SliceWord c = catbox, r = rotating, c2 = slice_word(0, 0), r2 = c2;
    for (std::size_t i = 0; i < length; i += 12) {
        const v128_t bytes = wasm_v128_load(data + i), bytes2 = wasm_v128_load(second + i);
        c = sliced_shift_placed<6>(c, placed6<0, 0>(bytes));
        c2 = sliced_shift_placed<6>(c2, placed6<0, 0>(bytes2));
        r = sliced_rotate_placed<6>(r, placed6<0, 1>(bytes));
        r2 = sliced_rotate_placed<6>(r2, placed6<0, 1>(bytes2));
        c = sliced_shift_placed<6>(c, placed6<6, 0>(bytes));
        c2 = sliced_shift_placed<6>(c2, placed6<6, 0>(bytes2));
        r = sliced_rotate_placed<6>(r, placed6<6, 1>(bytes));
        r2 = sliced_rotate_placed<6>(r2, placed6<6, 1>(bytes2));
    }
    join_runs(catbox, rotating, c, r, c2, r2, length);
    return 2 * length + one_run(catbox, rotating, data + 2 * length, n - 2 * length);
}
#endif

#ifdef ROMSIG_X86_DISPATCH
namespace {

// sliced_shift<6> on both 128-bit lanes, `data` as it takes it.
__attribute__((target("avx2"))) inline __m256i shift6_both(__m256i s, __m256i data) {
    const __m256i f = _mm256_xor_si256(
        _mm256_xor_si256(_mm256_srli_si256(s, 1), _mm256_srli_si256(s, 3)),
        _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_si256(s, 6), _mm256_srli_si256(s, 10)), data));
    const __m256i feedback_bytes = _mm256_set_epi64x(0, 0x0000FFFFFFFFFFFFLL, 0, 0x0000FFFFFFFFFFFFLL);  // 0..5
    return _mm256_or_si256(_mm256_slli_si256(s, 6), _mm256_and_si256(f, feedback_bytes));
}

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

// Bytes `first`..`first` + 5 of a lane, reversed into bytes `to` + 5..`to`
// (so the first byte is highest), the other bytes 0: the data of six clocks.
__attribute__((target("avx2"))) inline __m256i six_bytes(unsigned first, unsigned to) {
    alignas(32) std::uint8_t index[32];
    for (unsigned j = 0; j < 16; ++j) {
        const bool in = j >= to && j < to + 6;
        index[j] = index[16 + j] = in ? static_cast<std::uint8_t>(first + 5 - (j - to)) : 0x80;
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
}

} // namespace

__attribute__((target("avx2"))) std::size_t sliced_banks_feed_avx2(SliceWord& catbox, SliceWord& rotating,
                                                                   const std::uint8_t* data, std::size_t n) {
    if (n < two_runs_least) return one_run(catbox, rotating, data, n);
    const std::size_t length = run_length(n, 4);
    const std::uint8_t* d1 = data + length;
    const std::uint8_t* d2 = data + 2 * length;
    const std::uint8_t* d3 = data + 3 * length;
    // Runs 0 and 1 in c and r, lane by lane, 2 and 3 in cc and rr.
    __m256i c = _mm256_castsi128_si256(catbox.v), r = _mm256_castsi128_si256(rotating.v);
    c = _mm256_inserti128_si256(c, _mm_setzero_si128(), 1);
    r = _mm256_inserti128_si256(r, _mm_setzero_si128(), 1);
    __m256i cc = _mm256_setzero_si256(), rr = _mm256_setzero_si256();
    const __m256i shift_first = six_bytes(0, 0), shift_next = six_bytes(6, 0);
    const __m256i rotate_first = six_bytes(0, 1), rotate_next = six_bytes(6, 1);
    for (std::size_t i = 0; i < length; i += 12) {
        const __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(d1 + i)), 1);
        const __m256i bytes2 = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d2 + i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(d3 + i)), 1);
        c = shift6_both(c, _mm256_shuffle_epi8(bytes, shift_first));
        cc = shift6_both(cc, _mm256_shuffle_epi8(bytes2, shift_first));
        r = rotate6_both(r, _mm256_shuffle_epi8(bytes, rotate_first));
        rr = rotate6_both(rr, _mm256_shuffle_epi8(bytes2, rotate_first));
        c = shift6_both(c, _mm256_shuffle_epi8(bytes, shift_next));
        cc = shift6_both(cc, _mm256_shuffle_epi8(bytes2, shift_next));
        r = rotate6_both(r, _mm256_shuffle_epi8(bytes, rotate_next));
        rr = rotate6_both(rr, _mm256_shuffle_epi8(bytes2, rotate_next));
    }
    SliceWord c01, r01, c23, r23;
    join_runs(c01, r01, {_mm256_castsi256_si128(c)}, {_mm256_castsi256_si128(r)},
              {_mm256_extracti128_si256(c, 1)}, {_mm256_extracti128_si256(r, 1)}, length);
    join_runs(c23, r23, {_mm256_castsi256_si128(cc)}, {_mm256_castsi256_si128(rr)},
              {_mm256_extracti128_si256(cc, 1)}, {_mm256_extracti128_si256(rr, 1)}, length);
    join_runs(catbox, rotating, c01, r01, c23, r23, 2 * length);
    return 4 * length + one_run(catbox, rotating, data + 4 * length, n - 4 * length);
}

namespace {

// The three-input logic of vpternlogd, by its table: a ^ b ^ c, a | (b & c)
// and (a ? b : c), bit by bit.
constexpr int xor3 = 0x96, or_and = 0xF8, select = 0xCA;

// shift6_both on four lanes, each XOR of three in one instruction.
__attribute__((target("avx512f,avx512bw"))) inline __m512i shift6_four(__m512i s, __m512i data, __m512i low6) {
    const __m512i f = _mm512_ternarylogic_epi32(
        _mm512_ternarylogic_epi32(_mm512_bsrli_epi128(s, 1), _mm512_bsrli_epi128(s, 3), _mm512_bsrli_epi128(s, 6), xor3),
        _mm512_bsrli_epi128(s, 10), data, xor3);
    return _mm512_ternarylogic_epi32(_mm512_bslli_epi128(s, 6), f, low6, or_and);
}

// rotate6_both on four lanes.
__attribute__((target("avx512f,avx512bw"))) inline __m512i rotate6_four(__m512i s, __m512i data, __m512i middle6) {
    const __m512i f = _mm512_ternarylogic_epi32(
        _mm512_ternarylogic_epi32(s, _mm512_bsrli_epi128(s, 2), _mm512_bsrli_epi128(s, 5), xor3),
        _mm512_bsrli_epi128(s, 9), data, xor3);
    return _mm512_ternarylogic_epi32(middle6, f, _mm512_alignr_epi8(s, s, 10), select);
}

// Sixteen bytes from each of four places, one per lane.
__attribute__((target("avx512f,avx512bw"))) inline __m512i four_lanes(const std::uint8_t* a, const std::uint8_t* b,
                                                                      const std::uint8_t* c, const std::uint8_t* d) {
    const auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // Broadcasts into one lane each: the insert and extract forms start
    // from an undefined register, which GCC then warns may be used
    // uninitialised.
    __m512i v = _mm512_zextsi128_si512(load(a));
    v = _mm512_mask_broadcast_i32x4(v, 0x00F0, load(b));
    v = _mm512_mask_broadcast_i32x4(v, 0x0F00, load(c));
    return _mm512_mask_broadcast_i32x4(v, 0xF000, load(d));
}

// six_bytes in every lane.
__attribute__((target("avx512f,avx512bw"))) inline __m512i six_bytes_four(unsigned first, unsigned to) {
    return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm256_castsi256_si128(six_bytes(first, to)));
}

// The four lanes, once at the end.
__attribute__((target("avx512f,avx512bw"))) inline void lanes(__m512i v, SliceWord* out) {
    std::uint64_t words[8];
    _mm512_storeu_si512(reinterpret_cast<void*>(words), v);
    for (unsigned k = 0; k < 4; ++k) out[k] = slice_word(words[2 * k], words[2 * k + 1]);
}

} // namespace

__attribute__((target("avx512f,avx512bw"))) std::size_t sliced_banks_feed_avx512(SliceWord& catbox, SliceWord& rotating,
                                                                                 const std::uint8_t* data,
                                                                                 std::size_t n) {
    if (n < two_runs_least) return one_run(catbox, rotating, data, n);
    const std::size_t length = run_length(n, 8);
    const std::uint8_t* d[8];
    for (unsigned k = 0; k < 8; ++k) d[k] = data + k * length;
    // Runs 0 to 3 in c and r, lane by lane, 4 to 7 in cc and rr.
    __m512i c = _mm512_zextsi128_si512(catbox.v), r = _mm512_zextsi128_si512(rotating.v);
    __m512i cc = _mm512_setzero_si512(), rr = _mm512_setzero_si512();
    const __m512i shift_first = six_bytes_four(0, 0), shift_next = six_bytes_four(6, 0);
    const __m512i rotate_first = six_bytes_four(0, 1), rotate_next = six_bytes_four(6, 1);
    const __m512i low6 = _mm512_set4_epi64(0, 0x0000FFFFFFFFFFFFLL, 0, 0x0000FFFFFFFFFFFFLL);       // bytes 0..5
    const __m512i middle6 = _mm512_set4_epi64(0, 0x00FFFFFFFFFFFF00LL, 0, 0x00FFFFFFFFFFFF00LL);    // bytes 1..6
    for (std::size_t i = 0; i < length; i += 12) {
        const __m512i bytes = four_lanes(d[0] + i, d[1] + i, d[2] + i, d[3] + i);
        const __m512i bytes2 = four_lanes(d[4] + i, d[5] + i, d[6] + i, d[7] + i);
        c = shift6_four(c, _mm512_shuffle_epi8(bytes, shift_first), low6);
        cc = shift6_four(cc, _mm512_shuffle_epi8(bytes2, shift_first), low6);
        r = rotate6_four(r, _mm512_shuffle_epi8(bytes, rotate_first), middle6);
        rr = rotate6_four(rr, _mm512_shuffle_epi8(bytes2, rotate_first), middle6);
        c = shift6_four(c, _mm512_shuffle_epi8(bytes, shift_next), low6);
        cc = shift6_four(cc, _mm512_shuffle_epi8(bytes2, shift_next), low6);
        r = rotate6_four(r, _mm512_shuffle_epi8(bytes, rotate_next), middle6);
        rr = rotate6_four(rr, _mm512_shuffle_epi8(bytes2, rotate_next), middle6);
    }
    // Joined a pair at a time: runs of one length, then of two, then of four.
    SliceWord jc[8], jr[8];
    lanes(c, jc);
    lanes(cc, jc + 4);
    lanes(r, jr);
    lanes(rr, jr + 4);
    for (unsigned width = 1; width < 8; width *= 2) {
        for (unsigned k = 0; k < 8; k += 2 * width) {
            join_runs(jc[k], jr[k], jc[k], jr[k], jc[k + width], jr[k + width], width * length);
        }
    }
    catbox = jc[0];
    rotating = jr[0];
    return 8 * length + one_run(catbox, rotating, data + 8 * length, n - 8 * length);
}

namespace {

// The banks as remainders. A register stepped with matrix R, its data bit
// entering as v, ends from 0000 at D(R) v, where D(z) holds the bits fed,
// the first at the highest power. D(R) v is (D mod m)(R) v for m the least
// polynomial with m(R) v = 0: the remainder's sixteen coefficients, each
// taking its R^k v. So each register of a bank is a remainder of its data
// bit's stream, as a CRC is, and a CRC's folding by carry-less multiplying
// finds all eight at once, modulo the product of both banks' m.
struct FoldedBank {
    std::uint32_t poly = 0;                     // m, with its x^16
    std::array<std::uint16_t, 256> reduce{};    // h x^16 mod m
    std::array<std::uint16_t, 256> low{};       // the sum of c_k R^k v over the low byte of c
    std::array<std::uint16_t, 256> high{};      // and over its high byte (k + 8)
};

constexpr FoldedBank folded_bank(bool rotating) {
    FoldedBank f;
    const SignatureMatrix step = signature_step_matrix(rotating);
    SignatureMatrix krylov;  // column k: R^k v
    Signature u = rotating ? signature_rotate_step(0, 1, 1) : signature_shift_step(0, 1, 1);
    for (unsigned k = 0; k < 16; ++k) {
        krylov.columns[k] = u;
        u = signature_matrix_apply(step, u);
    }
    // R^16 v in the others' terms gives m's lower coefficients.
    f.poly = (1U << 16) | signature_matrix_apply(signature_matrix_inverse(krylov), u);
    for (unsigned h = 0; h < 256; ++h) {
        std::uint32_t r = h << 16;
        for (unsigned bit = 23; bit >= 16; --bit) {
            if (((r >> bit) & 1U) != 0) r ^= f.poly << (bit - 16);
        }
        f.reduce[h] = static_cast<std::uint16_t>(r);
        unsigned lo = 0, hi = 0;
        for (unsigned k = 0; k < 8; ++k) {
            if (((h >> k) & 1U) != 0) {
                lo ^= krylov.columns[k];
                hi ^= krylov.columns[8 + k];
            }
        }
        f.low[h] = static_cast<std::uint16_t>(lo);
        f.high[h] = static_cast<std::uint16_t>(hi);
    }
    return f;
}

constexpr FoldedBank folded_shift = folded_bank(false);
constexpr FoldedBank folded_rotate = folded_bank(true);

constexpr std::uint64_t carryless_product(std::uint64_t a, std::uint64_t b) {
    std::uint64_t p = 0;
    for (unsigned k = 0; k < 32; ++k) {
        if (((b >> k) & 1U) != 0) p ^= a << k;
    }
    return p;
}

// Both banks' m at once: the folding's modulus, of degree 32.
constexpr std::uint64_t both_polys = carryless_product(folded_shift.poly, folded_rotate.poly);
static_assert(both_polys >> 32 == 1, "each m of degree 16");

constexpr std::uint64_t x_power_mod(unsigned n) {
    std::uint64_t r = 1;
    for (unsigned k = 0; k < n; ++k) {
        r <<= 1;
        if (((r >> 32) & 1U) != 0) r ^= both_polys;
    }
    return r;
}

// One register's bits folded to 128 (hi, lo), modulo the register's m.
inline unsigned folded_remainder(std::uint64_t hi, std::uint64_t lo, const FoldedBank& f) {
    unsigned r = 0;
    for (int k = 15; k >= 0; --k) {
        const auto byte = static_cast<unsigned>((k >= 8 ? hi >> (8 * (k - 8)) : lo >> (8 * k)) & 0xFFU);
        r = f.reduce[r >> 8] ^ (((r & 0xFFU) << 8) | byte);
    }
    return r;
}

inline Signature folded_register(unsigned remainder, const FoldedBank& f) {
    return static_cast<Signature>(f.low[remainder & 0xFFU] ^ f.high[remainder >> 8]);
}

// Below this the tables' work at the end outweighs the folding.
constexpr std::size_t folded_least = 1024;

// What both folded forms share: the eight bytes whose affine transform of
// a quadword gives its bit streams (byte j: 1 << j), and x^128 and x^192
// modulo both banks' m, which carry a stream's 128 bits over the next 128.
constexpr auto bit_j = static_cast<long long>(0x8040201008040201ULL);
constexpr auto fold_by_128 = static_cast<long long>(x_power_mod(128));
constexpr auto fold_by_192 = static_cast<long long>(x_power_mod(192));

// The registers from the eight streams folded over the first `m` bytes
// (stream p's 128 bits in folded[2p], its high half in folded[2p + 1]),
// joined after the banks' state before them; then the rest stepped.
std::size_t finish_folded(SliceWord& catbox, SliceWord& rotating, const std::uint64_t* folded, const std::uint8_t* data,
                          std::size_t m, std::size_t n) {
    BitSignatureBank shifted, rotated;
    for (unsigned p = 0; p < 8; ++p) {
        const std::uint64_t lo = folded[2 * p], hi = folded[2 * p + 1];
        shifted.entries[p] = folded_register(folded_remainder(hi, lo, folded_shift), folded_shift);
        rotated.entries[p] = folded_register(folded_remainder(hi, lo, folded_rotate), folded_rotate);
    }
    join_runs(catbox, rotating, catbox, rotating, slice_bank(shifted), slice_bank(rotated), m);
    return m + one_run(catbox, rotating, data + m, n - m);
}

} // namespace

__attribute__((target("avx512f,avx512bw,avx512vbmi,gfni,vpclmulqdq"))) std::size_t
sliced_banks_feed_folded(SliceWord& catbox, SliceWord& rotating, const std::uint8_t* data, std::size_t n) {
    if (n < folded_least) return sliced_banks_feed_avx512(catbox, rotating, data, n);
    const std::size_t m = n / 128 * 128;
    // Each 8 bytes turned into their eight bit streams, byte j of a quadword
    // holding bit j of each, the first byte's highest; then the eight
    // quadwords' bytes gathered by stream, the first quadword's highest.
    const __m512i streams_of = _mm512_set1_epi64(bit_j);
    std::uint8_t order[64];
    for (unsigned p = 0; p < 8; ++p) {
        for (unsigned k = 0; k < 8; ++k) order[8 * p + k] = static_cast<std::uint8_t>(8 * (7 - k) + p);
    }
    const __m512i gather = _mm512_loadu_si512(reinterpret_cast<const void*>(order));
    // Streams 0 to 3 in a, 4 to 7 in b, one to a lane: the 128 bits of 128
    // bytes, the first 64 bytes' high.
    const __m512i first_four = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i last_four = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512i k = _mm512_set_epi64(fold_by_192, fold_by_128, fold_by_192, fold_by_128, fold_by_192, fold_by_128,
                                       fold_by_192, fold_by_128);
    __m512i a = _mm512_setzero_si512(), b = _mm512_setzero_si512();
    for (std::size_t i = 0; i < m; i += 128) {
        const __m512i w1 = _mm512_maskz_permutexvar_epi8(
            ~__mmask64{0}, gather, _mm512_gf2p8affine_epi64_epi8(streams_of, _mm512_loadu_si512(reinterpret_cast<const void*>(data + i)), 0));
        const __m512i w2 = _mm512_maskz_permutexvar_epi8(
            ~__mmask64{0}, gather,
            _mm512_gf2p8affine_epi64_epi8(streams_of, _mm512_loadu_si512(reinterpret_cast<const void*>(data + i + 64)), 0));
        a = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x00), _mm512_clmulepi64_epi128(a, k, 0x11),
                                      _mm512_permutex2var_epi64(w2, first_four, w1), xor3);
        b = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(b, k, 0x00), _mm512_clmulepi64_epi128(b, k, 0x11),
                                      _mm512_permutex2var_epi64(w2, last_four, w1), xor3);
    }
    std::uint64_t folded[16];
    _mm512_storeu_si512(reinterpret_cast<void*>(folded), a);
    _mm512_storeu_si512(reinterpret_cast<void*>(folded + 8), b);
    return finish_folded(catbox, rotating, folded, data, m, n);
}

__attribute__((target("avx2,gfni,vpclmulqdq"))) std::size_t
sliced_banks_feed_folded256(SliceWord& catbox, SliceWord& rotating, const std::uint8_t* data, std::size_t n) {
    if (n < folded_least) return sliced_banks_feed_avx2(catbox, rotating, data, n);
    const std::size_t m = n / 128 * 128;
    const __m256i streams_of = _mm256_set1_epi64x(bit_j);
    // Within a lane's two quadwords A and B (of 8 bytes each, a byte per
    // stream), stream p's two bytes as word p, A's high.
    std::uint8_t pairs[32];
    for (unsigned lane = 0; lane < 2; ++lane) {
        for (unsigned p = 0; p < 8; ++p) {
            pairs[16 * lane + 2 * p] = static_cast<std::uint8_t>(8 + p);
            pairs[16 * lane + 2 * p + 1] = static_cast<std::uint8_t>(p);
        }
    }
    const __m256i pair_up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs));
    const __m256i k = _mm256_set_epi64x(fold_by_192, fold_by_128, fold_by_192, fold_by_128);
    // Streams 0 and 1 in s[0], a lane each, 2 and 3 in s[1], and so on.
    __m256i s[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (std::size_t i = 0; i < m; i += 128) {
        // t[q]: quadwords 4q..4q+3, paired by lane: pairs 2q and 2q + 1.
        __m256i t[4];
        for (unsigned q = 0; q < 4; ++q) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32 * q));
            t[q] = _mm256_shuffle_epi8(_mm256_gf2p8affine_epi64_epi8(streams_of, bytes, 0), pair_up);
        }
        // Pairs 0-3 in the low lanes, 4-7 in the high ones.
        const __m256i a = _mm256_permute2x128_si256(t[0], t[2], 0x20), b = _mm256_permute2x128_si256(t[0], t[2], 0x31);
        const __m256i c = _mm256_permute2x128_si256(t[1], t[3], 0x20), d = _mm256_permute2x128_si256(t[1], t[3], 0x31);
        // Each stream's four words of a lane, the last pair lowest.
        const __m256i dc_low = _mm256_unpacklo_epi16(d, c), dc_high = _mm256_unpackhi_epi16(d, c);
        const __m256i ba_low = _mm256_unpacklo_epi16(b, a), ba_high = _mm256_unpackhi_epi16(b, a);
        const __m256i streams[4] = {_mm256_unpacklo_epi32(dc_low, ba_low), _mm256_unpackhi_epi32(dc_low, ba_low),
                                    _mm256_unpacklo_epi32(dc_high, ba_high), _mm256_unpackhi_epi32(dc_high, ba_high)};
        for (unsigned r = 0; r < 4; ++r) {
            // The high lane's half (the later 64 bits) beside the low lane's, a stream to a lane.
            const __m256i chunk = _mm256_permute4x64_epi64(streams[r], 0x72);
            s[r] = _mm256_xor_si256(
                _mm256_xor_si256(_mm256_clmulepi64_epi128(s[r], k, 0x00), _mm256_clmulepi64_epi128(s[r], k, 0x11)), chunk);
        }
    }
    std::uint64_t folded[16];
    for (unsigned r = 0; r < 4; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(folded + 4 * r), s[r]);
    return finish_folded(catbox, rotating, folded, data, m, n);
}
#endif

std::size_t sliced_banks_feed(SliceWord& catbox, SliceWord& rotating, const std::uint8_t* data, std::size_t n) {
#ifdef ROMSIG_X86_DISPATCH
    if (use_banks_folded()) return sliced_banks_feed_folded(catbox, rotating, data, n);
    if (use_banks_folded256()) return sliced_banks_feed_folded256(catbox, rotating, data, n);
    if (use_banks_avx512()) return sliced_banks_feed_avx512(catbox, rotating, data, n);
    if (use_banks_avx2()) return sliced_banks_feed_avx2(catbox, rotating, data, n);
#endif
#if defined(__wasm_simd128__) && !defined(ROMSIG_NO_SIMD)
    return sliced_banks_feed_wasm(catbox, rotating, data, n);
#else
    return sliced_banks_feed_portable(catbox, rotating, data, n);
#endif
}

} // namespace romsig
