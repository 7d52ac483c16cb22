// The state of a board from the dumps of its chips: what each dump is, in
// a technician's words, and for each set that holds one, which of its ROMs
// are good, bad (and why), read another way, or still missing.
//
// The words, one line per finding:
//   good: u4.bin of bench
//   good (size and CRC-32 only; the catalogue has no SHA-1): u4.bin of bench
//   good: u4.bin of bench (file named u6.bin)        a chip in the wrong socket
//   read as a part 2 times its size: u9.bin of bench; set the programmer to 4096 bytes
//   read byte-swapped: u9.bin of bench
//   bad: D3 stuck at 1: u3.bin of bench
//   bad: 3 bytes differ from u3.bin of bench          each byte listed under it
//   bad?: not u3.bin of bench (same name and size; CRC-32 should be 6A243939); ...
//   blank: erased (all FF)
//   unknown: D7 is 0 in every byte
//   empty file
#ifndef ROMSIG_IDENTIFY_BOARD_HPP
#define ROMSIG_IDENTIFY_BOARD_HPP

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "findings/words.hpp"
#include "identify/identify.hpp"

namespace romsig {

// A finding's way, fault or what was seen, as the lines and the TSV say
// it: "a part 2 times its size", "D3 stuck at 1", "3 bytes differ",
// "erased (all FF)", "D7 is 0 in every byte"; empty for the others. The
// addresses in it are as wide as a dump of `size` bytes needs.
std::string match_how(const Match& m, std::uint64_t size);

// What to do, where a few words help: "set the programmer to 4096 bytes".
std::string match_advice(const Match& m);

// The lines under a finding: each differing byte, and what they point to.
std::vector<std::string> match_details(const Match& m, std::uint64_t size);

// One dump as it was given.
struct BoardDump {
    std::string file;      // the path, or ARCHIVE:MEMBER
    std::string own_name;  // the file's or member's name, without folders
    Identification id;
};

constexpr std::size_t no_dump = static_cast<std::size_t>(-1);

// One ROM of a set, with the best any dump is for it.
struct SetRom {
    std::size_t entry = 0;
    MatchKind kind = MatchKind::missing;  // good, read_as, bad or bad_unsure; else missing
    std::size_t dump = no_dump;           // the dump it came from
    std::size_t match = 0;                // and its finding
    std::size_t named_dump = no_dump;     // missing: a dump whose file has the ROM's name
};

// A set that another block's dumps already cover, told in one line.
struct SetMention {
    std::string_view set;
    std::string_view parent;
    bool bios = false;
    // A ROM of the block that the set does not list though a dump is of it:
    // the chip that rules the set out; `entry` of the block's ROM, or no_dump.
    std::size_t ruled_out_by = no_dump;
};

struct SetBlock {
    std::string_view catalogue;
    std::string_view set;
    std::string_view description;
    std::vector<SetRom> roms;  // in the set's order
    std::size_t good = 0, bad = 0, read_as = 0, missing = 0;
    std::size_t dumps_held = 0;
    std::vector<SetMention> also_in;
    std::string_view parent;
    bool bios = false;
    // One chip of another board among a board's: its one dump and the ROM
    // it is, said in one line; not one of the board's sets.
    bool foreign = false;
    std::size_t foreign_dump = no_dump;
    std::size_t foreign_entry = 0;
};

// Where a bad? dump could be any of several catalogued ROMs of its name and
// size, puts first the one of a set that another dump of the run is found
// in, so that it is the one named.
void board_prefer_candidates(const RomIndex& index, std::vector<BoardDump>& dumps);

// The blocks, ordered by how many dumps each set holds (good, read as or
// bad); a set whose held dumps an earlier block holds all of is an
// also_in of that block.
std::vector<SetBlock> board_sets(const RomIndex& index, const std::vector<BoardDump>& dumps);

// 0 when every dump is good and no ROM of a block is other than good, else 1.
int board_status(const std::vector<BoardDump>& dumps, const std::vector<SetBlock>& blocks);

// For people: one line per finding of each dump (`long_form`: a heading
// with its size, CRC-32 and SHA-1, its findings under it), the lines under
// a finding indented, then each set block. Write errors are left on the
// stream.
void print_board(std::FILE* out, const RomIndex& index, const std::vector<BoardDump>& dumps,
                 const std::vector<SetBlock>& blocks, bool long_form);

// The set blocks alone, each after an empty line, as print_board ends; or
// without `first_blank`, the first block without its empty line, as they
// stand by themselves.
void print_board_blocks(std::FILE* out, const RomIndex& index, const std::vector<BoardDump>& dumps,
                        const std::vector<SetBlock>& blocks, bool first_blank = true);

// A header, then one tab-separated line per dump, finding, set and ROM:
// file dump_size dump_crc32 verdict how catalogue set rom rom_size
// rom_crc32 rom_sha1 rom_status; verdict one of good read-as bad blank
// unknown missing; then, for each ROM of a block that no dump is good for,
// a line with file "-" and verdict missing. Absent values are "-".
void print_board_tsv(std::FILE* out, const RomIndex& index, const std::vector<BoardDump>& dumps,
                     const std::vector<SetBlock>& blocks);

// Every value the lines and the TSV show, as one JSON document: each dump
// with its size, CRC-32, SHA-1 and findings (each its verdict, its
// parameters, the ROMs it names and its words as printed), then each set
// block with its ROMs' states.
std::string board_json(const RomIndex& index, const std::vector<BoardDump>& dumps, const std::vector<SetBlock>& blocks);

// A Logiqx DAT of the ROMs of the blocks that no dump is good for and
// that `given_back(entry)` says no dump gives back either; a set with none
// such is left out.
std::string board_fixdat(const RomIndex& index, const std::vector<SetBlock>& blocks,
                         const std::function<bool(std::size_t)>& given_back = {});


// `s` as XML text in UTF-8: a byte that starts no UTF-8 sequence taken as
// Latin-1, the control characters XML cannot hold as '?'.
std::string xml_escaped(std::string_view s);

} // namespace romsig

#endif
