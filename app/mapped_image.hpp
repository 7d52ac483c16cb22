// An image file seen in place, mapped from the page cache, for a tool that
// reads it whole more than once: nothing is copied, and no fresh memory is
// filled. Where a file cannot be mapped (a pipe, a small file, another
// system), it is read whole into memory as read_image reads it.
#ifndef ROMSIG_APP_MAPPED_IMAGE_HPP
#define ROMSIG_APP_MAPPED_IMAGE_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/driver.hpp"
#include "app/guarded_map.hpp"
#include "app/image_file.hpp"

namespace romsig {

// Files from this size on are mapped; below it reading is as quick.
constexpr std::size_t map_image_least = std::size_t{1} << 20;

struct MappedImage {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::vector<std::uint8_t> held;  // the bytes where they were read, not mapped
    GuardedMap map;                  // where they were mapped
    FileIdentity identity;
};

// `in`'s bytes, at most `max_size` of them, in `image`, or false with
// "PROGRAM: PATH: reason" on `err`. A file cut short while mapped does not
// end the program: the bytes past its new end read as 0 and
// mapped_image_whole says so.
bool map_image(const char* program, const char* path, std::FILE* in, MappedImage& image, std::FILE* err,
               std::size_t max_size = held_image_max_size);

// After every use of a mapped image's bytes: whether the file stayed as it
// was mapped (not cut short, its size and times unchanged), or false with
// "PROGRAM: PATH: file changed as we read it" on `err`. Always true for an
// image read into memory, which was checked as it was read.
bool mapped_image_whole(const char* program, const char* path, std::FILE* in, const MappedImage& image,
                        std::FILE* err);

// Lets a mapping go; an image read into memory is freed with it.
void unmap_image(MappedImage& image);

} // namespace romsig

#endif
