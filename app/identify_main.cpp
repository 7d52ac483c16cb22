#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/identify_tool.hpp"

namespace {

// ${VARIABLE:-$HOME/fallback}, or empty where neither is set. A relative
// path in VARIABLE is ignored, as the XDG rules say.
std::string xdg_folder(const char* variable, const char* fallback) {
    const char* xdg = std::getenv(variable);
    const char* home = std::getenv("HOME");
    if (xdg != nullptr && *xdg == '/') return xdg;
    if (home != nullptr && *home != '\0') return std::string(home) + fallback;
    return "";
}

} // namespace

int main(int argc, char** argv) {
    const std::string data_home = xdg_folder("XDG_DATA_HOME", "/.local/share");
    const std::string cache_home = xdg_folder("XDG_CACHE_HOME", "/.cache");
    return romsig::run_identify(argc, argv, data_home.c_str(), cache_home.c_str(), stdout, stderr);
}
