// romsig-sum: every checksum of each image, or which of them a number is.
// Exit status with a number: 0 found, 1 not, 2 trouble; without: 0, or 2.
#ifndef ROMSIG_APP_SUM_TOOL_HPP
#define ROMSIG_APP_SUM_TOOL_HPP

#include <cstdio>

namespace romsig {

int run_sum(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

} // namespace romsig

#endif
