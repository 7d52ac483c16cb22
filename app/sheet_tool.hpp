// romsig-sheet: the signature sheet of a board's sets (zips, 7z archives,
// folders of images, or images named one by one). Exit status: 0 every ROM
// on the sheet, 2 trouble (an unreadable file said, passed over, and the
// sheet of the rest printed).
#ifndef ROMSIG_APP_SHEET_TOOL_HPP
#define ROMSIG_APP_SHEET_TOOL_HPP

#include <cstdio>

namespace romsig {

int run_sheet(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

} // namespace romsig

#endif
