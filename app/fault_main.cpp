#include <cstdio>

#include "app/fault_tool.hpp"

int main(int argc, char** argv) {
    return romsig::run_fault(argc, argv, stdout, stderr);
}
