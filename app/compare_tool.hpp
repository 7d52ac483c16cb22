// romsig-compare: a known-good image and a dump, read whole, compared, and
// the comparison printed. Exit status as cmp's: 0 identical, 1 different,
// 2 trouble.
#ifndef ROMSIG_APP_COMPARE_TOOL_HPP
#define ROMSIG_APP_COMPARE_TOOL_HPP

#include <cstddef>
#include <cstdio>

namespace romsig {

int run_compare(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

} // namespace romsig

#endif
