#include "app/image_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "app/driver.hpp"

namespace romsig {

namespace {

constexpr std::size_t step = std::size_t{1} << 16;

// A file, or a stream with no descriptor (one of the program's own making)
// that can be set back to its start.
bool rereadable(std::FILE* in) {
    struct stat st;
    const int fd = fileno(in);
    if (fd < 0) return std::fseek(in, 0, SEEK_SET) == 0;
    if (fstat(fd, &st) != 0) return false;
#ifdef S_ISBLK
    if (S_ISBLK(st.st_mode)) return true;
#endif
    return S_ISREG(st.st_mode);
}

bool same_identity(const FileIdentity& a, const FileIdentity& b) {
    return a.known == b.known && a.size == b.size && a.modified_seconds == b.modified_seconds &&
           a.modified_nanoseconds == b.modified_nanoseconds && a.changed_seconds == b.changed_seconds &&
           a.changed_nanoseconds == b.changed_nanoseconds;
}

// The file read again from its start gives `image` and then ends.
bool reads_the_same(std::FILE* in, const std::vector<std::uint8_t>& image) {
    if (std::fseek(in, 0, SEEK_SET) != 0) return false;
    std::uint8_t block[step];
    std::size_t at = 0;
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, in);
        if (n > image.size() - at || std::memcmp(block, image.data() + at, n) != 0) return false;
        at += n;
        if (n < sizeof block) return at == image.size() && std::ferror(in) == 0;
    }
}

} // namespace

std::string too_large(std::size_t max_size) {
    return max_size == std::size_t{1} << 30 ? "larger than 1 GiB" : "larger than " + std::to_string(max_size) + " bytes";
}

bool read_image(const char* program, const char* path, std::FILE* in, std::vector<std::uint8_t>& image,
                std::FILE* err, std::size_t max_size) {
    std::setvbuf(in, nullptr, _IONBF, 0);
    const bool check = rereadable(in);
    const FileIdentity id = file_identity(in);
    if (check && id.known && id.size > max_size) {
        // Sized, not read: a file's size is known before its first byte.
        std::fprintf(err, "%s: %s: %s\n", program, path, too_large(max_size).c_str());
        return false;
    }
    if (id.known && id.size <= max_size) {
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
        if (have > max_size) {
            std::fprintf(err, "%s: %s: %s\n", program, path, too_large(max_size).c_str());
            return false;
        }
        if (n < step) break;
    }
    image.resize(have);
    if (std::ferror(in) != 0) {
        std::fprintf(err, "%s: %s: %s\n", program, path, std::strerror(errno));
        return false;
    }
    if (check && (!reads_the_same(in, image) || !same_identity(id, file_identity(in)))) {
        std::fprintf(err, "%s: %s: file changed as we read it\n", program, path);
        return false;
    }
    return true;
}

} // namespace romsig
