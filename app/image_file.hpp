// An image file read whole, for the tools that hold images in memory.
#ifndef ROMSIG_APP_IMAGE_FILE_HPP
#define ROMSIG_APP_IMAGE_FILE_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace romsig {

// Images held in memory may be at most this large.
constexpr std::size_t held_image_max_size = std::size_t{1} << 30;

// The whole of `in` into `image`, or false with "PROGRAM: PATH: reason" on
// `err`. Read straight into the image, which a file's size sets aside at once.
bool read_image(const char* program, const char* path, std::FILE* in, std::vector<std::uint8_t>& image,
                std::FILE* err);

} // namespace romsig

#endif
