#include "app/identify_tool.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/archive.hpp"
#include "app/catalogue.hpp"
#include "app/image_file.hpp"
#include "app/index_cache.hpp"
#include "app/output.hpp"
#include "app/output_file.hpp"
#include "identify/board.hpp"
#include "identify/catalogue_walk.hpp"
#include "identify/fingerprint.hpp"
#include "report/columns.hpp"
#include "identify/rebuild.hpp"
#include "identify/identification.hpp"
#include "identify/identify.hpp"

namespace romsig {

namespace {

namespace fs = std::filesystem;

constexpr const char* program = "romsig-identify";
constexpr const char* usage =
    "Usage: romsig-identify [--dat PATH]... [--roms PATH]... [--long|--tsv|--json]\n"
    "                       [--fixdat OUT] [--rebuild DIR] FILE...\n"
    "       romsig-identify --write-dat NAME FILE...\n";

constexpr const char* help =
    "Says which catalogued ROM each dump FILE is, and the state of each set that\n"
    "holds one: good, read another way, bad (and why), blank, unknown, missing.\n"
    "A FILE may be a zip, 7z or RAR archive of dumps, or a folder of them.\n"
    "  --dat PATH        a catalogue (Logiqx, -listxml, software list, ClrMamePro;\n"
    "                    plain, gzip'ed or zipped) or a folder of them\n"
    "  --roms PATH       known-good images: a folder of ROM sets (SET.zip, SET.7z)\n"
    "                    and images, or one\n"
    "  --long            each dump's size, CRC-32 and SHA-1 above its findings\n"
    "  --tsv             a header, then a tab-separated line per finding and\n"
    "                    missing ROM\n"
    "  --json            every finding and set as one JSON document\n"
    "  --fixdat OUT      a Logiqx DAT of the ROMs no dump is good for or gives back\n"
    "  --rebuild DIR     DIR/SET.zip of each set's ROMs the dumps give back, each\n"
    "                    checked against the catalogue\n"
    "  --write-dat NAME  a Logiqx DAT of the FILEs as the set NAME, on standard\n"
    "                    output\n"
    "Without --dat or --roms, the catalogues and sets in\n"
    "${XDG_DATA_HOME:-~/.local/share}/romsig.\n"
    "Exit status: 0 every FILE good and every ROM of the board's sets good (the\n"
    "sets whose blocks follow the dumps, not those named on an also in line),\n"
    "1 otherwise, 2 trouble.\n"
    "See man romsig-identify.\n";

std::string base_name(const std::string& path) { return fs::path(path).filename().string(); }

bool read_file(const std::string& path, std::vector<std::uint8_t>& image, std::FILE* err) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), std::strerror(errno));
        return false;
    }
    const bool ok = read_image(program, path.c_str(), in, image, err);
    std::fclose(in);
    return ok;
}

// Calls `each(name, own_name, bytes)` for the image at `path`, or for every
// member of the zip it is (named ARCHIVE:MEMBER), reading the path once;
// `own_name` is the file's or the member's name without its folders. A
// member that cannot be read is said, and the others are still given;
// false where anything failed.
template <typename Each>
bool each_image(const std::string& path, std::FILE* err, Each each) {
    InputFile input;
    if (!read_input_file(program, path, held_image_max_size, input, err)) {
        if (input.too_large) std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), too_large(held_image_max_size).c_str());
        return false;
    }
    if (!input.is_zip) return each(path, base_name(path), input.bytes);
    std::vector<std::uint8_t> image;
    bool all = true;
    for (const ZipMember& m : input.archive.members) {
        const std::string name = path + ":" + m.name;
        std::string error;
        if (!read_zip_member(input.archive, m, held_image_max_size, image, error)) {
            std::fprintf(err, "%s: %s: %s\n", program, name.c_str(), error.c_str());
            all = false;
        } else if (!each(name, base_name(m.name), image)) {
            all = false;
        }
    }
    return all;
}

// A catalogue to read, and whether it was found in a folder rather than
// named: a malformed one found is passed over, a malformed one named ends
// the run.
struct CatalogueFile {
    std::string path;
    bool found = false;
};

// Each catalogue from the cache where it holds the file as it is now, else
// read and kept there. False where a named catalogue is refused; a found
// one refused is said, and `trouble` set.
bool read_catalogues(const std::vector<CatalogueFile>& files, const std::string& cache_dir, RomIndex& index,
                     bool& trouble, std::FILE* err) {
    for (const CatalogueFile& file : files) {
        CatalogueKey key;
        const bool keyed = !cache_dir.empty() && catalogue_key(file.path, key);
        if (keyed && load_cached_catalogue(cache_dir, key, index)) continue;
        const std::size_t first = index.entries.size();
        const CatalogueResult r = read_catalogue_file(file.path, base_name(file.path), index);
        if (r.ok) {
            if (keyed) {
                std::vector<std::size_t> order = store_cached_catalogue(cache_dir, key, index, first);
                rom_index_add_sorted_run(index, first, index.entries.size(), std::move(order));
            }
            continue;
        }
        const std::string where = r.member.empty() ? file.path : file.path + ":" + r.member;
        if (r.error_line != 0) {
            std::fprintf(err, "%s: %s: line %zu: %s\n", program, where.c_str(), r.error_line, r.error.c_str());
        } else {
            std::fprintf(err, "%s: %s: %s\n", program, where.c_str(), r.error.c_str());
        }
        if (!file.found) return false;
        trouble = true;
    }
    return true;
}

// A ROM set's file, with what it gave: its members, and their SHA-1s and
// fingerprints once read, kept under `key` when the run ends.
struct SetFile {
    std::string path;
    bool keyed = false;
    CatalogueKey key;
    SetRecord record;
    bool changed = false;  // the record has more than was kept
    // What could be read only once (a pipe), kept as it was read.
    std::shared_ptr<const InputFile> kept;
};

// Where a known-good image's bytes are: a member of a set file's record.
struct RomSource {
    std::size_t file = 0;
    std::size_t member = 0;
};

// The known-good images of the ROM sets, their bytes read only when a dump
// could be one of them, and kept while they are few.
struct RomSets {
    std::vector<SetFile> files;
    std::unordered_map<std::size_t, RomSource> of;  // by index entry
    std::map<std::size_t, std::vector<std::uint8_t>> held;
    std::size_t held_bytes = 0;
};

constexpr std::size_t held_images_max_bytes = std::size_t{256} << 20;

bool too_many(const RomIndex& index, const std::string& path, std::FILE* err) {
    if (index.entries.size() < catalogue_max_roms) return false;
    std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), too_many_roms().c_str());
    return true;
}

// A ROM set's file: a zip SET.zip, the set SET of its members, known by the
// central directory alone; or a loose image, a ROM of the set named after
// its folder. What it gave is taken from the cache where it holds the file
// as it is now.
bool add_rom_file(const std::string& path, const std::string& label, const std::string& cache_dir, RomIndex& index,
                  RomSets& sets, std::FILE* err) {
    SetFile file;
    file.path = path;
    file.keyed = !cache_dir.empty() && catalogue_key(path, file.key);
    if (!file.keyed || !load_set_record(cache_dir, file.key, file.record)) {
        auto input = std::make_shared<InputFile>();
        if (!read_input_file(program, path, held_image_max_size, *input, err)) {
            // A disc image or the like beside the sets: no ROM, and no reason to stop.
            if (!input->too_large) return false;
            std::fprintf(err, "%s: %s: %s, passed over\n", program, path.c_str(), too_large(held_image_max_size).c_str());
            return true;
        }
        if (!input->rereadable) file.kept = input;
        file.record.is_zip = input->is_zip;
        file.changed = true;
        if (input->is_zip) {
            for (const ZipMember& m : input->archive.members) {
                // Empty members match nothing; a claimed size past any ROM's is no ROM.
                if (m.size == 0 || !catalogue_size_refusal(m.size).empty()) continue;
                SetRecordMember member;
                member.member = m;
                file.record.members.push_back(std::move(member));
            }
        } else if (!input->bytes.empty()) {
            SetRecordMember member;
            member.member.name = base_name(path);
            member.member.size = input->bytes.size();
            RomEntry hashed;
            rom_entry_hash(hashed, input->bytes.data(), input->bytes.size());
            member.member.crc32 = hashed.crc32;
            member.has_sha1 = true;
            member.sha1 = hashed.sha1;
            member.has_print = true;
            member.print = image_fingerprint(input->bytes.data(), input->bytes.size());
            file.record.members.push_back(std::move(member));
        }
    }
    const std::string set = file.record.is_zip ? fs::path(path).stem().string()
                                               : fs::path(path).parent_path().filename().string();
    const std::string loose_name = base_name(path);
    for (std::size_t k = 0; k < file.record.members.size(); ++k) {
        if (too_many(index, path, err)) return false;
        const SetRecordMember& m = file.record.members[k];
        RomEntry e;
        e.catalogue = rom_index_name(index, label);
        e.set = rom_index_name(index, set);
        e.name = file.record.is_zip ? std::string_view(m.member.name) : std::string_view(loose_name);
        e.size = m.member.size;
        e.has_crc32 = true;
        e.crc32 = m.member.crc32;
        e.has_sha1 = m.has_sha1;
        e.sha1 = m.sha1;
        e.image_at_hand = true;
        sets.of[index.entries.size()] = RomSource{sets.files.size(), k};
        rom_index_add(index, std::move(e));
    }
    sets.files.push_back(std::move(file));
    return true;
}

// Every file in the folder `dir` (and, with `recurse`, in its folders, links
// to folders not followed) into `files`. A folder that cannot be read is
// named on `err` and `trouble` set; the others are listed all the same.
void list_folder(const fs::path& dir, bool recurse, std::vector<std::string>& files, bool& trouble, std::FILE* err) {
    std::error_code ec;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (recurse && it->is_directory(kind) && !it->is_symlink(kind)) {
            folders.push_back(it->path());
        } else if (it->is_regular_file(kind)) {
            files.push_back(it->path().string());
        }
    }
    if (ec) {
        std::fprintf(err, "%s: %s: %s\n", program, dir.string().c_str(), ec.message().c_str());
        trouble = true;
    }
    for (const fs::path& folder : folders) list_folder(folder, recurse, files, trouble, err);
}

// The files a path names: itself, or the files in the folder, in the order
// of their paths.
void files_in(const std::string& path, bool recurse, std::vector<std::string>& files, bool& trouble, std::FILE* err) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        files.push_back(path);
        return;
    }
    std::vector<std::string> found;
    list_folder(path, recurse, found, trouble, err);
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
}

// The bytes of a ROM set's image, or null with the reason said on `err`.
// Their SHA-1 and fingerprint go into the set file's record, and the
// SHA-1 into the index.
const std::vector<std::uint8_t>* known_image(RomIndex& index, RomSets& sets, std::size_t entry, std::FILE* err) {
    const auto held = sets.held.find(entry);
    if (held != sets.held.end()) return &held->second;
    const RomSource& source = sets.of.at(entry);
    SetFile& file = sets.files[source.file];
    SetRecordMember& member = file.record.members[source.member];
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (file.record.is_zip) {
        ZipArchive reopened;
        const bool open = file.kept != nullptr || open_archive(file.path, held_image_max_size, reopened, error);
        const ZipArchive& archive = file.kept != nullptr ? file.kept->archive : reopened;
        if (!open || !read_zip_member(archive, member.member, held_image_max_size, bytes, error)) {
            std::fprintf(err, "%s: %s:%s: %s\n", program, file.path.c_str(), member.member.name.c_str(), error.c_str());
            return nullptr;
        }
    } else if (file.kept != nullptr) {
        bytes = file.kept->bytes;
    } else if (!read_file(file.path, bytes, err)) {
        return nullptr;
    }
    const std::array<std::uint32_t, 5> sha1 = image_sha1(bytes.data(), bytes.size());
    if (!member.has_sha1 || member.sha1 != sha1 || !member.has_print) {
        member.has_sha1 = true;
        member.sha1 = sha1;
        member.has_print = true;
        member.print = image_fingerprint(bytes.data(), bytes.size());
        file.changed = true;
    }
    if (!index.entries[entry].has_sha1) rom_index_set_sha1(index, entry, sha1);
    if (sets.held_bytes + bytes.size() > held_images_max_bytes) {
        sets.held.clear();
        sets.held_bytes = 0;
    }
    sets.held_bytes += bytes.size();
    return &(sets.held[entry] = std::move(bytes));
}

// The fingerprint of a ROM set's image, read for it where it is not kept.
const ImageFingerprint* known_print(RomIndex& index, RomSets& sets, std::size_t entry, std::FILE* err) {
    const RomSource& source = sets.of.at(entry);
    const SetRecordMember& member = sets.files[source.file].record.members[source.member];
    if (!member.has_print && known_image(index, sets, entry, err) == nullptr) return nullptr;
    return &member.print;
}

// In the default folder a catalogue is told by its name: NAME.dat or
// NAME.xml, gzip'ed or not, or a zip holding only such; every other file is
// a ROM set's.
bool is_catalogue_file(const std::string& path) {
    if (catalogue_member_named(path)) return true;
    ZipArchive archive;
    std::string error;
    if (!open_zip(path, archive, error) || archive.members.empty()) return false;
    return std::all_of(archive.members.begin(), archive.members.end(),
                       [](const ZipMember& m) { return catalogue_member_named(m.name); });
}

// A Logiqx DAT of one set NAME with a ROM for each file.
int write_dat(const char* name, const std::vector<const char*>& files, std::FILE* out, std::FILE* err) {
    std::string dat = "<?xml version=\"1.0\"?>\n<datafile>\n\t<header>\n\t\t<name>" + xml_escaped(name) +
                      "</name>\n\t\t<description>" + xml_escaped(name) + "</description>\n\t</header>\n\t<game name=\"" +
                      xml_escaped(name) + "\">\n\t\t<description>" + xml_escaped(name) + "</description>\n";
    const auto add_rom = [&dat](const std::string&, const std::string& own_name, const std::vector<std::uint8_t>& image) {
        RomEntry rom;
        rom_entry_hash(rom, image.data(), image.size());
        char hashes[96];
        std::snprintf(hashes, sizeof hashes, "crc=\"%08x\" sha1=\"%08x%08x%08x%08x%08x\"", static_cast<unsigned>(rom.crc32),
                      static_cast<unsigned>(rom.sha1[0]), static_cast<unsigned>(rom.sha1[1]),
                      static_cast<unsigned>(rom.sha1[2]), static_cast<unsigned>(rom.sha1[3]),
                      static_cast<unsigned>(rom.sha1[4]));
        dat += "\t\t<rom name=\"" + xml_escaped(own_name) + "\" size=\"" + std::to_string(image.size()) + "\" " +
               hashes + "/>\n";
        return true;
    };
    // A zip's members are the ROMs, as identification opens them.
    for (const char* file : files) {
        if (!each_image(file, err, add_rom)) return 2;
    }
    dat += "\t</game>\n</datafile>\n";
    std::fputs(dat.c_str(), out);
    return finish_output(out, err, program, 0, 2);
}

// Each set with a ROM given back as DIR/SET.zip, its members in the set's
// order, written aside and renamed; what was written said on `out` where
// it is given.
bool write_rebuilt(const char* dir, const RomIndex& index, const std::vector<BoardDump>& dumps,
                   const std::vector<RebuiltSet>& rebuilt, const std::vector<struct stat>& inputs, std::FILE* out,
                   std::FILE* err) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec) && ::mkdir(dir, 0777) != 0) {
        std::fprintf(err, "%s: %s: %s\n", program, dir, std::strerror(errno));
        return false;
    }
    bool ok = true;
    for (const RebuiltSet& s : rebuilt) {
        const std::string path = (fs::path(dir) / (std::string(s.set) + ".zip")).string();
        // A set's name is a file's name in DIR, never a way out of it.
        if (s.set.empty() || s.set == "." || s.set == ".." || s.set.find('/') != std::string_view::npos) {
            std::fprintf(err, "%s: %s: no file can be named after this set, not rebuilt\n", program,
                         printable_field(s.set).c_str());
            ok = false;
            continue;
        }
        if (!s.rebuilt.empty()) {
            std::vector<ZipInput> members;
            for (const RebuiltRom& r : s.rebuilt) members.push_back({std::string(index.entries[r.entry].name), &r.bytes});
            std::string zipped, error;
            if (!make_zip(members, zipped, error)) {
                std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), error.c_str());
                ok = false;
                continue;
            }
            if (!output_write(program, path, zipped, inputs, err)) {
                ok = false;
                continue;
            }
        }
        if (out == nullptr) continue;
        std::fputs("\n", out);
        for (const std::string& line : rebuilt_lines(index, dumps, s, path)) {
            std::fprintf(out, "%s\n", wrapped(line, line.compare(0, 2, "  ") == 0 ? second_column(line) + 2 : 6).c_str());
        }
    }
    return ok;
}

} // namespace

int run_identify(int argc, const char* const* argv, const char* data_home, const char* cache_home, std::FILE* out,
                 std::FILE* err) {
    std::vector<std::string> dats, roms;
    std::vector<const char*> files;
    bool tsv = false, long_form = false, json = false, options = true;
    const char* write_dat_name = nullptr;
    const char* fixdat = nullptr;
    const char* rebuild = nullptr;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--dat" || arg == "--roms" || arg == "--write-dat" || arg == "--fixdat" ||
                               arg == "--rebuild")) {
            if (k + 1 == argc) {
                std::fputs(usage, err);
                return 2;
            }
            if (arg == "--dat") {
                dats.push_back(argv[++k]);
            } else if (arg == "--roms") {
                roms.push_back(argv[++k]);
            } else if (arg == "--fixdat") {
                fixdat = argv[++k];
            } else if (arg == "--rebuild") {
                rebuild = argv[++k];
            } else {
                write_dat_name = argv[++k];
            }
        } else if (options && arg == "--tsv") {
            tsv = true;
        } else if (options && arg == "--long") {
            long_form = true;
        } else if (options && arg == "--json") {
            json = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            return other_option(arg, program, usage, help, out, err);
        } else {
            files.push_back(argv[k]);
        }
    }
    if (files.empty() || int{tsv} + int{long_form} + int{json} > 1 ||
        (write_dat_name != nullptr &&
         (!dats.empty() || !roms.empty() || tsv || long_form || json || fixdat != nullptr || rebuild != nullptr))) {
        std::fputs(usage, err);
        return 2;
    }
    if (write_dat_name != nullptr) return write_dat(write_dat_name, files, out, err);

    // The catalogues, and the ROM sets' files with the name of the folder given.
    std::vector<CatalogueFile> catalogues;
    std::vector<std::pair<std::string, std::string>> rom_files;
    bool trouble = false;  // something passed over that the status must tell of
    for (const std::string& dat : dats) {
        std::error_code ec;
        if (!fs::is_directory(dat, ec)) {
            catalogues.push_back({dat, false});
            continue;
        }
        // In a folder, catalogues by their names: a DTD or a README beside them is none.
        std::vector<std::string> found;
        files_in(dat, false, found, trouble, err);
        for (std::string& f : found) {
            if (is_catalogue_file(f)) catalogues.push_back({std::move(f), true});
        }
    }
    for (const std::string& path : roms) {
        std::vector<std::string> found;
        files_in(path, true, found, trouble, err);
        const std::string label = fs::path(path).lexically_normal().filename().string();
        for (std::string& f : found) rom_files.emplace_back(std::move(f), label.empty() ? base_name(path) : label);
    }
    if (dats.empty() && roms.empty()) {
        const std::string dir = std::string(data_home) + "/romsig";
        std::error_code ec;
        std::vector<std::string> found;
        if (fs::is_directory(dir, ec)) files_in(dir, true, found, trouble, err);
        for (std::string& f : found) {
            if (is_catalogue_file(f)) {
                catalogues.push_back({std::move(f), true});
            } else {
                rom_files.emplace_back(std::move(f), "romsig");
            }
        }
        if (catalogues.empty() && rom_files.empty()) {
            std::fprintf(err, "%s: no catalogue: give --dat or --roms, or put catalogues in %s\n", program, dir.c_str());
            return 2;
        }
    }
    std::string cache_dir = *cache_home != '\0' ? std::string(cache_home) + "/romsig" : std::string();
    // The kept indexes' folder is ours only as a folder: one planted as a
    // symbolic link (or anything else) is neither read nor written, nor
    // cleaned of its leftovers.
    struct stat kept;
    if (!cache_dir.empty() && ::lstat(cache_dir.c_str(), &kept) == 0 && !S_ISDIR(kept.st_mode)) cache_dir.clear();
    RomIndex index;
    if (!read_catalogues(catalogues, cache_dir, index, trouble, err)) return 2;
    RomSets sets;
    // A ROM set's file that cannot be read is named and passed over: the
    // others still hold what they hold.
    for (const auto& [path, label] : rom_files) {
        if (!add_rom_file(path, label, cache_dir, index, sets, err)) trouble = true;
    }
    rom_index_finish(index);

    std::vector<BoardDump> dumps;
    std::vector<std::vector<std::uint8_t>> held;  // each dump's bytes, where sets are rebuilt or a fixdat written
    std::vector<std::string> inputs;  // every dump's path, for the fixdat never to be written over one
    NameLookups names;
    ImagesAtHand at_hand;
    at_hand.image = [&](std::size_t e) { return known_image(index, sets, e, err); };
    at_hand.print = [&](std::size_t e) { return known_print(index, sets, e, err); };
    const auto identify_one = [&](const std::string& name, const std::string& own_name,
                                  const std::vector<std::uint8_t>& image) {
        BoardDump dump;
        dump.file = name;
        dump.own_name = own_name;
        if (!identify_dump(index, names, at_hand, image.data(), image.size(), own_name, dump.id)) return false;
        dumps.push_back(std::move(dump));
        // What the sets are rebuilt from, and the fixdat told by.
        if (rebuild != nullptr || fixdat != nullptr) held.push_back(image);
        return true;
    };
    // A batch goes on past a dump that cannot be read; a folder is searched through.
    // What can be read only once (a pipe, a FIFO) named twice gives its
    // bytes to the first alone: the second is refused, not taken as empty.
    std::vector<struct stat> read_once;
    const auto again = [&read_once](const std::string& path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return false;
        for (const struct stat& o : read_once) {
            if (o.st_dev == st.st_dev && o.st_ino == st.st_ino) return true;
        }
        read_once.push_back(st);
        return false;
    };
    for (const char* file : files) {
        std::vector<std::string> found;
        files_in(file, true, found, trouble, err);
        std::error_code ec;
        if (found.empty() && fs::is_directory(file, ec)) {
            std::fprintf(err, "%s: %s: no files\n", program, file);
            trouble = true;
        }
        inputs.insert(inputs.end(), found.begin(), found.end());
        for (const std::string& dump : found) {
            if (again(dump)) {
                std::fprintf(err, "%s: %s: given twice, and it can be read only once\n", program, dump.c_str());
                trouble = true;
            } else if (!each_image(dump, err, identify_one)) {
                trouble = true;
            }
        }
    }
    for (const SetFile& file : sets.files) {
        if (file.keyed && file.changed) store_set_record(cache_dir, file.key, file.record);
    }
    board_prefer_candidates(index, dumps);
    const std::vector<SetBlock> blocks = board_sets(index, dumps);
    if (json) {
        std::fputs(board_json(index, dumps, blocks).c_str(), out);
    } else if (tsv) {
        print_board_tsv(out, index, dumps, blocks);
    } else {
        print_board(out, index, dumps, blocks, long_form);
    }
    // Never over a file the run read: a catalogue, a ROM set or a dump.
    for (const CatalogueFile& c : catalogues) inputs.push_back(c.path);
    for (const auto& [path, label] : rom_files) inputs.push_back(path);
    std::vector<struct stat> read;
    if (fixdat != nullptr || rebuild != nullptr) {
        for (const std::string& path : inputs) {
            struct stat st;
            if (::stat(path.c_str(), &st) == 0) read.push_back(st);
        }
    }
    std::vector<RebuiltSet> rebuilt;
    if (fixdat != nullptr || rebuild != nullptr) {
        rebuilt = board_rebuild(index, dumps, blocks, [&held](std::size_t d) { return d < held.size() ? &held[d] : nullptr; });
    }
    if (rebuild != nullptr && !write_rebuilt(rebuild, index, dumps, rebuilt, read, !json && !tsv ? out : nullptr, err)) {
        trouble = true;
    }
    if (fixdat != nullptr) {
        const auto given_back = [&](std::size_t e) { return rebuilt_holds(rebuilt, index, e); };
        if (!output_write(program, fixdat, board_fixdat(index, blocks, given_back), read, err)) trouble = true;
    }
    return finish_output(out, err, program, trouble ? 2 : board_status(dumps, blocks), 2);
}

} // namespace romsig
