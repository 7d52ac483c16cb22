#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/identify_tool.hpp"

int main(int argc, char** argv) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string data_home;
    if (xdg != nullptr && *xdg != '\0') {
        data_home = xdg;
    } else if (home != nullptr && *home != '\0') {
        data_home = std::string(home) + "/.local/share";
    }
    return romsig::run_identify(argc, argv, data_home.c_str(), stdout, stderr);
}
