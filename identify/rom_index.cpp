#include "identify/rom_index.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>

#include "checksums/crc.hpp"
#include "checksums/sha1.hpp"

namespace romsig {

bool rom_hashed(const RomEntry& e) { return e.has_crc32 || e.has_sha1; }

// The order of the index: size, then CRC-32 (entries without one last),
// then SHA-1 (entries without one last), so that one ROM's entries stand
// together. Field by field, with no key built: the index's walks over its
// entries take this once per entry.
bool rom_key_less(const RomEntry& a, const RomEntry& b) {
    if (a.size != b.size) return a.size < b.size;
    if (a.has_crc32 != b.has_crc32) return a.has_crc32;
    if (a.crc32 != b.crc32) return a.crc32 < b.crc32;
    if (a.has_sha1 != b.has_sha1) return a.has_sha1;
    return a.sha1 < b.sha1;
}

bool same_rom(const RomEntry& a, const RomEntry& b) {
    return a.size == b.size && a.has_crc32 == b.has_crc32 && a.crc32 == b.crc32 && a.has_sha1 == b.has_sha1 &&
           a.sha1 == b.sha1;
}

namespace {

std::array<std::uint32_t, 5> sha1_of(const std::uint8_t* p, std::size_t n) {
    Sha1Digest d;
    sha1_update(d, p, n);
    sha1_finish(d);
    return d.state;
}


// The ROMs among the ordered entries from `first` to `last`. An entry with
// a CRC-32 and no SHA-1 is found by its size and CRC-32 alone, so it is the
// ROM of that size and CRC-32 where one is listed with a SHA-1 (which the
// order puts before it), not one more.
// Whether `r`, after `before` in the order (null for the first), is one
// ROM more.
bool another_rom(const RomEntry* before, const RomEntry& r) {
    if (before == nullptr) return true;
    if (same_rom(*before, r)) return false;
    const bool crc_only_of_listed = r.has_crc32 && !r.has_sha1 && before->size == r.size && before->has_crc32 &&
                                    before->crc32 == r.crc32;
    return !crc_only_of_listed;
}

template <typename It> std::uint64_t roms_in(const std::vector<RomEntry>& e, It first, It last) {
    std::uint64_t n = 0;
    for (It k = first; k != last; ++k) n += another_rom(k != first ? &e[*(k - 1)] : nullptr, e[*k]) ? 1 : 0;
    return n;
}

} // namespace

void rom_entry_hash(RomEntry& entry, const std::uint8_t* data, std::size_t size) {
    entry.size = size;
    entry.has_crc32 = true;
    entry.crc32 = crc32_of(data, size);
    entry.has_sha1 = true;
    entry.sha1 = sha1_of(data, size);
}

std::array<std::uint32_t, 5> image_sha1(const std::uint8_t* data, std::size_t size) { return sha1_of(data, size); }

std::string_view rom_index_name(RomIndex& index, std::string_view text) {
    const auto [at, added] = index.shared_names.emplace(text);
    // A name costs the index more than its bytes: its node in the set is
    // counted too, so that a catalogue of many tiny names meets the bound.
    if (added) index.name_bytes += at->size() + (at->empty() ? 0 : shared_name_overhead);
    return *at;
}

std::uint64_t rom_entry_name_bytes(const RomEntry& entry) { return entry.name.size() + entry.status.size(); }

std::string_view text_store_add(TextStore& store, std::string_view text) {
    if (text.empty()) return {};
    // Blocks of 64 KiB, a longer text in a block of its own.
    constexpr std::size_t block = std::size_t{64} << 10;
    if (store.blocks.empty() || store.blocks.back().size - store.blocks.back().used < text.size()) {
        const std::size_t size = std::max(block, text.size());
        store.blocks.push_back({std::unique_ptr<char[]>(new char[size]), size, 0});
    }
    TextStore::Block& b = store.blocks.back();
    char* at = b.bytes.get() + b.used;
    std::memcpy(at, text.data(), text.size());
    b.used += text.size();
    return {at, text.size()};
}

bool text_store_drop_from(TextStore& store, std::string_view text) {
    if (text.empty()) return false;  // never a copy
    const std::less<const char*> before;
    for (std::size_t k = store.blocks.size(); k-- > 0;) {
        TextStore::Block& b = store.blocks[k];
        const char* start = b.bytes.get();
        if (before(text.data(), start) || !before(text.data(), start + b.used)) continue;
        b.used = static_cast<std::size_t>(text.data() - start);
        store.blocks.resize(b.used == 0 ? k : k + 1);
        return true;
    }
    return false;
}

void rom_index_add_held(RomIndex& index, const RomEntry& entry) {
    index.name_bytes += rom_entry_name_bytes(entry);
    index.entries.push_back(entry);
}

void rom_index_add(RomIndex& index, RomEntry entry) {
    entry.name = text_store_add(index.texts, entry.name);
    // Nearly every ROM is good: that status views the literal.
    entry.status = entry.status == "good" ? std::string_view("good") : text_store_add(index.texts, entry.status);
    rom_index_add_held(index, entry);
}

void rom_index_drop_from(RomIndex& index, std::size_t first) {
    for (std::size_t k = first; k < index.entries.size(); ++k) index.name_bytes -= rom_entry_name_bytes(index.entries[k]);
    // The texts were copied in the entries' order: the first copy among
    // them takes back the rest.
    for (std::size_t k = first; k < index.entries.size(); ++k) {
        const RomEntry& e = index.entries[k];
        if (text_store_drop_from(index.texts, e.name) || text_store_drop_from(index.texts, e.status)) break;
    }
    if (first < index.entries.size()) index.entries.resize(first);
    auto& runs = index.sorted_runs;
    runs.erase(std::remove_if(runs.begin(), runs.end(), [first](const RomIndex::SortedRun& r) { return r.last > first; }),
               runs.end());
}

namespace {

// Appends the hashed entries of [from, to) to `order`, in the index's order.
void append_sorted(const std::vector<RomEntry>& e, std::size_t from, std::size_t to, std::vector<std::size_t>& order) {
    const std::size_t start = order.size();
    for (std::size_t i = from; i < to; ++i) {
        if (rom_hashed(e[i])) order.push_back(i);
    }
    rom_sort_by_key(e, order.begin() + static_cast<std::ptrdiff_t>(start), order.end());
}

} // namespace

std::vector<std::size_t> rom_index_run_order(const RomIndex& index, std::size_t first) {
    std::vector<std::size_t> order;
    append_sorted(index.entries, first, index.entries.size(), order);
    return order;
}

void rom_index_add_sorted_run(RomIndex& index, std::size_t first, std::size_t last, std::vector<std::size_t> order) {
    index.sorted_runs.push_back({first, last, std::move(order)});
}

namespace {

// Whether `run` names each entry of its block at most once and as many as
// the block has hashed, so that merging it is safe; whether it is in the
// index's order is found after the merge, by finish_walk.
bool whole_run(const RomIndex& index, const RomIndex::SortedRun& run) {
    const std::vector<RomEntry>& e = index.entries;
    if (run.first > run.last || run.last > e.size()) return false;
    std::vector<bool> seen(run.last - run.first);
    std::size_t hashed_entries = 0;
    for (std::size_t i = run.first; i < run.last; ++i) hashed_entries += rom_hashed(e[i]) ? 1 : 0;
    if (run.order.size() != hashed_entries) return false;
    for (std::size_t i : run.order) {
        if (i < run.first || i >= run.last || seen[i - run.first]) return false;
        seen[i - run.first] = true;
    }
    return true;
}

// One walk over the finished order, which touches each entry once (the
// entries lie far apart): whether it is the order of the hashed entries
// (ties in entry order, as one stable sort leaves them), and with it the
// distinct ROMs and the sizes.
bool finish_walk(RomIndex& index) {
    const std::vector<RomEntry>& e = index.entries;
    index.distinct = 0;
    index.sizes.clear();
    const std::size_t* before = nullptr;
    // The entries ahead are asked for early: each is a miss of the cache.
    constexpr std::size_t ahead = 16;
    const std::vector<std::size_t>& order = index.order;
    for (std::size_t at = 0; at < order.size(); ++at) {
        const std::size_t& k = order[at];
#if defined(__GNUC__)
        if (at + ahead < order.size()) {
            const RomEntry& next = e[order[at + ahead]];
            __builtin_prefetch(&next.size);
            __builtin_prefetch(&next.sha1[4]);
        }
#endif
        const RomEntry& r = e[k];
        if (!rom_hashed(r)) return false;
        const RomEntry* p = before != nullptr ? &e[*before] : nullptr;
        if (p != nullptr && (rom_key_less(r, *p) || (same_rom(*p, r) && k < *before))) return false;
        if (another_rom(p, r)) ++index.distinct;
        if (index.sizes.empty() || index.sizes.back() != r.size) index.sizes.push_back(r.size);
        before = &k;
    }
    return true;
}

} // namespace

void rom_index_finish(RomIndex& index) {
    const std::vector<RomEntry>& e = index.entries;
    const auto less = [&e](std::size_t a, std::size_t b) { return rom_key_less(e[a], e[b]); };
    // Each block in entry order: a kept run as it is, any other block sorted;
    // then the blocks merged, which keeps ties in entry order as one stable sort would.
    std::vector<RomIndex::SortedRun> runs;
    for (RomIndex::SortedRun& run : index.sorted_runs) {
        if (whole_run(index, run)) runs.push_back(std::move(run));
    }
    index.sorted_runs.clear();
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    index.order.clear();
    std::vector<std::size_t> bounds{0};
    std::size_t at = 0;
    const auto sorted_block = [&](std::size_t from, std::size_t to) {
        append_sorted(e, from, to, index.order);
        bounds.push_back(index.order.size());
    };
    for (const RomIndex::SortedRun& run : runs) {
        if (run.first < at) continue;  // overlapping: sorted with the rest
        if (run.first > at) sorted_block(at, run.first);
        index.order.insert(index.order.end(), run.order.begin(), run.order.end());
        bounds.push_back(index.order.size());
        at = run.last;
    }
    if (at < e.size() || bounds.size() == 1) sorted_block(at, e.size());
    // Neighbours merged in pairs, round after round: a folder of hundreds of
    // catalogues costs a few passes, not one pass per catalogue.
    const auto at_bound = [&](std::size_t k) { return index.order.begin() + static_cast<std::ptrdiff_t>(bounds[k]); };
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged{0};
        for (std::size_t k = 0; k + 1 < bounds.size(); k += 2) {
            const std::size_t end = std::min(k + 2, bounds.size() - 1);
            if (end == k + 2) std::inplace_merge(at_bound(k), at_bound(k + 1), at_bound(k + 2), less);
            merged.push_back(bounds[end]);
        }
        bounds = std::move(merged);
    }
    // A kept run out of order (a kept index of an older making, say) leaves
    // the merge out of order too: then every entry is sorted afresh.
    if (!finish_walk(index)) {
        index.order.clear();
        append_sorted(e, 0, e.size(), index.order);
        finish_walk(index);
    }
    index.at_hand.clear();
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (e[i].image_at_hand && rom_hashed(e[i])) index.at_hand.push_back(i);
    }
}

void rom_index_set_sha1(RomIndex& index, std::size_t entry, const std::array<std::uint32_t, 5>& sha1) {
    // Only the entries of its size and CRC-32 can change places, and a ROM
    // never spans two CRC-32s, so the count of ROMs changes among them alone.
    std::vector<RomEntry>& e = index.entries;
    const auto lead = [&e](std::size_t i) { return std::make_tuple(e[i].size, !e[i].has_crc32, e[i].crc32); };
    const auto key = lead(entry);
    const auto first = std::lower_bound(index.order.begin(), index.order.end(), key,
                                        [&](std::size_t i, const decltype(key)& k) { return lead(i) < k; });
    const auto last = std::upper_bound(first, index.order.end(), key,
                                       [&](const decltype(key)& k, std::size_t i) { return k < lead(i); });
    index.distinct -= roms_in(e, first, last);
    e[entry].sha1 = sha1;
    e[entry].has_sha1 = true;
    rom_sort_by_key(e, first, last);
    index.distinct += roms_in(e, first, last);
}

std::uint64_t rom_index_distinct(const RomIndex& index) { return index.distinct; }

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The name without an extension a programmer adds, where it has one.
std::string_view without_added_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    std::string ext;
    for (char c : name.substr(dot + 1)) ext += lower(c);
    for (const char* added : {"bin", "rom", "hex", "ic", "img", "raw"}) {
        if (ext == added) return name.substr(0, dot);
    }
    return name;
}

// FNV-1a of the name as rom_name_matches compares it.
std::uint64_t name_hash(std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : without_added_extension(name)) {
        h ^= static_cast<unsigned char>(lower(c));
        h *= 0x100000001b3ULL;
    }
    return h;
}

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

} // namespace

bool rom_name_matches(std::string_view rom, std::string_view file) {
    return same_letters(rom, file) || same_letters(without_added_extension(rom), without_added_extension(file));
}

RomNameIndex rom_name_index(const RomIndex& index) {
    RomNameIndex names;
    const std::vector<RomEntry>& e = index.entries;
    names.by_hash.reserve(index.order.size());
    // In the entries' own order, which is one pass through memory; one
    // name's entries are put in the index's order when looked up.
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (rom_hashed(e[i])) names.by_hash.emplace_back(name_hash(e[i].name), i);
    }
    std::sort(names.by_hash.begin(), names.by_hash.end());
    return names;
}

std::vector<std::size_t> rom_entries_named(const RomIndex& index, const RomNameIndex& names, std::string_view name) {
    const std::vector<RomEntry>& e = index.entries;
    std::vector<std::size_t> found;
    if (names.by_hash.empty()) {
        // In the entries' own order, which is one pass through memory.
        for (std::size_t i = 0; i < e.size(); ++i) {
            if (rom_name_matches(e[i].name, name) && rom_hashed(e[i])) found.push_back(i);
        }
    } else {
        const std::uint64_t h = name_hash(name);
        auto at = std::lower_bound(names.by_hash.begin(), names.by_hash.end(), h,
                                   [](const auto& a, std::uint64_t v) { return a.first < v; });
        for (; at != names.by_hash.end() && at->first == h; ++at) {
            if (rom_name_matches(e[at->second].name, name)) found.push_back(at->second);
        }
    }
    // Found in entry order; put in the index's: by key, ties in entry order.
    rom_sort_by_key(e, found.begin(), found.end());
    return found;
}

} // namespace romsig
