// The 31-line report and the record that carries every value it prints.
#ifndef ROMSIG_REPORT_REPORT_HPP
#define ROMSIG_REPORT_REPORT_HPP

#include <array>
#include <cstdint>
#include <cstdio>

#include "signature/signature.hpp"

namespace romsig {

struct ReportValues {
    const char* file_name = "";
    // 64 bits so that images of 2 GiB and more print their true size.
    std::uint64_t size = 0;
    std::uint16_t checksum16 = 0;
    std::uint16_t crc16 = 0;
    std::uint32_t crc32 = 0;
    std::array<std::uint32_t, 5> sha1{};
    std::array<Signature, 8> catbox{};
    std::array<Signature, 8> nop6502{};
    Signature fluke9100 = 0;
    Signature fluke9100_backwards = 0;
    Signature fluke9010 = 0;
    Signature fluke9010a = 0;
};

// Writes the whole report to `out`. Write errors are left on the stream for
// the caller to find with ferror().
void print_report(std::FILE* out, const ReportValues& values);

} // namespace romsig

#endif
