/*
 * Passes the arguments and standard streams to run_sum and exits with its status.
 */
#include <cstdio>

#include "app/sum_tool.hpp"

int main(int argc, char** argv) {
    return romsig::run_sum(argc, argv, stdout, stderr);
}
