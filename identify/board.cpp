#include "identify/board.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "findings/json.hpp"
#include "findings/words.hpp"
#include "report/columns.hpp"

namespace romsig {

namespace {

std::string sha1_text(const std::array<std::uint32_t, 5>& s) {
    char text[41];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x%08x", static_cast<unsigned>(s[0]), static_cast<unsigned>(s[1]),
                  static_cast<unsigned>(s[2]), static_cast<unsigned>(s[3]), static_cast<unsigned>(s[4]));
    return text;
}

std::string crc_text(std::uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
    return text;
}

std::string field(std::string_view s) { return printable_field(s); }

// The ROM found, as each set that lists it names it: "u4.bin of bench",
// "pm1.6e in pacman, puckman; pm-1.6e in pacbl", parents and BIOS sets
// before clones, the first `shown_most` sets and then "and N more".
std::string names_in_sets(const RomIndex& index, const std::vector<std::size_t>& entries, std::size_t shown_most) {
    std::vector<std::size_t> ordered = entries;
    std::stable_sort(ordered.begin(), ordered.end(), [&index](std::size_t a, std::size_t b) {
        return index.entries[a].parent.empty() && !index.entries[b].parent.empty();
    });
    struct Named {
        std::string_view rom;
        std::vector<std::string_view> sets;
    };
    std::vector<Named> names;
    std::size_t sets = 0;
    for (std::size_t e : ordered) {
        const RomEntry& r = index.entries[e];
        auto named = std::find_if(names.begin(), names.end(), [&r](const Named& n) { return n.rom == r.name; });
        if (named == names.end()) named = names.insert(names.end(), Named{r.name, {}});
        if (std::find(named->sets.begin(), named->sets.end(), r.set) == named->sets.end()) {
            named->sets.push_back(r.set);
            ++sets;
        }
    }
    std::string text;
    std::size_t shown = 0;
    for (const Named& n : names) {
        if (shown == shown_most) break;
        text += (text.empty() ? "" : "; ") + field(n.rom) + (sets == 1 ? " of " : " in ");
        for (std::size_t k = 0; k < n.sets.size() && shown < shown_most; ++k, ++shown) {
            text += (k == 0 ? "" : ", ") + field(n.sets[k]);
        }
    }
    if (sets > shown) text += " and " + std::to_string(sets - shown) + " more";
    return text;
}

constexpr std::size_t sets_named = 3;

std::string searched(const Identification& id) {
    return "searched " + std::to_string(id.searched) + (id.searched == 1 ? " ROM" : " ROMs");
}

// What the catalogue says to check, for a dump named as its ROM.
std::string should_be(const Identification& id, const RomEntry& r) {
    if (r.has_crc32 && r.crc32 == id.crc32) {
        return "same name, size and CRC-32; SHA-1 should be " + sha1_text(r.sha1);
    }
    return "same name and size; " +
           (r.has_crc32 ? "CRC-32 should be " + crc_text(r.crc32) : "SHA-1 should be " + sha1_text(r.sha1));
}

std::string count_of(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// How many ROMs (by size and hashes) the entries are.
std::size_t distinct_roms(const RomIndex& index, const std::vector<std::size_t>& entries) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const bool seen = std::any_of(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(k),
                                      [&](std::size_t o) { return same_rom(index.entries[o], index.entries[entries[k]]); });
        n += seen ? 0 : 1;
    }
    return n;
}

// A finding in a technician's words, with the ROM and its sets.
std::string words(const RomIndex& index, const Identification& id, const Match& m, bool long_form) {
    const std::string roms = m.entries.empty() ? std::string() : names_in_sets(index, m.entries, sets_named);
    const RomEntry* rom = m.entries.empty() ? nullptr : &index.entries[m.entries.front()];
    std::string text;
    switch (m.kind) {
    case MatchKind::good:
        text = rom->has_sha1 ? "good: " : "good (size and CRC-32 only; the catalogue has no SHA-1): ";
        text += roms;
        break;
    case MatchKind::read_as:
        text = misread_read(m.misread) + ": " + roms;
        break;
    case MatchKind::bad:
        text = "bad: " + match_how(m, id.size) + (m.differing != 0 ? " from " : ": ") + roms;
        break;
    case MatchKind::bad_unsure:
        if (m.programmer_bytes != 0) {
            return "bad?: shorter than " + roms + " (" + std::to_string(id.size) + " of " + std::to_string(rom->size) +
                   " bytes): cut short?";
        }
        if (distinct_roms(index, m.entries) > 1) {
            // Several ROMs of this name and size: the first, and how many more.
            std::vector<std::size_t> first_rom, sets_after;
            for (std::size_t e : m.entries) {
                if (same_rom(index.entries[e], *rom)) {
                    first_rom.push_back(e);
                } else if (std::none_of(sets_after.begin(), sets_after.end(), [&](std::size_t o) {
                               return index.entries[o].set == index.entries[e].set;
                           })) {
                    sets_after.push_back(e);
                }
            }
            text = "bad?: not " + names_in_sets(index, first_rom, sets_named) + ", nor of " +
                   count_of(sets_after.size(), "more set", "more sets") + ": " +
                   count_of(distinct_roms(index, m.entries), "ROM", "ROMs") + " of this name and size";
        } else {
            text = "bad?: not " + roms + " (" + should_be(id, *rom) + ")";
        }
        if (!m.observations.empty()) text += "; " + field(observations_joined(m.observations, id.size));
        return text;
    case MatchKind::blank:
        text = "blank: " + match_how(m, id.size);
        if (rom != nullptr) text += "; catalogued too, as " + names_in_sets(index, m.entries, 1);
        return text;
    case MatchKind::unknown:
        if (m.unrelated_to_image) {
            text = "unknown: not " + roms + " (its name and size; nothing in common with its known image)";
            if (!m.observations.empty()) text += "; " + field(match_how(m, id.size));
            return text;
        }
        // What the dump shows says more than the count, which the long form adds.
        if (m.observations.empty()) return "unknown: " + searched(id);
        return "unknown: " + field(match_how(m, id.size)) + (long_form ? "; " + searched(id) : "");
    case MatchKind::empty:
    case MatchKind::missing:
        return rom == nullptr ? "empty file" : "empty file; catalogued too, as " + names_in_sets(index, m.entries, 1);
    }
    if (m.four_bit) text += std::string(" (") + four_bit_words + ")";
    if (!m.file_named.empty()) text += " (file named " + field(m.file_named) + ")";
    if (rom->status != "good") text += " (catalogued as " + field(rom->status) + ")";
    return text;
}

// The dump's state in a few words, beside a missing ROM named as its file.
std::string short_words(const RomIndex& index, const Match& m) {
    switch (m.kind) {
    case MatchKind::blank:
        return blank_short_words(m.misread.fill);
    case MatchKind::unknown:
    case MatchKind::missing:
        return "unknown";
    case MatchKind::empty:
        return "an empty file";
    case MatchKind::bad_unsure:
        return "bad?";
    case MatchKind::good:
    case MatchKind::read_as:
    case MatchKind::bad:
        break;
    }
    const char* verdict = m.kind == MatchKind::good ? "good" : m.kind == MatchKind::bad ? "bad" : "read another way";
    return std::string(verdict) + " as " + field(index.entries[m.entries.front()].name);
}

// What the TSV's how column says: the way, the fault, or what was seen.
std::string tsv_how(const Identification& id, const Match& m) {
    switch (m.kind) {
    case MatchKind::good:
        return m.four_bit ? four_bit_words : "-";
    case MatchKind::bad_unsure:
        return m.programmer_bytes != 0 ? "same name, shorter: cut short?" : "same name and size, other hashes";
    case MatchKind::unknown:
    case MatchKind::missing: {
        const std::string seen = match_how(m, id.size);
        return seen.empty() ? searched(id) : field(seen) + "; " + searched(id);
    }
    case MatchKind::empty:
        return "empty file";
    case MatchKind::read_as:
    case MatchKind::bad:
    case MatchKind::blank:
        break;
    }
    return field(match_how(m, id.size));
}

using SetKey = std::pair<const char*, const char*>;  // the index's catalogue and set names

SetKey key_of(const RomEntry& e) { return {e.catalogue.data(), e.set.data()}; }

} // namespace

std::string match_how(const Match& m, std::uint64_t size) {
    switch (m.kind) {
    case MatchKind::read_as:
        return misread_how(m.misread);
    case MatchKind::bad:
        if (m.differing != 0) return differing_words(m.differing);
        return line_faults_joined(m.faults) + (m.has_reading ? fault_reading_words(m.reading) : std::string());
    case MatchKind::blank:
        return blank_words(m.misread.fill);
    case MatchKind::unknown:
        return observations_joined(m.observations, size);
    case MatchKind::good:
    case MatchKind::bad_unsure:
    case MatchKind::empty:
    case MatchKind::missing:
        break;
    }
    return {};
}

std::string match_advice(const Match& m) {
    if (m.kind == MatchKind::bad_unsure && m.programmer_bytes == 0) return bad_unsure_advice;
    if (m.kind == MatchKind::bad && !m.faults.follows.empty()) return follows_pointer_words(m.faults.follows.front());
    if (m.kind == MatchKind::read_as && m.misread.kind == MisreadKind::wrong_setting) {
        return wrong_setting_advice(m.misread);
    }
    if (m.kind == MatchKind::read_as && m.misread.kind == MisreadKind::holds_lane_swapped) return swapped_pair_advice;
    return m.programmer_bytes != 0 ? programmer_advice(m.programmer_bytes) : std::string();
}

std::vector<std::string> match_details(const Match& m, std::uint64_t size) {
    if (m.kind != MatchKind::bad || m.differing == 0) return {};
    return byte_difference_lines(m.differences, m.differing, m.bits_up, m.bits_down, size);
}

void board_prefer_candidates(const RomIndex& index, std::vector<BoardDump>& dumps) {
    for (std::size_t d = 0; d < dumps.size(); ++d) {
        for (Match& m : dumps[d].id.matches) {
            if (m.kind != MatchKind::bad_unsure || distinct_roms(index, m.entries) <= 1) continue;
            // The first candidate in a set another dump is found in.
            const auto in_run = [&](std::size_t e) {
                for (std::size_t o = 0; o < dumps.size(); ++o) {
                    if (o == d) continue;
                    for (const Match& x : dumps[o].id.matches) {
                        if (!verdict_info(x.kind).found_as_rom) continue;
                        for (std::size_t f : x.entries) {
                            if (key_of(index.entries[f]) == key_of(index.entries[e])) return true;
                        }
                    }
                }
                return false;
            };
            const auto preferred = std::find_if(m.entries.begin(), m.entries.end(), in_run);
            if (preferred == m.entries.end()) continue;
            const RomEntry& rom = index.entries[*preferred];
            std::stable_partition(m.entries.begin(), m.entries.end(),
                                  [&](std::size_t e) { return same_rom(index.entries[e], rom); });
        }
    }
}

std::vector<SetBlock> board_sets(const RomIndex& index, const std::vector<BoardDump>& dumps) {
    // Each set that a dump is good, read as or bad for, with what it holds.
    struct Held {
        std::vector<std::size_t> dumps;
        std::size_t first_entry = static_cast<std::size_t>(-1);
    };
    std::map<SetKey, Held> held;
    std::map<std::size_t, std::pair<std::size_t, std::size_t>> best;  // entry: dump, match
    // A bad? that could be any of several ROMs is held only by the sets
    // the run's other dumps are found in: a set of its candidates alone
    // has no more reason to be on the board than any other.
    std::map<SetKey, std::vector<std::size_t>> found_in;
    for (std::size_t d = 0; d < dumps.size(); ++d) {
        for (const Match& m : dumps[d].id.matches) {
            if (!verdict_info(m.kind).found_as_rom) continue;
            for (std::size_t e : m.entries) found_in[key_of(index.entries[e])].push_back(d);
        }
    }
    const auto candidate_held = [&](std::size_t d, const Match& m, std::size_t e) {
        if (m.kind != MatchKind::bad_unsure || distinct_roms(index, m.entries) <= 1) return true;
        const auto at = found_in.find(key_of(index.entries[e]));
        return at != found_in.end() && std::any_of(at->second.begin(), at->second.end(), [d](std::size_t o) { return o != d; });
    };
    for (std::size_t d = 0; d < dumps.size(); ++d) {
        const std::vector<Match>& matches = dumps[d].id.matches;
        for (std::size_t k = 0; k < matches.size(); ++k) {
            if (!verdict_info(matches[k].kind).held_by_set) continue;
            for (std::size_t e : matches[k].entries) {
                if (!candidate_held(d, matches[k], e)) continue;
                Held& h = held[key_of(index.entries[e])];
                if (std::find(h.dumps.begin(), h.dumps.end(), d) == h.dumps.end()) h.dumps.push_back(d);
                const auto at = best.find(e);
                if (at == best.end() ||
                    verdict_info(dumps[at->second.first].id.matches[at->second.second].kind).rank <
                        verdict_info(matches[k].kind).rank) {
                    best[e] = {d, k};
                }
            }
        }
    }
    if (held.empty()) return {};
    // Every ROM of those sets, in the catalogue's order.
    std::map<SetKey, std::vector<std::size_t>> roms;
    for (std::size_t e = 0; e < index.entries.size(); ++e) {
        const auto at = held.find(key_of(index.entries[e]));
        if (at == held.end()) continue;
        std::vector<std::size_t>& list = roms[at->first];
        const auto listed = std::find_if(list.begin(), list.end(), [&](std::size_t o) {
            return index.entries[o].name == index.entries[e].name && index.entries[o].size == index.entries[e].size;
        });
        // Two versions of one ROM listed: the one a dump is found for stands for both.
        if (listed == list.end()) {
            list.push_back(e);
        } else if (best.count(*listed) == 0 && best.count(e) != 0) {
            *listed = e;
        }
        at->second.first_entry = std::min(at->second.first_entry, e);
    }
    std::vector<std::pair<SetKey, const Held*>> order;
    for (const auto& [key, h] : held) order.emplace_back(key, &h);
    const auto parent_of = [&index](const Held* h) { return index.entries[h->first_entry].parent; };
    const auto bios_of = [&index](const Held* h) { return index.entries[h->first_entry].bios; };
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (a.second->dumps.size() != b.second->dumps.size()) return a.second->dumps.size() > b.second->dumps.size();
        const int ra = bios_of(a.second) ? 2 : parent_of(a.second).empty() ? 0 : 1;
        const int rb = bios_of(b.second) ? 2 : parent_of(b.second).empty() ? 0 : 1;
        if (ra != rb) return ra < rb;
        return a.second->first_entry < b.second->first_entry;
    });
    std::vector<SetBlock> blocks;
    std::vector<std::vector<std::size_t>> block_dumps;
    for (const auto& [key, h] : order) {
        const RomEntry& lead = index.entries[h->first_entry];
        std::size_t covering = blocks.size();
        for (std::size_t b = 0; b < blocks.size() && covering == blocks.size(); ++b) {
            const std::vector<std::size_t>& have = block_dumps[b];
            const bool all = std::all_of(h->dumps.begin(), h->dumps.end(), [&have](std::size_t d) {
                return std::find(have.begin(), have.end(), d) != have.end();
            });
            if (all) covering = b;
        }
        if (covering != blocks.size()) {
            // The same set again (a ROM set's zip of a catalogued set) is no
            // other set, and is named once, as its catalogue describes it.
            std::vector<SetMention>& also = blocks[covering].also_in;
            const auto named = std::find_if(also.begin(), also.end(), [&lead](const SetMention& m) { return m.set == lead.set; });
            if (lead.set == blocks[covering].set) continue;
            // A parent, clone or sibling of the block's set that holds no ROM
            // for one of its dumps is ruled out by it; a BIOS or a device
            // set holds a part of a board by nature.
            const SetBlock& board = blocks[covering];
            const bool relative = !lead.bios && (lead.parent == board.set || board.parent == lead.set ||
                                                 (!lead.parent.empty() && lead.parent == board.parent));
            std::size_t ruled_out_by = no_dump;
            for (std::size_t d : block_dumps[covering]) {
                if (!relative) break;
                if (ruled_out_by == no_dump && std::find(h->dumps.begin(), h->dumps.end(), d) == h->dumps.end()) {
                    ruled_out_by = d;
                }
            }
            if (named == also.end()) {
                also.push_back({lead.set, lead.parent, lead.bios, ruled_out_by});
            } else {
                if (named->parent.empty() && !named->bios) {
                    named->parent = lead.parent;
                    named->bios = lead.bios;
                }
                // Listed again, by another catalogue or a set at hand: what either holds counts.
                if (ruled_out_by == no_dump) named->ruled_out_by = no_dump;
            }
            continue;
        }
        SetBlock block;
        block.catalogue = lead.catalogue;
        block.set = lead.set;
        block.description = lead.description;
        block.parent = lead.parent;
        block.bios = lead.bios;
        block.dumps_held = h->dumps.size();
        for (std::size_t e : roms[key]) {
            SetRom rom;
            rom.entry = e;
            const auto at = best.find(e);
            if (at != best.end()) {
                rom.dump = at->second.first;
                rom.match = at->second.second;
                rom.kind = dumps[rom.dump].id.matches[rom.match].kind;
            } else {
                for (std::size_t d = 0; d < dumps.size() && rom.named_dump == no_dump; ++d) {
                    if (rom_name_matches(index.entries[e].name, dumps[d].own_name)) rom.named_dump = d;
                }
            }
            switch (rom.kind) {
            case MatchKind::good:
                ++block.good;
                break;
            case MatchKind::read_as:
                ++block.read_as;
                break;
            case MatchKind::bad:
            case MatchKind::bad_unsure:
                ++block.bad;
                break;
            default:
                ++block.missing;
            }
            block.roms.push_back(rom);
        }
        blocks.push_back(std::move(block));
        block_dumps.push_back(h->dumps);
    }
    // Beside a board whose own set holds three chips or more, a set holding
    // one alone, no parent, clone or BIOS set of it, is a chip from another board.
    if (!blocks.empty() && blocks.front().dumps_held >= 3) {
        const SetBlock& board = blocks.front();
        for (std::size_t b = 1; b < blocks.size(); ++b) {
            SetBlock& x = blocks[b];
            if (x.dumps_held != 1 || x.bios || x.set == board.parent || x.parent == board.set) continue;
            for (const SetRom& r : x.roms) {
                if (r.dump == no_dump || x.foreign) continue;
                x.foreign = true;
                x.foreign_dump = r.dump;
                x.foreign_entry = r.entry;
            }
        }
    }
    return blocks;
}

int board_status(const std::vector<BoardDump>& dumps, const std::vector<SetBlock>& blocks) {
    for (const BoardDump& d : dumps) {
        if (!identified_exactly(d.id)) return 1;
    }
    for (const SetBlock& b : blocks) {
        if (!b.foreign && b.good != b.roms.size()) return 1;
    }
    return 0;
}

namespace {


} // namespace

namespace {

// "bench (Bench arcade): 4 ROMs, 2 good, 1 bad, 1 missing".
std::string block_heading(const SetBlock& b) {
    std::string head = field(b.set);
    if (!b.description.empty() && b.description != b.set) head += " (" + field(b.description) + ")";
    head += ": " + count_of(b.roms.size(), "ROM", "ROMs") + ", " + std::to_string(b.good) + " good";
    if (b.bad != 0) head += ", " + std::to_string(b.bad) + " bad";
    if (b.read_as != 0) head += ", " + std::to_string(b.read_as) + " read another way";
    if (b.missing != 0) head += ", " + std::to_string(b.missing) + " missing";
    return head;
}

// What a set's ROM that is not good is: "bad: D3 stuck at 1 (u3.bin)",
// "missing (u5.bin is unknown)".
std::string rom_state_words(const RomIndex& index, const std::vector<BoardDump>& dumps, const SetRom& r) {
    std::string state;
    if (r.dump != no_dump) {
        const Match& m = dumps[r.dump].id.matches[r.match];
        state = m.kind == MatchKind::read_as ? misread_read(m.misread)
                : m.kind == MatchKind::bad   ? "bad: " + match_how(m, dumps[r.dump].id.size)
                                             : "bad?: " + tsv_how(dumps[r.dump].id, m);
        return state + " (" + field(dumps[r.dump].file) + ")";
    }
    state = "missing";
    if (r.named_dump != no_dump) {
        const BoardDump& d = dumps[r.named_dump];
        state += " (" + field(d.file) + " is " + short_words(index, d.id.matches.front()) + ")";
    }
    return state;
}

// A set as mentioned: "bench2 (clone of bench)", "neogeo (BIOS)".
std::string mention_words(const SetMention& s) {
    if (s.bios) return field(s.set) + " (BIOS)";
    if (!s.parent.empty()) return field(s.set) + " (clone of " + field(s.parent) + ")";
    return field(s.set);
}

// The sets the dumps rule out, each with a chip it lacks: "bench2 (clone
// of bench): no u3.bin; bench3: no u5.bin", or "" where none is.
std::string ruled_out_words(const RomIndex& index, const SetBlock& b) {
    std::string text;
    for (const SetMention& s : b.also_in) {
        if (s.ruled_out_by == no_dump) continue;
        const auto rom = std::find_if(b.roms.begin(), b.roms.end(), [&s](const SetRom& r) { return r.dump == s.ruled_out_by; });
        text += (text.empty() ? "" : "; ") + mention_words(s);
        if (rom != b.roms.end()) text += ": no " + field(index.entries[rom->entry].name);
    }
    return text;
}

// "bench2 (clone of bench), neogeo (BIOS)": the sets that hold every dump the block does.
std::string also_in_words(const SetBlock& b) {
    std::string also;
    for (const SetMention& s : b.also_in) {
        if (s.ruled_out_by == no_dump) also += (also.empty() ? "" : ", ") + mention_words(s);
    }
    return also;
}

} // namespace

namespace {

constexpr const char* foreign_words = "a chip from another board?";

// "other: o3.1c in tile.5h's place (a chip from another board?)", or, where
// the dump's file is named as no ROM of the board, its file named instead.
std::string foreign_line(const RomIndex& index, const std::vector<BoardDump>& dumps, const std::vector<SetBlock>& blocks,
                         const SetBlock& b) {
    const BoardDump& d = dumps[b.foreign_dump];
    std::string line = field(b.set) + ": " + field(index.entries[b.foreign_entry].name);
    for (const SetRom& r : blocks.front().roms) {
        const std::string_view place = index.entries[r.entry].name;
        if (rom_name_matches(place, d.own_name)) return line + " in " + field(place) + "'s place (" + foreign_words + ")";
    }
    // Its file named as the ROM it is says nothing more.
    if (rom_name_matches(index.entries[b.foreign_entry].name, d.own_name)) return line + " (" + foreign_words + ")";
    return line + " (" + field(d.file) + "; " + foreign_words + ")";
}

// A dump's finding as its line says it, with a chip from another board said so.
std::string finding_words(const RomIndex& index, const std::vector<BoardDump>& dumps, const std::vector<SetBlock>& blocks,
                          std::size_t d, const Match& m, bool long_form) {
    std::string text = words(index, dumps[d].id, m, long_form);
    for (const SetBlock& b : blocks) {
        if (!b.foreign || b.foreign_dump != d) continue;
        const bool is_it = std::any_of(m.entries.begin(), m.entries.end(), [&](std::size_t e) {
            return same_rom(index.entries[e], index.entries[b.foreign_entry]);
        });
        if (is_it) return text + " (" + foreign_words + ")";
    }
    return text;
}

} // namespace

void print_board_blocks(std::FILE* out, const RomIndex& index, const std::vector<BoardDump>& dumps,
                        const std::vector<SetBlock>& blocks, bool first_blank) {
    for (const SetBlock& b : blocks) {
        const char* blank = &b != &blocks.front() || first_blank ? "\n" : "";
        if (b.foreign) {
            std::fprintf(out, "%s%s\n", blank, wrapped(foreign_line(index, dumps, blocks, b), 6).c_str());
            continue;
        }
        std::fprintf(out, "%s%s\n", blank, block_heading(b).c_str());
        std::size_t width = 0;
        for (const SetRom& r : b.roms) {
            if (r.kind != MatchKind::good) width = std::max(width, field(index.entries[r.entry].name).size());
        }
        width = std::min<std::size_t>(width, 16);
        for (const SetRom& r : b.roms) {
            if (r.kind == MatchKind::good) continue;
            std::string name = field(index.entries[r.entry].name);
            name.resize(std::max(name.size(), width), ' ');
            std::fprintf(out, "%s\n", wrapped("  " + name + "  " + rom_state_words(index, dumps, r), width + 6).c_str());
        }
        const std::string also = also_in_words(b), ruled_out = ruled_out_words(index, b);
        if (!also.empty()) std::fprintf(out, "%s\n", wrapped("  also in: " + also, 11).c_str());
        if (!ruled_out.empty()) std::fprintf(out, "%s\n", wrapped("  not: " + ruled_out, 7).c_str());
    }
}

void print_board(std::FILE* out, const RomIndex& index, const std::vector<BoardDump>& dumps,
                 const std::vector<SetBlock>& blocks, bool long_form) {
    std::size_t width = 0;
    for (const BoardDump& d : dumps) width = std::max(width, field(d.file).size());
    // Aligned for names of a folder or two; a longer one only pushes its own line.
    width = std::min<std::size_t>(width, 24);
    for (std::size_t k = 0; k < dumps.size(); ++k) {
        const BoardDump& d = dumps[k];
        const std::string name = field(d.file);
        if (long_form) {
            std::fprintf(out, "%s%s: %llu %s, CRC-32 %s, SHA-1 %s\n", k == 0 ? "" : "\n", name.c_str(),
                         static_cast<unsigned long long>(d.id.size), d.id.size == 1 ? "byte" : "bytes",
                         crc_text(d.id.crc32).c_str(), sha1_text(d.id.sha1).c_str());
        }
        for (const Match& m : d.id.matches) {
            if (long_form) {
                std::fprintf(out, "%s\n", wrapped("  " + finding_words(index, dumps, blocks, k, m, true), 6).c_str());
            } else {
                std::string named = name;
                named.resize(std::max(named.size(), width), ' ');
                std::fprintf(out, "%s\n", wrapped(named + "  " + finding_words(index, dumps, blocks, k, m, false), width + 4).c_str());
            }
            const std::string advice = match_advice(m);
            if (!advice.empty()) std::fprintf(out, "%s\n", wrapped("    " + advice, 6).c_str());
            for (const std::string& line : match_details(m, d.id.size)) std::fprintf(out, "%s\n", wrapped("    " + line, 6).c_str());
        }
    }
    print_board_blocks(out, index, dumps, blocks);
}

void print_board_tsv(std::FILE* out, const RomIndex& index, const std::vector<BoardDump>& dumps,
                     const std::vector<SetBlock>& blocks) {
    std::fputs("file\tdump_size\tdump_crc32\tverdict\thow\tcatalogue\tset\trom\trom_size\trom_crc32\trom_sha1\trom_status\n",
               out);
    const auto rom_columns = [&index](std::size_t e) {
        const RomEntry& r = index.entries[e];
        return field(r.catalogue) + "\t" + field(r.set) + "\t" + field(r.name) + "\t" + std::to_string(r.size) + "\t" +
               (r.has_crc32 ? crc_text(r.crc32) : "-") + "\t" + (r.has_sha1 ? sha1_text(r.sha1) : "-") + "\t" +
               field(r.status);
    };
    for (const BoardDump& d : dumps) {
        const std::string dump = field(d.file) + "\t" + std::to_string(d.id.size) + "\t" + crc_text(d.id.crc32);
        for (const Match& m : d.id.matches) {
            const std::string lead = dump + "\t" + verdict_info(m.kind).tsv + "\t" + tsv_how(d.id, m);
            if (m.entries.empty()) std::fprintf(out, "%s\t-\t-\t-\t-\t-\t-\t-\n", lead.c_str());
            for (std::size_t e : m.entries) std::fprintf(out, "%s\t%s\n", lead.c_str(), rom_columns(e).c_str());
        }
    }
    for (const SetBlock& b : blocks) {
        if (b.foreign) continue;
        for (const SetRom& r : b.roms) {
            if (r.kind != MatchKind::good) std::fprintf(out, "-\t-\t-\tmissing\t-\t%s\n", rom_columns(r.entry).c_str());
        }
    }
}

namespace {

void json_rom(JsonWriter& w, const RomEntry& r) {
    json_open_object(w);
    json_field(w, "catalogue", r.catalogue);
    json_field(w, "set", r.set);
    json_field(w, "description", r.description);
    json_field_or_null(w, "parent", r.parent);
    json_field_bool(w, "bios", r.bios);
    json_field(w, "name", r.name);
    json_field(w, "size", r.size);
    json_key(w, "crc32");
    if (r.has_crc32) {
        json_hex(w, r.crc32, 8);
    } else {
        json_null(w);
    }
    json_key(w, "sha1");
    if (r.has_sha1) {
        json_sha1(w, r.sha1);
    } else {
        json_null(w);
    }
    json_field(w, "status", r.status);
    json_close_object(w);
}

void json_finding(JsonWriter& w, const RomIndex& index, const BoardDump& d, const Match& m, const std::string& said) {
    json_open_object(w);
    json_field(w, "verdict", verdict_info(m.kind).word);
    json_field(w, "words", said);
    // The TSV's how column, as it words the finding there.
    const std::string how = tsv_how(d.id, m);
    json_field_or_null(w, "how", how == "-" ? std::string() : how);
    json_key(w, "misread");
    if (m.kind == MatchKind::read_as || m.kind == MatchKind::blank) {
        json_misread(w, m.misread, match_how(m, d.id.size));
    } else {
        json_null(w);
    }
    json_key(w, "faults");
    json_open_array(w);
    for (const LineFault& f : line_fault_list(m.faults)) json_line_fault(w, f);
    json_close_array(w);
    json_misread_field(w, "reading", m.has_reading, m.reading, m.has_reading ? misread_how(m.reading) : std::string());
    json_key(w, "differing");
    if (m.differing != 0) {
        json_open_object(w);
        json_field(w, "count", m.differing);
        json_key(w, "first");
        json_open_array(w);
        for (const ByteDifference& x : m.differences) {
            json_open_object(w);
            json_field(w, "offset", x.offset);
            json_field(w, "good", std::uint64_t{x.good});
            json_field(w, "dump", std::uint64_t{x.dump});
            json_field(w, "words", byte_difference_words(x, d.id.size));
            json_close_object(w);
        }
        json_close_array(w);
        json_field(w, "bits_up", std::uint64_t{m.bits_up});
        json_field(w, "bits_down", std::uint64_t{m.bits_down});
        json_close_object(w);
    } else {
        json_null(w);
    }
    json_key(w, "observations");
    json_open_array(w);
    for (const Observation& o : m.observations) json_observation(w, o, d.id.size);
    json_close_array(w);
    json_field_bool(w, "four_bit", m.four_bit);
    const std::string advice = match_advice(m);
    json_field_or_null(w, "advice", advice);
    json_field_or_null(w, "file_named", m.file_named);
    json_key(w, "details");
    json_open_array(w);
    for (const std::string& line : match_details(m, d.id.size)) json_string(w, line);
    json_close_array(w);
    json_key(w, "roms");
    json_open_array(w);
    for (std::size_t e : m.entries) json_rom(w, index.entries[e]);
    json_close_array(w);
    json_close_object(w);
}

} // namespace

std::string board_json(const RomIndex& index, const std::vector<BoardDump>& dumps, const std::vector<SetBlock>& blocks) {
    JsonWriter w;
    json_open_document(w, "romsig-identify");
    json_key(w, "dumps");
    json_open_array(w);
    for (std::size_t k = 0; k < dumps.size(); ++k) {
        const BoardDump& d = dumps[k];
        json_open_object(w);
        json_field(w, "file", d.file);
        json_field(w, "name", d.own_name);
        json_field(w, "size", d.id.size);
        json_field_hex(w, "crc32", d.id.crc32, 8);
        json_key(w, "sha1");
        json_sha1(w, d.id.sha1);
        json_field(w, "searched", d.id.searched);
        json_key(w, "findings");
        json_open_array(w);
        for (const Match& m : d.id.matches) json_finding(w, index, d, m, finding_words(index, dumps, blocks, k, m, false));
        json_close_array(w);
        json_close_object(w);
    }
    json_close_array(w);
    json_key(w, "sets");
    json_open_array(w);
    for (const SetBlock& b : blocks) {
        json_open_object(w);
        json_field(w, "catalogue", b.catalogue);
        json_field(w, "set", b.set);
        json_field(w, "description", b.description);
        json_field(w, "words", b.foreign ? foreign_line(index, dumps, blocks, b) : block_heading(b));
        json_field_bool(w, "foreign", b.foreign);
        json_field(w, "good", std::uint64_t{b.good});
        json_field(w, "bad", std::uint64_t{b.bad});
        json_field(w, "read_as", std::uint64_t{b.read_as});
        json_field(w, "missing", std::uint64_t{b.missing});
        json_key(w, "roms");
        json_open_array(w);
        for (const SetRom& r : b.roms) {
            json_open_object(w);
            json_field(w, "verdict", verdict_info(r.kind).word);
            json_key(w, "rom");
            json_rom(w, index.entries[r.entry]);
            json_field_or_null(w, "dump", r.dump != no_dump ? std::string_view(dumps[r.dump].file) : "");
            json_field_or_null(w, "named_dump",
                               r.named_dump != no_dump ? std::string_view(dumps[r.named_dump].file) : "");
            json_field_or_null(w, "words", r.kind == MatchKind::good ? std::string() : rom_state_words(index, dumps, r));
            json_close_object(w);
        }
        json_close_array(w);
        json_key(w, "also_in");
        json_open_array(w);
        for (const SetMention& m : b.also_in) {
            json_open_object(w);
            json_field(w, "set", m.set);
            json_field_or_null(w, "parent", m.parent);
            json_field_bool(w, "bios", m.bios);
            json_field_bool(w, "ruled_out", m.ruled_out_by != no_dump);
            json_close_object(w);
        }
        json_close_array(w);
        json_field_or_null(w, "also_in_words", also_in_words(b));
        json_field_or_null(w, "ruled_out_words", ruled_out_words(index, b));
        json_close_object(w);
    }
    json_close_array(w);
    return json_close_document(w);
}

namespace {

// The UTF-8 sequence at `s[at]` as XML can hold it (not U+FFFE or U+FFFF),
// as its length, or 0 where none starts there.
std::size_t utf8_length(std::string_view s, std::size_t at) {
    std::uint32_t point = 0;
    const std::size_t n = utf8_sequence(s, at, point);
    return point == 0xFFFE || point == 0xFFFF ? 0 : n;
}

} // namespace

std::string xml_escaped(std::string_view s) {
    std::string e;
    for (std::size_t at = 0; at < s.size();) {
        const char c = s[at];
        const std::size_t n = utf8_length(s, at);
        if (n > 1) {
            e.append(s, at, n);
            at += n;
            continue;
        }
        ++at;
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '&': e += "&amp;"; break;
        case '<': e += "&lt;"; break;
        case '>': e += "&gt;"; break;
        case '"': e += "&quot;"; break;
        // In an attribute a tab or a line end read back as a space: as references they stay.
        case '\t': e += "&#9;"; break;
        case '\n': e += "&#10;"; break;
        case '\r': e += "&#13;"; break;
        default:
            if (n == 0) {
                e += static_cast<char>(0xC0 | b >> 6);
                e += static_cast<char>(0x80 | (b & 0x3F));
            } else if (b < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                e += '?';
            } else {
                e += c;
            }
        }
    }
    return e;
}


std::string board_fixdat(const RomIndex& index, const std::vector<SetBlock>& blocks,
                         const std::function<bool(std::size_t)>& given_back) {
    std::string dat = "<?xml version=\"1.0\"?>\n<datafile>\n\t<header>\n\t\t<name>romsig fixdat</name>\n"
                      "\t\t<description>ROMs still to be found or read again</description>\n\t</header>\n";
    const auto in_hand = [&given_back](const SetRom& r) {
        return r.kind == MatchKind::good || (given_back && given_back(r.entry));
    };
    for (const SetBlock& b : blocks) {
        if (b.foreign || std::all_of(b.roms.begin(), b.roms.end(), in_hand)) continue;
        dat += "\t<game name=\"" + xml_escaped(b.set) + "\">\n\t\t<description>" +
               xml_escaped(b.description.empty() ? b.set : b.description) + "</description>\n";
        for (const SetRom& r : b.roms) {
            if (in_hand(r)) continue;
            const RomEntry& e = index.entries[r.entry];
            dat += "\t\t<rom name=\"" + xml_escaped(e.name) + "\" size=\"" + std::to_string(e.size) + "\"";
            if (e.has_crc32) {
                char crc[9];
                std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(e.crc32));
                dat += std::string(" crc=\"") + crc + "\"";
            }
            if (e.has_sha1) dat += " sha1=\"" + sha1_text(e.sha1) + "\"";
            if (e.status != "good") dat += " status=\"" + xml_escaped(e.status) + "\"";
            dat += "/>\n";
        }
        dat += "\t</game>\n";
    }
    dat += "</datafile>\n";
    return dat;
}

} // namespace romsig
