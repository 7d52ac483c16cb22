// The page's way into the core: one image at a time, fed in chunks that the
// worker copies into the chunk buffer, then printed exactly as the tool
// prints it. A browser File is a snapshot, so the one-pass path applies.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/driver.hpp"
#include "app/report.hpp"
#include "compare/compare.hpp"

namespace {

romsig::FirstPass image;
std::uint8_t chunk[std::size_t{1} << 20];
// 31 lines of at most a few dozen characters, and the name.
char report[std::size_t{1} << 16];
long report_length = 0;
romsig::ImageComparison comparison;
// The findings (at most a few hundred lines) and the signature table.
char comparison_text[std::size_t{1} << 17];
long comparison_length = 0;

// Prints into `buffer`; its length, or -1 where it did not fit.
template <typename Print>
long print_into(char* buffer, std::size_t size, Print print) {
    std::FILE* out = fmemopen(buffer, size, "w");
    if (out == nullptr) return -1;
    print(out);
    const long length = std::ftell(out);
    const bool whole = std::ferror(out) == 0 && length >= 0 && static_cast<unsigned long>(length) < size;
    std::fclose(out);
    return whole ? length : -1;
}

} // namespace

extern "C" {

std::uint8_t* romsig_chunk() { return chunk; }

std::size_t romsig_chunk_size() { return sizeof chunk; }

void romsig_begin() { image = romsig::FirstPass{}; }

// Takes the first `n` bytes of the chunk buffer as the image's next bytes.
void romsig_feed(std::size_t n) { romsig::first_pass_feed(image, chunk, n < sizeof chunk ? n : sizeof chunk); }

// The report of the bytes fed since romsig_begin, under `name` (UTF-8), or
// null where it would not fit the buffer; romsig_report_length bytes long.
const char* romsig_finish(const char* name) {
    const romsig::ReportValues values = romsig::one_pass_report_values(name, image);
    report_length = print_into(report, sizeof report, [&](std::FILE* out) { romsig::print_report(out, values); });
    return report_length >= 0 ? report : nullptr;
}

long romsig_report_length() { return report_length; }

// romsig-compare's output for two images in memory (the page holds both),
// romsig_comparison_length bytes long; null where it would not fit.
const char* romsig_compare(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump,
                           std::size_t dump_size) {
    comparison = romsig::compare_images(good, good_size, dump, dump_size);
    comparison_length = print_into(comparison_text, sizeof comparison_text,
                                   [](std::FILE* out) { romsig::print_comparison(out, comparison); });
    return comparison_length >= 0 ? comparison_text : nullptr;
}

long romsig_comparison_length() { return comparison_length; }

// What the tool prints in place of a report when a read fails.
const char* romsig_read_error() { return romsig::pass_failure_message(romsig::PassStatus::read_error); }

} // extern "C"
