// romsig-fault: the known-good image and the values a tester read, and
// which fault of the chip, its socket or the board gives them. Exit status:
// 0 found, 1 not, 2 trouble.
#ifndef ROMSIG_APP_FAULT_TOOL_HPP
#define ROMSIG_APP_FAULT_TOOL_HPP

#include <cstdio>

namespace romsig {

int run_fault(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

} // namespace romsig

#endif
