#include "app/image_file.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "app/driver.hpp"

namespace romsig {

bool read_image(const char* program, const char* path, std::FILE* in, std::vector<std::uint8_t>& image,
                std::FILE* err) {
    constexpr std::size_t step = std::size_t{1} << 16;
    std::setvbuf(in, nullptr, _IONBF, 0);
    const FileIdentity id = file_identity(in);
    if (id.known && id.size <= held_image_max_size) {
        image.reserve(static_cast<std::size_t>(id.size) + step);
#ifdef __linux__
        // Large pages where the kernel has them: a fault per 2 MiB, not per 4 KiB,
        // is most of the cost of filling a large image. Only a hint.
        constexpr std::uintptr_t large = std::uintptr_t{2} << 20;
        const auto begin = (reinterpret_cast<std::uintptr_t>(image.data()) + large - 1) & ~(large - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(image.data()) + image.capacity()) & ~(large - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
    }
    std::size_t have = 0;
    for (;;) {
        image.resize(have + step);
        const std::size_t n = std::fread(image.data() + have, 1, step, in);
        have += n;
        if (have > held_image_max_size) {
            std::fprintf(err, "%s: %s: larger than 1 GiB\n", program, path);
            return false;
        }
        if (n < step) break;
    }
    image.resize(have);
    if (std::ferror(in) != 0) {
        std::fprintf(err, "%s: %s: %s\n", program, path, std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace romsig
