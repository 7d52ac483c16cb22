// The end of every tool's run: its output must have reached its destination
// before the run counts as a success.
#ifndef ROMSIG_APP_OUTPUT_HPP
#define ROMSIG_APP_OUTPUT_HPP

#include <cstdio>
#include <string>

namespace romsig {

// Flushes `out` and returns `status` when everything written reached it.
// Otherwise says "PROGRAM: write error: REASON" on `err` and returns
// `failure`; but a pipe whose reader has gone (`romsig-compare a b | head -3`)
// ends the run quietly with status 1, as SIGPIPE ends a tool on Unix.
int finish_output(std::FILE* out, std::FILE* err, const char* program, int status, int failure);

// The tools' version, as --version prints it after the tool's name.
const char* tool_version();

// An option none of a tool's own: --help (its usage and `help`) and
// --version on `out`, status 0, or else an unknown option, said on `err`
// with the usage, status 2. The status to end with.
int other_option(const std::string& arg, const char* program, const char* usage, const char* help, std::FILE* out,
                 std::FILE* err);

} // namespace romsig

#endif
