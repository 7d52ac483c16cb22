#include "app/driver.hpp"
#include "app/image_file.hpp"
#include "app/mapped_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <sys/mman.h>
#include <sys/types.h>

#include "reference.hpp"
#include "test_support.hpp"

// Every pread of the tool passes through here (the test binary is linked
// with --wrap=pread); while `pread_flip_on` names a thread, the first byte
// that thread reads in each call is flipped, or its reads fail where
// `pread_fails`.
namespace romsig::test {
std::atomic<std::thread::id> pread_flip_on{};
std::atomic<bool> pread_fails{false};
}

extern "C" ssize_t __real_pread(int fd, void* buf, std::size_t n, off_t offset);
extern "C" ssize_t __wrap_pread(int fd, void* buf, std::size_t n, off_t offset) {
    if (romsig::test::pread_fails.load() && romsig::test::pread_flip_on.load() == std::this_thread::get_id()) {
        errno = EIO;
        return -1;
    }
    const ssize_t got = __real_pread(fd, buf, n, offset);
    if (got > 0 && romsig::test::pread_flip_on.load() == std::this_thread::get_id()) {
        static_cast<std::uint8_t*>(buf)[0] ^= 0x01;
    }
    return got;
}

// Every mapping the tool makes passes through here too (--wrap=mmap); while
// `after_file_map` is set, it is called with each mapping of a file.
namespace romsig::test {
std::function<void(void*, std::size_t)> after_file_map;
}

extern "C" void* __real_mmap(void* addr, std::size_t n, int prot, int flags, int fd, off_t offset);
extern "C" void* __wrap_mmap(void* addr, std::size_t n, int prot, int flags, int fd, off_t offset) {
    void* at = __real_mmap(addr, n, prot, flags, fd, offset);
    if (at != MAP_FAILED && fd >= 0 && romsig::test::after_file_map) romsig::test::after_file_map(at, n);
    return at;
}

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
    for (unsigned threads : {1U, 2U, 3U}) {
        SCOPED_TRACE(threads);
        ScratchFile file(test::digits_image());
        std::FILE* in = std::fopen(file.path.c_str(), "rb");
        FirstPass acc;
        EXPECT_EQ(run_first_pass(in, threads, acc, nullptr, stdout), PassStatus::ok);
        EXPECT_EQ(acc.size, 9U);
        EXPECT_EQ(acc.catbox.entries[0], 0x0157);
        EXPECT_EQ(test::nop6502_of(acc)[1], 0xF165);
        std::fclose(in);
    }
}

TEST(Passes, CarryOnAcrossBlocks) {
    // Around the ring's blocks, the ring itself and the read blocks, so that
    // a pass meets every kind of boundary and a short or empty last block.
    // The ring starts once the reader has taken its first bytes alone.
    const std::size_t ring = first_pass_ring_slots * first_pass_ring_block_size;
    const std::size_t alone = first_pass_alone_bytes;
    std::vector<std::size_t> sizes = {0, 1, 2 * read_block_size + 1234};
    for (std::size_t edge : {read_block_size, alone, alone + first_pass_ring_block_size, alone + ring,
                             alone + 2 * ring}) {
        for (std::size_t n : {edge - 1, edge, edge + 1}) sizes.push_back(n);
    }
    test::SplitMix64 rng{7};
    for (std::size_t size : sizes) {
        const Bytes image = rng.bytes(size);
        ScratchFile file(image);
        test::ByteByByte ref;
        for (std::uint8_t b : image) ref.feed(b);
        Crc64 crc64;
        for (std::uint8_t b : image) crc64_feed(crc64, b);
        // A reader held a block or two ahead of the digest of the mapped
        // file waits for it at nearly every block.
        for (const auto& [threads, lead] : {std::pair{1U, first_pass_reader_lead_most},
                                            std::pair{2U, first_pass_reader_lead_most},
                                            std::pair{3U, first_pass_reader_lead_most},
                                            std::pair{2U, std::uint64_t{read_block_size}}}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(threads) + " threads, lead " +
                         std::to_string(lead));
            std::FILE* in = std::fopen(file.path.c_str(), "rb");
            std::setvbuf(in, nullptr, _IONBF, 0);
            FirstPass acc;
            Crc64 seen;
            ASSERT_EQ(run_first_pass(in, threads, acc, &seen, stdout, nullptr, lead), PassStatus::ok);
            EXPECT_TRUE(ref.same_as(acc));
            EXPECT_EQ(seen.value, crc64.value);

            ReadBuffer buffer;
            ReadRecord check;
            ASSERT_EQ(run_check_pass(in, buffer, check), PassStatus::ok);
            EXPECT_EQ(check.size, size);
            EXPECT_EQ(check.crc64.value, crc64.value);
            std::fclose(in);
        }
    }
}

TEST(FirstPass, CountsPastFourGibibytes) {
    // A count kept in 32 bits would wrap here and print a small size.
    for (unsigned threads : {1U, 2U, 3U}) {
        SCOPED_TRACE(threads);
        ScratchFile file(test::digits_image());
        std::FILE* in = std::fopen(file.path.c_str(), "rb");
        FirstPass acc;
        acc.size = 0xFFFFFFFFU;
        ASSERT_EQ(run_first_pass(in, threads, acc, nullptr, stdout), PassStatus::ok);
        EXPECT_EQ(acc.size, 0x100000008U);
        EXPECT_EQ(one_pass_report_values("big.bin", acc).size, 0x100000008U);
        std::fclose(in);
    }
}

TEST(FirstPass, PrintsTheLengthOverflowOnceAndCarriesOn) {
    for (unsigned threads : {1U, 2U, 3U}) {
        SCOPED_TRACE(threads);
        ScratchFile file(test::digits_image());
        std::FILE* in = std::fopen(file.path.c_str(), "rb");
        FirstPass acc;
        // Three bytes short of a 2^64-bit message: the third byte wraps the count.
        acc.sha1.bit_count_high = 0xFFFFFFFF;
        acc.sha1.bit_count_low = 0xFFFFFFE8;
        const std::string out = test::capture([&](std::FILE* o) {
            EXPECT_EQ(run_first_pass(in, threads, acc, nullptr, o), PassStatus::ok);
        });
        EXPECT_EQ(out, "ERROR -- SHA1 Message size too long, results incorrect\n");
        EXPECT_EQ(acc.size, 9U);
        EXPECT_EQ(acc.sha1.bit_count_low, 6U * 8U);
        std::fclose(in);
    }
}

TEST(FirstPass, ReportsAReadError) {
    for (std::size_t good : {std::size_t{0}, std::size_t{100}, read_block_size + 3,
                             static_cast<std::size_t>(first_pass_alone_bytes) + 20000}) {
        for (unsigned threads : {1U, 2U, 3U}) {
            SCOPED_TRACE(std::to_string(good) + " good bytes, " + std::to_string(threads) + " threads");
            FailingSource src{good};
            std::FILE* in = open_failing(src);
            FirstPass acc;
            EXPECT_EQ(run_first_pass(in, threads, acc, nullptr, stdout), PassStatus::read_error);
            std::fclose(in);
        }
    }
}

TEST(CheckPass, ReportsAStreamThatCannotBeRewound) {
    FailingSource src{0};
    std::FILE* in = open_failing(src);
    ReadBuffer buffer;
    ReadRecord check;
    EXPECT_EQ(run_check_pass(in, buffer, check), PassStatus::read_error);
    std::fclose(in);
}

// Each part of the comparison, changed alone, must make the run say so.
TEST(CompareReads, EveryPartCounts) {
    ReadRecord read;
    read.size = 5000;
    read.crc64.value = 0x0123456789ABCDEF;
    FileIdentity id;
    id.known = true;
    id.size = 5000;
    id.modified_seconds = 1700000000;
    id.modified_nanoseconds = 250;
    id.changed_seconds = 1700000001;
    id.changed_nanoseconds = 500;
    EXPECT_EQ(compare_reads(read, read, id, id), PassStatus::ok);
    EXPECT_EQ(compare_reads(read, read, FileIdentity{}, FileIdentity{}), PassStatus::ok);  // a stream, no file

    struct Row {
        const char* what;
        ReadRecord check;
        FileIdentity after;
    };
    std::vector<Row> rows;
    const auto row = [&](const char* what) -> Row& { return rows.emplace_back(Row{what, read, id}); };
    row("the check pass read a byte more").check.size += 1;
    row("the check pass read other bytes").check.crc64.value ^= std::uint64_t{1} << 63;
    row("the file's size changed").after.size -= 1;
    row("modified, to the second").after.modified_seconds += 1;
    row("modified, within the second").after.modified_nanoseconds += 1;
    row("its inode changed, to the second").after.changed_seconds += 1;
    row("its inode changed, within the second").after.changed_nanoseconds += 1;
    row("the file could no longer be asked").after = FileIdentity{};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(compare_reads(read, r.check, id, r.after), PassStatus::changed);
    }
}

TEST(FileIdentity, ChangesWhenTheFileIsWritten) {
    ScratchFile file(test::digits_image());
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    const FileIdentity before = file_identity(in);
    ASSERT_TRUE(before.known);
    EXPECT_EQ(before.size, 9U);
    // Times an hour back, so that a write now cannot fall in the same tick of
    // the file system's clock.
    fs::last_write_time(file.path, fs::last_write_time(file.path) - std::chrono::hours(1));
    const FileIdentity aged = file_identity(in);
    EXPECT_EQ(compare_reads(ReadRecord{}, ReadRecord{}, before, aged), PassStatus::changed);
    // The same bytes written again: only the times tell.
    std::FILE* w = std::fopen(file.path.c_str(), "r+b");
    const Bytes same = test::digits_image();
    std::fwrite(same.data(), 1, same.size(), w);
    std::fclose(w);
    EXPECT_EQ(compare_reads(ReadRecord{}, ReadRecord{}, aged, file_identity(in)), PassStatus::changed);
    EXPECT_EQ(compare_reads(ReadRecord{}, ReadRecord{}, file_identity(in), file_identity(in)), PassStatus::ok);
    std::fclose(in);

    cookie_io_functions_t io{};
    io.read = failing_read;
    FailingSource src{0};
    std::FILE* cookie = fopencookie(&src, "rb", io);
    EXPECT_FALSE(file_identity(cookie).known);
    std::fclose(cookie);
}

// A seekable stream whose every pass (a rewind starts the next) serves the
// bytes `pass_image` gives it, and can fail partway through one pass. The
// first pass can also be rewritten while it runs: from offset `change_at`
// on it reads `later`, which the check pass then reads whole.
struct ScriptedSource {
    Bytes first, later;            // what the first pass and the check pass see
    unsigned fail_pass = ~0U;      // 0 is the first pass
    std::size_t fail_at = 0;       // bytes of that pass served before the error
    std::size_t change_at = ~std::size_t{0};
    unsigned pass = 0;
    std::size_t at = 0;
    const Bytes& pass_image() const { return pass == 0 && at < change_at ? first : later; }
};

ssize_t scripted_read(void* cookie, char* buf, std::size_t size) {
    auto* src = static_cast<ScriptedSource*>(cookie);
    std::size_t end = src->pass_image().size();
    if (src->pass == 0 && src->at < src->change_at) end = std::min(end, src->change_at);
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

Outcome run_on(ScriptedSource& src, unsigned threads) {
    cookie_io_functions_t io{};
    io.read = scripted_read;
    io.seek = scripted_seek;
    std::FILE* in = fopencookie(&src, "rb", io);
    Outcome o;
    o.out = test::capture([&](std::FILE* out) { o.status = run_stream("x.bin", in, out, stderr, threads); });
    std::fclose(in);
    return o;
}

// Five bits flipped at offsets +0, +7, +9, +12 and +16, as the signature
// register's feedback taps lie: no per-bit or whole-image signature moves.
Bytes with_tap_pattern(Bytes image, std::size_t at, std::uint8_t bit) {
    for (std::size_t k : {0, 7, 9, 12, 16}) image[at + k] ^= bit;
    return image;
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
        {"fails partway through the check pass", image, 1, read_block_size + 3, read_error},
        {"fails at the start of the check pass", image, 1, 0, read_error},
        {"shrinks after the first pass", Bytes(image.begin(), image.end() - 1), ~0U, 0, changed},
        {"grows after the first pass", Bytes(image.size() + 1, 0x55), ~0U, 0, changed},
        // Rewritten in place: the byte count alone would not show it.
        {"other bytes of the same length", Bytes(image.size(), 0x55), ~0U, 0, changed},
        {"one bit flipped in the last byte", flipped_last(image), ~0U, 0, changed},
        // Invisible to every signature register, so the instruments' own
        // values would agree with the first pass.
        {"the tap pattern written after the first pass", with_tap_pattern(image, 100, 0x04), ~0U, 0, changed},
    };
    for (const Row& row : rows) {
        for (unsigned threads : {1U, 2U, 3U}) {
            SCOPED_TRACE(std::string(row.what) + ", " + std::to_string(threads) + " threads");
            ScriptedSource src{image, row.later, row.fail_pass, row.fail_at};
            const Outcome o = run_on(src, threads);
            EXPECT_EQ(o.out, row.out);
            EXPECT_EQ(o.status, 1);
        }
    }
}

TEST(Run, CatchesARewriteDuringTheFirstPass) {
    // While the first pass runs, the part already read gets the tap pattern
    // and a byte ahead changes: the first pass reads the old start and the
    // new rest, a mix that the whole-image signatures cannot tell from the
    // new file.
    test::SplitMix64 rng{13};
    // Past the bytes the reader takes alone, so that two threads are reading.
    const Bytes image = rng.bytes(first_pass_alone_bytes + 3 * read_block_size + 77);
    const std::size_t change_at = first_pass_alone_bytes + read_block_size;
    Bytes later = with_tap_pattern(image, 1000, 0x20);
    later[change_at + 5000] ^= 0xFF;
    for (unsigned threads : {1U, 2U, 3U}) {
        SCOPED_TRACE(threads);
        ScriptedSource src{image, later};
        src.change_at = change_at;
        const Outcome o = run_on(src, threads);
        EXPECT_EQ(o.out, "\nFile changed while it was being read! \n\n");
        EXPECT_EQ(o.status, 1);
    }
}

TEST(Run, CatchesACheckStretchThatSawOtherBytes) {
    // The check pass of a large file reads its first stretch on this thread
    // (on one core, its only one), and sees a bit flipped in each block or
    // a failed read; the other stretches and the first pass see the file as
    // it is.
    test::SplitMix64 rng{14};
    ScratchFile file(rng.bytes(check_pass_split_least + 5 * read_block_size));
    const std::string path = file.path.string();
    const char* argv[] = {"romsig", path.c_str()};
    const struct {
        bool fails;
        const char* out;
    } rows[] = {
        {false, "\nFile changed while it was being read! \n\n"},
        {true, "\nFile read error! \n\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.out);
        test::pread_fails = row.fails;
        test::pread_flip_on = std::this_thread::get_id();
        int status = -1;
        const std::string out = test::capture([&](std::FILE* o) { status = run(2, argv, o, stderr); });
        test::pread_flip_on = std::thread::id{};
        EXPECT_EQ(out, row.out);
        EXPECT_EQ(status, 1);
    }
    test::pread_fails = false;
    int status = -1;
    EXPECT_EQ(test::capture([&](std::FILE* o) { status = run(2, argv, o, stderr); }).substr(0, 13), "\n\nFile Name =");
    EXPECT_EQ(status, 0);
}

TEST(Run, RefusesWhatTheMappedDigestSawOtherwise) {
    // The digest's thread hashes the file's pages in place while this one
    // reads them: what it hashed must be what was read, and a file cut short
    // under the mapping is refused, not a SIGBUS.
    if (!guarded_maps) GTEST_SKIP() << "the digest hashes a copy here";
    test::SplitMix64 rng{16};
    const Bytes image = rng.bytes(first_pass_alone_bytes + 3 * read_block_size + 77);
    struct Row {
        const char* what;
        std::function<void(const fs::path&, std::uint8_t*, std::size_t)> once_mapped;
    } rows[] = {
        // The file is untouched: only the two threads' CRC-64s tell.
        {"a byte of the mapping other than the file's",
         [](const fs::path&, std::uint8_t* at, std::size_t n) {
             mprotect(at, n, PROT_READ | PROT_WRITE);
             at[n / 2] ^= 0x08;
             mprotect(at, n, PROT_READ);
         }},
        {"the file cut short once mapped",
         [&](const fs::path& path, std::uint8_t*, std::size_t) {
             fs::resize_file(path, first_pass_alone_bytes + read_block_size);
         }},
        {"the file grown once mapped",
         [&](const fs::path& path, std::uint8_t*, std::size_t) {
             fs::resize_file(path, image.size() + read_block_size);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchFile file(image);
        int mapped = 0;
        test::after_file_map = [&](void* at, std::size_t n) {
            if (mapped++ == 0) row.once_mapped(file.path, static_cast<std::uint8_t*>(at), n);
        };
        std::FILE* in = std::fopen(file.path.c_str(), "rb");
        int status = -1;
        const std::string out = test::capture([&](std::FILE* o) { status = run_stream("x.bin", in, o, stderr, 2); });
        std::fclose(in);
        test::after_file_map = nullptr;
        EXPECT_EQ(mapped, 1);
        EXPECT_EQ(out, "\nFile changed while it was being read! \n\n");
        EXPECT_EQ(status, 1);
    }
}

TEST(CheckPass, JoinsTheStretchesOfALargeFile) {
    // Stretches of whole blocks, the last one short, on any number of readers.
    test::SplitMix64 rng{15};
    const Bytes image = rng.bytes(check_pass_split_least + 3 * read_block_size + 77);
    ScratchFile file(image);
    Crc64 crc64;
    crc64_update(crc64, image.data(), image.size());
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    for (unsigned threads : {1U, 2U, 3U, 7U, 8U}) {
        SCOPED_TRACE(threads);
        ReadBuffer buffer;
        ReadRecord check;
        ASSERT_EQ(run_check_pass(in, buffer, check, threads, image.size()), PassStatus::ok);
        EXPECT_EQ(check.size, image.size());
        EXPECT_EQ(check.crc64.value, crc64.value);
        // A file found shorter than it was: a stretch ends before the next begins.
        ReadRecord shorter;
        EXPECT_EQ(run_check_pass(in, buffer, shorter, threads, 2 * image.size()),
                  threads == 1 ? PassStatus::ok : PassStatus::changed);
    }
    std::fclose(in);
}

// The images romsig-compare and romsig-identify hold are read as the
// report's passes are: a second read must give the same bytes.
TEST(ReadImage, RefusesAnImageRewrittenWhileRead) {
    test::SplitMix64 rng{15};
    const Bytes image = rng.bytes(3 * read_block_size + 11);
    Bytes later = image;
    later[2 * read_block_size + 5] ^= 0x40;
    // Changed before and past the point where the rewrite meets the read:
    // what the first read sees is neither the old file nor the new.
    Bytes mixed = later;
    mixed[1000] ^= 0x01;
    struct Row {
        const char* what;
        Bytes later;
        std::size_t change_at;
        bool ok;
    } rows[] = {
        {"read the same twice", image, ~std::size_t{0}, true},
        {"rewritten after it was read", later, ~std::size_t{0}, false},
        {"rewritten while it was read", mixed, read_block_size, false},
        {"cut short after it was read", Bytes(image.begin(), image.end() - 1), ~std::size_t{0}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedSource src{image, row.later};
        src.change_at = row.change_at;
        cookie_io_functions_t io{};
        io.read = scripted_read;
        io.seek = scripted_seek;
        std::FILE* in = fopencookie(&src, "rb", io);
        Bytes got;
        bool ok = false;
        const std::string err = test::capture([&](std::FILE* e) { ok = read_image("tool", "x.bin", in, got, e); });
        std::fclose(in);
        EXPECT_EQ(ok, row.ok);
        EXPECT_EQ(err, row.ok ? "" : "tool: x.bin: file changed as we read it\n");
        if (row.ok) {
            EXPECT_EQ(got, image);
        }
    }
}

#ifdef __linux__
// A file mapped in place: its bytes as read, and refused, not a SIGBUS,
// when it is cut short or rewritten under the mapping. A small file is read
// into memory instead.
TEST(MappedImage, SeesTheFileAndRefusesOneCutShortUnderIt) {
    const Bytes image = test::SplitMix64{41}.bytes(2 * map_image_least + 100);
    enum class Then { nothing, cut_short, rewritten };
    for (const Then then : {Then::nothing, Then::cut_short, Then::rewritten}) {
        SCOPED_TRACE(static_cast<int>(then));
        const ScratchFile file(image);
        std::FILE* in = std::fopen(file.path.c_str(), "rb");
        MappedImage mapped;
        ASSERT_TRUE(map_image("tool", "x.bin", in, mapped, stderr));
        EXPECT_TRUE(mapped.held.empty()) << "mapped, not read";
        ASSERT_EQ(mapped.size, image.size());
        if (then == Then::cut_short) {
            ASSERT_EQ(truncate(file.path.c_str(), static_cast<off_t>(map_image_least)), 0);
        }
        if (then == Then::rewritten) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later modification time
            std::FILE* w = std::fopen(file.path.c_str(), "r+b");
            std::fputc(image[0] ^ 1, w);
            std::fclose(w);
        }
        // Every byte touched, those past a new end among them.
        const ReportValues values = report_values_of("x.bin", mapped.data, mapped.size);
        if (then == Then::nothing) {
            EXPECT_EQ(values.sha1, compute_report_values("x.bin", image.data(), image.size()).sha1);
        }
        bool whole = false;
        const std::string err = test::capture([&](std::FILE* e) { whole = mapped_image_whole("tool", "x.bin", in, mapped, e); });
        EXPECT_EQ(whole, then == Then::nothing);
        EXPECT_EQ(err, then == Then::nothing ? "" : "tool: x.bin: file changed as we read it\n");
        unmap_image(mapped);
        std::fclose(in);
    }
    const ScratchFile small(Bytes(100, 0x5A));
    std::FILE* in = std::fopen(small.path.c_str(), "rb");
    MappedImage read;
    ASSERT_TRUE(map_image("tool", "x.bin", in, read, stderr));
    EXPECT_EQ(read.held, Bytes(100, 0x5A));
    EXPECT_TRUE(mapped_image_whole("tool", "x.bin", in, read, stderr));
    unmap_image(read);
    std::fclose(in);
}
#endif

TEST(Run, ReportsAStreamThatReadsTheSameEveryPass) {
    for (const char* name : {"empty", "one", "digits", "ramp", "erased"}) {
        for (unsigned threads : {1U, 2U, 3U}) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(threads) + " threads");
            const std::string image = fixture_text(std::string(name) + ".bin");
            ScriptedSource src{Bytes(image.begin(), image.end()), Bytes(image.begin(), image.end())};
            const Outcome o = run_on(src, threads);
            std::string want = fixture_text(std::string(name) + ".report");
            want.replace(want.find(name), std::strlen(name) + 4, "x.bin");
            EXPECT_EQ(o.out, want);
            EXPECT_EQ(o.status, 0);
            // One check pass after the first (the source counts no rewind of an empty pass).
            EXPECT_EQ(src.pass, image.empty() ? 0U : 1U);
        }
    }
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
        for (unsigned threads : {1U, 2U, 3U}) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(threads) + " threads");
            const std::string image = fixture_text(std::string(name) + ".bin");
            ScriptedSource src{Bytes(image.begin(), image.end()), {}};
            cookie_io_functions_t io{};
            io.read = one_way_read;
            std::FILE* in = fopencookie(&src, "rb", io);
            int status = -1;
            const std::string out = test::capture([&](std::FILE* o) {
                status = run_stream((std::string(name) + ".bin").c_str(), in, o, stderr, threads);
            });
            std::fclose(in);
            EXPECT_EQ(out, fixture_text(std::string(name) + ".report"));
            EXPECT_EQ(status, 0);
        }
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

// Past the bytes one reader takes alone, a pipe's blocks are handed to the
// other threads, each of which must take every block.
TEST(Run, ReportsALargeOneWayStreamOnEveryThreadCount) {
    test::SplitMix64 rng{16};
    const Bytes image = rng.bytes(first_pass_alone_bytes + 3 * read_block_size + 77);
    const std::string want =
        test::capture([&](std::FILE* o) { print_report(o, compute_report_values("x.bin", image.data(), image.size())); });
    for (unsigned threads : {1U, 2U, 3U}) {
        SCOPED_TRACE(threads);
        ScriptedSource src{image, {}};
        cookie_io_functions_t io{};
        io.read = one_way_read;
        std::FILE* in = fopencookie(&src, "rb", io);
        int status = -1;
        const std::string out = test::capture([&](std::FILE* o) { status = run_stream("x.bin", in, o, stderr, threads); });
        std::fclose(in);
        EXPECT_EQ(out, want);
        EXPECT_EQ(status, 0);
    }
}

// Over 4 MiB from a pipe on three threads and more, many times over: a
// reader that waits for one taker where there are two is caught by some run.
TEST(Run, ReportsAPipeOverFourMiBOnThreeThreadsAndMoreEveryTime) {
    test::SplitMix64 rng{17};
    const Bytes image = rng.bytes(first_pass_alone_bytes + 8 * read_block_size + 5);
    const std::string want =
        test::capture([&](std::FILE* o) { print_report(o, compute_report_values("x.bin", image.data(), image.size())); });
    for (unsigned threads : {3U, 4U, 6U}) {
        for (int run = 0; run < 4; ++run) {
            SCOPED_TRACE(std::to_string(threads) + " threads, run " + std::to_string(run));
            ScriptedSource src{image, {}};
            cookie_io_functions_t io{};
            io.read = one_way_read;
            std::FILE* in = fopencookie(&src, "rb", io);
            int status = -1;
            const std::string out =
                test::capture([&](std::FILE* o) { status = run_stream("x.bin", in, o, stderr, threads); });
            std::fclose(in);
            ASSERT_EQ(out, want);
            ASSERT_EQ(status, 0);
        }
    }
}

TEST(ReportValuesOf, EqualsOneThreadOnTwo) {
    test::SplitMix64 rng{15};
    for (std::size_t size : {std::size_t{1000}, static_cast<std::size_t>(first_pass_alone_bytes) + 12345}) {
        SCOPED_TRACE(size);
        const Bytes image = rng.bytes(size);
        const auto print = [](const ReportValues& v) { return test::capture([&](std::FILE* o) { print_report(o, v); }); };
        for (unsigned threads : {2U, 3U}) {
            EXPECT_EQ(print(report_values_of("x.bin", image.data(), size, threads)),
                      print(compute_report_values("x.bin", image.data(), size)));
        }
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
