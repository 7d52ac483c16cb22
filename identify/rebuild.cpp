#include "identify/rebuild.hpp"

#include <algorithm>

#include "checksums/crc.hpp"
#include "checksums/sha1.hpp"
#include "findings/words.hpp"
#include "parts/parts.hpp"

namespace romsig {

namespace {

std::uint8_t bits_reversed(std::uint8_t b) {
    unsigned r = 0;
    for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1U) << (7 - i);
    return static_cast<std::uint8_t>(r);
}

// The chip's image from a programmer's read with the wrong part set: each
// chip address from a programmer address that reads it, where every one has one.
bool undo_wrong_setting(const Misread& m, const std::uint8_t* dump, std::size_t size, std::uint64_t rom_size,
                        std::vector<std::uint8_t>& out) {
    if (m.chip >= part_count || m.setting >= part_count) return false;
    const Part &chip = part_table[m.chip], &setting = part_table[m.setting];
    if (chip.bytes != rom_size || setting.bytes != size) return false;
    const WrongSettingRead r = wrong_setting_read(chip, setting);
    if (!r.possible) return false;
    out.assign(static_cast<std::size_t>(rom_size), 0);
    std::vector<bool> seen(static_cast<std::size_t>(rom_size), false);
    std::size_t covered = 0;
    for (std::uint64_t x = 0; x < size; ++x) {
        bool enabled = false;
        const std::uint64_t y = wrong_setting_address(r, x, m.variant, enabled);
        if (!enabled || y >= rom_size || seen[y]) continue;
        seen[y] = true;
        out[y] = dump[x];
        ++covered;
    }
    return covered == rom_size;
}

bool undone(const RomEntry& rom, const Match& m, const std::uint8_t* dump, std::size_t size,
            std::vector<std::uint8_t>& out) {
    const auto n = static_cast<std::size_t>(rom.size);
    const Misread& how = m.misread;
    switch (m.kind) {
    case MatchKind::good:
    case MatchKind::blank:
        out.assign(dump, dump + size);
        if (m.four_bit) {
            for (std::uint8_t& b : out) b &= 0x0F;
        }
        return true;
    case MatchKind::read_as:
        break;
    default:
        return false;
    }
    switch (how.kind) {
    case MisreadKind::repeated:
    case MisreadKind::padded:
        if (n > size) return false;
        out.assign(dump, dump + n);
        return true;
    case MisreadKind::fill_before:
        if (n > size) return false;
        out.assign(dump + (size - n), dump + size);
        return true;
    case MisreadKind::holds_part: {
        if (how.n == 0 || how.k == 0 || size % how.n != 0) return false;
        const std::size_t part = size / how.n;
        out.assign(dump + (how.k - 1) * part, dump + how.k * part);
        return true;
    }
    case MisreadKind::holds_lane:
    case MisreadKind::holds_lane_swapped:
        if (how.n == 0 || how.k == 0 || size % how.n != 0) return false;
        out.clear();
        for (std::size_t i = how.k - 1; i < size; i += how.n) out.push_back(dump[i]);
        return true;
    case MisreadKind::swapped:
        if (size % 2 != 0) return false;
        out.assign(dump, dump + size);
        for (std::size_t i = 0; i < size; i += 2) std::swap(out[i], out[i + 1]);
        return true;
    case MisreadKind::inverted:
        out.resize(size);
        for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(~dump[i]);
        return true;
    case MisreadKind::reversed:
        out.resize(size);
        for (std::size_t i = 0; i < size; ++i) out[i] = bits_reversed(dump[i]);
        return true;
    case MisreadKind::wrong_setting:
        return undo_wrong_setting(how, dump, size, rom.size, out);
    case MisreadKind::blank:
    case MisreadKind::part:
    case MisreadKind::lane:
    case MisreadKind::cut_short:
        // Only some of the ROM's bytes were read.
        return false;
    }
    return false;
}

} // namespace

bool rom_from_dump(const RomEntry& rom, const Match& m, const std::uint8_t* dump, std::size_t size,
                   std::vector<std::uint8_t>& out) {
    if (!undone(rom, m, dump, size, out) || out.size() != rom.size || (!rom.has_crc32 && !rom.has_sha1)) return false;
    if (rom.has_crc32 && crc32_of(out.data(), out.size()) != rom.crc32) return false;
    return !rom.has_sha1 || image_sha1(out.data(), out.size()) == rom.sha1;
}

std::vector<RebuiltSet> board_rebuild(const RomIndex& index, const std::vector<BoardDump>& dumps,
                                      const std::vector<SetBlock>& blocks,
                                      const std::function<const std::vector<std::uint8_t>*(std::size_t)>& bytes) {
    std::vector<RebuiltSet> sets;
    const std::vector<RomEntry>& e = index.entries;
    for (const SetBlock& b : blocks) {
        if (b.foreign) continue;  // not the board's
        RebuiltSet set;
        set.set = b.set;
        set.roms = b.roms.size();
        for (const SetRom& r : b.roms) {
            // The dump the block names for it first, then any other that found this ROM.
            RebuiltRom found;
            found.entry = r.entry;
            const auto tried = [&](std::size_t d, std::size_t k) {
                const Match& m = dumps[d].id.matches[k];
                const bool lists = std::any_of(m.entries.begin(), m.entries.end(),
                                               [&](std::size_t x) { return same_rom(e[x], e[r.entry]); });
                const std::vector<std::uint8_t>* held = bytes(d);
                if (!lists || held == nullptr || !rom_from_dump(e[r.entry], m, held->data(), held->size(), found.bytes)) {
                    return false;
                }
                found.dump = d;
                found.match = k;
                return true;
            };
            bool given = r.dump != no_dump && tried(r.dump, r.match);
            for (std::size_t d = 0; d < dumps.size() && !given; ++d) {
                for (std::size_t k = 0; k < dumps[d].id.matches.size() && !given; ++k) given = tried(d, k);
            }
            if (given) set.rebuilt.push_back(std::move(found));
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

bool rebuilt_holds(const std::vector<RebuiltSet>& rebuilt, const RomIndex& index, std::size_t entry) {
    for (const RebuiltSet& s : rebuilt) {
        for (const RebuiltRom& r : s.rebuilt) {
            if (same_rom(index.entries[r.entry], index.entries[entry])) return true;
        }
    }
    return false;
}

std::string rebuilt_how(const std::vector<BoardDump>& dumps, const RebuiltRom& r) {
    const Match& m = dumps[r.dump].id.matches[r.match];
    std::string how = "from " + printable_field(dumps[r.dump].file);
    if (m.kind == MatchKind::read_as) how += ", " + misread_read(m.misread) + ", undone";
    if (m.four_bit) how += ", its low nibbles";
    return how;
}

std::vector<std::string> rebuilt_lines(const RomIndex& index, const std::vector<BoardDump>& dumps, const RebuiltSet& set,
                                       const std::string& path) {
    if (set.rebuilt.empty()) {
        return {printable_field(set.set) + " not rebuilt: no dump gives back any of its " + std::to_string(set.roms) +
                (set.roms == 1 ? " ROM" : " ROMs")};
    }
    std::vector<std::string> lines = {"rebuilt " + printable_field(path) + ": " + std::to_string(set.rebuilt.size()) +
                                      " of " + std::to_string(set.roms) + (set.roms == 1 ? " ROM" : " ROMs")};
    std::size_t width = 0;
    for (const RebuiltRom& r : set.rebuilt) width = std::max(width, printable_field(index.entries[r.entry].name).size());
    for (const RebuiltRom& r : set.rebuilt) {
        const std::string name = printable_field(index.entries[r.entry].name);
        lines.push_back("  " + name + std::string(width - name.size() + 2, ' ') + rebuilt_how(dumps, r));
    }
    return lines;
}

} // namespace romsig
