// ClrMamePro's text catalogues read into a RomIndex:
//
//   clrmamepro ( name "Bench ROMs" )
//   game ( name pacman rom ( name pm1.6e size 2048 crc 0c944964 sha1 ... ) )
//
// A block is a word and its parenthesised fields; "game", "machine" and
// "resource" blocks hold the sets, each "rom" in them one ROM with `name`,
// `size` (decimal, or hexadecimal after 0x), `crc` and `sha1`
// (hexadecimal in either case; either hash may be missing) and `status` or
// `flags` (baddump, nodump ...); a ROM with no hash or no dump is left out.
// Other fields and blocks are passed over. Words are separated by blanks; a
// quoted word may hold blanks. Nothing is guessed: a text cut short, an
// unbalanced parenthesis, a bad number or hash, or a ROM whose size is
// past 2^40 bytes is refused with its line.
#ifndef ROMSIG_IDENTIFY_CLRMAMEPRO_HPP
#define ROMSIG_IDENTIFY_CLRMAMEPRO_HPP

#include <cstddef>
#include <cstdint>
#include <string>

#include "identify/identify.hpp"

namespace romsig {

// The largest ROM a catalogue may list, and the longest word it may hold.
constexpr std::uint64_t catalogue_rom_max_size = std::uint64_t{1} << 40;
constexpr std::size_t catalogue_word_max_length = 4096;
// The most ROMs all catalogues of one run may list together (six times an
// emulator's whole catalogue), so that memory stays bounded whatever a
// catalogue, or the archive it is inflated from, holds.
constexpr std::size_t catalogue_max_roms = std::size_t{1} << 21;
// And the most bytes of names they may hold together, each catalogue's and
// set's name once and each ROM's own (the emulator's whole catalogue holds
// about 5.4 MiB), so that no catalogue grows memory past it by its names.
constexpr std::uint64_t catalogue_max_name_bytes = std::uint64_t{256} << 20;

struct CatalogueResult {
    bool ok = false;
    std::size_t roms = 0;     // entries added
    std::size_t error_line = 0;
    std::string error;        // why it was refused
    std::string member;       // the archive member it was refused in, if any
};

// The fields every kind of catalogue writes alike: a size, decimal or
// hexadecimal after 0x, and a hash of exactly `digits` hexadecimal digits
// (either case) into 32-bit words, first word first.
bool parse_catalogue_size(const std::string& text, std::uint64_t& size);
bool parse_catalogue_hex(const std::string& text, std::size_t digits, std::uint32_t* words);

// Why a catalogue is refused at its ROM number catalogue_max_roms.
std::string too_many_roms();

// Why `index` cannot take `roms` more entries with `name_bytes` more bytes of
// names (too many ROMs, or too many names), or empty where it can.
std::string catalogue_index_refusal(const RomIndex& index, std::size_t roms, std::uint64_t name_bytes);

// Why a ROM of `size` bytes is refused, or empty where it is not: one of
// 0 bytes is an empty file, one past 2^40 bytes no ROM.
std::string catalogue_size_refusal(std::uint64_t size);

// Whether a catalogue's entry goes into the index: it has a hash to match,
// and a dump (a "nodump" entry has none); the others are left out, and not
// counted.
bool catalogue_entry_listed(const RomEntry& entry);

// An XML catalogue's `rom` element from its attributes (null where absent)
// into `entry`, its set and catalogue left as they are: why it is refused
// ("bad size 12x", "bad crc 123"), or empty where it is not; then whether
// it is listed at all is catalogue_entry_listed's.
std::string catalogue_rom_entry(const char* name, const char* size, const char* crc, const char* sha1,
                                const char* status, RomEntry& entry);

// Adds every ROM of the `size` bytes of `text` to `index`, under the
// catalogue's own name, else `file_name`; where it is refused, nothing.
CatalogueResult read_clrmamepro(const char* text, std::size_t size, const std::string& file_name, RomIndex& index);

} // namespace romsig

#endif
