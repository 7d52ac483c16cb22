/*
 * Passes the arguments and standard streams to romsig::run and exits with its status.
 */
#include <cstdio>

#include "app/driver.hpp"

int main(int argc, char** argv) {
    return romsig::run(argc, argv, stdout, stderr);
}
