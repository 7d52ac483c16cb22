#include "app/driver.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef _WIN32
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // GetFileInformationByHandleEx
#endif
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/guarded_map.hpp"
#include "app/output.hpp"
#include "report/report.hpp"

namespace romsig {

namespace {

constexpr const char* usage_message = "\nUsage: <ProgramName> <filename> \n\n";
// What a pipe's buffer is asked to grow to: the most an unprivileged process gets.
[[maybe_unused]] constexpr int pipe_buffer_bytes = 1 << 20;
constexpr const char* no_file_message = "\nFile does not exist! \n\n";

// Fills `n` bytes at `data` as far as the stream allows. A short count is
// end of file unless `status` says otherwise.
std::size_t read_into(std::FILE* in, std::uint8_t* data, std::size_t n, PassStatus& status) {
    const std::size_t got = std::fread(data, 1, n, in);
    if (got < n && std::ferror(in) != 0) {
        status = errno == EISDIR ? PassStatus::directory : PassStatus::read_error;
    }
    return got;
}

// A count that one thread raises and another waits on. The waiter spins a
// moment, for a block that is about to come, and then sleeps, so that a
// thread with nothing to do (behind a slow pipe, or ahead of the digest)
// does not keep a core busy. (Spinning on sched_yield instead made the pass
// half again as slow.) A sleeper is woken only once the count is past what
// it waits for, not at every raise on the way there.
struct Counter {
    std::atomic<std::uint64_t> value{0};
    std::atomic<std::uint64_t> wanted{~std::uint64_t{0}};  // the least a sleeper waits past; none: all ones
    std::mutex mutex;
    std::condition_variable wake;
    std::array<std::uint64_t, 2> targets{};  // each sleeper's, under `mutex`
    unsigned sleeping = 0;
};

void counter_raise(Counter& c, std::uint64_t value) {
    c.value.store(value);
    if (value > c.wanted.load()) {
        const std::lock_guard<std::mutex> lock(c.mutex);
        c.wake.notify_all();
    }
}

inline void spin_pause() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

void counter_wait_past(Counter& c, std::uint64_t k) {
    for (int spin = 0; spin < 64; ++spin) {
        if (c.value.load(std::memory_order_acquire) > k) return;
        spin_pause();
    }
    std::unique_lock<std::mutex> lock(c.mutex);
    // Two takers of one ring at most wait on one count.
    c.targets[c.sleeping++] = k;
    c.wanted.store(c.sleeping == 1 ? k : std::min(c.targets[0], c.targets[1]));
    while (c.value.load() <= k) c.wake.wait(lock);
    if (--c.sleeping == 0) {
        c.wanted.store(~std::uint64_t{0});
    } else {
        if (c.targets[0] == k) c.targets[0] = c.targets[1];
        c.wanted.store(c.targets[0]);
    }
}

// Waits, where `c` is not yet past `k`, until it is past `until` (at
// least `k`): a wait then lasts for several blocks, not one.
void counter_wait_for_several(Counter& c, std::uint64_t k, std::uint64_t until) {
    if (c.value.load(std::memory_order_acquire) <= k) counter_wait_past(c, until);
}

constexpr std::size_t ring_slots = first_pass_ring_slots;
constexpr std::size_t ring_slot_size = first_pass_ring_block_size;

// The blocks one reader hands to one or two other threads. A reader that
// finds the ring full, or a taker that finds it empty, waits until half of
// it is free or filled, so that the two wake each other a few times per
// ring rather than for every block.
struct Ring {
    std::array<std::array<std::uint8_t, ring_slot_size>, ring_slots> data;
    std::array<std::size_t, ring_slots> length{};
    std::array<bool, ring_slots> last{};
    Counter filled;       // blocks the reader has published
    Counter released[2];  // blocks each taker is done with
    unsigned takers = 1;
};

// What one thread feeds of the first pass: the digest (the slowest part,
// alone on its thread), or the rest with the CRC-64 where there is one.
// The sum goes with the rest: beside the digest it would keep the digest's
// thread, the one the pass waits for, longer still.
enum class Share {
    digest,
    banks_and_crcs,
};

// The banks over the whole block, since they cost a fixed amount per call
// to finish; then the CRCs, the sum and `seen` where there is one, in
// pieces that stay in the first-level cache for the passes over them.
void feed_banks_and_crcs(FirstPass& acc, const std::uint8_t* data, std::size_t n, Crc64* seen) {
    first_pass_feed_banks(acc, data, n);
    constexpr std::size_t piece = std::size_t{16} << 10;
    for (std::size_t at = 0; at < n; at += piece) {
        const std::size_t m = std::min(piece, n - at);
        first_pass_feed_crcs(acc, data + at, m);
        first_pass_feed_sum(acc, data + at, m);
        if (seen != nullptr) crc64_update(*seen, data + at, m);
    }
}

void feed_share(Share share, FirstPass& acc, const std::uint8_t* data, std::size_t n, Crc64* seen,
                unsigned& overflows) {
    if (share == Share::banks_and_crcs) return feed_banks_and_crcs(acc, data, n, seen);
    if (first_pass_feed_digest(acc, data, n)) ++overflows;
}

struct TakerResult {
    unsigned overflows = 0;
};

void take_blocks(Ring& ring, unsigned taker, Share share, FirstPass& acc, Crc64* seen, TakerResult& result) {
    for (std::uint64_t k = 0;; ++k) {
        counter_wait_for_several(ring.filled, k, k + ring_slots / 2);
        const std::size_t s = k % ring_slots;
        const bool last = ring.last[s];
        feed_share(share, acc, ring.data[s].data(), ring.length[s], seen, result.overflows);
        counter_raise(ring.released[taker], k + 1);
        if (last) return;
    }
}

// Reads `in` into the ring; where `banks` is given, feeds them too, and
// `seen` with them.
PassStatus read_into_ring(std::FILE* in, Ring& ring, FirstPass* banks, Crc64* seen) {
    PassStatus status = PassStatus::ok;
    for (std::uint64_t k = 0;; ++k) {
        for (unsigned t = 0; t < ring.takers && k >= ring_slots; ++t) {
            counter_wait_for_several(ring.released[t], k - ring_slots, k - ring_slots / 2);
        }
        const std::size_t s = k % ring_slots;
        std::uint8_t* data = ring.data[s].data();
        const std::size_t n = read_into(in, data, ring_slot_size, status);
        const bool last = n < ring_slot_size || status != PassStatus::ok;
        ring.length[s] = n;
        ring.last[s] = last;
        // After the last block, a taker waiting for more than there is must
        // still wake: it stops at the block marked last.
        counter_raise(ring.filled, last ? ~std::uint64_t{0} : k + 1);
        // Every thread only reads the block from here on.
        if (banks != nullptr) feed_banks_and_crcs(*banks, data, n, seen);
        if (last) return status;
    }
}

// The digest's share of a file that could be mapped: its pages hashed in
// place, nothing copied or handed over, so that the reader runs ahead and
// is free for the check pass before the digest is done. The CRC-64 of the
// same bytes must equal the reader's for the two to have seen one file.
// `hashed` counts the pieces done, and is all ones once they all are.
struct MappedDigest {
    GuardedMap map;
    Crc64 crc64;
    unsigned overflows = 0;
    Counter hashed;
};

constexpr std::size_t mapped_piece = first_pass_ring_block_size;

void digest_mapped(FirstPass& acc, MappedDigest& digest) {
    const GuardedMap& map = digest.map;
    std::uint64_t pieces = 0;
    for (std::size_t at = 0; at < map.size; at += mapped_piece) {
        const std::size_t m = std::min(mapped_piece, map.size - at);
        if (first_pass_feed_digest(acc, map.data + at, m)) ++digest.overflows;
        crc64_update(digest.crc64, map.data + at, m);
        counter_raise(digest.hashed, ++pieces);
    }
    counter_raise(digest.hashed, ~std::uint64_t{0});
}

// The mapping's page tables are filled two steps ahead of the digest,
// which would otherwise take a fault every few pages, and let go behind it
// in larger steps (each costs the digest's core an interruption to forget
// them): the run holds some 30 MB of the file's pages mapped at a time,
// however large the file.
constexpr std::size_t keep_step = std::size_t{4} << 20;
constexpr std::size_t keep_ahead = 2 * keep_step;
constexpr std::size_t release_step = std::size_t{16} << 20;

struct MappingKeeper {
    std::size_t filled = 0;    // the mapping's bytes whose page tables were filled
    std::size_t released = 0;  // and those let go
};

// The bytes of the mapping the digest is done with.
std::size_t digest_done(const MappedDigest& digest) {
    const std::uint64_t pieces = digest.hashed.value.load(std::memory_order_acquire);
    const std::uint64_t size = digest.map.size;
    return static_cast<std::size_t>(pieces >= size / mapped_piece + 1 ? size : pieces * mapped_piece);
}

// Fills and lets go what the digest's progress calls for; returns the
// count of pieces past which there is more to do.
std::uint64_t keep_mapping(const MappedDigest& digest, MappingKeeper& keep) {
    const GuardedMap& map = digest.map;
    const std::size_t done = digest_done(digest);
    while (keep.filled < map.size && keep.filled < done + keep_ahead) {
        guarded_map_prefault(map, keep.filled, keep_step);
        keep.filled += std::min(keep_step, map.size - keep.filled);
    }
    while (done >= keep.released + release_step) {
        guarded_map_release(map, keep.released, release_step);
        keep.released += release_step;
    }
    // Once all is filled and only a part step is left to let go, nothing
    // more is done before the digest ends.
    std::uint64_t next = map.size / mapped_piece;
    if (keep.filled < map.size) next = std::min<std::uint64_t>(next, (keep.filled - keep_ahead) / mapped_piece);
    if (keep.released + release_step <= map.size) {
        next = std::min<std::uint64_t>(next, (keep.released + release_step) / mapped_piece - 1);
    }
    return next;
}

void run_early_check(std::FILE* in, EarlyCheck& check) {
    ReadBuffer buffer;
    check.status = run_check_pass(in, buffer, check.read, check.threads, check.expected_size);
    check.ran = true;
}

// Reads `in` to its end beside a digest of the mapping that starts where
// the reader stands, `acc.size` bytes into the pass, keeping the mapping as
// it goes; then, where the read went well, runs `check` while another
// thread keeps the mapping until the digest is done.
PassStatus read_beside_mapped_digest(std::FILE* in, FirstPass& acc, Crc64& seen, MappedDigest& digest,
                                     EarlyCheck* check, std::uint64_t reader_lead_most) {
    const std::uint64_t start = acc.size;
    MappingKeeper keep;
    ReadBuffer buffer;
    PassStatus status = PassStatus::ok;
    for (;;) {
        // Too far ahead, the reader waits until it is half as far, still
        // keeping the mapping as the digest goes.
        const std::uint64_t read = acc.size - start;
        std::uint64_t next = keep_mapping(digest, keep);
        if (read > reader_lead_most && digest_done(digest) < read - reader_lead_most) {
            const std::uint64_t until = (read - reader_lead_most / 2) / mapped_piece;
            while (digest.hashed.value.load() <= until) {
                counter_wait_past(digest.hashed, std::min(next, until));
                next = keep_mapping(digest, keep);
            }
        }
        const std::size_t n = read_into(in, buffer.data(), buffer.size(), status);
        feed_banks_and_crcs(acc, buffer.data(), n, &seen);
        if (n < buffer.size() || status != PassStatus::ok) break;
    }
    std::thread keeper([&digest, &keep] {
        for (;;) {
            const std::uint64_t next = keep_mapping(digest, keep);
            if (digest_done(digest) >= digest.map.size) return;
            counter_wait_past(digest.hashed, next);
        }
    });
    if (status == PassStatus::ok && check != nullptr) {
        // The check need only end before the digest does, and a copy with
        // its CRC-64 runs some four times as fast as SHA-1: each reader more
        // than that calls for only adds to the time they wait on memory.
        const std::uint64_t left = digest.map.size - digest_done(digest);
        const std::uint64_t wanted = left == 0 ? check->threads : check->expected_size / (4 * left) + 1;
        check->threads = static_cast<unsigned>(std::min<std::uint64_t>(check->threads, wanted));
        run_early_check(in, *check);
    }
    keeper.join();
    return status;
}

// Whether `in` is a file that each thread can read at offsets of its own.
bool readable_at_offsets(std::FILE* in) {
#ifdef _WIN32
    const int fd = _fileno(in);
    return fd >= 0 && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK;
#else
    struct stat st;
    const int fd = fileno(in);
    return fd >= 0 && fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
#endif
}

// The rest of a file from where `in` stands, mapped where it can be.
bool map_rest_of_file(std::FILE* in, GuardedMap& map) {
#ifdef __linux__
    struct stat st;
    const int fd = fileno(in);
    const off_t at = ftello(in);
    if (!guarded_maps || fd < 0 || at < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= at) {
        return false;
    }
    return guarded_map(fd, static_cast<std::uint64_t>(at), static_cast<std::size_t>(st.st_size - at), map);
#else
    (void)in;
    (void)map;
    return false;
#endif
}

// Up to `n` bytes of `in` from `offset`, without moving any position that
// another thread reads by; a short count is end of file unless `status`
// says otherwise.
std::size_t read_at(std::FILE* in, std::uint64_t offset, std::uint8_t* data, std::size_t n, PassStatus& status) {
    std::size_t done = 0;
#ifdef _WIN32
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in)));
    while (done < n) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD got = 0;
        if (ReadFile(handle, data + done, static_cast<DWORD>(n - done), &got, &at) == 0) {
            if (GetLastError() != ERROR_HANDLE_EOF) status = PassStatus::read_error;
            break;
        }
        if (got == 0) break;
        done += got;
    }
#else
    const int fd = fileno(in);
    while (done < n) {
        const ssize_t got = pread(fd, data + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) status = errno == EISDIR ? PassStatus::directory : PassStatus::read_error;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
#endif
    return done;
}

// One reader of the check pass: `length` bytes from `offset`, or to end of
// file where `to_end`. Its register starts at 0 unless it reads from the
// start, so that the stretches join (crc64_zeros).
struct CheckStretch {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool to_end = false;
    ReadRecord read;
    PassStatus status = PassStatus::ok;
};

void read_stretch(std::FILE* in, CheckStretch& stretch) {
    ReadBuffer buffer;
    if (stretch.offset != 0) stretch.read.crc64.value = 0;
    while (stretch.to_end || stretch.read.size < stretch.length) {
        std::size_t want = buffer.size();
        if (!stretch.to_end) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, stretch.length - stretch.read.size));
        const std::size_t n = read_at(in, stretch.offset + stretch.read.size, buffer.data(), want, stretch.status);
        crc64_update(stretch.read.crc64, buffer.data(), n);
        stretch.read.size += n;
        if (n < want || stretch.status != PassStatus::ok) return;
    }
}

// The check pass in `threads` stretches of whole blocks read side by side.
PassStatus check_stretches(std::FILE* in, unsigned threads, std::uint64_t expected_size, ReadRecord& check) {
    constexpr unsigned most = check_pass_most_threads;
    if (threads > most) threads = most;
    const std::uint64_t blocks = (expected_size + read_block_size - 1) / read_block_size;
    const std::uint64_t length = (blocks + threads - 1) / threads * read_block_size;
    std::array<CheckStretch, most> stretches;
    std::array<std::thread, most - 1> readers;
    for (unsigned k = 0; k < threads; ++k) {
        stretches[k].offset = k * length;
        stretches[k].length = length;
        stretches[k].to_end = k + 1 == threads;
        if (k > 0) readers[k - 1] = std::thread(read_stretch, in, std::ref(stretches[k]));
    }
    read_stretch(in, stretches[0]);
    for (unsigned k = 1; k < threads; ++k) readers[k - 1].join();
    check = stretches[0].read;
    for (unsigned k = 0; k < threads; ++k) {
        const CheckStretch& s = stretches[k];
        if (s.status != PassStatus::ok) return s.status;
        if (!s.to_end && s.read.size < s.length) return PassStatus::changed;
        if (k > 0) {
            check.crc64.value = crc64_zeros(check.crc64.value, s.read.size) ^ s.read.crc64.value;
            check.size += s.read.size;
        }
    }
    return PassStatus::ok;
}

// Reads whole blocks until end of file, or until it has read `until` bytes
// (a multiple of the block), and says which in `ended`.
PassStatus run_first_pass_alone(std::FILE* in, FirstPass& acc, Crc64* seen, std::FILE* out, std::uint64_t until,
                                bool& ended) {
    ReadBuffer buffer;
    PassStatus status = PassStatus::ok;
    ended = false;
    for (std::uint64_t taken = 0; taken < until && !ended; taken += buffer.size()) {
        const std::size_t n = read_into(in, buffer.data(), buffer.size(), status);
        if (first_pass_feed(acc, buffer.data(), n)) std::fputs(sha1_length_overflow_message, out);
        if (seen != nullptr) crc64_update(*seen, buffer.data(), n);
        ended = n < buffer.size() || status != PassStatus::ok;
    }
    return status;
}

int end_run(std::FILE* out, std::FILE* err, int status) {
    return finish_output(out, err, "romsig", status, 1);
}

} // namespace

const char* pass_failure_message(PassStatus status) {
    switch (status) {
    case PassStatus::read_error:
        return "\nFile read error! \n\n";
    case PassStatus::changed:
        return "\nFile changed while it was being read! \n\n";
    case PassStatus::directory:
        return no_file_message;
    case PassStatus::ok:
        break;
    }
    return "";
}

FileIdentity file_identity(std::FILE* in) {
    FileIdentity id;
#ifdef _WIN32
    const int fd = _fileno(in);
    if (fd < 0) return id;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    FILE_BASIC_INFO info;
    LARGE_INTEGER size;
    if (handle == INVALID_HANDLE_VALUE ||
        GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) == 0 ||
        GetFileSizeEx(handle, &size) == 0) {
        return id;
    }
    // Both times in units of 100 ns.
    id.known = true;
    id.size = static_cast<std::uint64_t>(size.QuadPart);
    id.modified_seconds = info.LastWriteTime.QuadPart / 10000000;
    id.modified_nanoseconds = info.LastWriteTime.QuadPart % 10000000 * 100;
    id.changed_seconds = info.ChangeTime.QuadPart / 10000000;
    id.changed_nanoseconds = info.ChangeTime.QuadPart % 10000000 * 100;
#else
    const int fd = fileno(in);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return id;
    id.known = true;
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.modified_seconds = st.st_mtim.tv_sec;
    id.modified_nanoseconds = st.st_mtim.tv_nsec;
    id.changed_seconds = st.st_ctim.tv_sec;
    id.changed_nanoseconds = st.st_ctim.tv_nsec;
#endif
    return id;
}

PassStatus compare_reads(const ReadRecord& first, const ReadRecord& check, const FileIdentity& before,
                         const FileIdentity& after) {
    const bool same_bytes = first.size == check.size && first.crc64.value == check.crc64.value;
    return same_bytes && same_file_identity(before, after) ? PassStatus::ok : PassStatus::changed;
}

bool same_file_identity(const FileIdentity& before, const FileIdentity& after) {
    return before.known == after.known && before.size == after.size &&
           before.modified_seconds == after.modified_seconds &&
           before.modified_nanoseconds == after.modified_nanoseconds &&
           before.changed_seconds == after.changed_seconds && before.changed_nanoseconds == after.changed_nanoseconds;
}

namespace {

// The cores this process may run on (taskset, a container's limit), which
// can be fewer than the machine has; at least one.
unsigned usable_cores() {
    unsigned cores = std::thread::hardware_concurrency();
#ifdef __linux__
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) cores = static_cast<unsigned>(CPU_COUNT(&cpus));
#endif
    return cores < 1 ? 1 : cores;
}

} // namespace

std::thread start_apart(std::function<void()> work) {
    std::promise<void> begun;
    std::future<void> seen = begun.get_future();
    std::thread thread([begun = std::move(begun), work = std::move(work)]() mutable {
        begun.set_value();
        work();
    });
    seen.wait();
    return thread;
}

unsigned first_pass_threads() {
    const unsigned cores = usable_cores();
    return cores < 3 ? cores : 3;
}

PassStatus run_first_pass(std::FILE* in, unsigned threads, FirstPass& acc, Crc64* seen, std::FILE* out,
                          EarlyCheck* check, std::uint64_t reader_lead_most) {
    // The first megabytes on one thread: a small image is read before a
    // second thread would even be running. Then a file that can be mapped
    // is read by this thread and hashed in place by the other, and anything
    // else is read by this thread and handed to the other block by block.
    bool ended = false;
    const std::uint64_t alone_until = threads < 2 ? ~std::uint64_t{0} : first_pass_alone_bytes;
    const PassStatus alone = run_first_pass_alone(in, acc, seen, out, alone_until, ended);
    if (ended) return alone;

    MappedDigest mapped;
    if (seen != nullptr && map_rest_of_file(in, mapped.map)) {
        const std::uint64_t start = acc.size;
        const std::size_t size = mapped.map.size;
        mapped.crc64 = *seen;
        std::thread digester(digest_mapped, std::ref(acc), std::ref(mapped));
        // A new thread starts on this one's core and may share it for many
        // milliseconds; waiting for the digest's first piece lets this thread
        // be woken onto an idle one.
        counter_wait_past(mapped.hashed, 0);
        PassStatus status = read_beside_mapped_digest(in, acc, *seen, mapped, check, reader_lead_most);
        digester.join();
        const bool cut = guarded_unmap(mapped.map);
        for (unsigned k = 0; k < mapped.overflows; ++k) std::fputs(sha1_length_overflow_message, out);
        if (status == PassStatus::ok && (cut || mapped.crc64.value != seen->value || acc.size != start + size)) {
            status = PassStatus::changed;
        }
        return status;
    }

    // 512 KiB: off the stack, once per run.
    const auto ring = std::make_unique<Ring>();
    TakerResult digest, banks;
    PassStatus status = PassStatus::ok;
    if (threads >= 3 && !readable_at_offsets(in)) {
        // A pipe's reader pays for the kernel's copy out of the pipe, so
        // with a core to spare it leaves all the work to two takers.
        ring->takers = 2;
        std::thread digester(take_blocks, std::ref(*ring), 0U, Share::digest, std::ref(acc), nullptr,
                             std::ref(digest));
        std::thread banker(take_blocks, std::ref(*ring), 1U, Share::banks_and_crcs, std::ref(acc), seen,
                           std::ref(banks));
        status = read_into_ring(in, *ring, nullptr, nullptr);
        digester.join();
        banker.join();
    } else {
        std::thread digester(take_blocks, std::ref(*ring), 0U, Share::digest, std::ref(acc), nullptr,
                             std::ref(digest));
        status = read_into_ring(in, *ring, &acc, seen);
        digester.join();
    }
    for (unsigned k = 0; k < digest.overflows; ++k) std::fputs(sha1_length_overflow_message, out);
    return status;
}

ReportValues report_values_of(const char* file_name, const std::uint8_t* data, std::size_t size, unsigned threads) {
    if (threads < 2 || size < first_pass_alone_bytes) return compute_report_values(file_name, data, size);
    // Every thread reads the one image; nothing is handed over. No buffer
    // in memory comes near the 2^61 bytes that wrap the digest's count.
    FirstPass acc;
    std::thread digester = start_apart([&acc, data, size] { first_pass_feed_digest(acc, data, size); });
    std::thread crcs;
    if (threads >= 3) {
        crcs = start_apart([&acc, data, size] { first_pass_feed_crcs(acc, data, size); });
    } else {
        first_pass_feed_crcs(acc, data, size);
    }
    first_pass_feed_banks(acc, data, size);
    first_pass_feed_sum(acc, data, size);
    if (crcs.joinable()) crcs.join();
    digester.join();
    return one_pass_report_values(file_name, acc);
}

unsigned check_pass_threads() {
    const unsigned cores = usable_cores();
    return cores > check_pass_most_threads ? check_pass_most_threads : cores;
}

PassStatus run_check_pass(std::FILE* in, ReadBuffer& buffer, ReadRecord& check, unsigned threads,
                          std::uint64_t expected_size) {
    if (expected_size >= check_pass_split_least && readable_at_offsets(in)) {
        return check_stretches(in, threads, expected_size, check);
    }
    if (std::fseek(in, 0, SEEK_SET) != 0) return PassStatus::read_error;
    PassStatus status = PassStatus::ok;
    for (;;) {
        const std::size_t n = read_into(in, buffer.data(), buffer.size(), status);
        crc64_update(check.crc64, buffer.data(), n);
        check.size += n;
        if (n < buffer.size() || status != PassStatus::ok) return status;
    }
}

int run_stream(const char* file_name, std::FILE* in, std::FILE* out, std::FILE* err, unsigned threads) {
    // Every read is a whole block, so a stdio buffer would only add a copy.
    std::setvbuf(in, nullptr, _IONBF, 0);

    // What can be set back to its start is read from there and then checked
    // by a second read; a pipe or a terminal is read once.
    const bool rereadable = std::fseek(in, 0, SEEK_SET) == 0;
    std::clearerr(in);
#ifdef F_SETPIPE_SZ
    // A larger pipe lets the writer run further ahead between our reads, so
    // both sides wake each other less often. Only a hint: the default stays
    // where the system refuses it.
    if (!rereadable) fcntl(fileno(in), F_SETPIPE_SZ, pipe_buffer_bytes);
#endif

    const FileIdentity before = rereadable ? file_identity(in) : FileIdentity{};
    FirstPass acc;
    ReadRecord first;
    // Where the check pass runs while the digest is still hashing, that
    // thread keeps its core.
    EarlyCheck early;
    early.expected_size = before.size;
    early.threads = check_pass_threads() > 1 ? check_pass_threads() - 1 : 1;
    PassStatus status =
        run_first_pass(in, threads, acc, rereadable ? &first.crc64 : nullptr, out, rereadable ? &early : nullptr);
    first.size = acc.size;
    if (status == PassStatus::ok && rereadable) {
        ReadBuffer buffer;
        ReadRecord check = early.read;
        status = early.ran ? early.status
                           : run_check_pass(in, buffer, check, threads < 2 ? 1 : check_pass_threads(), before.size);
        if (status == PassStatus::ok) status = compare_reads(first, check, before, file_identity(in));
    }
    if (status != PassStatus::ok) {
        std::fputs(pass_failure_message(status), out);
        return end_run(out, err, 1);
    }

    print_report(out, one_pass_report_values(file_name, acc));
    return end_run(out, err, 0);
}

int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    if (argc != 2) {
        std::fputs(usage_message, out);
        return end_run(out, err, 1);
    }
    const char* path = argv[1];
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::fputs(no_file_message, out);
        return end_run(out, err, 1);
    }
    const int status = run_stream(path, in, out, err);
    std::fclose(in);
    return status;
}

} // namespace romsig
