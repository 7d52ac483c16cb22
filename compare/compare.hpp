// A dump set against its known-good image: first the one finding that
// explains the whole dump where there is one (the good image read another
// way: blank, inverted, its data bus reversed, a part of it, its even or odd
// bytes, its byte pairs swapped, repeated, padded), else the faults of a ROM
// or its socket that explain the whole difference by themselves (data lines
// stuck, inverted or shorted; address lines stuck or swapped); then which
// bytes differ, beside the signatures a probe on each data line would read.
//
// Both images are held by the caller; compare_images reads each a bounded
// number of times and allocates nothing.
#ifndef ROMSIG_COMPARE_COMPARE_HPP
#define ROMSIG_COMPARE_COMPARE_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "findings/findings.hpp"
#include "findings/words.hpp"
#include "report/report.hpp"

namespace romsig {

enum class DataLineFault {
    none,        // the bit is the same in every byte
    stuck_at_0,  // 0 in every byte of the dump
    stuck_at_1,
    inverted,    // the complement in every byte
    shorted,     // equal to another bit in every byte of the dump, which the good image is not
    follows,     // reads as address line `follows` does, in the form `follows_form`
    differs,     // none of these
};

struct DataLineFinding {
    DataLineFault fault = DataLineFault::none;
    std::uint64_t differing_bytes = 0;  // bytes in which this bit differs
    std::uint8_t shorted_to = 0;        // the other bits it is shorted to, one bit each
    std::uint8_t follows = 0;
    FollowForm follows_form = FollowForm::equal;
};

// What the comparison found that explains the whole dump, if anything.
enum class Verdict {
    none,
    identical,
    misread,  // the good image read another way, as `misread` says
};

constexpr unsigned comparison_shown_bytes = 8;
// Address lines of images up to 2^40 bytes, every pair of them.
constexpr unsigned comparison_address_lines = 40;
constexpr unsigned comparison_address_pairs = comparison_address_lines * (comparison_address_lines - 1) / 2;

struct ImageComparison {
    std::uint64_t good_size = 0;
    std::uint64_t dump_size = 0;
    Verdict verdict = Verdict::none;
    // blank, inverted, reversed, part (2, 4 or 8), lane (the even or odd
    // bytes: one chip of a 16-bit pair), swapped, repeated or padded.
    Misread misread;
    // Where a plain misread explains the dump and a programmer set to the
    // wrong part gives the same bytes: that setting.
    bool has_setting = false;
    Misread setting;
    // Where line faults explain the dump against one part of a larger
    // image: that part, the faults and bytes being those against it.
    bool has_reading = false;
    Misread reading;
    // Nothing explains the dump against the good image, but the good image
    // is explained against the dump: the two files look given the other way round.
    bool looks_swapped = false;
    // The bytes of the common length that differ, and the first few of them.
    std::uint64_t compared = 0;
    std::uint64_t differing_bytes = 0;
    std::array<ByteDifference, comparison_shown_bytes> first_differences{};
    unsigned shown = 0;
    // The line findings, sought only where no verdict explains the dump.
    std::array<DataLineFinding, 8> data_lines{};
    // Bit k set: address line Ak stuck, each explaining the whole dump.
    std::uint64_t address_stuck_at_0 = 0;
    std::uint64_t address_stuck_at_1 = 0;
    std::array<AddressSwap, comparison_address_pairs> address_swaps{};
    unsigned swaps = 0;
    // The report values of each whole image, as `romsig` computes them,
    // under the names given.
    ReportValues good;
    ReportValues dump;
};

// A read stopped early: the dump the first bytes of the good image, or
// those and then the programmer's FF up to its size (more of them than a
// few bytes off could be). Into `found`, where it is.
bool read_cut_short(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump, std::size_t dump_size,
                    Misread& found);

// A chip of the good image's part read by a programmer set to another part
// of its package, as their pin maps give it: into `found`, the first such
// (chip, setting) of the parts table, where the dump is that read.
bool read_with_wrong_setting(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump,
                             std::size_t dump_size, Misread& found);

// True when the two images are the same bytes.
bool images_identical(const ImageComparison& c);

// The stuck, inverted and shorted data lines and the address faults.
LineFaults line_faults(const ImageComparison& c);

// The same, one line each as print_comparison words them: "D3 stuck at 1",
// "D1 shorted to D2", "A5 stuck at 0", "A3 and A4 swapped".
std::vector<std::string> line_findings(const ImageComparison& c);

// True when those findings explain every byte of a dump of the good
// image's size by themselves: an address fault, or faulted data lines with
// no other line that differs.
bool line_findings_explain_dump(const ImageComparison& c);

// Compares `dump` with `good`. Every finding that holds is recorded.
ImageComparison compare_images(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump,
                               std::size_t dump_size, const char* good_name = "good",
                               const char* dump_name = "dump");

// The same with both images' report values already computed, by whatever
// means the caller has (romsig-compare uses two threads); where the images
// are identical, `dump_values` may be `good_values` under the dump's name.
ImageComparison compare_images(const std::uint8_t* good, std::size_t good_size, const ReportValues& good_values,
                               const std::uint8_t* dump, std::size_t dump_size, const ReportValues& dump_values);

// The findings alone, `good` and `dump` left at their defaults: for a
// caller that computes the report values beside them and sets them after.
ImageComparison compare_findings(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump,
                                 std::size_t dump_size);

// Both images named with their size, CheckSum-16 and CRC-32; the verdict
// (or the line findings); the sizes and the bytes that differ; then the
// signatures side by side, those that differ marked: each line with what
// it is, for a page to show as the tool prints it.
std::vector<PrintedLine> comparison_lines(const ImageComparison& c);

// Those lines. Write errors are left on the stream for the caller to find
// with ferror().
void print_comparison(std::FILE* out, const ImageComparison& c);

// Every value print_comparison shows, as one JSON document: both images'
// report values, whether they are identical, the misread or the line faults
// that explain the dump, the sizes, and the bytes and lines that differ,
// each finding with its words as printed.
std::string comparison_json(const ImageComparison& c);

} // namespace romsig

#endif
