#include "app/mapped_image.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/stat.h>
#endif

namespace romsig {

bool map_image(const char* program, const char* path, std::FILE* in, MappedImage& image, std::FILE* err,
               std::size_t max_size) {
    image = MappedImage{};
#if defined(__linux__)
    struct stat st;
    const int fd = fileno(in);
    if (guarded_maps && fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<std::uint64_t>(st.st_size) >= map_image_least) {
        if (static_cast<std::uint64_t>(st.st_size) > max_size) {
            std::fprintf(err, "%s: %s: %s\n", program, path, too_large(max_size).c_str());
            return false;
        }
        image.identity = file_identity(in);
        if (guarded_map(fd, 0, static_cast<std::size_t>(st.st_size), image.map)) {
            madvise(const_cast<std::uint8_t*>(image.map.data), image.map.size, MADV_SEQUENTIAL);
            image.data = image.map.data;
            image.size = image.map.size;
            return true;
        }
        // Not mapped after all: read as any file is.
    }
#endif
    if (!read_image(program, path, in, image.held, err, max_size)) return false;
    image.data = image.held.data();
    image.size = image.held.size();
    return true;
}

bool mapped_image_whole(const char* program, const char* path, std::FILE* in, const MappedImage& image,
                        std::FILE* err) {
    if (image.map.slot < 0) return true;
    if (!guarded_map_cut(image.map) && same_file_identity(image.identity, file_identity(in))) return true;
    std::fprintf(err, "%s: %s: file changed as we read it\n", program, path);
    return false;
}

void unmap_image(MappedImage& image) {
    guarded_unmap(image.map);
    image = MappedImage{};
}

} // namespace romsig
