#include "identify/identify.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

#include "checksums/crc.hpp"
#include "checksums/sha1.hpp"
#include "compare/compare.hpp"

namespace romsig {

namespace {

bool hashed(const RomEntry& e) { return e.has_crc32 || e.has_sha1; }

// The order of the index: size, then CRC-32 (entries without one last),
// then SHA-1 (entries without one last), so that one ROM's entries stand
// together.
auto key_of(const RomEntry& e) {
    return std::make_tuple(e.size, !e.has_crc32, e.crc32, !e.has_sha1, e.sha1);
}

bool same_rom(const RomEntry& a, const RomEntry& b) { return key_of(a) == key_of(b); }

std::uint32_t crc32_of(const std::uint8_t* p, std::size_t n) {
    Crc32 crc;
    crc32_update(crc, p, n);
    crc32_finish(crc);
    return crc.value;
}

std::array<std::uint32_t, 5> sha1_of(const std::uint8_t* p, std::size_t n) {
    Sha1Digest d;
    sha1_update(d, p, n);
    sha1_finish(d);
    return d.state;
}

// Each byte the same as the next: a far end that differs ends it at once.
bool one_value(const std::uint8_t* p, std::size_t n) {
    return n != 0 && p[0] == p[n - 1] && std::memcmp(p, p + 1, n - 1) == 0;
}

struct Lookup {
    const RomIndex& index;
    std::vector<Match>& found;

    // Records a match of `kind` for every catalogued ROM that the `n` bytes
    // at `p` are and that no earlier lookup found; says whether there was
    // one. Blank bytes say nothing of which ROM a dump is, and a catalogue's
    // erased ROMs are never found by them.
    bool operator()(const std::uint8_t* p, std::size_t n, MatchKind kind, const std::string& how) const {
        if (one_value(p, n)) return false;
        return with_crc(p, n, crc32_of(p, n), kind, how);
    }

    // The same, with the bytes' CRC-32 already known.
    bool with_crc(const std::uint8_t* p, std::size_t n, std::uint32_t crc, MatchKind kind, const std::string& how) const {
        const std::vector<RomEntry>& e = index.entries;
        const auto size_less = [&e](std::size_t i, std::uint64_t s) { return e[i].size < s; };
        const auto size_greater = [&e](std::uint64_t s, std::size_t i) { return s < e[i].size; };
        const auto first = std::lower_bound(index.order.begin(), index.order.end(), std::uint64_t{n}, size_less);
        const auto last = std::upper_bound(first, index.order.end(), std::uint64_t{n}, size_greater);
        bool have_sha1 = false;
        std::array<std::uint32_t, 5> sha1{};
        // Within the size: those with this CRC-32, then those with none,
        // which SHA-1 alone decides.
        const auto crc_less = [&e](std::size_t i, std::uint32_t c) { return e[i].has_crc32 && e[i].crc32 < c; };
        bool any = false;
        for (auto at = std::lower_bound(first, last, crc, crc_less); at != last;) {
            const RomEntry& r = e[*at];
            if (r.has_crc32 && r.crc32 != crc) {
                at = std::find_if(at, last, [&e](std::size_t i) { return !e[i].has_crc32; });
                continue;
            }
            auto group_end = at;
            while (group_end != last && same_rom(e[*group_end], r)) ++group_end;
            if (r.has_sha1 && !have_sha1) {
                sha1 = sha1_of(p, n);
                have_sha1 = true;
            }
            const bool known = std::any_of(found.begin(), found.end(), [&](const Match& m) { return m.entries.front() == *at; });
            if ((!r.has_sha1 || r.sha1 == sha1) && !known) {
                Match m;
                m.kind = kind;
                m.how = how;
                m.entries.assign(at, group_end);
                found.push_back(std::move(m));
                any = true;
            }
            at = group_end;
        }
        return any;
    }
};


// The ROMs among the ordered entries from `first` to `last`. An entry with
// a CRC-32 and no SHA-1 is found by its size and CRC-32 alone, so it is the
// ROM of that size and CRC-32 where one is listed with a SHA-1 (which the
// order puts before it), not one more.
template <typename It> std::uint64_t roms_in(const std::vector<RomEntry>& e, It first, It last) {
    std::uint64_t n = 0;
    for (It k = first; k != last; ++k) {
        if (k != first && same_rom(e[*(k - 1)], e[*k])) continue;
        const RomEntry& r = e[*k];
        const bool crc_only_of_listed = k != first && r.has_crc32 && !r.has_sha1 && e[*(k - 1)].size == r.size &&
                                        e[*(k - 1)].has_crc32 && e[*(k - 1)].crc32 == r.crc32;
        if (!crc_only_of_listed) ++n;
    }
    return n;
}

bool size_listed(const RomIndex& index, std::uint64_t size) {
    return std::binary_search(index.sizes.begin(), index.sizes.end(), size);
}

std::uint8_t reversed_bits(std::uint8_t b) {
    unsigned r = 0;
    for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1U) << (7 - i);
    return static_cast<std::uint8_t>(r);
}

std::string numbered(const char* what, std::size_t k, std::size_t n) {
    return what + std::to_string(k) + " of " + std::to_string(n);
}

// Every transform of the dump that could be a catalogued ROM, each looked up.
void look_near(const RomIndex& index, const std::uint8_t* data, std::size_t d, const Lookup& lookup) {
    std::vector<std::uint8_t> view;
    // A chip read as a part N times its size: N copies of one image of a
    // listed size.
    for (std::uint64_t listed : index.sizes) {
        if (listed == 0 || listed >= d || d % listed != 0) continue;
        const auto part = static_cast<std::size_t>(listed);
        bool copies = true;
        for (std::size_t at = part; copies && at < d; at += part) copies = std::memcmp(data, data + at, part) == 0;
        if (copies) lookup(data, part, MatchKind::near, "repeated " + std::to_string(d / part) + " times");
    }
    // The programmer's fill after the image: every listed size that the
    // trailing fill can be cut back to, the CRC-32 carried from one to the next.
    for (std::uint8_t fill : {0xFF, 0x00}) {
        std::size_t used = d;
        while (used != 0 && data[used - 1] == fill) --used;
        const std::string how = fill == 0xFF ? "padded with FF" : "padded with 00";
        Crc32 running;
        std::size_t fed = 0;
        for (auto s = std::lower_bound(index.sizes.begin(), index.sizes.end(), std::uint64_t{used});
             s != index.sizes.end() && *s < d; ++s) {
            if (*s == 0) continue;
            const auto n = static_cast<std::size_t>(*s);
            crc32_update(running, data + fed, n - fed);
            fed = n;
            Crc32 finished = running;
            crc32_finish(finished);
            if (!one_value(data, n)) lookup.with_crc(data, n, finished.value, MatchKind::near, how);
        }
    }
    // Several images in one dump.
    for (std::size_t n : {2, 4}) {
        if (d % n != 0 || !size_listed(index, d / n)) continue;
        for (std::size_t k = 0; k < n; ++k) lookup(data + k * (d / n), d / n, MatchKind::near, numbered("part ", k + 1, n));
    }
    // Byte lanes: a 16-bit pair read together, or a 32-bit bus.
    for (std::size_t lanes : {2, 4}) {
        if (d % lanes != 0 || !size_listed(index, d / lanes)) continue;
        for (std::size_t k = 0; k < lanes; ++k) {
            view.resize(d / lanes);
            for (std::size_t i = 0; i < view.size(); ++i) view[i] = data[i * lanes + k];
            const std::string how = lanes == 2 ? (k == 0 ? "even bytes" : "odd bytes") : numbered("byte ", k + 1, 4);
            lookup(view.data(), view.size(), MatchKind::near, how);
        }
    }
    if (!size_listed(index, d)) return;
    if (d % 2 == 0) {
        view.assign(data, data + d);
        for (std::size_t i = 0; i < d; i += 2) std::swap(view[i], view[i + 1]);
        lookup(view.data(), d, MatchKind::near, "byte-swapped");
    }
    view.resize(d);
    for (std::size_t i = 0; i < d; ++i) view[i] = static_cast<std::uint8_t>(~data[i]);
    lookup(view.data(), d, MatchKind::near, "inverted");
    for (std::size_t i = 0; i < d; ++i) view[i] = reversed_bits(data[i]);
    lookup(view.data(), d, MatchKind::near, "bits reversed");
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
    if (added) index.name_bytes += at->size();
    return *at;
}

std::uint64_t rom_entry_name_bytes(const RomEntry& entry) { return entry.name.size() + entry.status.size(); }

void rom_index_add(RomIndex& index, RomEntry entry) {
    index.name_bytes += rom_entry_name_bytes(entry);
    index.entries.push_back(std::move(entry));
}

void rom_index_drop_from(RomIndex& index, std::size_t first) {
    for (std::size_t k = first; k < index.entries.size(); ++k) index.name_bytes -= rom_entry_name_bytes(index.entries[k]);
    if (first < index.entries.size()) index.entries.resize(first);
}

void rom_index_finish(RomIndex& index) {
    index.order.clear();
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
        if (hashed(index.entries[i])) index.order.push_back(i);
    }
    const std::vector<RomEntry>& e = index.entries;
    std::stable_sort(index.order.begin(), index.order.end(),
                     [&e](std::size_t a, std::size_t b) { return key_of(e[a]) < key_of(e[b]); });
    index.distinct = roms_in(e, index.order.begin(), index.order.end());
    index.sizes.clear();
    for (std::size_t i : index.order) {
        if (index.sizes.empty() || index.sizes.back() != e[i].size) index.sizes.push_back(e[i].size);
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
    std::stable_sort(first, last, [&e](std::size_t a, std::size_t b) { return key_of(e[a]) < key_of(e[b]); });
    index.distinct += roms_in(e, first, last);
}

std::uint64_t rom_index_distinct(const RomIndex& index) { return index.distinct; }

namespace {

// "D7", "D6 and D7", "D0, D3 and D7": the lines of `bits`, `letter` before each.
std::string lines_named(char letter, const std::vector<unsigned>& bits) {
    std::string text;
    for (std::size_t k = 0; k < bits.size(); ++k) {
        text += k == 0 ? "" : k + 1 == bits.size() ? " and " : ", ";
        text += letter + std::to_string(bits[k]);
    }
    return text;
}

} // namespace

std::vector<std::string> dump_observations(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> clauses;
    if (size < 2 || one_value(data, size)) return clauses;
    // Data lines that never change.
    std::uint8_t ones = 0xFF, zeros = 0xFF;
    for (std::size_t i = 0; i < size && (ones | zeros) != 0; ++i) {
        ones &= data[i];
        zeros &= static_cast<std::uint8_t>(~data[i]);
    }
    for (const auto& [mask, value] : {std::pair<std::uint8_t, char>{zeros, '0'}, {ones, '1'}}) {
        std::vector<unsigned> bits;
        for (unsigned b = 0; b < 8; ++b) {
            if ((mask >> b) & 1U) bits.push_back(b);
        }
        if (bits.empty()) continue;
        clauses.push_back(lines_named('D', bits) + (bits.size() == 1 ? " is " : " are ") + value + " in every byte");
    }
    // Address lines with no effect, in a dump the size of a chip: every byte
    // the same as the one with that line flipped.
    if ((size & (size - 1)) == 0) {
        std::vector<unsigned> idle;
        unsigned top = 0;
        while ((std::uint64_t{2} << top) != size) ++top;
        for (unsigned line = 0; line <= top; ++line) {
            const std::size_t step = std::size_t{1} << line;
            bool same = true;
            for (std::size_t base = 0; same && base < size; base += 2 * step) {
                same = std::memcmp(data + base, data + base + step, step) == 0;
            }
            if (same && line == top) {
                clauses.push_back("the second half repeats the first: A" + std::to_string(line) + " has no effect");
            } else if (same) {
                idle.push_back(line);
            }
        }
        if (!idle.empty()) clauses.push_back(lines_named('A', idle) + (idle.size() == 1 ? " has" : " have") + " no effect");
    }
    // Runs of one value over aligned blocks of at least an eighth of the
    // dump, the largest first, adjacent ones of one value joined.
    struct Run {
        std::size_t first, last;
        std::uint8_t value;
    };
    std::vector<Run> runs;
    const std::size_t least = std::max<std::size_t>(16, size / 8);
    for (std::size_t block = std::size_t{1} << 30; block >= least; block /= 2) {
        if (block >= size) continue;
        for (std::size_t at = 0; at + block <= size; at += block) {
            const bool covered = std::any_of(runs.begin(), runs.end(), [&](const Run& r) { return at >= r.first && at <= r.last; });
            if (!covered && one_value(data + at, block)) runs.push_back({at, at + block - 1, data[at]});
        }
    }
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    std::vector<Run> joined;
    for (const Run& r : runs) {
        if (!joined.empty() && joined.back().last + 1 == r.first && joined.back().value == r.value) {
            joined.back().last = r.last;
        } else {
            joined.push_back(r);
        }
    }
    // As wide as the last address; shifts within 64 bits, where size_t may have 32.
    int width = 1;
    while (width < 16 && (std::uint64_t{size} - 1) >> (4 * width) != 0) ++width;
    for (std::size_t k = 0; k < joined.size() && k < 3; ++k) {
        char text[64];
        std::snprintf(text, sizeof text, "0x%0*llX-0x%0*llX all %02X", width, static_cast<unsigned long long>(joined[k].first),
                      width, static_cast<unsigned long long>(joined[k].last), static_cast<unsigned>(joined[k].value));
        clauses.emplace_back(text);
    }
    // Text, where a ROM holds code and data.
    std::size_t other = 0;  // bytes that are no text, up to a tenth of the dump
    for (std::size_t i = 0; i < size && other * 10 <= size; ++i) {
        const std::uint8_t c = data[i];
        other += (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r' ? 0 : 1;
    }
    if (size >= 16 && other * 10 <= size) clauses.emplace_back("mostly printable text");
    return clauses;
}

Identification identify_image(const RomIndex& index, const std::uint8_t* data, std::size_t size) {
    Identification id;
    id.size = size;
    id.crc32 = crc32_of(data, size);
    id.sha1 = sha1_of(data, size);
    id.searched = rom_index_distinct(index);
    if (one_value(data, size)) {
        // An erased chip or nothing read: the catalogues' own blank ROMs say nothing of it.
        Match blank;
        blank.kind = MatchKind::blank;
        const char hex[] = "0123456789ABCDEF";
        blank.how = std::string("all ") + hex[data[0] >> 4] + hex[data[0] & 0xF];
        id.matches.push_back(std::move(blank));
        return id;
    }
    const Lookup lookup{index, id.matches};
    if (!lookup(data, size, MatchKind::exact, "")) look_near(index, data, size, lookup);
    if (id.matches.empty()) {
        Match none;
        for (const std::string& clause : dump_observations(data, size)) none.how += (none.how.empty() ? "" : "; ") + clause;
        id.matches.push_back(std::move(none));
    }
    return id;
}

bool fault_candidate_sizes(std::uint64_t known_size, std::uint64_t dump_size) {
    return known_size == dump_size || known_size == 2 * dump_size || known_size == 4 * dump_size ||
           known_size == 8 * dump_size || 2 * known_size == dump_size;
}

bool identify_by_faults(const RomIndex& index, std::size_t entry, const std::uint8_t* known, std::size_t known_size,
                        const std::uint8_t* dump, std::size_t dump_size, Identification& id) {
    std::string how;
    const auto explained = [&how](const std::uint8_t* good, const std::uint8_t* bytes, std::size_t n, std::string lead) {
        // A clean part of the image is that part, with no fault to name.
        if (!lead.empty() && std::memcmp(good, bytes, n) == 0) {
            how = std::move(lead);
            return true;
        }
        const ImageComparison c = compare_images(good, n, ReportValues{}, bytes, n, ReportValues{});
        if (!line_findings_explain_dump(c)) return false;
        how = std::move(lead);
        for (const std::string& line : line_findings(c)) how += (how.empty() ? "" : "; ") + line;
        return true;
    };
    bool found = false;
    if (dump_size == known_size) {
        found = explained(known, dump, dump_size, "");
    } else if (dump_size != 0 && known_size % dump_size == 0 && fault_candidate_sizes(known_size, dump_size)) {
        // The dump a half, a quarter or an eighth of the image.
        const std::size_t parts = known_size / dump_size;
        for (std::size_t k = 0; k < parts && !found; ++k) {
            found = explained(known + k * dump_size, dump, dump_size, numbered("part ", k + 1, parts));
        }
    } else if (known_size != 0 && dump_size == 2 * known_size &&
               std::memcmp(dump, dump + known_size, known_size) == 0) {
        found = explained(known, dump, known_size, "repeated 2 times");
    }
    if (!found) return false;
    // The one ROM this entry is, with every set that lists it.
    const std::vector<RomEntry>& e = index.entries;
    const auto at = std::find(index.order.begin(), index.order.end(), entry);
    if (at == index.order.end()) return false;
    auto first = at, last = at + 1;
    while (first != index.order.begin() && same_rom(e[*(first - 1)], e[entry])) --first;
    while (last != index.order.end() && same_rom(e[*last], e[entry])) ++last;
    for (const Match& m : id.matches) {
        if (m.kind == MatchKind::near && m.entries.front() == *first && m.how == how) return false;
    }
    id.matches.erase(std::remove_if(id.matches.begin(), id.matches.end(),
                                    [](const Match& m) { return m.kind == MatchKind::none; }),
                     id.matches.end());
    Match m;
    m.kind = MatchKind::near;
    m.how = std::move(how);
    m.entries.assign(first, last);
    id.matches.push_back(std::move(m));
    return true;
}

bool identified_exactly(const Identification& id) {
    return std::any_of(id.matches.begin(), id.matches.end(), [](const Match& m) { return m.kind == MatchKind::exact; });
}

namespace {

const char* kind_name(MatchKind kind) {
    switch (kind) {
    case MatchKind::blank:
        return "blank";
    case MatchKind::exact:
        return "exact";
    case MatchKind::near:
        return "near";
    case MatchKind::none:
        break;
    }
    return "none";
}

std::string sha1_text(const std::array<std::uint32_t, 5>& s) {
    char text[41];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x%08x", static_cast<unsigned>(s[0]), static_cast<unsigned>(s[1]),
                  static_cast<unsigned>(s[2]), static_cast<unsigned>(s[3]), static_cast<unsigned>(s[4]));
    return text;
}

// A name as one field of a line: tabs and line ends as spaces, and the
// other control bytes (a terminal's escapes, a NUL) as \xNN.
std::string field(std::string_view s) {
    std::string f;
    f.reserve(s.size());
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\n' || c == '\r') {
            f += ' ';
        } else if (b < 0x20 || b == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(b));
            f += hex;
        } else {
            f += c;
        }
    }
    return f;
}

constexpr std::size_t sets_named = 3;

// The ROM found, as each set that lists it names it: "pm1.6e in pacman,
// puckman; pm-1.6e in pacbl", the first few sets and then "and N more".
std::string names_in_sets(const RomIndex& index, const Match& m) {
    struct Named {
        std::string_view rom;
        std::vector<std::string_view> sets;
    };
    std::vector<Named> names;
    std::size_t sets = 0;
    for (std::size_t e : m.entries) {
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
        if (shown == sets_named) break;
        text += (text.empty() ? "" : "; ") + field(n.rom) + " in ";
        for (std::size_t k = 0; k < n.sets.size() && shown < sets_named; ++k, ++shown) {
            text += (k == 0 ? "" : ", ") + field(n.sets[k]);
        }
    }
    if (sets > shown) text += " and " + std::to_string(sets - shown) + " more";
    return text;
}

std::string searched(const Identification& id) {
    return "searched " + std::to_string(id.searched) + (id.searched == 1 ? " ROM" : " ROMs");
}

} // namespace

void print_identification(std::FILE* out, const char* file_name, const RomIndex& index, const Identification& id) {
    std::fprintf(out, "%s: %llu %s, CRC-32 %08x, SHA-1 %s\n", field(file_name).c_str(),
                 static_cast<unsigned long long>(id.size), id.size == 1 ? "byte" : "bytes",
                 static_cast<unsigned>(id.crc32), sha1_text(id.sha1).c_str());
    for (const Match& m : id.matches) {
        if (m.kind == MatchKind::blank) {
            std::fprintf(out, "  blank: %s\n", m.how.c_str());
            continue;
        }
        if (m.kind == MatchKind::none) {
            std::fprintf(out, "  none: %s%s%s\n", field(m.how).c_str(), m.how.empty() ? "" : "; ", searched(id).c_str());
            continue;
        }
        const RomEntry& rom = index.entries[m.entries.front()];
        std::fprintf(out, "  %s%s%s: %s (%s)%s%s\n", kind_name(m.kind), m.how.empty() ? "" : ", ", m.how.c_str(),
                     names_in_sets(index, m).c_str(), field(rom.catalogue).c_str(), rom.status == "good" ? "" : ", ",
                     rom.status == "good" ? "" : field(rom.status).c_str());
    }
}

void print_identification_tsv(std::FILE* out, const char* file_name, const RomIndex& index,
                              const Identification& id) {
    const std::string file = field(file_name);
    for (const Match& m : id.matches) {
        if (m.kind == MatchKind::blank || m.kind == MatchKind::none) {
            std::string how = m.how;
            if (m.kind == MatchKind::none) how += (how.empty() ? "" : "; ") + searched(id);
            std::fprintf(out, "%s\t%s\t%s\t-\t-\t-\t-\t-\t-\t-\n", file.c_str(), kind_name(m.kind), how.c_str());
            continue;
        }
        for (std::size_t i : m.entries) {
            const RomEntry& e = index.entries[i];
            char crc[9] = "-";
            if (e.has_crc32) std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(e.crc32));
            std::fprintf(out, "%s\t%s\t%s\t%s\t%s\t%s\t%llu\t%s\t%s\t%s\n", file.c_str(), kind_name(m.kind),
                         m.how.empty() ? "-" : m.how.c_str(), field(e.catalogue).c_str(), field(e.set).c_str(),
                         field(e.name).c_str(), static_cast<unsigned long long>(e.size), crc,
                         e.has_sha1 ? sha1_text(e.sha1).c_str() : "-", field(e.status).c_str());
        }
    }
}

} // namespace romsig
