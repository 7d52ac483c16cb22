#include "identify/identification.hpp"

#include <algorithm>

namespace romsig {

namespace {

// Whether settling the findings needs the ROMs by name: a dump unknown, or
// found as a ROM of another name than its file's.
bool needs_names(const RomIndex& index, const Identification& id, std::string_view own_name) {
    for (const Match& m : id.matches) {
        if (m.kind == MatchKind::unknown) return true;
        if (!verdict_info(m.kind).found_as_rom) continue;
        if (std::none_of(m.entries.begin(), m.entries.end(), [&](std::size_t e) { return rom_name_matches(index.entries[e].name, own_name); })) {
            return true;
        }
    }
    return false;
}

// A batch of more dumps than this goes through the names faster indexed.
constexpr std::size_t names_indexed_after = 16;

} // namespace

std::string_view dump_own_name(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool identify_dump(RomIndex& index, NameLookups& names, const ImagesAtHand& sets, const std::uint8_t* data,
                   std::size_t size, std::string_view own_name, Identification& id) {
    for (;;) {
        id = identify_image(index, data, size);
        bool read_more = false;
        for (const Match& m : id.matches) {
            for (std::size_t e : m.entries) {
                if (index.entries[e].has_sha1 || !index.entries[e].image_at_hand) continue;
                const std::vector<std::uint8_t>* bytes = sets.image(e);
                if (bytes == nullptr) return false;
                // The image's own SHA-1 now stands in the index.
                if (!index.entries[e].has_sha1) return false;
                read_more = true;
            }
        }
        if (!read_more) break;
    }
    std::vector<std::size_t> candidates = known_image_candidates(index, id);
    // A read cut short, at whatever size, is held against the larger image
    // of the ROM its file is named after; every larger image would cost
    // reading them all.
    if (!id.matches.empty() && !identified_exactly(id) && id.matches.front().kind != MatchKind::blank &&
        id.matches.front().kind != MatchKind::empty) {
        for (std::size_t e : rom_entries_named(index, names.names, own_name)) {
            const RomEntry& r = index.entries[e];
            if (!r.image_at_hand || r.size <= size || fault_candidate_sizes(r.size, size)) continue;
            const bool held = std::any_of(candidates.begin(), candidates.end(),
                                          [&](std::size_t c) { return same_rom(index.entries[c], r); });
            if (!held) candidates.push_back(e);
        }
    }
    const DumpProbe probe = candidates.empty() ? DumpProbe{} : dump_probe(data, size);
    for (std::size_t e : candidates) {
        const ImageFingerprint* print = sets.print(e);
        if (print == nullptr) return false;
        if (!known_image_may_explain(*print, probe)) continue;
        const std::vector<std::uint8_t>* bytes = sets.image(e);
        if (bytes == nullptr) return false;
        identify_against_known(index, e, bytes->data(), bytes->size(), data, size, id);
    }
    if (names.names.by_hash.empty() && needs_names(index, id, own_name) && ++names.lookups > names_indexed_after) {
        names.names = rom_name_index(index);
    }
    identify_settle(index, names.names, own_name, id);
    return true;
}

} // namespace romsig
