#include "identify/identify.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "checksums/crc.hpp"
#include "checksums/sha1.hpp"
#include "compare/compare.hpp"
#include "parts/parts.hpp"
#include "report/addresses.hpp"

namespace romsig {

namespace {

std::array<std::uint32_t, 5> sha1_of(const std::uint8_t* p, std::size_t n) { return image_sha1(p, n); }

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
    bool operator()(const std::uint8_t* p, std::size_t n, MatchKind kind, const Misread& how = {},
                    std::uint64_t programmer_bytes = 0, bool four_bit = false) const {
        if (one_value(p, n)) return false;
        return with_crc(p, n, crc32_of(p, n), kind, how, programmer_bytes, four_bit);
    }

    // The same, with the bytes' CRC-32 already known.
    bool with_crc(const std::uint8_t* p, std::size_t n, std::uint32_t crc, MatchKind kind, const Misread& how = {},
                  std::uint64_t programmer_bytes = 0, bool four_bit = false) const {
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
                // On to those with no CRC-32, which the order puts last.
                at = std::partition_point(at, last, [&e](std::size_t i) { return e[i].has_crc32; });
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
                m.misread = how;
                m.programmer_bytes = programmer_bytes;
                m.four_bit = four_bit;
                m.entries.assign(at, group_end);
                found.push_back(std::move(m));
                any = true;
            }
            at = group_end;
        }
        return any;
    }
};

bool size_listed(const RomIndex& index, std::uint64_t size) {
    return std::binary_search(index.sizes.begin(), index.sizes.end(), size);
}

std::uint8_t reversed_bits(std::uint8_t b) {
    unsigned r = 0;
    for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1U) << (7 - i);
    return static_cast<std::uint8_t>(r);
}

// Every transform of the dump that could be a catalogued ROM, each looked up.
void look_near(const RomIndex& index, const std::uint8_t* data, std::size_t d, const Lookup& lookup) {
    const MatchKind read_as = MatchKind::read_as;
    std::vector<std::uint8_t> view;
    // A chip read as a part N times its size: N copies of one image of a
    // listed size.
    for (std::uint64_t listed : index.sizes) {
        if (listed == 0 || listed >= d || d % listed != 0) continue;
        const auto part = static_cast<std::size_t>(listed);
        bool copies = true;
        for (std::size_t at = part; copies && at < d; at += part) copies = std::memcmp(data, data + at, part) == 0;
        if (copies) lookup(data, part, read_as, {MisreadKind::repeated, 0, d / part, 0}, part);
    }
    // The programmer's fill after the image: every listed size that the
    // trailing fill can be cut back to, the CRC-32 carried from one to the next.
    for (std::uint8_t fill : {0xFF, 0x00}) {
        std::size_t used = d;
        while (used != 0 && data[used - 1] == fill) --used;
        const Misread how{MisreadKind::padded, 0, 0, fill};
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
            if (!one_value(data, n)) lookup.with_crc(data, n, finished.value, read_as, how, n);
        }
    }
    // The image at the top of a larger chip, erased bytes before it: each
    // listed size the leading FF can give, the nearest few.
    {
        std::size_t lead = 0;
        while (lead < d && data[lead] == 0xFF) ++lead;
        auto s = std::lower_bound(index.sizes.begin(), index.sizes.end(), std::uint64_t{d - lead});
        for (int tried = 0; s != index.sizes.end() && *s < d && tried < 64; ++s, ++tried) {
            if (*s == 0) continue;
            const auto n = static_cast<std::size_t>(*s);
            lookup(data + (d - n), n, read_as, {MisreadKind::fill_before, 0, 0, 0xFF}, n);
        }
    }
    // Several images in one dump.
    for (std::size_t n : {2, 4}) {
        if (d % n != 0 || !size_listed(index, d / n)) continue;
        for (std::size_t k = 0; k < n; ++k) lookup(data + k * (d / n), d / n, read_as, {MisreadKind::holds_part, k + 1, n, 0});
    }
    // Byte lanes: a 16-bit pair read together, or a 32-bit bus.
    for (std::size_t lanes : {2, 4}) {
        if (d % lanes != 0 || !size_listed(index, d / lanes)) continue;
        for (std::size_t k = 0; k < lanes; ++k) {
            view.resize(d / lanes);
            for (std::size_t i = 0; i < view.size(); ++i) view[i] = data[i * lanes + k];
            lookup(view.data(), view.size(), read_as, {MisreadKind::holds_lane, k + 1, lanes, 0});
        }
    }
    if (!size_listed(index, d)) return;
    if (d % 2 == 0) {
        view.assign(data, data + d);
        for (std::size_t i = 0; i < d; i += 2) std::swap(view[i], view[i + 1]);
        lookup(view.data(), d, read_as, {MisreadKind::swapped, 0, 0, 0});
    }
    view.resize(d);
    for (std::size_t i = 0; i < d; ++i) view[i] = static_cast<std::uint8_t>(~data[i]);
    lookup(view.data(), d, read_as, {MisreadKind::inverted, 0, 0, 0});
    for (std::size_t i = 0; i < d; ++i) view[i] = reversed_bits(data[i]);
    lookup(view.data(), d, read_as, {MisreadKind::reversed, 0, 0, 0});
}


// A 4-bit PROM (catalogued as bytes 00-0F) read with its upper nibble
// floating or held: its low nibbles are the image, and the chip is good.
bool four_bit_prom(const RomIndex& index, const std::uint8_t* data, std::size_t size, const Lookup& lookup) {
    if (!size_listed(index, size) || std::all_of(data, data + size, [](std::uint8_t b) { return b <= 0x0F; })) {
        return false;
    }
    std::vector<std::uint8_t> low(data, data + size);
    for (std::uint8_t& b : low) b &= 0x0F;
    return lookup(low.data(), size, MatchKind::good, {}, 0, true);
}

// A 16-bit pair read as one word image: its even bytes one ROM of a set,
// its odd bytes another. Where the catalogue places the first at an odd
// offset and the second at an even one, the pair's bytes are swapped.
void mark_swapped_pair(const RomIndex& index, std::vector<Match>& found) {
    const auto lane_match = [&found](std::uint64_t k) {
        return std::find_if(found.begin(), found.end(), [k](const Match& m) {
            return m.kind == MatchKind::read_as && m.misread.kind == MisreadKind::holds_lane && m.misread.n == 2 &&
                   m.misread.k == k;
        });
    };
    const auto even = lane_match(1), odd = lane_match(2);
    if (even == found.end() || odd == found.end()) return;
    const std::vector<RomEntry>& e = index.entries;
    const bool swapped = std::any_of(even->entries.begin(), even->entries.end(), [&](std::size_t a) {
        return e[a].lane == 2 && std::any_of(odd->entries.begin(), odd->entries.end(), [&](std::size_t b) {
                   return e[b].lane == 1 && e[b].set == e[a].set && e[b].catalogue == e[a].catalogue;
               });
    });
    if (!swapped) return;
    even->misread.kind = MisreadKind::holds_lane_swapped;
    odd->misread.kind = MisreadKind::holds_lane_swapped;
}

} // namespace

std::vector<Observation> dump_observations(const std::uint8_t* data, std::size_t size) {
    std::vector<Observation> seen, shapes;
    if (size < 2 || one_value(data, size)) return seen;
    // Data lines that never change.
    std::uint8_t ones = 0xFF, zeros = 0xFF;
    for (std::size_t i = 0; i < size && (ones | zeros) != 0; ++i) {
        ones &= data[i];
        zeros &= static_cast<std::uint8_t>(~data[i]);
    }
    for (const auto& [mask, level] : {std::pair<std::uint8_t, unsigned>{zeros, 0}, {ones, 1}}) {
        if (mask == 0) continue;
        Observation o;
        o.kind = ObservationKind::data_constant;
        o.lines = mask;
        o.level = level;
        seen.push_back(o);
    }
    // Address lines with no effect, in a dump the size of a chip: every byte
    // the same as the one with that line flipped.
    if ((size & (size - 1)) == 0) {
        std::uint64_t idle = 0;
        unsigned top = 0;
        while ((std::uint64_t{2} << top) != size) ++top;
        for (unsigned line = 0; line <= top; ++line) {
            const std::size_t step = std::size_t{1} << line;
            bool same = true;
            for (std::size_t base = 0; same && base < size; base += 2 * step) {
                same = std::memcmp(data + base, data + base + step, step) == 0;
            }
            if (same && line == top) {
                Observation o;
                o.kind = ObservationKind::top_line_idle;
                o.line = line;
                seen.push_back(o);
            } else if (same) {
                idle |= std::uint64_t{1} << line;
            }
        }
        if (idle != 0) {
            Observation o;
            o.kind = ObservationKind::address_idle;
            o.lines = idle;
            seen.push_back(o);
        }
    }
    // The shapes a programmer set to another part of the same size gives:
    // the chip's line held (the halves alike), or its enable on the
    // programmer's line (the upper half FF).
    if ((size & (size - 1)) == 0) {
        const bool halves_alike = std::any_of(seen.begin(), seen.end(), [](const Observation& o) {
            return o.kind == ObservationKind::top_line_idle;
        });
        const bool upper_erased = one_value(data + size / 2, size / 2) && data[size / 2] == 0xFF;
        for (std::size_t a = 0; a < part_count; ++a) {
            if (part_table[a].bytes != size || !part_first_of_its_pins(a)) continue;
            for (std::size_t s = 0; s < part_count; ++s) {
                if (s == a || part_table[s].bytes != size || !part_first_of_its_pins(s)) continue;
                const WrongSettingRead r = wrong_setting_read(part_table[a], part_table[s]);
                if (!r.possible || r.never_enabled || r.unknown_lines != 0 || r.setting_lines == 0) continue;
                const std::uint32_t top = std::uint32_t{1} << (r.setting_lines - 1);
                const bool idle = r.driving_nothing == top && r.disabled_when_high == 0 && halves_alike;
                const bool erased = r.disabled_when_high == top && r.driving_nothing == 0 && upper_erased;
                if (!idle && !erased) continue;
                Observation o;
                o.kind = ObservationKind::setting_shape;
                o.line = static_cast<unsigned>(s);
                o.level = static_cast<unsigned>(a);
                o.first = r.setting_lines - 1;
                o.value = idle ? 1 : 0;
                shapes.push_back(o);
            }
        }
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
    for (std::size_t k = 0; k < joined.size() && k < 3; ++k) {
        Observation o;
        o.kind = ObservationKind::run;
        o.first = joined[k].first;
        o.last = joined[k].last;
        o.value = joined[k].value;
        seen.push_back(o);
    }
    // Each shape after what shows it.
    seen.insert(seen.end(), shapes.begin(), shapes.end());
    // Text, where a ROM holds code and data.
    std::size_t other = 0;  // bytes that are no text, up to a tenth of the dump
    for (std::size_t i = 0; i < size && other * 10 <= size; ++i) {
        const std::uint8_t c = data[i];
        other += (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r' ? 0 : 1;
    }
    if (size >= 16 && other * 10 <= size) {
        Observation o;
        o.kind = ObservationKind::printable;
        seen.push_back(o);
    }
    return seen;
}

Identification identify_image(const RomIndex& index, const std::uint8_t* data, std::size_t size) {
    Identification id;
    id.size = size;
    id.crc32 = crc32_of(data, size);
    id.sha1 = sha1_of(data, size);
    id.searched = rom_index_distinct(index);
    const Lookup lookup{index, id.matches};
    if (size == 0) {
        // Nothing read, whatever catalogue lists an empty file: that is said beside it.
        Match empty;
        empty.kind = MatchKind::empty;
        std::vector<Match> catalogued;
        const Lookup also{index, catalogued};
        also.with_crc(data, 0, id.crc32, MatchKind::empty);
        if (!catalogued.empty()) empty.entries = std::move(catalogued.front().entries);
        id.matches.push_back(std::move(empty));
        return id;
    }
    if (one_value(data, size)) {
        // An erased chip or nothing read, whatever ROM is catalogued with
        // such bytes: that is said beside it.
        Match blank;
        blank.kind = MatchKind::blank;
        blank.misread = {MisreadKind::blank, 0, 0, data[0]};
        std::vector<Match> catalogued;
        const Lookup also{index, catalogued};
        also.with_crc(data, size, id.crc32, MatchKind::blank, blank.misread);
        if (!catalogued.empty()) blank.entries = std::move(catalogued.front().entries);
        id.matches.push_back(std::move(blank));
        return id;
    }
    if (!lookup(data, size, MatchKind::good) && !four_bit_prom(index, data, size, lookup)) {
        look_near(index, data, size, lookup);
        mark_swapped_pair(index, id.matches);
    }
    if (id.matches.empty()) {
        Match unknown;
        unknown.observations = dump_observations(data, size);
        id.matches.push_back(std::move(unknown));
    }
    return id;
}

bool fault_candidate_sizes(std::uint64_t known_size, std::uint64_t dump_size) {
    return known_size == dump_size || known_size == 2 * dump_size || known_size == 4 * dump_size ||
           known_size == 8 * dump_size || 2 * known_size == dump_size;
}

std::vector<std::size_t> known_image_candidates(const RomIndex& index, const Identification& id) {
    std::vector<std::size_t> candidates;
    if (identified_exactly(id) || id.matches.empty() || id.matches.front().kind == MatchKind::blank ||
        id.matches.front().kind == MatchKind::empty) {
        return candidates;
    }
    const std::vector<RomEntry>& e = index.entries;
    for (std::size_t k : index.at_hand) {
        if (fault_candidate_sizes(e[k].size, id.size)) candidates.push_back(k);
    }
    // One image held against the dump once, however many sets list it.
    rom_sort_by_key(e, candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [&e](std::size_t a, std::size_t b) { return same_rom(e[a], e[b]); }),
                     candidates.end());
    return candidates;
}

namespace {

constexpr std::size_t bytes_listed = 8;

} // namespace

bool identify_against_known(const RomIndex& index, std::size_t entry, const std::uint8_t* known, std::size_t known_size,
                            const std::uint8_t* dump, std::size_t dump_size, Identification& id) {
    Match found;
    // A 4-bit PROM's image against a dump with its upper nibble set: the
    // faults are sought in the lines the chip has.
    std::vector<std::uint8_t> low;
    const auto nibbles = [](const std::uint8_t* p, std::size_t n) {
        return std::all_of(p, p + n, [](std::uint8_t b) { return b <= 0x0F; });
    };
    if (known_size != 0 && nibbles(known, known_size) && !nibbles(dump, dump_size)) {
        low.assign(dump, dump + dump_size);
        for (std::uint8_t& b : low) b &= 0x0F;
        dump = low.data();
        found.four_bit = true;
    }
    const auto faults = [&found](const std::uint8_t* good, const std::uint8_t* bytes, std::size_t n,
                                 const Misread* reading) {
        const ImageComparison c = compare_images(good, n, ReportValues{}, bytes, n, ReportValues{});
        if (!line_findings_explain_dump(c)) return false;
        found.kind = MatchKind::bad;
        found.faults = line_faults(c);
        found.has_reading = reading != nullptr;
        if (reading != nullptr) found.reading = *reading;
        return true;
    };
    const auto clean = [&found](const Misread& how, std::uint64_t programmer_bytes) {
        found.kind = MatchKind::read_as;
        found.misread = how;
        found.programmer_bytes = programmer_bytes;
        return true;
    };
    bool explained = false;
    Misread cut;
    // A programmer set to another part of the chip's package reads as a
    // fault of a line would, at the chip's size: the setting is the likelier.
    Misread setting;
    if (dump_size == known_size) {
        explained = read_with_wrong_setting(known, known_size, dump, dump_size, setting) ? clean(setting, 0)
                                                                                        : faults(known, dump, dump_size, nullptr);
        if (!explained && read_cut_short(known, known_size, dump, dump_size, cut)) explained = clean(cut, known_size);
    } else if (dump_size != 0 && known_size % dump_size == 0 && fault_candidate_sizes(known_size, dump_size)) {
        // The dump a half, a quarter or an eighth of the image, clean or
        // with a fault; or one chip of a 16-bit pair or a 32-bit bus.
        const std::size_t parts = known_size / dump_size;
        for (std::size_t k = 0; k < parts && !explained; ++k) {
            if (std::memcmp(known + k * dump_size, dump, dump_size) == 0) {
                explained = clean({MisreadKind::part, k + 1, parts, 0}, known_size);
            }
        }
        for (std::size_t lanes : {2, 4}) {
            if (explained || parts != lanes) continue;
            for (std::size_t k = 0; k < lanes && !explained; ++k) {
                std::size_t i = 0;
                while (i < dump_size && dump[i] == known[i * lanes + k]) ++i;
                if (i == dump_size) explained = clean({MisreadKind::lane, k + 1, lanes, 0}, 0);
            }
        }
        for (std::size_t k = 0; k < parts && !explained; ++k) {
            const Misread part{MisreadKind::part, k + 1, parts, 0};
            explained = faults(known + k * dump_size, dump, dump_size, &part);
        }
    } else if (known_size != 0 && dump_size == 2 * known_size && std::memcmp(dump, dump + known_size, known_size) == 0) {
        const Misread twice{MisreadKind::repeated, 0, 2, 0};
        explained = faults(known, dump, known_size, &twice);
    }
    // A read stopped early, at whatever size.
    if (!explained && dump_size < known_size && read_cut_short(known, known_size, dump, dump_size, cut)) {
        explained = clean(cut, known_size);
    }
    if (!explained && dump_size == known_size && dump_size != 0) {
        // A few bytes off: weak cells, not a line.
        const std::uint64_t most = dump_size / 64;
        std::uint64_t differing = 0;
        for (std::size_t i = 0; i < dump_size && differing <= most; ++i) differing += dump[i] != known[i] ? 1 : 0;
        if (differing == 0 || differing > most) return false;
        found.kind = MatchKind::bad;
        found.differing = differing;
        for (std::size_t i = 0; i < dump_size; ++i) {
            if (dump[i] == known[i]) continue;
            found.bits_up |= dump[i] & ~known[i] & 0xFFU;
            found.bits_down |= known[i] & ~dump[i] & 0xFFU;
            if (found.differences.size() < bytes_listed) found.differences.push_back({i, known[i], dump[i]});
        }
        explained = true;
    }
    if (!explained) return false;
    // The one ROM this entry is, with every set that lists it.
    const std::vector<RomEntry>& e = index.entries;
    const auto at = std::find(index.order.begin(), index.order.end(), entry);
    if (at == index.order.end()) return false;
    auto first = at, last = at + 1;
    while (first != index.order.begin() && same_rom(e[*(first - 1)], e[entry])) --first;
    while (last != index.order.end() && same_rom(e[*last], e[entry])) ++last;
    for (const Match& m : id.matches) {
        if (same_finding(m, found) && m.entries.front() == *first) return false;
    }
    id.matches.erase(std::remove_if(id.matches.begin(), id.matches.end(),
                                    [](const Match& m) { return m.kind == MatchKind::unknown; }),
                     id.matches.end());
    found.entries.assign(first, last);
    id.matches.push_back(std::move(found));
    return true;
}


void identify_settle(const RomIndex& index, const RomNameIndex& names, std::string_view own_name, Identification& id) {
    std::vector<Match>& m = id.matches;
    // A few bytes off one image is said where no line fault explains the
    // dump, and only the nearest such image. A part of the dump that is a
    // ROM of its own hides nothing: its bytes may be fine while the rest is not.
    const bool other = std::any_of(m.begin(), m.end(), [](const Match& x) {
        return x.kind == MatchKind::bad && x.differing == 0;
    });
    std::uint64_t nearest = 0;
    for (const Match& x : m) {
        if (x.differing != 0 && (nearest == 0 || x.differing < nearest)) nearest = x.differing;
    }
    std::vector<Match> kept;
    bool nearest_kept = false;
    for (Match& x : m) {
        if (x.differing != 0) {
            if (other || x.differing != nearest || nearest_kept) continue;
            nearest_kept = true;
        }
        kept.push_back(std::move(x));
    }
    m = std::move(kept);
    const std::vector<RomEntry>& e = index.entries;
    const std::vector<std::size_t> same_name = rom_entries_named(index, names, own_name);
    const auto first = same_name.begin(), last = same_name.end();
    if (m.size() == 1 && m.front().kind == MatchKind::unknown) {
        // Named and sized as a catalogued ROM, its hashes not: a bad chip, or
        // another version, which only its image can tell. What the dump
        // shows by itself still stands beside it.
        Match suspect;
        suspect.kind = MatchKind::bad_unsure;
        suspect.observations = m.front().observations;
        // Every ROM of its name and size, the index's order keeping each one's entries together.
        for (auto k = first; k != last; ++k) {
            const RomEntry& r = e[*k];
            if (r.size == id.size && !r.image_at_hand) suspect.entries.push_back(*k);
        }
        // Its image at hand was held against the dump and explains nothing:
        // the dump is no read of it, and no advice to give it is left.
        const bool image_at_hand = !suspect.entries.empty() && std::any_of(first, last, [&](std::size_t k) {
            return e[k].image_at_hand && same_rom(e[k], e[suspect.entries.front()]);
        });
        if (image_at_hand) {
            Match unrelated = std::move(m.front());
            unrelated.entries = suspect.entries;
            unrelated.unrelated_to_image = true;
            m.front() = std::move(unrelated);
            return;
        }
        // Else named as a larger ROM: a read stopped early, perhaps.
        for (auto k = first; k != last && suspect.entries.empty(); ++k) {
            const RomEntry& r = e[*k];
            if (r.size <= id.size || r.image_at_hand || id.size == 0) continue;
            suspect.misread = {MisreadKind::cut_short, id.size, r.size, 0};
            for (auto j = k; j != last; ++j) {
                if (same_rom(e[*j], r) && !e[*j].image_at_hand) suspect.entries.push_back(*j);
            }
            suspect.programmer_bytes = r.size;
        }
        if (!suspect.entries.empty()) m.front() = std::move(suspect);
        return;
    }
    // A dump found as one ROM, its file named as another ROM of that set.
    for (Match& x : m) {
        if (!verdict_info(x.kind).found_as_rom) continue;
        const bool own = std::any_of(x.entries.begin(), x.entries.end(), [&](std::size_t k) { return rom_name_matches(e[k].name, own_name); });
        if (own) continue;
        const bool other_rom = std::any_of(first, last, [&](std::size_t k) {
            return std::any_of(x.entries.begin(), x.entries.end(), [&](std::size_t f) {
                return e[f].set == e[k].set && e[f].catalogue == e[k].catalogue;
            });
        });
        if (other_rom) x.file_named = std::string(own_name);
    }
}

bool same_finding(const Match& a, const Match& b) {
    return a.kind == b.kind && a.misread == b.misread && a.programmer_bytes == b.programmer_bytes &&
           a.faults == b.faults && a.has_reading == b.has_reading && (!a.has_reading || a.reading == b.reading) &&
           a.differing == b.differing && a.bits_up == b.bits_up && a.bits_down == b.bits_down &&
           a.observations == b.observations && a.file_named == b.file_named && a.four_bit == b.four_bit &&
           a.unrelated_to_image == b.unrelated_to_image &&
           a.differences.size() == b.differences.size() &&
           std::equal(a.differences.begin(), a.differences.end(), b.differences.begin(),
                      [](const ByteDifference& x, const ByteDifference& y) {
                          return x.offset == y.offset && x.good == y.good && x.dump == y.dump;
                      });
}

bool identified_exactly(const Identification& id) {
    return std::any_of(id.matches.begin(), id.matches.end(), [](const Match& m) { return m.kind == MatchKind::good; });
}

} // namespace romsig
