#include "app/guarded_map.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#if defined(__linux__)
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace romsig {

#if defined(__linux__)
namespace {

struct Guarded {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
std::array<Guarded, guarded_map_slots> guarded;
std::mutex guarded_mutex;
struct sigaction previous_bus;
bool handler_set = false;
long page_size = 4096;

void on_bus(int, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Guarded& g : guarded) {
        const std::uintptr_t begin = g.begin.load(), end = g.end.load();
        if (begin == 0 || at < begin || at >= end) continue;
        const std::uintptr_t from = at & ~static_cast<std::uintptr_t>(page_size - 1);
        // mmap is a plain system call, safe in a handler.
        if (mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                 0) == MAP_FAILED) {
            break;
        }
        g.cut.store(true);
        return;
    }
    // Not one of ours: as the signal would have gone, once the access is tried again.
    sigaction(SIGBUS, &previous_bus, nullptr);
}

int guard(const std::uint8_t* data, std::size_t size) {
    const std::lock_guard<std::mutex> lock(guarded_mutex);
    if (!handler_set) {
        page_size = sysconf(_SC_PAGESIZE);
        struct sigaction action {};
        action.sa_sigaction = on_bus;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGBUS, &action, &previous_bus) != 0) return -1;
        handler_set = true;
    }
    for (int k = 0; k < guarded_map_slots; ++k) {
        Guarded& g = guarded[static_cast<std::size_t>(k)];
        if (g.begin.load() != 0) continue;
        g.cut.store(false);
        g.end.store(reinterpret_cast<std::uintptr_t>(data) + size);
        g.begin.store(reinterpret_cast<std::uintptr_t>(data));
        return k;
    }
    return -1;
}

} // namespace
#endif

bool guarded_map(int fd, std::uint64_t offset, std::size_t size, GuardedMap& map) {
    map = GuardedMap{};
#if defined(__linux__)
    if (!guarded_maps || size == 0) return false;
    void* at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(offset));
    if (at == MAP_FAILED) return false;
    const int slot = guard(static_cast<const std::uint8_t*>(at), size);
    if (slot < 0) {
        munmap(at, size);
        return false;
    }
    map.data = static_cast<const std::uint8_t*>(at);
    map.size = size;
    map.slot = slot;
    return true;
#else
    (void)fd;
    (void)offset;
    (void)size;
    return false;
#endif
}

#if defined(__linux__)
namespace {

// Gives the system `advice` on the part of the mapping from `offset`.
void advise(const GuardedMap& map, std::size_t offset, std::size_t length, int advice) {
    if (map.slot < 0 || offset >= map.size) return;
    madvise(const_cast<std::uint8_t*>(map.data) + offset, std::min(length, map.size - offset), advice);
}

} // namespace
#endif

void guarded_map_prefault(const GuardedMap& map, std::size_t offset, std::size_t length) {
    // A page past a new end of the file fails the call rather than raising
    // SIGBUS; the reader of the mapping then finds it cut as it would.
#if defined(__linux__) && defined(MADV_POPULATE_READ)
    advise(map, offset, length, MADV_POPULATE_READ);
#else
    (void)map;
    (void)offset;
    (void)length;
#endif
}

void guarded_map_release(const GuardedMap& map, std::size_t offset, std::size_t length) {
#if defined(__linux__)
    advise(map, offset, length, MADV_DONTNEED);
#else
    (void)map;
    (void)offset;
    (void)length;
#endif
}

bool guarded_map_cut(const GuardedMap& map) {
#if defined(__linux__)
    return map.slot >= 0 && guarded[static_cast<std::size_t>(map.slot)].cut.load();
#else
    (void)map;
    return false;
#endif
}

bool guarded_unmap(GuardedMap& map) {
    const bool cut = guarded_map_cut(map);
#if defined(__linux__)
    if (map.slot >= 0) {
        munmap(const_cast<std::uint8_t*>(map.data), map.size);
        const std::lock_guard<std::mutex> lock(guarded_mutex);
        Guarded& g = guarded[static_cast<std::size_t>(map.slot)];
        g.begin.store(0);
        g.end.store(0);
    }
#endif
    map = GuardedMap{};
    return cut;
}

} // namespace romsig
