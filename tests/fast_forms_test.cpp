// Every faster form used on the hot paths against the reference steps it
// replaces, on random data: whole, and in uneven pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "checksums/cpu.hpp"
#include "checksums/crc.hpp"
#include "checksums/sha1.hpp"
#include "report/first_pass.hpp"
#include "signature/fluke9010.hpp"
#include "signature/fluke9100.hpp"
#include "signature/signature.hpp"
#include "signature/sliced.hpp"
#include "reference.hpp"
#include "test_support.hpp"

namespace romsig {
namespace {

using test::Bytes;

TEST(FastCrc, ByteStepEqualsEightSingleSteps) {
    // A byte step depends on the register only through its low byte XOR the
    // data byte and its shifted-down rest, so this covers every input.
    for (unsigned low = 0; low < 256; ++low) {
        for (std::uint32_t high : {0x000000U, 0x00A5C3U, 0xFFFFFFU}) {
            const auto v16 = static_cast<std::uint16_t>(((high & 0xFF) << 8) | low);
            const std::uint32_t v32 = (high << 8) | low;
            EXPECT_EQ((crc_reflected_byte_by_bits<std::uint16_t, 0xA001>(v16, 0x3C)),
                      (crc_reflected_byte<std::uint16_t, 0xA001>(v16, 0x3C)));
            EXPECT_EQ((crc_reflected_byte_by_bits<std::uint32_t, 0xEDB88320>(v32, 0x3C)),
                      (crc_reflected_byte<std::uint32_t, 0xEDB88320>(v32, 0x3C)));
        }
    }
}

TEST(FastCrc, WordStepsEqualByteSteps) {
    test::SplitMix64 rng{4};
    for (int round = 0; round < 20000; ++round) {
        const std::uint64_t r = rng.next();
        std::uint16_t ref16 = static_cast<std::uint16_t>(r >> 48);
        std::uint32_t ref32 = static_cast<std::uint32_t>(r >> 16);
        Crc16 fast16{ref16};
        Crc32 fast32{ref32};
        const auto word = static_cast<std::uint32_t>(rng.next());
        const std::uint32_t portable = crc32_word_step_portable(ref32 ^ word);
#if defined(__SSE2__) && !defined(ROMSIG_NO_SIMD)
        ASSERT_EQ(crc32_word_step_sse2(ref32 ^ word), portable);
#endif
        for (unsigned k = 0; k < 4; ++k) {
            const auto b = static_cast<std::uint8_t>(word >> (8 * k));
            ref16 = crc_reflected_byte<std::uint16_t, 0xA001>(ref16, b);
            ref32 = crc_reflected_byte<std::uint32_t, 0xEDB88320>(ref32, b);
        }
        crc16_feed2(fast16, static_cast<std::uint16_t>(word));
        crc16_feed2(fast16, static_cast<std::uint16_t>(word >> 16));
        crc32_feed4(fast32, word);
        ASSERT_EQ(fast16.value, ref16);
        ASSERT_EQ(fast32.value, ref32);
        ASSERT_EQ(portable, ref32);
    }
}

// Every form the dispatchers can pick, called by name. A form this processor
// lacks is skipped here and covered on a machine that has it; the portable
// forms also run in the ROMSIG_NO_SIMD build.
template <typename Form>
std::vector<Form> on_this_processor(const std::vector<Form>& forms) {
    std::vector<Form> here;
    for (const Form& form : forms) {
        if (form.available) {
            here.push_back(form);
        } else {
            std::printf("  %s: not on this processor, skipped\n", form.name);
        }
    }
    return here;
}

TEST(Dispatch, PicksWhatTheProcessorAndTheSystemGrant) {
    constexpr unsigned pclmul = 1U << 1, ssse3 = 1U << 9, sse41 = 1U << 19, osxsave = 1U << 27, avx = 1U << 28;
    constexpr unsigned avx2 = 1U << 5, sha = 1U << 29, vpclmul = 1U << 10, gfni = 1U << 8, vbmi = 1U << 1;
    constexpr unsigned ymm = 6;  // XCR0: the system saves the SSE and AVX registers
    constexpr unsigned zmm = 0xE6;  // and the AVX-512 ones
    constexpr unsigned avx512 = (1U << 16) | (1U << 30) | (1U << 31);  // F, BW, VL
    constexpr unsigned base = pclmul | ssse3 | sse41 | osxsave | avx;
    struct Row {
        const char* name;
        CpuidReport report;
        bool shani, banks_avx2, crc_pclmul, crc_vpclmul, crc_vpclmul512 = false, banks_folded = false,
             banks_folded256 = false;
    };
    const Row rows[] = {
        {"nothing", {}, false, false, false, false},
        {"SSE only", {ssse3 | sse41, 0, 0, 0}, false, false, false, false},
        {"SHA without SSE4.1", {ssse3, sha, 0, 0}, false, false, false, false},
        {"PCLMULQDQ without VPCLMULQDQ", {base, avx2, 0, ymm}, false, true, true, false},
        // The processor has AVX2 and VPCLMULQDQ, but the system does not
        // save the 256-bit registers: a task switch would corrupt them.
        {"AVX2 without the system's register state", {base, avx2 | sha, vpclmul, 2}, true, false, true, false},
        {"AVX2 without OSXSAVE", {pclmul | avx, avx2, vpclmul, ymm}, false, false, true, false},
        {"everything but AVX-512", {base, avx2 | sha, vpclmul, ymm}, true, true, true, true},
        {"GFNI and VPCLMULQDQ without AVX-512", {base, avx2 | sha, vpclmul | gfni, ymm}, true, true, true, true, false,
         false, true},
        {"GFNI without the system's 256-bit state", {base, avx2 | sha, vpclmul | gfni, 2}, true, false, true, false},
        // AVX-512 where the system does not save its registers, or without VL.
        {"AVX-512 without the system's register state", {base, avx2 | sha | avx512, vpclmul, ymm}, true, true, true,
         true, false},
        {"AVX-512 without VL", {base, avx2 | sha | (1U << 16) | (1U << 30), vpclmul, zmm}, true, true, true, true,
         false},
        {"AVX-512 without GFNI and VBMI", {base, avx2 | sha | avx512, vpclmul, zmm}, true, true, true, true, true},
        {"AVX-512 and GFNI without VBMI", {base, avx2 | sha | avx512, vpclmul | gfni, zmm}, true, true, true, true,
         true, false, true},
        {"GFNI and VBMI without the system's 512-bit state", {base, avx2 | sha | avx512, vpclmul | gfni | vbmi, ymm},
         true, true, true, true, false, false, true},
        {"everything", {base, avx2 | sha | avx512, vpclmul | gfni | vbmi, zmm}, true, true, true, true, true, true,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CpuFeatures f = cpu_features_from(row.report);
        EXPECT_EQ(use_sha1_shani(f), row.shani);
        EXPECT_EQ(use_banks_avx2(f), row.banks_avx2);
        EXPECT_EQ(use_crc_pclmul(f), row.crc_pclmul);
        EXPECT_EQ(use_crc_vpclmul(f), row.crc_vpclmul);
        EXPECT_EQ(use_crc_vpclmul512(f), row.crc_vpclmul512);
        EXPECT_EQ(use_banks_avx512(f), row.crc_vpclmul512 && row.banks_avx2);
        EXPECT_EQ(use_banks_folded(f), row.banks_folded);
        EXPECT_EQ(use_banks_folded256(f), row.banks_folded256);
    }
}

BitSignatureBank random_bank(test::SplitMix64& rng) {
    BitSignatureBank bank;
    for (auto& e : bank.entries) e = static_cast<Signature>(rng.next());
    return bank;
}

template <unsigned clocks>
void check_sliced_clocks(test::SplitMix64& rng) {
    for (int round = 0; round < 500; ++round) {
        const BitSignatureBank start = random_bank(rng);
        std::uint8_t bytes[clocks];
        std::uint64_t packed = 0;
        for (unsigned t = 0; t < clocks; ++t) {
            bytes[t] = static_cast<std::uint8_t>(rng.next());
            packed = (packed << 8) | bytes[t];
        }
        BitSignatureBank shifted = start, rotated = start;
        for (unsigned t = 0; t < clocks; ++t) {
            for (unsigned i = 0; i < 8; ++i) {
                shifted.entries[i] = signature_shift_step(shifted.entries[i], 1U << i, bytes[t]);
                rotated.entries[i] = signature_rotate_step(rotated.entries[i], 1U << i, bytes[t]);
            }
        }
        EXPECT_EQ(unslice_bank(sliced_shift<clocks>(slice_bank(start), packed)).entries, shifted.entries);
        if constexpr (clocks <= 6) {
            EXPECT_EQ(unslice_bank(sliced_rotate<clocks>(slice_bank(start), packed)).entries,
                      rotated.entries);
        }
    }
}

TEST(SlicedBank, EveryClockCountEqualsSingleSteps) {
    test::SplitMix64 rng{5};
    check_sliced_clocks<1>(rng);
    check_sliced_clocks<2>(rng);
    check_sliced_clocks<3>(rng);
    check_sliced_clocks<4>(rng);
    check_sliced_clocks<5>(rng);
    check_sliced_clocks<6>(rng);
    check_sliced_clocks<7>(rng);
}

TEST(SlicedBanks, EveryFormEqualsTheReferenceSteps) {
    struct Form {
        const char* name;
        std::size_t (*feed)(SliceWord&, SliceWord&, const std::uint8_t*, std::size_t);
        bool available;
    };
    std::vector<Form> forms = {{"portable", sliced_banks_feed_portable, true}, {"dispatched", sliced_banks_feed, true}};
#ifdef ROMSIG_X86_DISPATCH
    forms.push_back({"avx2", sliced_banks_feed_avx2, use_banks_avx2()});
    forms.push_back({"avx512", sliced_banks_feed_avx512, use_banks_avx512()});
    forms.push_back({"folded", sliced_banks_feed_folded, use_banks_folded()});
    forms.push_back({"folded256", sliced_banks_feed_folded256, use_banks_folded256()});
#endif
    for (const Form& form : on_this_processor(forms)) {
        SCOPED_TRACE(form.name);
        test::SplitMix64 rng{23};
        // One chain up to 511 bytes, runs side by side from 512: 532 leaves
        // nothing after four runs but the four bytes the loads read beyond,
        // 579 leaves 51; 1000 comes again after 4099, so that a run length
        // is joined from what was kept of it. Folded from 1024 bytes, whole
        // 128s, the rest stepped: 1151 leaves 127, 1152 none.
        for (std::size_t n : {0, 15, 16, 17, 27, 28, 29, 100, 511, 512, 532, 579, 1000, 4099, 1000, 1023, 1024, 1151,
                              1152, 16384, 65536}) {
            const Bytes data = rng.bytes(n);
            BitSignatureBank catbox = random_bank(rng), rotating = random_bank(rng);
            SliceWord c = slice_bank(catbox), r = slice_bank(rotating);
            const std::size_t taken = form.feed(c, r, data.data(), n);
            // Twelve bytes a step (or whole 128s first) while sixteen are left.
            EXPECT_LE(taken, n);
            EXPECT_LT(n - taken, 16U) << n;
            for (std::size_t i = 0; i < taken; ++i) {
                catbox_feed(catbox, data[i]);
                fluke9010a_feed(rotating, data[i]);
            }
            EXPECT_EQ(unslice_bank(c).entries, catbox.entries) << n;
            EXPECT_EQ(unslice_bank(r).entries, rotating.entries) << n;
        }
    }
}

TEST(SlicedMatrix, ActsOnEveryRegisterAsTheMatrixDoes) {
    test::SplitMix64 rng{24};
    for (std::uint64_t n : {0ULL, 1ULL, 12ULL, 4086ULL, 65535ULL, 1ULL << 40}) {
        for (bool rotating : {false, true}) {
            const SignatureMatrix m = signature_matrix_power(signature_step_matrix(rotating), n);
            const BitSignatureBank bank = random_bank(rng);
            const BitSignatureBank moved = unslice_bank(sliced_matrix_apply(sliced_matrix(m), slice_bank(bank)));
            for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(moved.entries[i], signature_matrix_apply(m, bank.entries[i])) << n;
        }
    }
}

TEST(Fluke9010History, IsTheRotatingBankSliced) {
    test::SplitMix64 rng{25};
    const Bytes data = rng.bytes(777);
    BitSignatureBank rotating;
    Fluke9010History history;
    for (std::uint8_t b : data) {
        fluke9010a_feed(rotating, b);
        fluke9010_feed(history, b);
        ASSERT_EQ(fluke9010_history_from(rotating).entries, history.entries);
    }
}

TEST(SlicedBank, SlicingRoundTripsAndMatchesTheHistoryLayout) {
    test::SplitMix64 rng{6};
    const BitSignatureBank bank = random_bank(rng);
    EXPECT_EQ(unslice_bank(slice_bank(bank)).entries, bank.entries);
    Fluke9010History h;
    for (auto& e : h.entries) e = static_cast<std::uint8_t>(rng.next());
    EXPECT_EQ(unslice_history(slice_history(h)).entries, h.entries);

    // A round trip passes even when slicing and unslicing make the same
    // mistake both ways; the layouts themselves must agree: the history whose
    // entry k holds bit k of every register slices to the bank's word.
    Fluke9010History transposed;
    for (unsigned k = 0; k < 16; ++k) {
        for (unsigned i = 0; i < 8; ++i) {
            transposed.entries[k] = static_cast<std::uint8_t>(transposed.entries[k] | (((bank.entries[i] >> k) & 1U) << i));
        }
    }
    EXPECT_EQ(halves(slice_bank(bank)), halves(slice_history(transposed)));
    EXPECT_EQ(unslice_history(slice_bank(bank)).entries, transposed.entries);
}

TEST(Fluke9100Fast, EveryFormEqualsReferenceStepsOnEveryPlane) {
    struct Form {
        const char* name;
        Signature (*feed)(Signature, unsigned, const std::uint8_t*, std::size_t);
        bool available;
    };
    std::vector<Form> forms = {{"portable", fluke9100_feed_portable, true}, {"dispatched", fluke9100_feed, true}};
#ifdef ROMSIG_X86_DISPATCH
    forms.push_back({"pclmul", fluke9100_feed_pclmul, use_crc_pclmul()});
#endif
    for (const Form& form : on_this_processor(forms)) {
        SCOPED_TRACE(form.name);
        test::SplitMix64 rng{7};
        for (int round = 0; round < 460; ++round) {
            // Every length up to 200 (the warm-up, whole 64-byte groups, the
            // 512 bytes of one folded plane block), then random lengths past
            // several 8 KiB chunks of the plane.
            const std::size_t n = round <= 200   ? static_cast<std::size_t>(round)
                                  : round < 400 ? rng.next() % 5000
                                                : rng.next() % 40000;
            const Bytes data = rng.bytes(n);
            const unsigned bit = static_cast<unsigned>(rng.next() % 8);
            const auto start = static_cast<Signature>(rng.next());
            ASSERT_EQ(form.feed(start, bit, data.data(), n), test::plane_by_steps(start, bit, data.data(), n))
                << n << " bytes, bit " << bit;
        }
    }
}

TEST(FirstPassFeed, EqualsByteByByteFeedingInAnyPieces) {
    test::SplitMix64 rng{8};
    for (int round = 0; round < 60; ++round) {
        const Bytes data = rng.bytes(rng.next() % 3000);
        test::ByteByByte ref;
        for (std::uint8_t b : data) ref.feed(b);
        FirstPass acc;
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t piece = std::min<std::size_t>(data.size() - at, rng.next() % 300);
            first_pass_feed(acc, data.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(acc.size, data.size());
        EXPECT_EQ(acc.checksum16.value, ref.sum.value);
        EXPECT_EQ(acc.crc16.value, ref.crc16);
        EXPECT_EQ(acc.crc32.value, ref.crc32);
        EXPECT_EQ(acc.sha1.state, ref.sha1.state);
        EXPECT_EQ(acc.sha1.block_index, ref.sha1.block_index);
        EXPECT_EQ(acc.sha1.bit_count_low, ref.sha1.bit_count_low);
        EXPECT_EQ(acc.catbox.entries, ref.catbox.entries);
        EXPECT_EQ(test::nop6502_of(acc), ref.nop.entries);
        EXPECT_EQ(acc.rotating.entries, ref.rotating.entries);
        EXPECT_EQ(fluke9010_history_from(acc.rotating).entries, ref.history.entries);
    }
}

TEST(Sha1Update, EqualsFeedingByteByByte) {
    test::SplitMix64 rng{9};
    const Bytes all = rng.bytes(1000);
    // Totals of 64 and 128 end right after a whole block, with nothing waiting.
    for (std::size_t total : {std::size_t{64}, std::size_t{128}, std::size_t{1000}})
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{63}, std::size_t{64},
                              std::size_t{65}, std::size_t{1000}}) {
        SCOPED_TRACE(total);
        const Bytes data(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(total));
        Sha1Digest fed, updated;
        for (std::uint8_t b : data) sha1_feed(fed, b);
        for (std::size_t at = 0; at < data.size(); at += piece) {
            EXPECT_FALSE(sha1_update(updated, data.data() + at, std::min(piece, data.size() - at)));
        }
        EXPECT_EQ(updated.state, fed.state);
        EXPECT_EQ(updated.block_index, fed.block_index);
        sha1_finish(fed);
        sha1_finish(updated);
        EXPECT_EQ(updated.state, fed.state) << "pieces of " << piece;
    }
}

struct CrcForm {
    const char* name;
    void (*update16)(Crc16&, const std::uint8_t*, std::size_t);
    void (*update32)(Crc32&, const std::uint8_t*, std::size_t);
    void (*update64)(Crc64&, const std::uint8_t*, std::size_t);
    bool available;
    // Both report CRCs at once, where the form has that.
    void (*update_both)(Crc16&, Crc32&, const std::uint8_t*, std::size_t) = nullptr;
};

std::vector<CrcForm> crc_forms() {
    std::vector<CrcForm> forms = {
        {"portable", crc16_update_portable, crc32_update_portable, crc64_update_portable, true, crcs_update_portable},
        {"dispatched", crc16_update, crc32_update, crc64_update, true, crcs_update},
    };
#ifdef ROMSIG_X86_DISPATCH
    forms.push_back({"pclmul", crc16_update_pclmul, crc32_update_pclmul, crc64_update_pclmul, use_crc_pclmul()});
    forms.push_back(
        {"vpclmul", crc16_update_vpclmul, crc32_update_vpclmul, crc64_update_vpclmul, use_crc_vpclmul()});
    forms.push_back({"vpclmul512", crc16_update_vpclmul512, crc32_update_vpclmul512, crc64_update_vpclmul512,
                     use_crc_vpclmul512()});
#endif
    return forms;
}

TEST(CrcForms, EveryFormEqualsTheByteSteps) {
    test::SplitMix64 rng{21};
    const Bytes all = rng.bytes(70000);
    std::vector<std::size_t> lengths;
    // Below one 64- or 128-byte group, every count of 16-byte blocks and
    // tails past it, many groups with ragged ends, and more than one read
    // block.
    for (std::size_t n = 0; n <= 260; ++n) lengths.push_back(n);
    for (std::size_t n : {1023, 1024, 1025, 4099, 65536, 65543, 69997}) lengths.push_back(n);
    for (const CrcForm& form : on_this_processor(crc_forms())) {
        SCOPED_TRACE(form.name);
        for (std::size_t n : lengths)
        for (std::size_t offset : {0, 1, 3}) {  // the loads are unaligned
            const std::uint8_t* data = all.data() + offset;
            const std::uint64_t start = rng.next();
            auto ref16 = static_cast<std::uint16_t>(start);
            auto ref32 = static_cast<std::uint32_t>(start >> 16);
            std::uint64_t ref64 = ~start;
            for (std::size_t i = 0; i < n; ++i) {
                ref16 = crc_reflected_byte<std::uint16_t, 0xA001>(ref16, data[i]);
                ref32 = crc_reflected_byte<std::uint32_t, 0xEDB88320>(ref32, data[i]);
                ref64 = crc_reflected_byte<std::uint64_t, crc64_reversed_poly>(ref64, data[i]);
            }
            Crc16 crc16{static_cast<std::uint16_t>(start)};
            Crc32 crc32{static_cast<std::uint32_t>(start >> 16)};
            Crc64 crc64{~start};
            form.update16(crc16, data, n);
            form.update32(crc32, data, n);
            form.update64(crc64, data, n);
            ASSERT_EQ(crc16.value, ref16) << n << " bytes at offset " << offset;
            ASSERT_EQ(crc32.value, ref32) << n << " bytes at offset " << offset;
            ASSERT_EQ(crc64.value, ref64) << n << " bytes at offset " << offset;
            if (form.update_both == nullptr) continue;
            Crc16 both16{static_cast<std::uint16_t>(start)};
            Crc32 both32{static_cast<std::uint32_t>(start >> 16)};
            form.update_both(both16, both32, data, n);
            ASSERT_EQ(both16.value, ref16) << "both, " << n << " bytes at offset " << offset;
            ASSERT_EQ(both32.value, ref32) << "both, " << n << " bytes at offset " << offset;
        }
    }
}

TEST(CrcForms, FoldConstantsArePowersOfX) {
    // Independently of the reflected bit step: x^e mod P by plain polynomial
    // arithmetic (x^d at bit d), then reversed into the top of 64 bits.
    const auto power = [](std::uint32_t poly, unsigned width, unsigned e) {
        std::uint64_t v = 1;
        for (unsigned k = 0; k < e; ++k) {
            v <<= 1;
            if ((v >> width) & 1U) v ^= (std::uint64_t{1} << width) | poly;
        }
        std::uint64_t reversed = 0;
        for (unsigned d = 0; d < width; ++d) reversed |= ((v >> d) & 1U) << (63 - d);
        return reversed;
    };
    const CrcFoldConstants k16 = crc_fold_constants<std::uint16_t, 0xA001, 16>();
    const CrcFoldConstants k32 = crc_fold_constants<std::uint32_t, 0xEDB88320, 32>();
    EXPECT_EQ(k16.by1024[0], power(0x8005, 16, 1087));
    EXPECT_EQ(k16.by1024[1], power(0x8005, 16, 1023));
    EXPECT_EQ(k32.by256[0], power(0x04C11DB7, 32, 319));
    EXPECT_EQ(k32.by256[1], power(0x04C11DB7, 32, 255));
    EXPECT_EQ(k16.by512[0], power(0x8005, 16, 575));
    EXPECT_EQ(k16.by512[1], power(0x8005, 16, 511));
    EXPECT_EQ(k16.by128[0], power(0x8005, 16, 191));
    EXPECT_EQ(k16.by128[1], power(0x8005, 16, 127));
    EXPECT_EQ(k32.by512[0], power(0x04C11DB7, 32, 575));
    EXPECT_EQ(k32.by512[1], power(0x04C11DB7, 32, 511));
    EXPECT_EQ(k32.by128[0], power(0x04C11DB7, 32, 191));
    EXPECT_EQ(k32.by128[1], power(0x04C11DB7, 32, 127));
}

TEST(Sha1Forms, EveryFormEqualsTheReferenceCompression) {
    struct Form {
        const char* name;
        void (*compress)(std::array<std::uint32_t, 5>&, const std::uint8_t*, std::size_t);
        bool available;
    };
    std::vector<Form> forms = {{"portable", sha1_compress_blocks_portable, true},
                               {"dispatched", sha1_compress_blocks, true}};
#ifdef ROMSIG_X86_DISPATCH
    forms.push_back({"shani", sha1_compress_blocks_shani, use_sha1_shani()});
#endif
    test::SplitMix64 rng{22};
    const Bytes data = rng.bytes(64 * 40 + 5);
    for (const Form& form : on_this_processor(forms)) {
        SCOPED_TRACE(form.name);
        for (std::size_t blocks : {0, 1, 2, 3, 17, 40})
        for (std::size_t offset : {0, 5}) {
            std::array<std::uint32_t, 5> start;
            for (auto& w : start) w = static_cast<std::uint32_t>(rng.next());
            std::array<std::uint32_t, 5> ref = start;
            for (std::size_t k = 0; k < blocks; ++k) sha1_compress(ref, data.data() + offset + 64 * k);
            std::array<std::uint32_t, 5> got = start;
            form.compress(got, data.data() + offset, blocks);
            ASSERT_EQ(got, ref) << blocks << " blocks at offset " << offset;
        }
    }
}

TEST(Sha1Update, SaysSoWhenTheLengthWraps) {
    Sha1Digest d;
    d.bit_count_high = 0xFFFFFFFF;
    d.bit_count_low = 0xFFFFFFE8;  // three bytes short
    const Bytes data = test::ascii("12345");
    EXPECT_FALSE(sha1_update(d, data.data(), 2));
    EXPECT_TRUE(sha1_update(d, data.data() + 2, 3));
    EXPECT_EQ(d.bit_count_high, 0U);
    EXPECT_EQ(d.bit_count_low, 16U);
}

} // namespace
} // namespace romsig
