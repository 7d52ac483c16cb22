#include "app/driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/types.h>

#include "test_support.hpp"

namespace romsig {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// A named scratch file, removed with the test.
struct ScratchFile {
    fs::path path;
    explicit ScratchFile(const Bytes& bytes)
        : path(fs::temp_directory_path() /
               ("romsig-driver-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)))) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~ScratchFile() { fs::remove(path); }
};

// A stream that hands out `good` bytes of 0x55 and then fails.
struct FailingSource {
    std::size_t good;
};

ssize_t failing_read(void* cookie, char* buf, std::size_t size) {
    auto* src = static_cast<FailingSource*>(cookie);
    if (src->good == 0) {
        errno = EIO;
        return -1;
    }
    const std::size_t n = std::min(size, src->good);
    std::memset(buf, 0x55, n);
    src->good -= n;
    return static_cast<ssize_t>(n);
}

std::FILE* open_failing(FailingSource& src) {
    cookie_io_functions_t io{};
    io.read = failing_read;
    return fopencookie(&src, "rb", io);
}

TEST(FirstPass, CountsAndFeedsEveryByte) {
    ScratchFile file(test::digits_image());
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    ReadBuffer buffer;
    FirstPass acc;
    EXPECT_EQ(run_first_pass(in, buffer, acc, stdout), PassStatus::ok);
    EXPECT_EQ(acc.size, 9U);
    EXPECT_EQ(acc.catbox.entries[0], 0x0157);
    EXPECT_EQ(acc.nop6502.entries[1], 0xF165);
    std::fclose(in);
}

TEST(FirstPass, CarriesOnAcrossBlocks) {
    // Larger than two read blocks and not a multiple of one.
    test::SplitMix64 rng{7};
    const Bytes image = rng.bytes(2 * read_block_size + 1234);
    ScratchFile file(image);
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    ReadBuffer buffer;
    FirstPass acc;
    ASSERT_EQ(run_first_pass(in, buffer, acc, stdout), PassStatus::ok);
    BitSignatureBank expected;
    for (std::uint8_t b : image) catbox_feed(expected, b);
    EXPECT_EQ(acc.size, image.size());
    EXPECT_EQ(acc.catbox.entries, expected.entries);
    std::fclose(in);
}

TEST(FirstPass, PrintsTheLengthOverflowOnceAndCarriesOn) {
    ScratchFile file(test::digits_image());
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    ReadBuffer buffer;
    FirstPass acc;
    // Three bytes short of a 2^64-bit message: the third byte wraps the count.
    acc.sha1.bit_count_high = 0xFFFFFFFF;
    acc.sha1.bit_count_low = 0xFFFFFFE8;
    const std::string out = test::capture([&](std::FILE* o) {
        EXPECT_EQ(run_first_pass(in, buffer, acc, o), PassStatus::ok);
    });
    EXPECT_EQ(out, "ERROR -- SHA1 Message size too long, results incorrect\n");
    EXPECT_EQ(acc.size, 9U);
    EXPECT_EQ(acc.sha1.bit_count_low, 6U * 8U);
    std::fclose(in);
}

TEST(FirstPass, ReportsAReadError) {
    for (std::size_t good : {std::size_t{0}, std::size_t{100}, read_block_size + 3}) {
        SCOPED_TRACE(good);
        FailingSource src{good};
        std::FILE* in = open_failing(src);
        ReadBuffer buffer;
        FirstPass acc;
        EXPECT_EQ(run_first_pass(in, buffer, acc, stdout), PassStatus::read_error);
        std::fclose(in);
    }
}

TEST(RereadPasses, ReportAFileThatChangedSize) {
    test::SplitMix64 rng{11};
    const Bytes image = rng.bytes(5000);
    for (std::uintmax_t new_size : {std::uintmax_t{0}, std::uintmax_t{4999}, std::uintmax_t{5001}}) {
        SCOPED_TRACE(new_size);
        ScratchFile file(image);
        std::FILE* in = std::fopen(file.path.c_str(), "rb");
        ReadBuffer buffer;
        FirstPass acc;
        ASSERT_EQ(run_first_pass(in, buffer, acc, stdout), PassStatus::ok);
        fs::resize_file(file.path, new_size);
        RereadResult rereads;
        EXPECT_EQ(run_reread_passes(in, buffer, acc.size, rereads), PassStatus::changed);
        std::fclose(in);
    }
}

TEST(RereadPasses, ReportAReadError) {
    // A stream that cannot be rewound fails its first re-read pass.
    FailingSource src{0};
    std::FILE* in = open_failing(src);
    ReadBuffer buffer;
    RereadResult rereads;
    EXPECT_EQ(run_reread_passes(in, buffer, 0, rereads), PassStatus::read_error);
    std::fclose(in);
}

TEST(RereadPasses, FeedPlanesInBothOrders) {
    ScratchFile file({0x01});
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    ReadBuffer buffer;
    RereadResult rereads;
    ASSERT_EQ(run_reread_passes(in, buffer, 1, rereads), PassStatus::ok);
    // Forward: seven zero bits, then bit 0. Backward: bit 0 first, moved up
    // by seven zero bits and through the tap at bit 6.
    EXPECT_EQ(rereads.fluke9100, 0x0001);
    EXPECT_EQ(rereads.fluke9100_backwards, 0x0081);
    std::fclose(in);
}

// A sink that refuses every write, like a full disk.
ssize_t full_write(void*, const char*, std::size_t) {
    errno = ENOSPC;
    return -1;
}

TEST(Run, FailsWhenTheReportCannotBeWritten) {
    ScratchFile file(test::digits_image());
    cookie_io_functions_t io{};
    io.write = full_write;
    std::FILE* out = fopencookie(nullptr, "w", io);
    const std::string path = file.path.string();
    const char* argv[] = {"romsig", path.c_str()};
    std::string err = test::capture([&](std::FILE* e) { EXPECT_EQ(run(2, argv, out, e), 1); });
    EXPECT_EQ(err, "romsig: write error: No space left on device\n");
    std::fclose(out);
}

} // namespace
} // namespace romsig
