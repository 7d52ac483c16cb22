// A board's signature sheet: for each set of ROMs, a row per ROM in the
// set's order with the values a technician holds the board against (size,
// CheckSum-16, CRC-32, the Fluke 9010A, 9010 and 9100 signatures), and on
// request each data line's CatBox, 6502 NOP and Fluke 9100 signatures; every
// value the report's for that ROM.
#ifndef ROMSIG_SHEET_SHEET_HPP
#define ROMSIG_SHEET_SHEET_HPP

#include <cstdio>
#include <string>
#include <vector>

#include "findings/words.hpp"
#include "report/report.hpp"

namespace romsig {

struct SheetRom {
    std::string name;
    ReportValues values;  // its file_name left unused: `name` is the ROM's
    bool missing = false;      // a catalogued ROM no image of the set is
    bool not_in_set = false;   // an image the catalogued set does not list
};

struct SheetSet {
    std::string name;  // the archive or folder, or "" for images named one by one
    std::string catalogued;  // the catalogue's set its ROMs are named and ordered by, or ""
    std::vector<SheetRom> roms;
};

// The sheet for people, within 80 columns (a name longer than the name
// column goes on a line of its own, its values under it).
std::vector<PrintedLine> sheet_lines(const std::vector<SheetSet>& sets, bool per_bit);

// Those lines as the tool prints them.
void print_sheet(std::FILE* out, const std::vector<SheetSet>& sets, bool per_bit);

// A header, then a tab-separated line per ROM.
std::string sheet_tsv(const std::vector<SheetSet>& sets, bool per_bit);

// The same as one JSON document: each ROM's values as romsig --json gives them.
std::string sheet_json(const std::vector<SheetSet>& sets);

// The widest name kept in the name column.
constexpr std::size_t sheet_name_width = 16;

} // namespace romsig

#endif
