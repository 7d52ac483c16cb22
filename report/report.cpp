/*
 * Prints a finished record as fixed-layout text, from top to bottom, computing no signature
 * itself. The column headings and the spaces in the format strings are aligned by hand, so a
 * change to one means changing the other. Numbers are zero-padded to their full width to keep the
 * columns steady.
 */
#include "report/report.hpp"

#include <cinttypes>

namespace romsig {

void print_report(std::FILE* out, const ReportValues& v) {
    std::fprintf(out, "\n\n");
    std::fprintf(out, "File Name = %s\n", v.file_name);
    std::fprintf(out, "File Size = %" PRIu64 " Bytes\n", v.size);
    std::fprintf(out, "\n");
    // Sixteen-bit values promote to int when passed to fprintf, while %X expects unsigned, hence
    // the casts. A sum of 0xAB prints as 00AB.
    std::fprintf(out, "CheckSum-16 = %04X\n", static_cast<unsigned>(v.checksum16));
    std::fprintf(out, "     CRC-16 = %04X\n", static_cast<unsigned>(v.crc16));
    std::fprintf(out, "     CRC-32 = %08" PRIX32 "\n", v.crc32);
    // Each word needs its eight digits: without the padding, a word such as 0x0000ABCD would
    // shorten the 40-digit digest.
    std::fprintf(out, "       sha1 = %08" PRIx32 "%08" PRIx32 "%08" PRIx32 "%08" PRIx32 "%08" PRIx32 "\n",
                 v.sha1[0], v.sha1[1], v.sha1[2], v.sha1[3], v.sha1[4]);
    std::fprintf(out, "\n\n");
    std::fprintf(out, "                  Signature Analysis\n");
    std::fprintf(out, "                                         Fluke 9100\n");
    std::fprintf(out, "         CatBox    6502NOP         Mask  Step  Signature\n");
    std::fprintf(out, "        --------  ---------        ----  ----  ---------\n");
    // The mask column is the bit's own weight, so bit 3 prints 08.
    for (unsigned bit = 0; bit < 8; ++bit) {
        // The Fluke 9100 with a one-bit mask and step 1 reads the CatBox
        // register of that bit, so the same value is printed again in hex.
        std::fprintf(out, "Bit %X =   %s      %s            %02X     %01X    %04X\n", bit,
                     render_signature(v.catbox[bit]).data(), render_signature(v.nop6502[bit]).data(), 1U << bit,
                     1U, static_cast<unsigned>(v.catbox[bit]));
    }
    std::fprintf(out, "\n");
    std::fprintf(out, "Fluke 9100 signature =              %02X     %01X    %04X\n", 255U, 1U,
                 static_cast<unsigned>(v.fluke9100));
    std::fprintf(out, "Fluke 9100 signature backwards =    %02X     %01X    %04X\n", 255U, 1U,
                 static_cast<unsigned>(v.fluke9100_backwards));
    std::fprintf(out, "\n");
    std::fprintf(out, "Fluke 9010 signature = %04X\n", static_cast<unsigned>(v.fluke9010));
    std::fprintf(out, "Fluke 9010A 8Bit signature = %04X\n\n\n", static_cast<unsigned>(v.fluke9010a));
}

} // namespace romsig
