// What a catalogue file gave, kept under the cache folder so that a
// catalogue read once is not parsed again. One cache file per catalogue,
// named after its path and keyed by the path, the size, the modification
// and change times and the inode the catalogue had when it was read; its
// own CRC-64 closes it. A cache that is missing, stale, cut short or corrupt is
// passed over (and the catalogue read and kept again); one that cannot be
// written is no error.
#ifndef ROMSIG_APP_INDEX_CACHE_HPP
#define ROMSIG_APP_INDEX_CACHE_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/archive.hpp"
#include "identify/fingerprint.hpp"
#include "identify/identify.hpp"

namespace romsig {

// The catalogue as the cache is keyed by it: beside its path, size and
// modification time, the file itself and the time its inode last changed,
// which no rewrite can set back (`touch -r` and `cp -p` set the
// modification time only).
struct CatalogueKey {
    std::string path;  // absolute
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t ctime_ns = 0;
};

// The key of the catalogue at `path`, or false where it cannot be stat'ed.
bool catalogue_key(const std::string& path, CatalogueKey& key);

// Adds the entries kept for `key` to `index`, or returns false and adds nothing.
bool load_cached_catalogue(const std::string& cache_dir, const CatalogueKey& key, RomIndex& index);

// Keeps the entries of `index` from `first` on as what `key` gave. Gives
// back their order as kept (rom_index_run_order), so that finishing the
// index need not sort them again.
std::vector<std::size_t> store_cached_catalogue(const std::string& cache_dir, const CatalogueKey& key,
                                                const RomIndex& index, std::size_t first);

// What a ROM set's file gave, kept beside the catalogues' under its own
// key: each member (a loose image is one) with the SHA-1 and fingerprint of
// its bytes where they were read, so that neither is read again.
struct SetRecordMember {
    ZipMember member;
    bool has_sha1 = false;
    std::array<std::uint32_t, 5> sha1{};
    bool has_print = false;
    ImageFingerprint print;
};

struct SetRecord {
    bool is_zip = false;
    std::vector<SetRecordMember> members;
};

bool load_set_record(const std::string& cache_dir, const CatalogueKey& key, SetRecord& record);

void store_set_record(const std::string& cache_dir, const CatalogueKey& key, const SetRecord& record);

} // namespace romsig

#endif
