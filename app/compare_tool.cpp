#include "app/compare_tool.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/output.hpp"
#include "compare/compare.hpp"

namespace romsig {

namespace {

constexpr const char* program = "romsig-compare";

// The whole file, or false with the reason on `err`.
bool read_image(const char* path, std::vector<std::uint8_t>& image, std::FILE* err) {
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::fprintf(err, "%s: %s: %s\n", program, path, std::strerror(errno));
        return false;
    }
    bool ok = true;
    std::uint8_t block[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, in);
        if (image.size() + n > compare_max_image_size) {
            std::fprintf(err, "%s: %s: larger than 1 GiB\n", program, path);
            ok = false;
            break;
        }
        image.insert(image.end(), block, block + n);
        if (n < sizeof block) {
            if (std::ferror(in) != 0) {
                std::fprintf(err, "%s: %s: %s\n", program, path, std::strerror(errno));
                ok = false;
            }
            break;
        }
    }
    std::fclose(in);
    return ok;
}

} // namespace

int run_compare(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    if (argc != 3) {
        std::fprintf(err, "Usage: %s GOOD DUMP\n", program);
        return 2;
    }
    std::vector<std::uint8_t> good, dump;
    if (!read_image(argv[1], good, err) || !read_image(argv[2], dump, err)) return 2;
    const ImageComparison c = compare_images(good.data(), good.size(), dump.data(), dump.size());
    print_comparison(out, c);
    return finish_output(out, err, program, images_identical(c) ? 0 : 1, 2);
}

} // namespace romsig
