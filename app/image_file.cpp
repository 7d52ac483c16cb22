#include "app/image_file.hpp"

#include <cerrno>
#include <cstring>

#include "app/driver.hpp"

namespace romsig {

bool read_image(const char* program, const char* path, std::FILE* in, std::vector<std::uint8_t>& image,
                std::FILE* err) {
    constexpr std::size_t step = std::size_t{1} << 16;
    std::setvbuf(in, nullptr, _IONBF, 0);
    const FileIdentity id = file_identity(in);
    if (id.known && id.size <= held_image_max_size) image.reserve(static_cast<std::size_t>(id.size) + step);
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
