#include "app/driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/types.h>

#include "reference.hpp"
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
    EXPECT_EQ(test::nop6502_of(acc)[1], 0xF165);
    std::fclose(in);
}

TEST(Passes, CarryOnAcrossBlocks) {
    // Larger than two read blocks and not a multiple of one, so that every
    // pass meets two block boundaries and a short last block.
    test::SplitMix64 rng{7};
    const Bytes image = rng.bytes(2 * read_block_size + 1234);
    ScratchFile file(image);
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    ReadBuffer buffer;
    FirstPass acc;
    ASSERT_EQ(run_first_pass(in, buffer, acc, stdout), PassStatus::ok);
    test::ByteByByte ref;
    for (std::uint8_t b : image) ref.feed(b);
    EXPECT_TRUE(ref.same_as(acc));

    RereadResult rereads;
    ASSERT_EQ(run_reread_passes(in, buffer, acc.size, rereads), PassStatus::ok);
    Signature forward = 0, backward = 0;
    for (unsigned bit = 8; bit-- > 0;) forward = test::plane_by_steps(forward, bit, image.data(), image.size());
    for (unsigned bit = 0; bit < 8; ++bit) backward = test::plane_by_steps(backward, bit, image.data(), image.size());
    EXPECT_EQ(rereads.fluke9100, forward);
    EXPECT_EQ(rereads.fluke9100_backwards, backward);
    std::fclose(in);
}

TEST(FirstPass, CountsPastFourGibibytes) {
    // A count kept in 32 bits would wrap here and print a small size.
    ScratchFile file(test::digits_image());
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    ReadBuffer buffer;
    FirstPass acc;
    acc.size = 0xFFFFFFFFU;
    ASSERT_EQ(run_first_pass(in, buffer, acc, stdout), PassStatus::ok);
    EXPECT_EQ(acc.size, 0x100000008U);
    const Fluke9010Signatures fluke9010 = finish_first_pass(acc);
    EXPECT_EQ(collect_report_values("big.bin", acc, fluke9010, RereadResult{}).size, 0x100000008U);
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

// A seekable stream whose every pass (a rewind starts the next) serves the
// bytes `pass_image` gives it, and can fail partway through one pass.
struct ScriptedSource {
    Bytes first, later;            // what the first pass and the re-read passes see
    unsigned fail_pass = ~0U;      // 0 is the first pass
    std::size_t fail_at = 0;       // bytes of that pass served before the error
    unsigned pass = 0;
    std::size_t at = 0;
    const Bytes& pass_image() const { return pass == 0 ? first : later; }
};

ssize_t scripted_read(void* cookie, char* buf, std::size_t size) {
    auto* src = static_cast<ScriptedSource*>(cookie);
    std::size_t end = src->pass_image().size();
    if (src->pass == src->fail_pass) {
        if (src->at >= src->fail_at) {
            errno = EIO;
            return -1;
        }
        end = std::min(end, src->fail_at);
    }
    const std::size_t n = std::min(size, end - std::min(end, src->at));
    if (n != 0) std::memcpy(buf, src->pass_image().data() + src->at, n);
    src->at += n;
    return static_cast<ssize_t>(n);
}

int scripted_seek(void* cookie, off64_t* offset, int whence) {
    auto* src = static_cast<ScriptedSource*>(cookie);
    if (*offset != 0 || whence != SEEK_SET) return -1;
    // The rewind before the first pass comes before any read.
    if (src->at != 0 || src->pass != 0) ++src->pass;
    src->at = 0;
    return 0;
}

struct Outcome {
    std::string out;
    int status = -1;
};

Outcome run_on(ScriptedSource& src) {
    cookie_io_functions_t io{};
    io.read = scripted_read;
    io.seek = scripted_seek;
    std::FILE* in = fopencookie(&src, "rb", io);
    Outcome o;
    o.out = test::capture([&](std::FILE* out) { o.status = run_stream("x.bin", in, out, stderr); });
    std::fclose(in);
    return o;
}

Bytes flipped_last(Bytes image) {
    image.back() ^= 0x10;
    return image;
}

std::string fixture_text(const std::string& name) {
    std::string text;
    std::FILE* f = std::fopen((std::string(ROMSIG_TEST_DATA "/") + name).c_str(), "rb");
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
}

TEST(Run, SaysWhichWayAPassWentWrong) {
    test::SplitMix64 rng{12};
    const Bytes image = rng.bytes(read_block_size + 500);
    const std::string read_error = "\nFile read error! \n\n";
    const std::string changed = "\nFile changed while it was being read! \n\n";
    struct Row {
        const char* what;
        Bytes later;
        unsigned fail_pass;
        std::size_t fail_at;
        const std::string& out;
    } rows[] = {
        {"fails in the first pass", image, 0, 1000, read_error},
        {"fails partway through the fifth re-read pass", image, 5, read_block_size + 3, read_error},
        {"fails at the start of the last re-read pass", image, 16, 0, read_error},
        {"shrinks after the first pass", Bytes(image.begin(), image.end() - 1), ~0U, 0, changed},
        {"grows after the first pass", Bytes(image.size() + 1, 0x55), ~0U, 0, changed},
        // Rewritten in place: the byte count alone would not show it.
        {"other bytes of the same length", Bytes(image.size(), 0x55), ~0U, 0, changed},
        {"one bit flipped in the last byte", flipped_last(image), ~0U, 0, changed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedSource src{image, row.later, row.fail_pass, row.fail_at};
        const Outcome o = run_on(src);
        EXPECT_EQ(o.out, row.out);
        EXPECT_EQ(o.status, 1);
    }
}

TEST(Run, ReportsAStreamThatReadsTheSameEveryPass) {
    ScriptedSource src{test::digits_image(), test::digits_image()};
    const Outcome o = run_on(src);
    std::string want = fixture_text("digits.report");
    want.replace(want.find("digits.bin"), 10, "x.bin");
    EXPECT_EQ(o.out, want);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(src.pass, 16U);
}

// A stream that cannot be set back, like a pipe: read once, whole report.
ssize_t one_way_read(void* cookie, char* buf, std::size_t size) {
    auto* src = static_cast<ScriptedSource*>(cookie);
    const std::size_t n = std::min(size, src->first.size() - src->at);
    // An empty image has no data pointer, which memcpy may not be given.
    if (n != 0) std::memcpy(buf, src->first.data() + src->at, n);
    src->at += n;
    return static_cast<ssize_t>(n);
}

TEST(Run, ReportsAOneWayStreamFromOnePass) {
    for (const char* name : {"empty", "one", "digits", "ramp", "erased"}) {
        SCOPED_TRACE(name);
        const std::string image = fixture_text(std::string(name) + ".bin");
        ScriptedSource src{Bytes(image.begin(), image.end()), {}};
        cookie_io_functions_t io{};
        io.read = one_way_read;
        std::FILE* in = fopencookie(&src, "rb", io);
        int status = -1;
        const std::string out = test::capture([&](std::FILE* o) {
            status = run_stream((std::string(name) + ".bin").c_str(), in, o, stderr);
        });
        std::fclose(in);
        EXPECT_EQ(out, fixture_text(std::string(name) + ".report"));
        EXPECT_EQ(status, 0);
    }
}

TEST(ComputeReportValues, GivesTheToolsReportOfABuffer) {
    for (const char* name : {"empty", "one", "digits", "ramp", "erased"}) {
        SCOPED_TRACE(name);
        const std::string image = fixture_text(std::string(name) + ".bin");
        const std::string file_name = std::string(name) + ".bin";
        const ReportValues values = compute_report_values(
            file_name.c_str(), reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
        EXPECT_EQ(test::capture([&](std::FILE* o) { print_report(o, values); }),
                  fixture_text(std::string(name) + ".report"));
    }
}

// A sink that refuses every write, like a full disk.
ssize_t full_write(void*, const char*, std::size_t) {
    errno = ENOSPC;
    return -1;
}

TEST(Run, FailsWhenTheReportCannotBeWritten) {
    // Buffered, the failure shows only at the final flush; unbuffered, at the
    // first write, after which flushing has nothing left to fail on.
    for (bool buffered : {true, false}) {
        SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
        ScratchFile file(test::digits_image());
        cookie_io_functions_t io{};
        io.write = full_write;
        std::FILE* out = fopencookie(nullptr, "w", io);
        if (!buffered) std::setvbuf(out, nullptr, _IONBF, 0);
        const std::string path = file.path.string();
        const char* argv[] = {"romsig", path.c_str()};
        std::string err = test::capture([&](std::FILE* e) { EXPECT_EQ(run(2, argv, out, e), 1); });
        EXPECT_EQ(err, "romsig: write error: No space left on device\n");
        std::fclose(out);
    }
}

} // namespace
} // namespace romsig
