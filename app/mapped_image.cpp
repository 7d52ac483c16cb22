#include "app/mapped_image.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define ROMSIG_MAP_IMAGES 1
#endif

namespace romsig {

#ifdef ROMSIG_MAP_IMAGES
namespace {

// The mappings a SIGBUS may come from: a page past the end of a file cut
// short under us. The handler puts zero pages over the rest of that mapping
// and marks it cut, so that every thread reading it goes on and finishes,
// and the tool then refuses the file.
struct Guarded {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
std::array<Guarded, 4> guarded;
std::mutex guarded_mutex;
struct sigaction previous_bus;
bool handler_set = false;

void on_bus(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Guarded& g : guarded) {
        const std::uintptr_t begin = g.begin.load(), end = g.end.load();
        if (begin == 0 || at < begin || at >= end) continue;
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const std::uintptr_t from = at & ~(page - 1);
        // mmap is a plain system call here, safe in a handler.
        if (mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
            MAP_FAILED) {
            break;
        }
        g.cut.store(true);
        return;
    }
    // Not ours: as the signal would have gone.
    sigaction(SIGBUS, &previous_bus, nullptr);
    (void)signal;
    (void)context;
}

int guard(const std::uint8_t* data, std::size_t size) {
    const std::lock_guard<std::mutex> lock(guarded_mutex);
    if (!handler_set) {
        struct sigaction action {};
        action.sa_sigaction = on_bus;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGBUS, &action, &previous_bus) != 0) return -1;
        handler_set = true;
    }
    for (std::size_t k = 0; k < guarded.size(); ++k) {
        if (guarded[k].begin.load() != 0) continue;
        guarded[k].cut.store(false);
        guarded[k].end.store(reinterpret_cast<std::uintptr_t>(data) + size);
        guarded[k].begin.store(reinterpret_cast<std::uintptr_t>(data));
        return static_cast<int>(k);
    }
    return -1;
}

} // namespace
#endif

bool map_image(const char* program, const char* path, std::FILE* in, MappedImage& image, std::FILE* err,
               std::size_t max_size) {
    image = MappedImage{};
#ifdef ROMSIG_MAP_IMAGES
    struct stat st;
    const int fd = fileno(in);
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<std::uint64_t>(st.st_size) >= map_image_least) {
        if (static_cast<std::uint64_t>(st.st_size) > max_size) {
            std::fprintf(err, "%s: %s: %s\n", program, path, too_large(max_size).c_str());
            return false;
        }
        image.identity = file_identity(in);
        const auto size = static_cast<std::size_t>(st.st_size);
        void* at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) {
            image.slot = guard(static_cast<const std::uint8_t*>(at), size);
            if (image.slot >= 0) {
                madvise(at, size, MADV_SEQUENTIAL);
                image.data = static_cast<const std::uint8_t*>(at);
                image.size = size;
                return true;
            }
            munmap(at, size);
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
    if (image.slot < 0) return true;
#ifdef ROMSIG_MAP_IMAGES
    const bool cut = guarded[static_cast<std::size_t>(image.slot)].cut.load();
    if (!cut && same_file_identity(image.identity, file_identity(in))) return true;
#endif
    std::fprintf(err, "%s: %s: file changed as we read it\n", program, path);
    return false;
}

void unmap_image(MappedImage& image) {
#ifdef ROMSIG_MAP_IMAGES
    if (image.slot >= 0) {
        munmap(const_cast<std::uint8_t*>(image.data), image.size);
        const std::lock_guard<std::mutex> lock(guarded_mutex);
        guarded[static_cast<std::size_t>(image.slot)].begin.store(0);
        guarded[static_cast<std::size_t>(image.slot)].end.store(0);
    }
#endif
    image = MappedImage{};
}

} // namespace romsig
