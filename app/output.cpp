#include "app/output.hpp"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace romsig {

namespace {

// On Unix the signal ends the process before a write can fail this way.
// Windows has no SIGPIPE: the write fails, and its C library reports the
// pipe's error as EINVAL, so the system's own error code tells.
bool reader_gone() {
#ifdef _WIN32
    const DWORD error = GetLastError();
    return errno == EPIPE || error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
           error == ERROR_PIPE_NOT_CONNECTED;
#else
    return false;
#endif
}

} // namespace

const char* tool_version() { return ROMSIG_VERSION; }

int other_option(const std::string& arg, const char* program, const char* usage, const char* help, std::FILE* out,
                 std::FILE* err) {
    if (arg == "--help") {
        std::fputs(usage, out);
        std::fputs(help, out);
        return finish_output(out, err, program, 0, 2);
    }
    if (arg == "--version") {
        std::fprintf(out, "%s %s\n", program, tool_version());
        return finish_output(out, err, program, 0, 2);
    }
    std::fprintf(err, "%s: unknown option %s\n", program, arg.c_str());
    std::fputs(usage, err);
    return 2;
}

int finish_output(std::FILE* out, std::FILE* err, const char* program, int status, int failure) {
    if (std::fflush(out) == 0 && std::ferror(out) == 0) return status;
    if (reader_gone()) return 1;
    std::fprintf(err, "%s: write error: %s\n", program, std::strerror(errno));
    return failure;
}

} // namespace romsig
