// Throughput of each accumulator and of each kind of pass, in bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "checksums/cpu.hpp"
#include "checksums/crc.hpp"
#include "checksums/sha1.hpp"
#include "fault/fault.hpp"
#include "report/first_pass.hpp"
#include "signature/fluke9010.hpp"
#include "signature/fluke9100.hpp"
#include "signature/signature.hpp"
#include "signature/sliced.hpp"

namespace {

using namespace romsig;

const std::vector<std::uint8_t>& image() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(read_block_size);
        std::uint64_t x = 0x9E3779B97F4A7C15ULL;
        for (auto& v : b) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = static_cast<std::uint8_t>(x);
        }
        return b;
    }();
    return bytes;
}

// Runs `feed` over the image once per iteration.
template <typename Feed>
void over_image(benchmark::State& state, Feed feed) {
    const auto& img = image();
    for (auto _ : state) {
        feed(img.data(), img.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * img.size()));
}

// An accumulator fed one byte at a time over the image. `feed` is a lambda,
// so that the call is inlined as it is in the tool.
template <typename Acc, typename Feed>
void byte_by_byte(benchmark::State& state, Acc acc, Feed feed) {
    over_image(state, [&](const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) feed(acc, p[i]);
        benchmark::DoNotOptimize(acc);
    });
}

// A sliced bank, six clocks per step.
template <typename Step>
void sliced_by_six(benchmark::State& state, Step step) {
    SliceWord s = slice_word(0, 0);
    over_image(state, [&](const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i + 6 <= n; i += 6) {
            std::uint64_t packed = 0;
            for (unsigned k = 0; k < 6; ++k) packed = (packed << 8) | p[i + k];
            s = step(s, packed);
        }
        benchmark::DoNotOptimize(s);
    });
}

void BM_Checksum16(benchmark::State& state) {
    byte_by_byte(state, Checksum16{}, [](auto& acc, std::uint8_t b) { checksum16_feed(acc, b); });
}

void BM_Crc16(benchmark::State& state) {
    byte_by_byte(state, Crc16{}, [](auto& acc, std::uint8_t b) { crc16_feed(acc, b); });
}

void BM_Crc32(benchmark::State& state) {
    byte_by_byte(state, Crc32{}, [](auto& acc, std::uint8_t b) { crc32_feed(acc, b); });
}

// The eight dependent steps of the reference form, for comparison.
void BM_Crc32StepByStep(benchmark::State& state) {
    byte_by_byte(state, std::uint32_t{0xFFFFFFFF}, [](std::uint32_t& crc, std::uint8_t b) {
        crc = crc_reflected_byte<std::uint32_t, 0xEDB88320>(crc, b);
    });
}

// Whole blocks through the update functions: the widest form this processor
// has, as the tool runs them, and the portable form beside it.
template <typename Acc, typename Update>
void whole_block(benchmark::State& state, Update update) {
    Acc acc;
    over_image(state, [&](const std::uint8_t* p, std::size_t n) {
        update(acc, p, n);
        benchmark::DoNotOptimize(acc);
    });
}

void BM_Checksum16Update(benchmark::State& state) { whole_block<Checksum16>(state, checksum16_update); }
void BM_Crc16Update(benchmark::State& state) { whole_block<Crc16>(state, crc16_update); }
void BM_Crc16UpdatePortable(benchmark::State& state) { whole_block<Crc16>(state, crc16_update_portable); }
void BM_Crc32Update(benchmark::State& state) { whole_block<Crc32>(state, crc32_update); }
void BM_Crc32UpdatePortable(benchmark::State& state) { whole_block<Crc32>(state, crc32_update_portable); }
#ifdef ROMSIG_X86_DISPATCH
// Each fast form by name, where this processor has it: the 256- and 512-bit folds side by side.
void BM_Crc32UpdateVpclmul(benchmark::State& state) {
    if (!use_crc_vpclmul()) return state.SkipWithError("no VPCLMULQDQ here");
    whole_block<Crc32>(state, crc32_update_vpclmul);
}
void BM_Crc32UpdateVpclmul512(benchmark::State& state) {
    if (!use_crc_vpclmul512()) return state.SkipWithError("no AVX-512 VPCLMULQDQ here");
    whole_block<Crc32>(state, crc32_update_vpclmul512);
}
#endif

void BM_Sha1Portable(benchmark::State& state) {
    Sha1Digest d;
    over_image(state, [&](const std::uint8_t* p, std::size_t n) {
        sha1_compress_blocks_portable(d.state, p, n / 64);
        benchmark::DoNotOptimize(d);
    });
}

// The CatBox and rotating banks, twelve bytes a step.
template <typename Feed>
void banks(benchmark::State& state, Feed feed) {
    SliceWord catbox = slice_word(0, 0), rotating = slice_word(0, 0);
    over_image(state, [&](const std::uint8_t* p, std::size_t n) {
        benchmark::DoNotOptimize(feed(catbox, rotating, p, n));
        benchmark::DoNotOptimize(catbox);
    });
}

void BM_SlicedBanks(benchmark::State& state) { banks(state, sliced_banks_feed); }
void BM_SlicedBanksPortable(benchmark::State& state) { banks(state, sliced_banks_feed_portable); }
#ifdef ROMSIG_X86_DISPATCH
void BM_SlicedBanksAvx2(benchmark::State& state) {
    if (!use_banks_avx2()) return state.SkipWithError("no AVX2 here");
    banks(state, sliced_banks_feed_avx2);
}
void BM_SlicedBanksAvx512(benchmark::State& state) {
    if (!use_banks_avx512()) return state.SkipWithError("no AVX-512 here");
    banks(state, sliced_banks_feed_avx512);
}
void BM_SlicedBanksFolded256(benchmark::State& state) {
    if (!use_banks_folded256()) return state.SkipWithError("no GFNI and VPCLMULQDQ here");
    banks(state, sliced_banks_feed_folded256);
}
#endif

void BM_Sha1(benchmark::State& state) {
    Sha1Digest d;
    over_image(state, [&](const std::uint8_t* p, std::size_t n) {
        benchmark::DoNotOptimize(sha1_update(d, p, n));
    });
}

void BM_CatBoxStepByStep(benchmark::State& state) {
    byte_by_byte(state, BitSignatureBank{}, [](auto& acc, std::uint8_t b) { catbox_feed(acc, b); });
}

void BM_CatBoxSliced(benchmark::State& state) {
    sliced_by_six(state, [](SliceWord s, std::uint64_t data) { return sliced_shift<6>(s, data); });
}

void BM_Nop6502StepByStep(benchmark::State& state) {
    byte_by_byte(state, BitSignatureBank{}, [](auto& acc, std::uint8_t b) { nop6502_feed(acc, b); });
}

void BM_Fluke9010aStepByStep(benchmark::State& state) {
    byte_by_byte(state, BitSignatureBank{}, [](auto& acc, std::uint8_t b) { fluke9010a_feed(acc, b); });
}

void BM_Fluke9010StepByStep(benchmark::State& state) {
    byte_by_byte(state, Fluke9010History{}, [](auto& acc, std::uint8_t b) { fluke9010_feed(acc, b); });
}

void BM_Fluke9010Sliced(benchmark::State& state) {
    sliced_by_six(state, [](SliceWord s, std::uint64_t data) { return sliced_rotate<6>(s, data); });
}

// Everything the first pass does to one block, in its one loop.
void BM_FirstPassFeed(benchmark::State& state) {
    FirstPass acc;
    over_image(state, [&](const std::uint8_t* p, std::size_t n) {
        benchmark::DoNotOptimize(first_pass_feed(acc, p, n));
    });
}

// One re-read pass over a block: one bit plane into one register.
void BM_Fluke9100Plane(benchmark::State& state) {
    Signature reg = 0;
    over_image(state, [&](const std::uint8_t* p, std::size_t n) {
        reg = fluke9100_feed(reg, 3, p, n);
        benchmark::DoNotOptimize(reg);
    });
}

void BM_Fluke9100PlanePortable(benchmark::State& state) {
    Signature reg = 0;
    over_image(state, [&](const std::uint8_t* p, std::size_t n) {
        reg = fluke9100_feed_portable(reg, 3, p, n);
        benchmark::DoNotOptimize(reg);
    });
}

void BM_Fluke9100PlaneStepByStep(benchmark::State& state) {
    Signature reg = 0;
    over_image(state, [&](const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) reg = signature_shift_step(reg, 0x08, p[i]);
        benchmark::DoNotOptimize(reg);
    });
}

// Whole passes over a cached 16 MiB file, reads included.
struct ScratchImage {
    std::string path = "romsig-bench.bin";
    std::size_t size = std::size_t{16} << 20;
    ScratchImage() {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        for (std::size_t done = 0; done < size; done += image().size()) {
            std::fwrite(image().data(), 1, image().size(), f);
        }
        std::fclose(f);
    }
    ~ScratchImage() { std::remove(path.c_str()); }
};

const ScratchImage& scratch() {
    static const ScratchImage s;
    return s;
}

// Argument: the threads of the first pass.
void BM_FirstPassOfFile(benchmark::State& state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        std::FILE* in = std::fopen(scratch().path.c_str(), "rb");
        std::setvbuf(in, nullptr, _IONBF, 0);
        FirstPass acc;
        Crc64 seen;
        benchmark::DoNotOptimize(run_first_pass(in, threads, acc, &seen, stdout));
        std::fclose(in);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scratch().size));
}

void BM_CheckPassOfFile(benchmark::State& state) {
    ReadBuffer buffer;
    for (auto _ : state) {
        std::FILE* in = std::fopen(scratch().path.c_str(), "rb");
        std::setvbuf(in, nullptr, _IONBF, 0);
        ReadRecord check;
        benchmark::DoNotOptimize(run_check_pass(in, buffer, check));
        std::fclose(in);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scratch().size));
}

} // namespace

// A 64 KiB image, its bytes random, as a chip's known-good image.
std::vector<std::uint8_t> chip_image() {
    std::vector<std::uint8_t> image(std::size_t{64} << 10);
    std::uint32_t x = 2463534242U;
    for (std::uint8_t& b : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return image;
}

// Every single fault and every pair tried for one value no fault gives, on
// one core: the whole search, against romsig's report of the same image.
void BM_FaultSearch(benchmark::State& state) {
    const std::vector<std::uint8_t> image = chip_image();
    ReadValue none;
    std::string error;
    parse_read_value("0123ABCD", none, error);
    std::uint64_t tried = 0;
    for (auto _ : state) {
        const FaultSearch s = fault_search(image.data(), image.size(), {none});
        tried = s.singles_tried + s.pairs_tried;
        benchmark::DoNotOptimize(tried);
    }
    state.counters["faults_tried"] = static_cast<double>(tried);
}

void BM_ReportOfTheSameImage(benchmark::State& state) {
    const std::vector<std::uint8_t> image = chip_image();
    for (auto _ : state) {
        const ReportValues v = compute_report_values("u3.bin", image.data(), image.size());
        benchmark::DoNotOptimize(v.crc32);
    }
}

BENCHMARK(BM_Checksum16);
BENCHMARK(BM_Checksum16Update);
BENCHMARK(BM_Crc16);
BENCHMARK(BM_Crc16Update);
BENCHMARK(BM_Crc16UpdatePortable);
BENCHMARK(BM_Crc32);
BENCHMARK(BM_Crc32Update);
BENCHMARK(BM_Crc32UpdatePortable);
#ifdef ROMSIG_X86_DISPATCH
BENCHMARK(BM_Crc32UpdateVpclmul);
BENCHMARK(BM_Crc32UpdateVpclmul512);
#endif
BENCHMARK(BM_Crc32StepByStep);
BENCHMARK(BM_Sha1);
BENCHMARK(BM_Sha1Portable);
BENCHMARK(BM_CatBoxStepByStep);
BENCHMARK(BM_CatBoxSliced);
BENCHMARK(BM_Nop6502StepByStep);
BENCHMARK(BM_Fluke9010aStepByStep);
BENCHMARK(BM_Fluke9010StepByStep);
BENCHMARK(BM_Fluke9010Sliced);
BENCHMARK(BM_SlicedBanks);
BENCHMARK(BM_SlicedBanksPortable);
#ifdef ROMSIG_X86_DISPATCH
BENCHMARK(BM_SlicedBanksAvx2);
BENCHMARK(BM_SlicedBanksAvx512);
BENCHMARK(BM_SlicedBanksFolded256);
#endif
BENCHMARK(BM_FirstPassFeed);
BENCHMARK(BM_Fluke9100Plane);
BENCHMARK(BM_Fluke9100PlanePortable);
BENCHMARK(BM_Fluke9100PlaneStepByStep);
BENCHMARK(BM_FirstPassOfFile)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckPassOfFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaultSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportOfTheSameImage)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
