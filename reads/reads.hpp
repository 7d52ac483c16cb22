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

#include "findings/words.hpp"
#include "report/report.hpp"

namespace romsig {

constexpr unsigned reads_least = 2;
constexpr unsigned reads_most = 64;
constexpr std::size_t reads_window = std::size_t{1} << 20;
constexpr unsigned reads_window_lines = 20;
constexpr std::size_t reads_listed = 32;  // unstable and undecided bytes listed
constexpr std::uint64_t reads_chance_sample = 1024;  // unstable bytes every address line is asked of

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
    // How often any address line's flip would explain an unstable byte, over
    // the first few of them: the chance an explanation by a line must beat
    // (nearly always, where most bytes have one value).
    std::uint64_t flips_tried = 0;
    std::uint64_t flips_holding = 0;
    std::uint64_t flips_sampled = 0;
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

// What one explanation says of every unstable bit, where one does.
enum class ReadsCauseKind : std::uint8_t {
    none,                 // the reads agree
    one_read_other_chip,  // one read differs in most bytes
    reads_other_chip,     // two reads differ in most bytes
    charge_loss,          // every unstable bit is 1 in the reads that differ, 0 in most
    data_line,            // every unstable bit is on data line `line`
    address_line,         // each unstable byte is the byte with address line `line` flipped
    scattered,            // weak cells
};

struct ReadsCause {
    ReadsCauseKind kind = ReadsCauseKind::none;
    unsigned line = 0;
};

ReadsCause reads_cause(const ReadsAgreement& agreement);

// Their names in JSON, in the enum's order, and their words.
extern const char* const reads_cause_names[7];
// What to do where the reads point to charge loss, on the line under it.
extern const char* const reads_charge_loss_advice;

std::string reads_cause_words(const ReadsCause& cause);

// The read (from 1) that differs most from the others, or 0 where none does.
unsigned reads_differing_most(const ReadsAgreement& agreement);

// "3 reads of 8192 bytes: identical", "3 reads of 8192 bytes: 14 bytes
// unstable (17 bits), read 2 differs most".
std::string reads_verdict_words(const ReadsAgreement& agreement);

// "0x0123: D5 (reads 1 and 3 say 1, read 2 says 0)".
std::string unstable_byte_words(const ReadsAgreement& agreement, const UnstableByte& b);

// "0x0123: undecided (reads 1 and 2 say 12, reads 3 and 4 say 34)".
std::string undecided_byte_words(const ReadsAgreement& agreement, const UnstableByte& b);

// What the agreement says, as romsig-reads prints it: the verdict, what it
// points to where one explanation holds for every unstable bit, then the
// unstable bytes in address order, at most reads_listed and then "and N
// more"; each line with what it is.
std::vector<PrintedLine> reads_lines(const ReadsAgreement& agreement);

// Why the vote may not be kept as `name`: "NAME not written: the reads
// differ in size", or the undecided bytes (at most reads_listed, then "and
// N more") and "NAME not written: N bytes undecided"; nothing where it may.
std::vector<PrintedLine> vote_lines(const ReadsAgreement& agreement, const char* name, bool sizes_differ);

// Those lines, printed.
void print_reads(std::FILE* out, const ReadsAgreement& agreement);

// The vote's lines printed; whether the vote may be kept.
bool print_vote_verdict(std::FILE* out, const ReadsAgreement& agreement, const char* name, bool sizes_differ);

// What a run of romsig-reads holds beside the agreement: the reads' files
// and sizes, and the vote, where one was asked for.
struct ReadsRun {
    std::vector<std::string> files;
    std::vector<std::uint64_t> sizes;
    const char* vote_name = nullptr;
    bool vote_written = false;
    ReportValues vote_values;  // where it was written
};

// Every value romsig-reads shows, as one JSON document: the reads, the
// verdict, the unstable and undecided bytes, what they point to, and the
// vote with its report's values; each with its words, and the lines as
// printed (the vote's report apart).
std::string reads_json(const ReadsAgreement& agreement, const ReadsRun& run);

// "read 2 is 4096 bytes, read 1 is 8192": each read whose size is not
// read 1's, or empty where they all have one size.
std::string reads_sizes_differ(const std::vector<std::uint64_t>& sizes);

} // namespace romsig

#endif
