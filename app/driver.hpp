// The run: command line, open, the first pass, the check pass, the report,
// and the exit status.
//
// The first pass computes every value of the report, on two threads where
// there are two cores. A file that can be set back to its start is then read
// once more (by several threads, each its stretch, for a large file), and
// that check pass must see what the first pass saw: the same number of bytes
// with the same CRC-64, and the system must tell of no change to the file in
// between (its size, modification time and change time, taken before the
// first pass and after the check pass). So a rewrite during the run, of any
// bytes and at any moment, ends in "File changed while it was being read!"
// rather than in a report that mixes two contents: for it to slip through,
// the file would have to be put back to what the first pass saw before the
// check pass read it and keep its times (only a file system that keeps none,
// or a writer that sets both back, can do that), or be changed by a pattern
// crafted against CRC-64 itself. Where the digest's thread hashes a file's
// pages in place rather than the reader's copy, its bytes are held against
// the reader's the same way; the check pass then starts as soon as the
// reader is done, since only the reading must come before it. Input that can
// be read only once (a pipe, a terminal) gets its report from the first pass
// alone, as it was read.
#ifndef ROMSIG_APP_DRIVER_HPP
#define ROMSIG_APP_DRIVER_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>

#include "checksums/crc.hpp"
#include "report/first_pass.hpp"

namespace romsig {

// Large enough that a pass costs few library calls, small enough for the stack.
constexpr std::size_t read_block_size = std::size_t{1} << 16;
using ReadBuffer = std::array<std::uint8_t, read_block_size>;

enum class PassStatus {
    ok,
    read_error,
    // The check pass or the file's times and size disagree with the first pass.
    changed,
    // The path opened but names a directory (Linux lets fopen succeed).
    directory,
};

// The message the tool prints in place of the report when a pass ends with
// `status` (empty for ok), with its empty lines and trailing space.
const char* pass_failure_message(PassStatus status);

// What the system tells of an open file. `known` is false where the stream
// has no file behind it, and then only the contents are compared.
struct FileIdentity {
    bool known = false;
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    std::int64_t changed_seconds = 0;
    std::int64_t changed_nanoseconds = 0;
};

FileIdentity file_identity(std::FILE* in);

// Whether the two say the file is as it was: its size and both its times.
bool same_file_identity(const FileIdentity& before, const FileIdentity& after);

// What one read of the whole file saw.
struct ReadRecord {
    std::uint64_t size = 0;
    Crc64 crc64;
};

// ok when the check pass saw what the first pass saw and the file's
// identity is unchanged; else changed.
PassStatus compare_reads(const ReadRecord& first, const ReadRecord& check, const FileIdentity& before,
                         const FileIdentity& after);

// The first pass's hand-over from the reader to the digest thread: a ring
// small enough to stay in the caches until the other core takes its blocks
// (a ring of megabytes made the reader several times slower), of blocks
// large enough that reading costs few system calls.
constexpr std::size_t first_pass_ring_slots = 8;
constexpr std::size_t first_pass_ring_block_size = std::size_t{1} << 16;

// Where there are two threads, the bytes the reader takes alone before it
// starts the second (a multiple of read_block_size).
constexpr std::uint64_t first_pass_alone_bytes = std::uint64_t{4} << 20;

// The cores this process may use, up to three.
unsigned first_pass_threads();

// How far the reader may run ahead of a digest of the mapped file: far
// enough to be done, and the check pass with it, before the digest of a
// file of a gibibyte or two is, and near enough that the pages between the
// two stay in the page cache while a file larger than memory is read.
constexpr std::uint64_t first_pass_reader_lead_most = std::uint64_t{512} << 20;

// The check pass as the first pass may run it itself, on the reader's
// thread once the reading has ended and while the digest is still hashing:
// run_check_pass(in, ..., threads, expected_size) into `read`, with its
// status. `ran` says whether it did; where not, the caller runs it after.
struct EarlyCheck {
    std::uint64_t expected_size = 0;
    unsigned threads = 1;
    bool ran = false;
    PassStatus status = PassStatus::ok;
    ReadRecord read;
};

// Reads `in` from its current position to end of file into `acc`, on
// `threads` threads (1, 2 or 3). With two or more, past its first
// megabytes, one thread reads each block once and feeds the banks, the
// CRCs and the sum. Where `seen` is given and the rest of the file can be
// mapped, a second thread hashes the mapped pages for the digest, with a
// CRC-64 of its own that must equal `seen` (else changed), the reader
// waits where it is `reader_lead_most` bytes ahead of it, and `check`,
// where given, runs as soon as the reading ends. Otherwise the reader hands
// each block to the second thread; a pipe read with three only reads, and
// hands each block to two. Where `seen` is given, its CRC-64 takes the same
// bytes as the rest. The only text written to `out` is the digest's
// length-overflow message.
PassStatus run_first_pass(std::FILE* in, unsigned threads, FirstPass& acc, Crc64* seen, std::FILE* out,
                          EarlyCheck* check = nullptr, std::uint64_t reader_lead_most = first_pass_reader_lead_most);

// The check pass's readers of a file of at least check_pass_split_least
// bytes: as many as the cores this process may use, up to
// check_pass_most_threads. Each reads its stretch at offsets of its own,
// and the CRC-64s are joined.
constexpr std::uint64_t check_pass_split_least = std::uint64_t{16} << 20;
constexpr unsigned check_pass_most_threads = 8;
unsigned check_pass_threads();

// Reads `in` from its start to end of file into `check`: where it is a
// file that `expected_size` (its size before the first pass) puts at
// check_pass_split_least or more, in `threads` stretches read at offsets,
// else on this thread from the stream's own position.
// A stretch that ends short of where the next begins means the file is
// shorter than it was: changed.
PassStatus run_check_pass(std::FILE* in, ReadBuffer& buffer, ReadRecord& check, unsigned threads = 1,
                          std::uint64_t expected_size = 0);

// A thread running `work`, started as far as its first step before this
// one goes on. A new thread starts on its creator's core, and on some
// systems the two share it for tens of milliseconds; a thread that has
// waited is woken onto an idle one.
std::thread start_apart(std::function<void()> work);

// The report values of an image in memory, as compute_report_values gives
// them, on `threads` threads (three at most are used: the banks, the CRCs,
// and the sum with the digest).
ReportValues report_values_of(const char* file_name, const std::uint8_t* data, std::size_t size,
                              unsigned threads = first_pass_threads());

// Everything after the open: the passes over `in`, then the report or one
// message. Input that can be set back to its start is read from there and
// checked by a second read; anything else (a pipe, a terminal) is read once
// from where it stands. Returns the exit status; `in` is left open.
int run_stream(const char* file_name, std::FILE* in, std::FILE* out, std::FILE* err,
               unsigned threads = first_pass_threads());

// The whole tool. Returns the exit status.
int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

} // namespace romsig

#endif
