// The text formats EPROM programmers load, read as the binary image they
// describe, and the views of an image a 16-bit board or a larger flash
// needs: its even bytes, its odd bytes, a range.
//
// Intel HEX: record types 00 (data), 01 (end), 02 (extended segment
// address), 04 (extended linear address); 03 and 05 (start addresses) are
// accepted and ignored. As the format places them, a data record under a
// segment address wraps within its 64 KiB segment, and any address wraps at
// 4 GiB. Motorola S-record: S0 (header), S1/S2/S3 (data with 16-, 24- and
// 32-bit addresses), S5/S6 (the count of data records so far, which must
// be right: a file that lost a record is refused), S7/S8/S9 (end).
// The image runs from the lowest address a data record writes to the
// highest, and gaps are FF, as EPROM programmers fill them. Nothing is
// guessed: every malformed input is refused with its line and the reason,
// and so is a file without an end record (it may have been cut short) or
// without any data.
#ifndef ROMSIG_FORMATS_FORMATS_HPP
#define ROMSIG_FORMATS_FORMATS_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace romsig {

// The largest image a text file may describe.
constexpr std::uint64_t text_image_max_size = std::uint64_t{64} << 20;

struct TextImage {
    bool ok = false;
    std::vector<std::uint8_t> bytes;  // from first_address to last_address
    std::uint64_t first_address = 0;
    std::uint64_t last_address = 0;
    // Where refused: the line (from 1) and why, e.g. "checksum mismatch".
    std::size_t error_line = 0;
    std::string error;
};

TextImage parse_intel_hex(const char* text, std::size_t size);
TextImage parse_s_record(const char* text, std::size_t size);

// The bytes at even offsets (0, 2, 4 ...) and at odd ones: the two chips
// of a 16-bit pair, low byte first.
std::vector<std::uint8_t> even_bytes(const std::uint8_t* image, std::size_t size);
std::vector<std::uint8_t> odd_bytes(const std::uint8_t* image, std::size_t size);

// Whether `length` bytes from `start` lie inside an image of `size` bytes;
// an empty range is refused too.
bool range_inside(std::uint64_t size, std::uint64_t start, std::uint64_t length);

} // namespace romsig

#endif
