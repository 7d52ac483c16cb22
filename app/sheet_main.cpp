#include <cstdio>

#include "app/sheet_tool.hpp"

int main(int argc, char** argv) {
    return romsig::run_sheet(argc, argv, stdout, stderr);
}
