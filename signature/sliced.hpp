// Faster forms of the bank steps, equal bit for bit to stepping each of the
// eight registers with the reference steps of signature.hpp.
//
// A bank is held byte-sliced: byte k of one 128-bit word holds bit k of all
// eight registers (bit i of byte k is bit k of register i), the shape of
// Fluke9010History. The taps 6, 8, 11 and 15 then become whole bytes, and
// one byte-wide XOR forms the feedback of all eight registers at once.
//
// Several clocks go at once as well. In the shift step a new byte reaches
// the lowest tap (byte 6) only after seven clocks, so up to seven feedback
// bytes can be formed together from the bytes before them: clock t (from 0)
// feeds back H[6-t] ^ H[8-t] ^ H[11-t] ^ H[15-t] ^ data(t), which after c
// clocks stands in byte c-1-t. In the rotating step the old byte 0 is
// dropped at every clock, so it can go six clocks: after c of them byte 0
// holds H[16-c], byte j (1..c) holds feedback c-j, and byte k > c holds
// H[k-c]; feedback t is H[6-t] ^ H[8-t] ^ H[11-t] ^ H[15-t] ^ data(t) again.
//
// `data` packs the data bytes of the c clocks, the first in byte c-1 and
// the last in byte 0.
#ifndef ROMSIG_SIGNATURE_SLICED_HPP
#define ROMSIG_SIGNATURE_SLICED_HPP

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && !defined(ROMSIG_NO_SIMD)
#include <emmintrin.h>
#elif defined(__wasm_simd128__) && !defined(ROMSIG_NO_SIMD)
#include <utility>
#include <wasm_simd128.h>
#endif

#include "checksums/cpu.hpp"
#include "signature/fluke9010.hpp"
#include "signature/signature.hpp"

namespace romsig {

// A sliced bank: sixteen bytes, byte k at bits 8k..8k+7. Every operation
// the steps need moves whole bytes, which SSE2 does in one instruction.
#if defined(__SSE2__) && !defined(ROMSIG_NO_SIMD)
struct SliceWord {
    __m128i v;
};

inline SliceWord slice_word(std::uint64_t low, std::uint64_t high) {
    return {_mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low))};
}
// Bytes 0..7 and 8..15.
inline std::array<std::uint64_t, 2> halves(SliceWord s) {
    alignas(16) std::array<std::uint64_t, 2> h;
    _mm_store_si128(reinterpret_cast<__m128i*>(h.data()), s.v);
    return h;
}
template <unsigned bytes>
inline SliceWord down(SliceWord s) { return {_mm_srli_si128(s.v, bytes)}; }
template <unsigned bytes>
inline SliceWord up(SliceWord s) { return {_mm_slli_si128(s.v, bytes)}; }
inline SliceWord operator^(SliceWord a, SliceWord b) { return {_mm_xor_si128(a.v, b.v)}; }
inline SliceWord operator|(SliceWord a, SliceWord b) { return {_mm_or_si128(a.v, b.v)}; }
inline SliceWord operator&(SliceWord a, SliceWord b) { return {_mm_and_si128(a.v, b.v)}; }
// a with the bytes that `mask` selects taken from b.
inline SliceWord merge(SliceWord a, SliceWord b, SliceWord mask) {
    return {_mm_or_si128(_mm_andnot_si128(mask.v, a.v), _mm_and_si128(mask.v, b.v))};
}
#elif defined(__wasm_simd128__) && !defined(ROMSIG_NO_SIMD)
// WebAssembly's 128-bit registers: a byte shift is a shuffle with zero,
// which the browser's compiler makes one instruction.
struct SliceWord {
    v128_t v;
};

inline SliceWord slice_word(std::uint64_t low, std::uint64_t high) {
    return {wasm_i64x2_make(static_cast<std::int64_t>(low), static_cast<std::int64_t>(high))};
}
inline std::array<std::uint64_t, 2> halves(SliceWord s) {
    return {static_cast<std::uint64_t>(wasm_i64x2_extract_lane(s.v, 0)),
            static_cast<std::uint64_t>(wasm_i64x2_extract_lane(s.v, 1))};
}
using SliceBytes = std::uint8_t __attribute__((vector_size(16)));
// A byte shift as sixteen bytes in a row of s and a zero word side by
// side: from byte `by` of s on (down), or from byte 16 - by of the zero
// word on (up). In a row, the browser's compiler sees one shift; the same
// bytes picked as any 0 byte each become a general shuffle.
template <bool zero_first, unsigned by, std::size_t... k>
inline SliceWord in_a_row(SliceWord s, std::index_sequence<k...>) {
    const SliceBytes zero = {};
    const auto bytes = reinterpret_cast<SliceBytes>(s.v);
    if constexpr (zero_first) {
        return {reinterpret_cast<v128_t>(__builtin_shufflevector(zero, bytes, static_cast<int>(16 - by + k)...))};
    } else {
        return {reinterpret_cast<v128_t>(__builtin_shufflevector(bytes, zero, static_cast<int>(by + k)...))};
    }
}
template <unsigned bytes>
inline SliceWord down(SliceWord s) { return in_a_row<false, bytes>(s, std::make_index_sequence<16>{}); }
template <unsigned bytes>
inline SliceWord up(SliceWord s) { return in_a_row<true, bytes>(s, std::make_index_sequence<16>{}); }
inline SliceWord operator^(SliceWord a, SliceWord b) { return {wasm_v128_xor(a.v, b.v)}; }
inline SliceWord operator|(SliceWord a, SliceWord b) { return {wasm_v128_or(a.v, b.v)}; }
inline SliceWord operator&(SliceWord a, SliceWord b) { return {wasm_v128_and(a.v, b.v)}; }
inline SliceWord merge(SliceWord a, SliceWord b, SliceWord mask) { return {wasm_v128_bitselect(b.v, a.v, mask.v)}; }
#else
struct SliceWord {
    __extension__ unsigned __int128 v;
};

inline SliceWord slice_word(std::uint64_t low, std::uint64_t high) {
    return {(static_cast<decltype(SliceWord::v)>(high) << 64) | low};
}
inline std::array<std::uint64_t, 2> halves(SliceWord s) {
    return {static_cast<std::uint64_t>(s.v), static_cast<std::uint64_t>(s.v >> 64)};
}
template <unsigned bytes>
inline SliceWord down(SliceWord s) { return {s.v >> (8 * bytes)}; }
template <unsigned bytes>
inline SliceWord up(SliceWord s) { return {s.v << (8 * bytes)}; }
inline SliceWord operator^(SliceWord a, SliceWord b) { return {a.v ^ b.v}; }
inline SliceWord operator|(SliceWord a, SliceWord b) { return {a.v | b.v}; }
inline SliceWord operator&(SliceWord a, SliceWord b) { return {a.v & b.v}; }
inline SliceWord merge(SliceWord a, SliceWord b, SliceWord mask) { return {(a.v & ~mask.v) | (b.v & mask.v)}; }
#endif

// The bytes first..last (inclusive) set.
inline SliceWord byte_mask(unsigned first, unsigned last) {
    std::uint64_t half[2] = {0, 0};
    for (unsigned k = first; k <= last; ++k) half[k / 8] |= std::uint64_t{0xFF} << (8 * (k % 8));
    return slice_word(half[0], half[1]);
}

// The steps with the data bytes already in place: bytes 0..c-1 of `placed`
// for the shift, bytes 1..c for the rotation, the rest 0.
template <unsigned clocks>
inline SliceWord sliced_shift_placed(SliceWord s, SliceWord placed) {
    static_assert(clocks >= 1 && clocks <= 7, "a new byte reaches tap 6 after seven clocks");
    constexpr unsigned c = clocks;
    const SliceWord f = down<7 - c>(s) ^ down<9 - c>(s) ^ down<12 - c>(s) ^ down<16 - c>(s) ^ placed;
    return up<c>(s) | (f & byte_mask(0, c - 1));
}

template <unsigned clocks>
inline SliceWord sliced_rotate_placed(SliceWord s, SliceWord placed) {
    static_assert(clocks >= 1 && clocks <= 6, "byte 6 is reached by the wrapped bytes after six clocks");
    constexpr unsigned c = clocks;
    const SliceWord f = down<6 - c>(s) ^ down<8 - c>(s) ^ down<11 - c>(s) ^ down<15 - c>(s) ^ placed;
    const SliceWord turned = up<c>(s) | down<16 - c>(s);
    return merge(turned, f, byte_mask(1, c));
}

template <unsigned clocks>
inline SliceWord sliced_shift(SliceWord s, std::uint64_t data) {
    return sliced_shift_placed<clocks>(s, slice_word(data, 0));
}

template <unsigned clocks>
inline SliceWord sliced_rotate(SliceWord s, std::uint64_t data) {
    return sliced_rotate_placed<clocks>(s, up<1>(slice_word(data, 0)));
}

// The bank of eight registers in sliced form and back.
inline SliceWord slice_bank(const BitSignatureBank& bank) {
    std::uint64_t half[2] = {0, 0};
    for (unsigned k = 0; k < 16; ++k) {
        std::uint64_t byte = 0;
        for (unsigned i = 0; i < 8; ++i) byte |= std::uint64_t{(bank.entries[i] >> k) & 1U} << i;
        half[k / 8] |= byte << (8 * (k % 8));
    }
    return slice_word(half[0], half[1]);
}

inline BitSignatureBank unslice_bank(SliceWord s) {
    const std::array<std::uint64_t, 2> half = halves(s);
    BitSignatureBank bank;
    for (unsigned k = 0; k < 16; ++k) {
        const auto byte = static_cast<unsigned>(half[k / 8] >> (8 * (k % 8))) & 0xFFU;
        for (unsigned i = 0; i < 8; ++i) {
            bank.entries[i] = static_cast<Signature>(bank.entries[i] | (((byte >> i) & 1U) << k));
        }
    }
    return bank;
}

// The history is already sliced: entry k is byte k.
inline SliceWord slice_history(const Fluke9010History& history) {
    std::uint64_t half[2] = {0, 0};
    for (unsigned k = 0; k < 16; ++k) half[k / 8] |= std::uint64_t{history.entries[k]} << (8 * (k % 8));
    return slice_word(half[0], half[1]);
}

inline Fluke9010History unslice_history(SliceWord s) {
    const std::array<std::uint64_t, 2> half = halves(s);
    Fluke9010History history;
    for (unsigned k = 0; k < 16; ++k) history.entries[k] = static_cast<std::uint8_t>(half[k / 8] >> (8 * (k % 8)));
    return history;
}

// A matrix acting on every register of a sliced bank at once: byte j of
// the result is the XOR of the bytes k of the bank for which bit j of
// column k is set. Mask k holds 0xFF in those bytes j.
struct SlicedMatrix {
    std::array<std::array<std::uint64_t, 2>, 16> masks{};
};

SlicedMatrix sliced_matrix(const SignatureMatrix& m);
SliceWord sliced_matrix_apply(const SlicedMatrix& m, SliceWord s);

// The CatBox and rotating banks as first_pass_feed steps them, twelve bytes
// at a time while sixteen are left (the loads read up to sixteen). Returns
// how many bytes were taken; the rest go one at a time. (The Fluke 9010
// history is the rotating bank itself, sliced: fluke9010_history_from.)
//
// From a few hundred bytes on, runs of equal length are fed side by side,
// each after the first from registers at 0000, and then joined: the banks
// are linear, so a run's registers carried over the next run's bytes with
// no data (a power of the step's matrix) XOR the next run's give what
// feeding them one after the other gives. Chains of steps that do not wait
// on each other keep more of the processor busy than one.
//
// The plain name picks the widest form the processor has. The portable
// form feeds two runs; the AVX2 form four, two in the 128-bit lanes of each
// of two registers per bank; the AVX-512 form eight, four to a register,
// with three-way XORs in one instruction.
std::size_t sliced_banks_feed(SliceWord& catbox, SliceWord& rotating, const std::uint8_t* data, std::size_t n);
std::size_t sliced_banks_feed_portable(SliceWord& catbox, SliceWord& rotating, const std::uint8_t* data,
                                       std::size_t n);
#if defined(__wasm_simd128__) && !defined(ROMSIG_NO_SIMD)
// The portable form's two runs with each twelve bytes loaded at once and
// moved into place by byte shuffles, where WebAssembly has no byte swap.
std::size_t sliced_banks_feed_wasm(SliceWord& catbox, SliceWord& rotating, const std::uint8_t* data, std::size_t n);
#endif
#ifdef ROMSIG_X86_DISPATCH
// Needs AVX2 (use_banks_avx2()).
std::size_t sliced_banks_feed_avx2(SliceWord& catbox, SliceWord& rotating, const std::uint8_t* data, std::size_t n);
// Needs AVX-512 F and BW (use_banks_avx512()).
std::size_t sliced_banks_feed_avx512(SliceWord& catbox, SliceWord& rotating, const std::uint8_t* data,
                                     std::size_t n);
// Each register as the remainder of its data bit's stream, all eight
// folded at once by carry-less multiplying, as a CRC is: the bytes' bits
// sorted into streams by GFNI and VBMI, folded by VPCLMULQDQ; the bytes
// after the last whole 128 as the others take them. Needs
// use_banks_folded().
std::size_t sliced_banks_feed_folded(SliceWord& catbox, SliceWord& rotating, const std::uint8_t* data,
                                     std::size_t n);
// The same on 256-bit registers, for processors with GFNI and VPCLMULQDQ
// but not AVX-512, the streams gathered by byte shuffles and unpacks. Needs
// use_banks_folded256().
std::size_t sliced_banks_feed_folded256(SliceWord& catbox, SliceWord& rotating, const std::uint8_t* data,
                                        std::size_t n);
#endif

} // namespace romsig

#endif
