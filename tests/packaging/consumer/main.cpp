#include <romsig/romsig.hpp>

#include <cstdint>
#include <cstdio>

int main() {
    const std::uint8_t image[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

    // One pass over the buffer gives every value of the report.
    const romsig::ReportValues values = romsig::compute_report_values("digits.bin", image, sizeof image);
    romsig::print_report(stdout, values);
    std::printf("CRC-32 %08X, Fluke 9010 %04X\n", static_cast<unsigned>(values.crc32),
                static_cast<unsigned>(values.fluke9010));
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
