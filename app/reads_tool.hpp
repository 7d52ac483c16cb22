// romsig-reads: several reads of one chip, held against each other as they
// stream in side by side; with --vote, the image most reads agree on
// written and reported. Exit status: 0 identical, 1 not, 2 trouble.
#ifndef ROMSIG_APP_READS_TOOL_HPP
#define ROMSIG_APP_READS_TOOL_HPP

#include <cstdio>

namespace romsig {

int run_reads(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

} // namespace romsig

#endif
