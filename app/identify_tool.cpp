#include "app/identify_tool.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/catalogue.hpp"
#include "app/image_file.hpp"
#include "app/output.hpp"
#include "identify/identify.hpp"

namespace romsig {

namespace {

namespace fs = std::filesystem;

constexpr const char* program = "romsig-identify";
constexpr const char* usage =
    "Usage: romsig-identify [--dat PATH]... [--tsv] FILE...\n"
    "       romsig-identify --write-dat NAME FILE...\n";

std::string base_name(const std::string& path) { return fs::path(path).filename().string(); }

// The catalogues a path names: the file, or every file of the folder in
// the order of their names.
bool catalogue_files(const std::string& path, std::vector<std::string>& files, std::FILE* err) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        files.push_back(path);
        return true;
    }
    std::vector<std::string> found;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) found.push_back(it->path().string());
    }
    if (ec) {
        std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

bool read_catalogues(const std::vector<std::string>& files, RomIndex& index, std::FILE* err) {
    for (const std::string& file : files) {
        const CatalogueResult r = read_catalogue_file(file, base_name(file), index);
        if (r.ok) continue;
        if (r.error_line != 0) {
            std::fprintf(err, "%s: %s: line %zu: %s\n", program, file.c_str(), r.error_line, r.error.c_str());
        } else {
            std::fprintf(err, "%s: %s: %s\n", program, file.c_str(), r.error.c_str());
        }
        return false;
    }
    return true;
}

std::string xml_escaped(const std::string& s) {
    std::string e;
    for (char c : s) {
        switch (c) {
        case '&': e += "&amp;"; break;
        case '<': e += "&lt;"; break;
        case '>': e += "&gt;"; break;
        case '"': e += "&quot;"; break;
        default: e += c;
        }
    }
    return e;
}

bool read_file(const char* path, std::vector<std::uint8_t>& image, std::FILE* err) {
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::fprintf(err, "%s: %s: %s\n", program, path, std::strerror(errno));
        return false;
    }
    const bool ok = read_image(program, path, in, image, err);
    std::fclose(in);
    return ok;
}

// A Logiqx DAT of one set NAME with a ROM for each file.
int write_dat(const char* name, const std::vector<const char*>& files, std::FILE* out, std::FILE* err) {
    RomIndex none;
    rom_index_finish(none);
    std::string dat = "<?xml version=\"1.0\"?>\n<datafile>\n\t<header>\n\t\t<name>" + xml_escaped(name) +
                      "</name>\n\t\t<description>" + xml_escaped(name) + "</description>\n\t</header>\n\t<game name=\"" +
                      xml_escaped(name) + "\">\n\t\t<description>" + xml_escaped(name) + "</description>\n";
    for (const char* file : files) {
        std::vector<std::uint8_t> image;
        if (!read_file(file, image, err)) return 2;
        const Identification id = identify_image(none, image.data(), image.size());
        char hashes[96];
        std::snprintf(hashes, sizeof hashes, "crc=\"%08x\" sha1=\"%08x%08x%08x%08x%08x\"", static_cast<unsigned>(id.crc32),
                      static_cast<unsigned>(id.sha1[0]), static_cast<unsigned>(id.sha1[1]), static_cast<unsigned>(id.sha1[2]),
                      static_cast<unsigned>(id.sha1[3]), static_cast<unsigned>(id.sha1[4]));
        dat += "\t\t<rom name=\"" + xml_escaped(base_name(file)) + "\" size=\"" + std::to_string(image.size()) + "\" " +
               hashes + "/>\n";
    }
    dat += "\t</game>\n</datafile>\n";
    std::fputs(dat.c_str(), out);
    return finish_output(out, err, program, 0, 2);
}

} // namespace

int run_identify(int argc, const char* const* argv, const char* data_home, std::FILE* out, std::FILE* err) {
    std::vector<std::string> dats;
    std::vector<const char*> files;
    bool tsv = false, options = true;
    const char* write_dat_name = nullptr;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--dat" || arg == "--write-dat")) {
            if (k + 1 == argc) {
                std::fputs(usage, err);
                return 2;
            }
            if (arg == "--dat") {
                dats.push_back(argv[++k]);
            } else {
                write_dat_name = argv[++k];
            }
        } else if (options && arg == "--tsv") {
            tsv = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(err, "%s: unknown option %s\n", program, arg.c_str());
            std::fputs(usage, err);
            return 2;
        } else {
            files.push_back(argv[k]);
        }
    }
    if (files.empty() || (write_dat_name != nullptr && (!dats.empty() || tsv))) {
        std::fputs(usage, err);
        return 2;
    }
    if (write_dat_name != nullptr) return write_dat(write_dat_name, files, out, err);

    std::vector<std::string> catalogues;
    for (const std::string& dat : dats) {
        if (!catalogue_files(dat, catalogues, err)) return 2;
    }
    if (dats.empty()) {
        const std::string dir = std::string(data_home) + "/romsig";
        std::error_code ec;
        if (fs::is_directory(dir, ec) && !catalogue_files(dir, catalogues, err)) return 2;
        if (catalogues.empty()) {
            std::fprintf(err, "%s: no catalogue: give --dat or --roms, or put catalogues in %s\n", program, dir.c_str());
            return 2;
        }
    }
    RomIndex index;
    if (!read_catalogues(catalogues, index, err)) return 2;
    rom_index_finish(index);

    bool all_exact = true;
    for (std::size_t k = 0; k < files.size(); ++k) {
        std::vector<std::uint8_t> image;
        if (!read_file(files[k], image, err)) return 2;
        const Identification id = identify_image(index, image.data(), image.size());
        all_exact = all_exact && identified_exactly(id);
        if (tsv) {
            print_identification_tsv(out, files[k], index, id);
        } else {
            if (k != 0) std::fputs("\n", out);
            print_identification(out, files[k], index, id);
        }
    }
    return finish_output(out, err, program, all_exact ? 0 : 1, 2);
}

} // namespace romsig
