// The run: command line, open, the first pass, the sixteen re-read passes,
// the report, and the exit status.
#ifndef ROMSIG_APP_DRIVER_HPP
#define ROMSIG_APP_DRIVER_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "report/first_pass.hpp"
#include "signature/fluke9100.hpp"

namespace romsig {

// Large enough that a pass costs few library calls, small enough for the stack.
constexpr std::size_t read_block_size = std::size_t{1} << 16;
using ReadBuffer = std::array<std::uint8_t, read_block_size>;

enum class PassStatus {
    ok,
    read_error,
    // A re-read pass delivered a different number of bytes than the first,
    // or the re-read passes disagree with what the first pass predicts.
    changed,
    // The path opened but names a directory (Linux lets fopen succeed).
    directory,
};

// The message the tool prints in place of the report when a pass ends with
// `status` (empty for ok), with its empty lines and trailing space.
const char* pass_failure_message(PassStatus status);

using RereadResult = Fluke9100Signatures;

// Reads `in` from its current position to end of file into `acc`. The only
// text it can write to `out` is the digest's length-overflow message.
PassStatus run_first_pass(std::FILE* in, ReadBuffer& buffer, FirstPass& acc, std::FILE* out);

// Rewinds and reads `in` sixteen times, one bit plane per pass; every pass
// must deliver exactly `size` bytes.
PassStatus run_reread_passes(std::FILE* in, ReadBuffer& buffer, std::uint64_t size,
                             RereadResult& result);

// Everything after the open: the passes over `in`, then the report or one
// message. Input that can be set back to its start is read from there
// seventeen times, and the re-read passes must agree with the first;
// anything else (a pipe, a terminal) is read once from where it stands.
// Returns the exit status; `in` is left open.
int run_stream(const char* file_name, std::FILE* in, std::FILE* out, std::FILE* err);

// The whole tool. Returns the exit status.
int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

} // namespace romsig

#endif
