/*
 * Passes the arguments and standard streams to run_reads and exits with its status.
 */
#include <cstdio>

#include "app/reads_tool.hpp"

int main(int argc, char** argv) {
    return romsig::run_reads(argc, argv, stdout, stderr);
}
