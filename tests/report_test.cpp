#include "report/report.hpp"
#include "report/columns.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "test_support.hpp"

namespace romsig {
namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ReportValues digits_values() {
    ReportValues v;
    v.file_name = "digits.bin";
    v.size = 9;
    v.checksum16 = 0x01DD;
    v.crc16 = 0xBB3D;
    v.crc32 = 0xCBF43926;
    v.sha1 = {0xf7c3bc1d, 0x808e0473, 0x2adf6799, 0x65ccc34c, 0xa7ae3441};
    v.catbox = {0x0157, 0x00CD, 0x003C, 0x0003, 0x01FC, 0x01FC, 0x0000, 0x0000};
    v.nop6502 = {0x34F0, 0xF165, 0x0FE8, 0x000F, 0xF9CC, 0xF9CC, 0x0000, 0x0000};
    v.fluke9100 = 0x0C63;
    v.fluke9100_backwards = 0x5FBD;
    v.fluke9010 = 0xC13B;
    v.fluke9010a = 0xC13B;
    return v;
}

std::string report_text(const ReportValues& v) {
    return test::capture([&](std::FILE* f) { print_report(f, v); });
}

TEST(PrintReport, MatchesWorkedReportByteForByte) {
    EXPECT_EQ(report_text(digits_values()), read_text(ROMSIG_TEST_DATA "/digits.report"));
}

TEST(PrintReport, PrintsNameAndSizeUnchanged) {
    struct Row {
        const char* name;
        std::uint64_t size;
        const char* lines;
    };
    const Row rows[] = {
        {"E0.bin", 0, "File Name = E0.bin\nFile Size = 0 Bytes\n"},
        {"a b%s%d.bin", 1, "File Name = a b%s%d.bin\nFile Size = 1 Bytes\n"},
        {"../roms/u7.bin", 2048, "File Name = ../roms/u7.bin\nFile Size = 2048 Bytes\n"},
        // past 2^31 and 2^32, where a 32-bit signed count would go wrong
        {"big", 2147483653ULL, "File Name = big\nFile Size = 2147483653 Bytes\n"},
        {"huge", 4294967301ULL, "File Name = huge\nFile Size = 4294967301 Bytes\n"},
    };
    for (const Row& row : rows) {
        ReportValues v;
        v.file_name = row.name;
        v.size = row.size;
        const std::string text = report_text(v);
        EXPECT_EQ(text.substr(2, std::string(row.lines).size()), row.lines);
    }
}

TEST(PrintReport, HasThirtyOneLinesOfFixedWidth) {
    ReportValues v = digits_values();
    v.catbox.fill(0xFFFF);
    v.nop6502.fill(0xBEEF);
    const std::string text = report_text(v);
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        if (count >= 16 && count <= 23) {
            EXPECT_EQ(line.size(), 52U) << line;
        }
    }
    EXPECT_EQ(count, 31);
    EXPECT_NE(text.find("Bit 7 =   UUUU      CPPU            80     1    FFFF\n"),
              std::string::npos);
}

// Lines broken to fit: where the words allow, the best place first, each
// part within the columns and indented; what cannot be broken stays whole.
TEST(Columns, BreaksALineWhereItsWordsAllow) {
    struct Row {
        const char* what;
        std::string line;
        std::size_t indent, columns;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows = {
        {"fits", "u3.bin  bad: D3 stuck at 1", 8, 30, {"u3.bin  bad: D3 stuck at 1"}},
        {"after the last '; ' that fits, over a later ', '", "0x00: D1 (a, b); D2 (c, d), D3 e f", 6, 28,
         {"0x00: D1 (a, b);", "      D2 (c, d), D3 e f"}},
        {"after ': ' over ', '", "name  good: one, two, three four", 8, 24, {"name  good: one, two,", "        three four"}},
        {"before '(' as after ': '", "dump  bad?: not u1 of set (same size; CRC-32 X)", 8, 40,
         {"dump  bad?: not u1 of set", "        (same size; CRC-32 X)"}},
        {"inside parentheses only where outside has no place", "ab  (one; two three four five)", 4, 20,
         {"ab  (one; two three", "    four five)"}},
        {"over several lines, none left with only its indent", "key: alpha; beta; gamma; delta", 2, 14,
         {"key: alpha;", "  beta; gamma;", "  delta"}},
        {"a word wider than the room stays whole", "0x00: abcdefghijklmnopqrstuvwxyz", 6, 20,
         {"0x00: abcdefghijklmnopqrstuvwxyz"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(wrap_line(row.line, row.indent, row.columns), row.lines);
    }
    EXPECT_EQ(wrapped("key: alpha; beta", 2, 14), "key: alpha;\n  beta");
    EXPECT_EQ(second_column("  u3.bin    from d.bin"), 12U);
    EXPECT_EQ(second_column("one line"), 0U);
}

} // namespace
} // namespace romsig
