// Catalogue files of every kind romsig-identify reads, plain and gzip, into
// the index; and what they must refuse, with the line.
#include "app/catalogue.hpp"
#include "app/index_cache.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <zlib.h>

namespace romsig {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> gzipped(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out(deflateBound(&z, text.size()) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const std::string logiqx =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" \"http://www.logiqx.com/Dats/datafile.dtd\">\n"
    "<datafile>\n"
    "\t<header>\n\t\t<name>Bench ROMs</name>\n\t</header>\n"
    "\t<game name=\"pacman\">\n"
    "\t\t<rom name=\"pm1.6e\" size=\"2048\" crc=\"0c944964\" sha1=\"06ef227747a440831c9fbb3d8a2f13e8e8d2ccdd\"/>\n"
    "\t\t<rom name=\"pm1.6f\" size=\"4096\" crc=\"958FEDF9\" status=\"baddump\"/>\n"
    "\t\t<rom name=\"empty\" size=\"0\" crc=\"00000000\" sha1=\"da39a3ee5e6b4b0d3255bfef95601890afd80709\"/>\n"
    "\t</game>\n"
    "</datafile>\n";

const std::string listxml =
    "<?xml version=\"1.0\"?>\n<mame build=\"0.251\">\n"
    "\t<machine name=\"galaxian\">\n"
    "\t\t<rom name=\"g1.bin\" size=\"0x800\" crc=\"12345678\" sha1=\"0123456789abcdef0123456789abcdef01234567\" region=\"maincpu\" offset=\"0\"/>\n"
    "\t\t<rom name=\"lost.bin\" size=\"1024\" status=\"nodump\" region=\"gfx\" offset=\"0\"/>\n"
    "\t\t<rom name=\"gone.bin\" size=\"0\" crc=\"87654321\" status=\"nodump\"/>\n"
    "\t</machine>\n</mame>\n";

const std::string softwarelist =
    "<?xml version=\"1.0\"?>\n<softwarelist name=\"a2600\" description=\"Atari 2600\">\n"
    "\t<software name=\"combat\">\n\t\t<part name=\"cart\" interface=\"a2600_cart\">\n"
    "\t\t\t<dataarea name=\"rom\" size=\"2048\">\n"
    "\t\t\t\t<rom name=\"combat.bin\" size=\"0X800\" crc=\"aaaaaaaa\" sha1=\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\" offset=\"0\"/>\n"
    "\t\t\t\t<rom size=\"2048\" offset=\"0\" loadflag=\"reload\"/>\n"
    "\t\t\t</dataarea>\n\t\t</part>\n\t</software>\n</softwarelist>\n";

const std::string clrmamepro = "clrmamepro ( name \"Text ROMs\" )\ngame ( name defender rom ( name d1.bin size 1024 crc 11111111 ) )\n";

struct Kind {
    const char* what;
    std::string text;
    std::string catalogue;  // what the entries are listed under
    std::vector<std::string> roms;  // set/name of each entry
};

TEST(Catalogue, ReadsEveryKindPlainAndCompressed) {
    const std::vector<Kind> kinds = {
        {"Logiqx", logiqx, "Bench ROMs", {"pacman/pm1.6e", "pacman/pm1.6f", "pacman/empty"}},
        {"Logiqx after a UTF-8 byte-order mark", "\xEF\xBB\xBF" + logiqx, "Bench ROMs",
         {"pacman/pm1.6e", "pacman/pm1.6f", "pacman/empty"}},
        // The nodumps and the reload continuation are left out.
        {"-listxml", listxml, "machines.xml", {"galaxian/g1.bin"}},
        {"software list", softwarelist, "a2600", {"combat/combat.bin"}},
        {"ClrMamePro text", clrmamepro, "Text ROMs", {"defender/d1.bin"}},
    };
    const fs::path dir = fs::temp_directory_path() / "romsig-catalogue-test";
    fs::create_directories(dir);
    for (const Kind& kind : kinds) {
        for (bool compressed : {false, true}) {
            SCOPED_TRACE(std::string(kind.what) + (compressed ? ", gzip" : ", plain"));
            const std::vector<std::uint8_t> data = compressed ? gzipped(kind.text) : bytes_of(kind.text);
            RomIndex in_memory, from_file;
            const CatalogueResult m = read_catalogue(data.data(), data.size(), "machines.xml", in_memory);
            ASSERT_TRUE(m.ok) << "line " << m.error_line << ": " << m.error;
            const fs::path path = dir / "machines.xml";
            std::FILE* f = std::fopen(path.c_str(), "wb");
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
            const CatalogueResult r = read_catalogue_file(path.string(), "machines.xml", from_file);
            ASSERT_TRUE(r.ok) << "line " << r.error_line << ": " << r.error;
            for (const RomIndex* index : {&in_memory, &from_file}) {
                std::vector<std::string> roms;
                for (const RomEntry& e : index->entries) {
                    roms.push_back(std::string(e.set) + "/" + std::string(e.name));
                    EXPECT_EQ(e.catalogue, kind.catalogue);
                }
                EXPECT_EQ(roms, kind.roms);
            }
        }
    }
    // A set's name of nearly 1 MiB with each of its 300 ROMs is held once, not 300 times.
    std::string repeated = "<datafile><game name=\"" + std::string((1 << 20) - 64, 's') + "\">\n";
    for (int k = 0; k < 300; ++k) repeated += "<rom name=\"r\" size=\"1\" crc=\"00000000\"/>\n";
    repeated += "</game></datafile>\n";
    RomIndex shared;
    ASSERT_TRUE(read_catalogue(bytes_of(repeated).data(), repeated.size(), "long.xml", shared).ok);
    EXPECT_EQ(shared.entries.size(), 300U);
    EXPECT_LT(shared.name_bytes, std::uint64_t{2} << 20);
    EXPECT_EQ(shared.entries.front().set.data(), shared.entries.back().set.data());
    RomIndex index;
    ASSERT_TRUE(read_catalogue(bytes_of(logiqx).data(), logiqx.size(), "x", index).ok);
    EXPECT_EQ(index.entries[0].crc32, 0x0C944964U);
    EXPECT_EQ(index.entries[1].crc32, 0x958FEDF9U);
    EXPECT_EQ(index.entries[1].status, "baddump");
    EXPECT_FALSE(index.entries[1].has_sha1);
    fs::remove_all(dir);
}

TEST(Catalogue, RefusesWhatIsNoCatalogue) {
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY a \"aaaaaaaaaa\">\n";
    for (char e = 'b'; e <= 'k'; ++e) {
        laughs += std::string("<!ENTITY ") + e + " \"";
        for (int k = 0; k < 10; ++k) laughs += std::string("&") + static_cast<char>(e - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<datafile><game name=\"&k;\"/></datafile>\n";
    std::string nested = "<datafile>";
    for (int k = 0; k < 5000; ++k) nested += "<a>";
    // Well past 1 MiB in one token: an attribute value (with markup characters
    // inside it), and a comment.
    const std::string long_value = "<datafile>\n<game name=\"" + std::string(2 << 20, '>') + "\"/></datafile>";
    const std::string long_comment = "<datafile>\n\n<!--" + std::string(2 << 20, '>') + "--></datafile>";
    // Tokens libexpat holds whole though a '>' stands in them: each is bounded too.
    std::string pairs;
    for (int k = 0; k < (1 << 20); ++k) pairs += k % 2 == 0 ? "->" : "<>";
    const std::string long_instruction = "<?xml version=\"1.0\"?>\n<?pi " + pairs + "?>\n<datafile/>";
    const std::string dtd_comment = "<!DOCTYPE datafile [\n<!-- " + pairs + " -->\n]>\n<datafile/>";
    const std::string entity_value = "<!DOCTYPE datafile [\n<!ENTITY e \"" + std::string(1 << 20, '<') +
                                     std::string(1 << 20, '>') + "\">\n]>\n<datafile/>";
    const std::string arrows_comment = "<datafile><!-- " + pairs + " --></datafile>";
    std::string fields = "game (\n";
    for (int k = 0; k < 70000; ++k) fields += "x y\n";
    fields += ")\n";
    struct Row {
        const char* what;
        std::vector<std::uint8_t> data;
        std::size_t line;
        std::string error;
    };
    std::vector<std::uint8_t> cut = gzipped(logiqx);
    cut.resize(cut.size() / 2);
    const std::vector<Row> rows = {
        {"XML cut short", bytes_of(logiqx.substr(0, logiqx.size() - 30)), 10, "unclosed token"},
        {"gzip cut short", cut, 0, "gzip data cut short"},
        {"not well-formed", bytes_of("<datafile><game name=\"x\"></datafile>"), 1, "mismatched tag"},
        {"another root", bytes_of("<html><body/></html>"), 1, "not a catalogue: the root is <html>"},
        {"a bad CRC-32", bytes_of("<datafile><game name=\"g\">\n<rom name=\"r\" size=\"1\" crc=\"xyz\"/></game></datafile>"), 2,
         "bad crc xyz"},
        {"a size past 2^40", bytes_of("<datafile><game name=\"g\"><rom name=\"r\" size=\"0x10000000001\" crc=\"00000000\"/></game></datafile>"), 1,
         "rom size 1099511627777 is larger than 2^40 bytes"},
        {"a rom without a size", bytes_of("<datafile><game name=\"g\"><rom name=\"r\" crc=\"00000000\"/></game></datafile>"), 1,
         "bad size (none)"},
        // libexpat's own limit on entity expansion, with no handler of ours.
        {"a billion laughs", bytes_of(laughs), 0, "limit on input amplification factor (from DTD and entities) breached"},
        {"XML nested thousands deep and cut short", bytes_of(nested), 1, "elements nested deeper than 64 levels"},
        {"an attribute of 1 MiB", bytes_of(long_value), 2, "a field longer than 1 MiB"},
        {"a comment of 1 MiB", bytes_of(long_comment), 3, "a field longer than 1 MiB"},
        {"an instruction of 1 MiB with '>' in it", bytes_of(long_instruction), 2, "a field longer than 1 MiB"},
        {"a comment of 1 MiB in the DTD", bytes_of(dtd_comment), 2, "a field longer than 1 MiB"},
        {"an entity value of 1 MiB of '<' and '>'", bytes_of(entity_value), 2, "a field longer than 1 MiB"},
        {"a comment of 1 MiB holding '->'", bytes_of(arrows_comment), 1, "a field longer than 1 MiB"},
        {"a text block of 70000 fields", bytes_of(fields), 65538, "a block of more than 65536 fields"},
        {"an empty file", {}, 0, "empty, no catalogue"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RomIndex index;
        const CatalogueResult r = read_catalogue(row.data.data(), row.data.size(), "bad.xml", index);
        EXPECT_FALSE(r.ok);
        if (row.line != 0) {
            EXPECT_EQ(r.error_line, row.line);
        }
        EXPECT_EQ(r.error, row.error);
        EXPECT_TRUE(index.entries.empty());
    }
    // Names past what the catalogues of a run may hold together, in XML and
    // in text: refused at the set whose name is kept past the bound.
    for (const std::string& text : {std::string("<datafile>\n<game name=\"") + std::string(200, 'n') + "\">\n"
                                        "<rom name=\"r\" size=\"1\" crc=\"00000000\"/></game></datafile>\n",
                                    std::string("\ngame ( name ") + std::string(200, 'n') + "\n rom ( name r size 1 crc 00000000 ) )\n",
                                    // Sets without a ROM keep names as well.
                                    std::string("<datafile>\n<game name=\"") + std::string(60, 'a') + "\"/>\n<game name=\"" +
                                        std::string(60, 'b') + "\"/>\n</datafile>\n"}) {
        SCOPED_TRACE(text.substr(0, 12));
        RomIndex full;
        full.name_bytes = catalogue_max_name_bytes - 100;
        const CatalogueResult r = read_catalogue(bytes_of(text).data(), text.size(), "x.dat", full);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error_line, 2U);
        EXPECT_EQ(r.error, "more than 256 MiB of names in the catalogues");
        EXPECT_TRUE(full.entries.empty());
    }
    // Just inside each bound: read. Just past it: refused.
    const auto nested_to = [](int levels) {
        std::string x = "<datafile>";
        for (int k = 1; k < levels; ++k) x += "<x>";
        for (int k = 1; k < levels; ++k) x += "</x>";
        return x + "<game name=\"g\"><rom name=\"r\" size=\"1\" crc=\"00000000\"/></game></datafile>\n";
    };
    std::string two_blocks;
    for (int b = 0; b < 2; ++b) {
        two_blocks += "game (\n name g" + std::to_string(b) + "\n";
        for (int k = 0; k < 40000; ++k) two_blocks += " x y\n";
        two_blocks += " rom ( name r size 1 crc 00000000 )\n)\n";
    }
    const std::string mib_value = "<datafile>\n<game name=\"" + std::string((1 << 20) - 1, 'v') +
                                  "\"><rom name=\"r\" size=\"1\" crc=\"00000000\"/></game></datafile>\n";
    for (const auto& [what, text, ok] : {std::tuple{"nested 63 deep in the root", nested_to(64), true},
                                         std::tuple{"nested 64 deep in the root", nested_to(65), false},
                                         std::tuple{"two text blocks of 40000 fields", two_blocks, true},
                                         std::tuple{"a set name just under 1 MiB", mib_value, true}}) {
        SCOPED_TRACE(what);
        RomIndex inside;
        const CatalogueResult r = read_catalogue(bytes_of(text).data(), text.size(), "x.dat", inside);
        EXPECT_EQ(r.ok, ok) << r.error;
        EXPECT_EQ(inside.entries.size(), ok ? (text == two_blocks ? 2U : 1U) : 0U);
    }
    RomIndex index;
    const CatalogueResult missing = read_catalogue_file("/no/such/catalogue.dat", "x", index);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "No such file or directory");
}

// What was kept for a catalogue is given back only for the key it was kept
// under, every part of the key counting, and whole, a CRC-only ROM included.
TEST(KeptIndex, GivesBackOnlyWhatWasKeptForTheSameKey) {
    const fs::path dir = fs::temp_directory_path() / "romsig-kept-index-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path path = dir / "bench.xml";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(logiqx.c_str(), f);
    std::fclose(f);
    RomIndex read;
    ASSERT_TRUE(read_catalogue_file(path.string(), "bench.xml", read).ok);
    CatalogueKey key;
    ASSERT_TRUE(catalogue_key(path.string(), key));
    const std::string cache = (dir / "cache").string();
    store_cached_catalogue(cache, key, read, 0);

    RomIndex kept;
    ASSERT_TRUE(load_cached_catalogue(cache, key, kept));
    ASSERT_EQ(kept.entries.size(), read.entries.size());
    for (std::size_t k = 0; k < kept.entries.size(); ++k) {
        const RomEntry &a = kept.entries[k], &b = read.entries[k];
        EXPECT_EQ(std::tie(a.catalogue, a.set, a.name, a.status, a.size, a.has_crc32, a.crc32, a.has_sha1, a.sha1),
                  std::tie(b.catalogue, b.set, b.name, b.status, b.size, b.has_crc32, b.crc32, b.has_sha1, b.sha1));
    }
    EXPECT_TRUE(kept.entries[1].has_crc32 && !kept.entries[1].has_sha1);  // pm1.6f has a CRC-32 only
    EXPECT_EQ(kept.name_bytes, read.name_bytes);

    CatalogueKey other = key;
    other.size += 1;
    CatalogueKey later = key;
    later.mtime_ns += 1;  // a nanosecond is enough
    CatalogueKey replaced = key;
    replaced.inode += 1;
    CatalogueKey touched = key;
    touched.ctime_ns += 1;
    for (const CatalogueKey* k : {&other, &later, &replaced, &touched}) {
        RomIndex none;
        EXPECT_FALSE(load_cached_catalogue(cache, *k, none));
        EXPECT_TRUE(none.entries.empty());
    }
    // A byte of a ROM's name changed: only the closing CRC-64 can tell.
    const fs::path file = fs::directory_iterator(cache)->path();
    std::FILE* k = std::fopen(file.c_str(), "r+b");
    std::vector<char> bytes(static_cast<std::size_t>(fs::file_size(file)));
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), k), bytes.size());
    const auto at = std::string(bytes.begin(), bytes.end()).find("pm1.6e");
    ASSERT_NE(at, std::string::npos);
    std::fseek(k, static_cast<long>(at), SEEK_SET);
    std::fputc('q', k);
    std::fclose(k);
    RomIndex damaged;
    EXPECT_FALSE(load_cached_catalogue(cache, key, damaged));
    EXPECT_TRUE(damaged.entries.empty());
    fs::remove_all(dir);
}

} // namespace
} // namespace romsig

namespace romsig {
namespace {

// An emulator's whole -listxml, given by tests/listxml.sh with the counts
// its text gives: rom elements listed (with a hash and a dump), those with a
// crc and a sha1, distinct ROMs.
TEST(Listxml, ReadsEveryRomOfAWholeCatalogue) {
    const char* path = std::getenv("ROMSIG_LISTXML");
    const char* counts = std::getenv("ROMSIG_LISTXML_COUNTS");
    if (path == nullptr || counts == nullptr) GTEST_SKIP() << "run by listxml.sh where the emulator is installed";
    unsigned long long elements = 0, hashed = 0, distinct = 0;
    ASSERT_EQ(std::sscanf(counts, "%llu %llu %llu", &elements, &hashed, &distinct), 3);
    RomIndex index;
    const CatalogueResult r = read_catalogue_file(path, "listxml.xml", index);
    ASSERT_TRUE(r.ok) << "line " << r.error_line << ": " << r.error;
    rom_index_finish(index);
    EXPECT_EQ(index.entries.size(), elements);
    std::size_t both = 0;
    for (const RomEntry& e : index.entries) both += e.has_crc32 && e.has_sha1 ? 1 : 0;
    EXPECT_EQ(both, hashed);
    EXPECT_EQ(rom_index_distinct(index), distinct);
}

} // namespace
} // namespace romsig
