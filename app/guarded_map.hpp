// Read-only mappings of a file's pages that survive the file being cut
// short under them. Reading a mapped page past a file's new end raises
// SIGBUS; for a guarded mapping the handler puts zero pages over the rest
// of it and marks it cut, so that every thread reading it goes on to the
// end of its work and the caller, seeing the mark, refuses the file as
// changed. Linux on 64-bit systems only; elsewhere nothing is mapped and
// callers read as they otherwise would.
#ifndef ROMSIG_APP_GUARDED_MAP_HPP
#define ROMSIG_APP_GUARDED_MAP_HPP

#include <cstddef>
#include <cstdint>

namespace romsig {

#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFU
constexpr bool guarded_maps = true;
#else
constexpr bool guarded_maps = false;
#endif

// How many guarded mappings may be held at once.
constexpr int guarded_map_slots = 16;

struct GuardedMap {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    int slot = -1;
};

// `size` bytes of the file open as `fd` from `offset` (a multiple of the
// page size); guarded_map_prefault fills their page tables ahead of use.
// False where it cannot be mapped or guarded: then `map` is empty.
bool guarded_map(int fd, std::uint64_t offset, std::size_t size, GuardedMap& map);

// Asks for the page tables of `length` bytes from `offset` into the
// mapping to be filled now, so that whoever reads them later takes no
// faults. Only a hint: where the system cannot, nothing happens.
void guarded_map_prefault(const GuardedMap& map, std::size_t offset, std::size_t length);

// Lets the page tables of `length` bytes from `offset` (a multiple of the
// page size) go, where no one reads them any more: the pages stay the page
// cache's, and reading them again would map them again.
void guarded_map_release(const GuardedMap& map, std::size_t offset, std::size_t length);

// Whether the file was cut short under the mapping, so far.
bool guarded_map_cut(const GuardedMap& map);

// Lets the mapping go; returns whether the file was cut short under it.
bool guarded_unmap(GuardedMap& map);

} // namespace romsig

#endif
