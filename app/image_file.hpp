// An image file read whole, for the tools that hold images in memory.
#ifndef ROMSIG_APP_IMAGE_FILE_HPP
#define ROMSIG_APP_IMAGE_FILE_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace romsig {

// Images held in memory may be at most this large.
constexpr std::size_t held_image_max_size = std::size_t{1} << 30;

// Why an image past `max_size` bytes is refused: "larger than 1 GiB".
std::string too_large(std::size_t max_size);

// The whole of `in`, at most `max_size` bytes, into `image`, or false with
// "PROGRAM: PATH: reason" on `err`. Read straight into the image, which a
// file's size sets aside at once. A file that can be read again is, and
// must give the same bytes with its size and times unchanged: a rewrite
// while it was read is "file changed as we read it", never a mix of the two.
bool read_image(const char* program, const char* path, std::FILE* in, std::vector<std::uint8_t>& image,
                std::FILE* err, std::size_t max_size = held_image_max_size);

} // namespace romsig

#endif
