#include "app/sheet_tool.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "app/archive.hpp"
#include "app/catalogue.hpp"
#include "app/driver.hpp"
#include "app/image_file.hpp"
#include "app/output.hpp"
#include "sheet/sheet.hpp"

namespace romsig {

namespace {

constexpr const char* program = "romsig-sheet";
constexpr const char* usage = "Usage: romsig-sheet [--dat PATH]... [--per-bit] [--tsv|--json] SET...\n";
constexpr const char* help =
    "The signature sheet of a board: for each SET (a zip or 7z archive of its ROMs,\n"
    "a folder of images, or images named one by one, which make one set), a row\n"
    "per ROM in the set's order: its size, CheckSum-16, CRC-32, and the Fluke\n"
    "9010A, 9010 and 9100 (forwards and backwards) signatures, each romsig's.\n"
    "  --dat PATH the ROMs named and ordered as this catalogue lists their set\n"
    "  --per-bit  each data line's CatBox, 6502 NOP and Fluke 9100 signatures too\n"
    "  --tsv      a header, then a tab-separated line per ROM\n"
    "  --json     the same as one JSON document\n"
    "Exit status: 0 every ROM on the sheet (with --dat, none missing), 1 a\n"
    "catalogued ROM missing, 2 trouble (the rest still on the sheet).\n"
    "See man romsig-sheet.\n";

std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void add_rom(SheetSet& set, const std::string& name, const std::vector<std::uint8_t>& image) {
    SheetRom rom;
    rom.name = name;
    rom.values = report_values_of("", image.data(), image.size());
    set.roms.push_back(std::move(rom));
}

// A zip or 7z archive's members, in its order.
bool archive_set(const std::string& path, InputFile& input, SheetSet& set, std::FILE* err) {
    bool all = true;
    std::vector<std::uint8_t> image;
    for (const ZipMember& m : input.archive.members) {
        std::string error;
        if (!read_zip_member(input.archive, m, held_image_max_size, image, error)) {
            std::fprintf(err, "%s: %s:%s: %s\n", program, path.c_str(), m.name.c_str(), error.c_str());
            all = false;
            continue;
        }
        add_rom(set, m.name, image);
    }
    return all;
}

// A folder's files, by name: how a folder of dumps is listed.
bool folder_set(const std::string& path, SheetSet& set, std::FILE* err) {
    std::error_code ec;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
    }
    if (ec) {
        std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), ec.message().c_str());
        return false;
    }
    if (names.empty()) {
        std::fprintf(err, "%s: %s: no files\n", program, path.c_str());
        return false;
    }
    std::sort(names.begin(), names.end());
    bool all = true;
    for (const std::string& name : names) {
        const std::string file = path + (path.back() == '/' ? "" : "/") + name;
        std::FILE* in = std::fopen(file.c_str(), "rb");
        std::vector<std::uint8_t> image;
        if (in == nullptr) {
            std::fprintf(err, "%s: %s: %s\n", program, file.c_str(), std::strerror(errno));
            all = false;
            continue;
        }
        const bool ok = read_image(program, file.c_str(), in, image, err);
        std::fclose(in);
        if (ok) {
            add_rom(set, name, image);
        } else {
            all = false;
        }
    }
    return all;
}

// Whether the image is the catalogue's ROM: its size, and every hash the
// catalogue gives for it.
bool is_rom(const RomEntry& e, const ReportValues& v) {
    return rom_hashed(e) && e.size == v.size && (!e.has_crc32 || e.crc32 == v.crc32) && (!e.has_sha1 || e.sha1 == v.sha1);
}

// The set's ROMs as the catalogue's set most of them are in lists them: its
// names and order, a ROM no image is said missing, an image it does not
// list kept after them. A set no catalogued ROM is in is left as it is.
void catalogue_set(const RomIndex& index, SheetSet& set) {
    std::map<std::pair<std::string_view, std::string_view>, std::size_t> held;
    std::pair<std::string_view, std::string_view> best;
    std::size_t most = 0;
    for (const SheetRom& r : set.roms) {
        std::vector<std::pair<std::string_view, std::string_view>> seen;
        for (const RomEntry& e : index.entries) {
            const auto key = std::make_pair(e.catalogue, e.set);
            if (!is_rom(e, r.values) || std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
            // The first set to reach the most, so that ties go to the one the images name first.
            if (++held[key] > most) {
                most = held[key];
                best = key;
            }
        }
    }
    if (most == 0) return;
    std::vector<SheetRom> roms;
    std::vector<bool> used(set.roms.size(), false);
    for (const RomEntry& e : index.entries) {
        if (e.catalogue != best.first || e.set != best.second) continue;
        SheetRom rom;
        rom.name = std::string(e.name);
        rom.missing = true;
        for (std::size_t k = 0; k < set.roms.size(); ++k) {
            if (used[k] || !is_rom(e, set.roms[k].values)) continue;
            used[k] = true;
            rom.values = set.roms[k].values;
            rom.missing = false;
            break;
        }
        roms.push_back(std::move(rom));
    }
    for (std::size_t k = 0; k < set.roms.size(); ++k) {
        if (used[k]) continue;
        roms.push_back(std::move(set.roms[k]));
        roms.back().not_in_set = true;
    }
    set.catalogued = std::string(best.second);
    set.roms = std::move(roms);
}

} // namespace

int run_sheet(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    bool per_bit = false, tsv = false, json = false, options = true;
    std::vector<std::string> paths, dats;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--dat") {
            if (k + 1 == argc) {
                std::fputs(usage, err);
                return 2;
            }
            dats.push_back(argv[++k]);
        } else if (options && arg == "--per-bit") {
            per_bit = true;
        } else if (options && arg == "--tsv") {
            tsv = true;
        } else if (options && arg == "--json") {
            json = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            return other_option(arg, program, usage, help, out, err);
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty() || (tsv && json)) {
        std::fputs(usage, err);
        return 2;
    }
    RomIndex index;
    for (const std::string& dat : dats) {
        const std::size_t slash = dat.find_last_of('/');
        const CatalogueResult r = read_catalogue_file(dat, slash == std::string::npos ? dat : dat.substr(slash + 1), index);
        if (r.ok) continue;
        const std::string where = r.member.empty() ? dat : dat + ":" + r.member;
        if (r.error_line != 0) {
            std::fprintf(err, "%s: %s: line %zu: %s\n", program, where.c_str(), r.error_line, r.error.c_str());
        } else {
            std::fprintf(err, "%s: %s: %s\n", program, where.c_str(), r.error.c_str());
        }
        return 2;
    }
    std::vector<SheetSet> sets;
    SheetSet images;  // the images named one by one, as one set, where the first of them stands
    std::size_t images_at = 0;
    bool all = true;
    for (const std::string& path : paths) {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            SheetSet set;
            set.name = path;
            all = folder_set(path, set, err) && all;
            if (!set.roms.empty()) sets.push_back(std::move(set));
            continue;
        }
        InputFile input;
        if (!read_input_file(program, path, held_image_max_size, input, err)) {
            if (input.too_large) std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), too_large(held_image_max_size).c_str());
            all = false;
            continue;
        }
        if (input.is_zip) {
            SheetSet set;
            set.name = path;
            all = archive_set(path, input, set, err) && all;
            sets.push_back(std::move(set));
            continue;
        }
        if (images.roms.empty()) images_at = sets.size();
        add_rom(images, base_name(path), input.bytes);
    }
    if (!images.roms.empty()) sets.insert(sets.begin() + static_cast<std::ptrdiff_t>(images_at), std::move(images));
    if (!dats.empty()) {
        for (SheetSet& set : sets) catalogue_set(index, set);
    }
    if (json) {
        std::fputs(sheet_json(sets).c_str(), out);
    } else if (tsv) {
        std::fputs(sheet_tsv(sets, per_bit).c_str(), out);
    } else {
        print_sheet(out, sets, per_bit);
    }
    bool missing = false;
    for (const SheetSet& set : sets) {
        for (const SheetRom& r : set.roms) missing = missing || r.missing;
    }
    return finish_output(out, err, program, !all ? 2 : missing ? 1 : 0, 2);
}

} // namespace romsig
