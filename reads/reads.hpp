// Several reads of one chip held against each other: whether they agree,
// which bits wander between them, what that points to (a weak EPROM
// losing its charge, a data or address line with poor contact, another
// chip), and the image most reads agree on, byte by byte.
//
// The reads are fed side by side, a window at a time: reads_feed takes the
// next bytes of every read at once, so any number of reads of any size is
// held in bounded memory. Each window but the last is reads_window bytes
// and starts at a multiple of it, so that an address line within it
// (A0-A19) is told apart from the others.
#ifndef ROMSIG_READS_READS_HPP
#define ROMSIG_READS_READS_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace romsig {

constexpr unsigned reads_least = 2;
constexpr unsigned reads_most = 64;
constexpr std::size_t reads_window = std::size_t{1} << 20;
constexpr unsigned reads_window_lines = 20;
constexpr std::size_t reads_listed = 32;  // unstable and undecided bytes listed

// A byte on which the reads do not all agree, with what each read says.
struct UnstableByte {
    std::uint64_t address = 0;
    std::array<std::uint8_t, reads_most> values{};
};

struct ReadsAgreement {
    unsigned reads = 0;
    std::uint64_t compared = 0;  // the bytes fed, of every read
    std::uint64_t unstable_bytes = 0;
    std::uint64_t unstable_bits = 0;  // (byte, data line) on which some read differs
    // The bytes in which each read differs from the majority (of two reads,
    // from the other).
    std::array<std::uint64_t, reads_most> differing{};
    std::vector<UnstableByte> listed;  // the first reads_listed, in address order
    // Each explanation, while it holds for every unstable bit so far:
    bool minority_ones = true;         // 1 in the reads that differ, 0 in the majority
    unsigned lines = 0;                // the data lines that wander, one bit each
    std::uint32_t address_lines = (1U << reads_window_lines) - 1;  // Ak: as the byte with Ak flipped
    // The bytes that no majority of the reads agrees on (three or more reads).
    std::uint64_t undecided = 0;
    std::vector<UnstableByte> undecided_listed;
    // Set by the caller where the reads differ in size and only their common
    // part is compared.
    bool common_part = false;
    // The window's bytes that differ, their majorities and whether each has
    // one, kept between feeds so that nothing is allocated for each.
    std::vector<std::uint32_t> scratch;
    std::vector<std::uint8_t> scratch_major;
    std::vector<std::uint8_t> scratch_decided;
};

// Starts an agreement of `reads` reads, from reads_least to reads_most.
void reads_begin(ReadsAgreement& agreement, unsigned reads);

// Feeds the next `n` bytes of every read, `blocks[r]` for read r (n at
// most reads_window; a window shorter than that is the last). Writes to
// `vote` (n bytes, where it is not null) the byte most reads agree on at
// each address, or read 1's where none has a majority.
void reads_feed(ReadsAgreement& agreement, const std::uint8_t* const* blocks, std::size_t n, std::uint8_t* vote);

// What the agreement says, as romsig-reads prints it: the verdict
// ("3 reads of 8192 bytes: identical", "3 reads of 8192 bytes: 14 bytes
// unstable (17 bits), read 2 differs most"), what it points to where one
// explanation holds for every unstable bit, then the unstable bytes in
// address order ("0x0123: D5 (reads 1 and 3 say 1, read 2 says 0)"), at
// most reads_listed and then "and N more".
void print_reads(std::FILE* out, const ReadsAgreement& agreement);

// The undecided bytes, as "0x0123: undecided (reads 1 and 2 say 12, reads 3
// and 4 say 34)", at most reads_listed and then "and N more".
void print_undecided(std::FILE* out, const ReadsAgreement& agreement);

// Whether the vote may be kept as `name`: not where the reads differ in
// size ("NAME not written: the reads differ in size") nor where a byte is
// undecided (those bytes, then "NAME not written: N bytes undecided"),
// which is printed.
bool print_vote_verdict(std::FILE* out, const ReadsAgreement& agreement, const char* name, bool sizes_differ);

// "read 2 is 4096 bytes, read 1 is 8192": each read whose size is not
// read 1's, or empty where they all have one size.
std::string reads_sizes_differ(const std::vector<std::uint64_t>& sizes);

} // namespace romsig

#endif
