// The catalogued ROMs as the identification looks them up: every entry the
// catalogues and ROM sets at hand list, ordered by size, CRC-32 and SHA-1,
// its names held once; and the entries by the hash of their ROM's name.
// Reading the catalogues (XML, text, zip, gzip) is their readers' business.
#ifndef ROMSIG_IDENTIFY_ROM_INDEX_HPP
#define ROMSIG_IDENTIFY_ROM_INDEX_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace romsig {

// One ROM as a catalogue lists it. A catalogue may give only a CRC-32 or
// only a SHA-1; a ROM with neither cannot be matched and is not counted.
// Its texts are views. The catalogue's and the set's names, which many
// entries share, view the one copy the index keeps (rom_index_name, or the
// bytes of a kept index it holds), or text that lives as long as the index
// does (a literal). Its own name and status are copied into the index when
// it is added, so that they may view text that goes away after.
struct RomEntry {
    // The key the index is ordered by comes first, on one line of the cache.
    std::uint64_t size = 0;
    bool has_crc32 = false;
    bool has_sha1 = false;
    // The set is a BIOS (as its catalogue describes it).
    bool bios = false;
    // Its bytes can be had (a ROM set's image), to hold a dump against.
    bool image_at_hand = false;
    // Where the catalogue gives its offset in its region: at an even
    // address (1) or an odd one (2), the odd chip of a 16-bit pair; else 0.
    std::uint8_t lane = 0;
    std::uint32_t crc32 = 0;
    std::array<std::uint32_t, 5> sha1{};
    std::string_view catalogue;  // the catalogue's own name, else its file name
    std::string_view set;        // the game, machine, software or ROM set
    // The set's description, and the set it is a clone of.
    std::string_view description;
    std::string_view parent;
    std::string_view name;       // the ROM's name in the set
    std::string_view status = "good";
};

// Text that entries view and that none shares, in blocks that never move,
// so that each entry holds no allocation of its own; the last texts added
// can be taken back.
struct TextStore {
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    std::vector<Block> blocks;
};

// A copy of `text` in `store`, which lives as long as the store does.
std::string_view text_store_add(TextStore& store, std::string_view text);

// Takes back `text`, a copy text_store_add made, and every copy made after
// it; a view of other text takes back nothing. Says whether it was a copy.
bool text_store_drop_from(TextStore& store, std::string_view text);

struct RomIndex {
    std::vector<RomEntry> entries;
    // Filled by rom_index_finish: the entries with a hash, ordered by size,
    // then CRC-32 (those without one last in their size), then SHA-1.
    std::vector<std::size_t> order;
    std::vector<std::uint64_t> sizes;  // every size some entry has, ascending
    std::vector<std::size_t> at_hand;  // the entries whose images are at hand
    // Blocks of entries whose order a kept index gave, [first, last) with
    // their hashed entries in the index's order: finishing merges them
    // rather than sorting every entry again.
    struct SortedRun {
        std::size_t first = 0;
        std::size_t last = 0;
        std::vector<std::size_t> order;
    };
    std::vector<SortedRun> sorted_runs;
    std::uint64_t distinct = 0;        // the distinct ROMs among them
    // Each catalogue's and set's name, once; its nodes never move, so the
    // entries' views of them hold while the index lives.
    std::unordered_set<std::string> shared_names;
    // The bytes of each kept index loaded, which its entries' texts view.
    std::vector<std::unique_ptr<std::uint8_t[]>> kept_bytes;
    TextStore texts;  // the other entries' own names and statuses
    // The bytes of all names held (shared, and each entry's ROM name and
    // status), which the catalogue readers bound.
    std::uint64_t name_bytes = 0;

    RomIndex() = default;
    RomIndex(RomIndex&&) = default;
    RomIndex& operator=(RomIndex&&) = default;
    // A copy's entries would view the other index's names.
    RomIndex(const RomIndex&) = delete;
    RomIndex& operator=(const RomIndex&) = delete;
};

// What one name kept once costs beside its bytes (the set's node), as the
// readers' bound on names counts it.
constexpr std::uint64_t shared_name_overhead = 48;

// `text` as the index keeps it: a view of its one copy there.
std::string_view rom_index_name(RomIndex& index, std::string_view text);

// The bytes of an entry's own names, its ROM name and status.
std::uint64_t rom_entry_name_bytes(const RomEntry& entry);

// Adds `entry`, its name and status copied into the index.
void rom_index_add(RomIndex& index, RomEntry entry);

// The same for an entry whose name and status view text the index holds
// already (a kept index's bytes), which are not copied again.
void rom_index_add_held(RomIndex& index, const RomEntry& entry);

// Takes back every entry from `first` on (a catalogue refused part way).
void rom_index_drop_from(RomIndex& index, std::size_t first);

// An entry for a known-good image at hand: its size, CRC-32 and SHA-1 from
// the `size` bytes at `data`, into `entry`.
void rom_entry_hash(RomEntry& entry, const std::uint8_t* data, std::size_t size);

// The SHA-1 of `size` bytes, as the index holds it.
std::array<std::uint32_t, 5> image_sha1(const std::uint8_t* data, std::size_t size);

// Orders the index for lookups; call once all entries are in.
void rom_index_finish(RomIndex& index);

// The hashed entries from `first` to the end, in the index's order, as a
// kept index stores them.
std::vector<std::size_t> rom_index_run_order(const RomIndex& index, std::size_t first);

// Entries [first, last) are in `order` already (a kept index's); one that is
// not a true order of them is sorted again at finishing.
void rom_index_add_sorted_run(RomIndex& index, std::size_t first, std::size_t last, std::vector<std::size_t> order);

// Gives an entry that has a CRC-32 only (a member of a ROM set's zip, found
// by its central directory) the SHA-1 of its bytes, once they are read,
// keeping the index finished.
void rom_index_set_sha1(RomIndex& index, std::size_t entry, const std::array<std::uint32_t, 5>& sha1);

// The distinct ROMs (by size, CRC-32 and SHA-1) that can be matched, as
// rom_index_finish and rom_index_set_sha1 keep it; an entry with a CRC-32
// and no SHA-1 is the ROM listed with that size and CRC-32, where there is one.
std::uint64_t rom_index_distinct(const RomIndex& index);

// Whether an entry has a hash to be matched by.
bool rom_hashed(const RomEntry& e);

// The index's order: size, then CRC-32 (entries without one last), then
// SHA-1 (entries without one last), so that one ROM's entries stand together.
bool rom_key_less(const RomEntry& a, const RomEntry& b);

// Whether two entries are one ROM by size and hashes.
bool same_rom(const RomEntry& a, const RomEntry& b);

// Entry numbers put in the index's order, ties kept in the order they are in.
template <typename It> void rom_sort_by_key(const std::vector<RomEntry>& e, It first, It last) {
    std::stable_sort(first, last, [&e](std::size_t a, std::size_t b) { return rom_key_less(e[a], e[b]); });
}

// The entries by a hash of their ROM's name, for the lookups of a dump's
// own file name; where it is empty, the entries are gone through one by
// one, which is quicker for a few dumps than ordering them all.
struct RomNameIndex {
    std::vector<std::pair<std::uint64_t, std::size_t>> by_hash;  // ordered
};

RomNameIndex rom_name_index(const RomIndex& index);

// True where a dump's file name is a ROM's as people write it: letters in
// either case, and with or without an extension a programmer adds (.bin,
// .rom, .hex, .ic, .img, .raw) on either name.
bool rom_name_matches(std::string_view rom, std::string_view file);

// The hashed entries whose ROM is named `name` as rom_name_matches takes it, in the index's order, by
// `names` or, where it is empty, one by one.
std::vector<std::size_t> rom_entries_named(const RomIndex& index, const RomNameIndex& names, std::string_view name);

} // namespace romsig

#endif
