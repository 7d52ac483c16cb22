/*
 * Hands the process's arguments and standard streams to run_compare.
 */
#include <cstdio>

#include "app/compare_tool.hpp"

int main(int argc, char** argv) {
    return romsig::run_compare(argc, argv, stdout, stderr);
}
