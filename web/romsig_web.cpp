// The page's way into the core: one image at a time, fed in chunks that the
// worker copies into the chunk buffer, then printed exactly as the tool
// prints it. A browser File is a snapshot, so the one-pass path applies.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/driver.hpp"
#include "app/report.hpp"

namespace {

romsig::FirstPass image;
std::uint8_t chunk[std::size_t{1} << 20];
// 31 lines of at most a few dozen characters, and the name.
char report[std::size_t{1} << 16];
long report_length = 0;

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
    std::FILE* out = fmemopen(report, sizeof report, "w");
    if (out == nullptr) return nullptr;
    romsig::print_report(out, values);
    report_length = std::ftell(out);
    const bool whole = std::ferror(out) == 0 && report_length >= 0 &&
                       static_cast<unsigned long>(report_length) < sizeof report;
    std::fclose(out);
    return whole ? report : nullptr;
}

long romsig_report_length() { return report_length; }

// What the tool prints in place of a report when a read fails.
const char* romsig_read_error() { return romsig::pass_failure_message(romsig::PassStatus::read_error); }

} // extern "C"
