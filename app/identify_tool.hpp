// romsig-identify: which catalogued ROM each dump is. Exit status 0 when
// every dump is a catalogued ROM exactly, 1 otherwise, 2 on trouble.
#ifndef ROMSIG_APP_IDENTIFY_TOOL_HPP
#define ROMSIG_APP_IDENTIFY_TOOL_HPP

#include <cstdio>

namespace romsig {

// `data_home` stands for ${XDG_DATA_HOME:-$HOME/.local/share}, where the
// catalogues and ROM sets are sought when none is given, and `cache_home`
// for ${XDG_CACHE_HOME:-$HOME/.cache}, where what catalogues gave is kept
// (none kept where it is empty).
int run_identify(int argc, const char* const* argv, const char* data_home, const char* cache_home, std::FILE* out,
                 std::FILE* err);

} // namespace romsig

#endif
