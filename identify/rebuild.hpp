// A board's sets rebuilt from its dumps: each ROM whose bytes a dump gives
// back, the way it was read undone (halved, unpadded, its lane taken,
// swapped, inverted or its bits reversed back, its low nibbles, a wrong
// part setting undone), and only where the bytes then are the catalogued
// ROM's, by its size and every hash the catalogue gives.
#ifndef ROMSIG_IDENTIFY_REBUILD_HPP
#define ROMSIG_IDENTIFY_REBUILD_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "identify/board.hpp"
#include "identify/identify.hpp"

namespace romsig {

// The bytes of ROM `rom` that a dump gives back by its finding `m`, into
// `out`; false where the finding says no way back (a part of the ROM alone,
// a fault) or the bytes are not the ROM's.
bool rom_from_dump(const RomEntry& rom, const Match& m, const std::uint8_t* dump, std::size_t size,
                   std::vector<std::uint8_t>& out);

struct RebuiltRom {
    std::size_t entry = 0;  // the ROM, in its set
    std::size_t dump = no_dump;
    std::size_t match = 0;  // the dump's finding it was given back by
    std::vector<std::uint8_t> bytes;
};

// One per set block, its ROMs given back in the set's order.
struct RebuiltSet {
    std::string_view set;
    std::size_t roms = 0;  // the set's ROMs in all
    std::vector<RebuiltRom> rebuilt;
};

// Every block's ROMs that some dump gives back; `bytes(d)` is dump d's
// bytes, or null where they are not held.
std::vector<RebuiltSet> board_rebuild(const RomIndex& index, const std::vector<BoardDump>& dumps,
                                      const std::vector<SetBlock>& blocks,
                                      const std::function<const std::vector<std::uint8_t>*(std::size_t)>& bytes);

// True where `entry` is among those given back, in any set.
bool rebuilt_holds(const std::vector<RebuiltSet>& rebuilt, const RomIndex& index, std::size_t entry);

// How a ROM was given back: "from u6.bin", "from u6.bin, read as a part 2
// times its size, undone".
std::string rebuilt_how(const std::vector<BoardDump>& dumps, const RebuiltRom& r);

// What was written of a set to `path`: "rebuilt DIR/board.zip: 3 of 4
// ROMs", then each ROM and where it came from; or, where no dump gives back
// any ROM of it, one line saying so.
std::vector<std::string> rebuilt_lines(const RomIndex& index, const std::vector<BoardDump>& dumps, const RebuiltSet& set,
                                       const std::string& path);

} // namespace romsig

#endif
