// Intel HEX and S-record texts to images, every refusal with its line, the
// same images as binutils makes of random layouts, and the views.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "formats/formats.hpp"
#include "test_support.hpp"

namespace romsig {
namespace {

using test::Bytes;

// One Intel HEX record with its checksum (the two's complement of the sum).
std::string ihex(unsigned type, unsigned address, const Bytes& data) {
    // The count and the address are cut to eight and sixteen bits by the casts, so a caller keeps
    // data to 255 bytes and addresses within 64 KiB, and reaches higher ones with a separate 02 or
    // 04 record. For type 0, address 0 and data {1} the bytes are 01 00 00 00 01, the sum is 2 and
    // the line is ":0100000001FE".
    Bytes bytes = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                   static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(type)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    // When the low byte of the sum is zero this gives 0x100, which the cast brings back to 00. The
    // sum of all bytes, checksum included, is therefore 0 modulo 256.
    bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    std::string line = ":";
    // Two digits and the terminating null that snprintf writes.
    char hex[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\n";
}

// One S-record with its checksum (the ones' complement of the sum).
std::string srec(unsigned type, unsigned address_bytes, std::uint64_t address, const Bytes& data) {
    // An S-record's count covers the address, the data and the checksum byte, hence the 1 added.
    // An S1 record with one data byte counts 2 + 1 + 1 = 4, where the Intel HEX count would be 1.
    Bytes bytes = {static_cast<std::uint8_t>(address_bytes + data.size() + 1)};
    // The address goes out high byte first: 0x123456 in three bytes gives 12, 34, 56. The test
    // comes before the decrement, so the unsigned index takes the values from address_bytes - 1
    // down to 0 and then stops.
    for (unsigned i = address_bytes; i-- > 0;) bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    // The cast keeps the low eight bits of the complement. For S1 at address 0 with data {1} the
    // sum is 4 + 1 = 5, so the checksum is FA.
    bytes.push_back(static_cast<std::uint8_t>(~sum));
    std::string line = "S" + std::to_string(type);
    char hex[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\n";
}

// The same text as ihex(1, 0, {}) gives: the only nonzero byte is the type, so the sum is 1 and
// the checksum FF.
const std::string hex_end = ":00000001FF\n";

// Lets a table row spell out an image with a long fill in its middle. The wrapped segment below is
// 2 + 0xFFFC + 2 bytes, just 64 KiB.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A row expects either an image or a refusal, and an empty error text is what marks the first
// kind. The defaults let a row that is read stop after its first address; a refused row still has
// to fill those two places, with {} and 0.
struct TextRow {
    TextRow(const char* what_, std::string text_, Bytes bytes_, std::uint64_t first_, std::size_t error_line_ = 0,
            std::string error_ = "")
        : what(what_), text(std::move(text_)), bytes(std::move(bytes_)), first(first_), error_line(error_line_),
          error(std::move(error_)) {}
    const char* what;
    std::string text;
    Bytes bytes;  // the image, where it is read
    // The address of bytes[0], the lowest one that holds data. Records without data do not move
    // it, nor do they stretch the image.
    std::uint64_t first;
    // Counted from 1, blank lines included. A missing end record is reported one past the last
    // line, so two records without an end give 3, while a file without data is refused at its end
    // record.
    std::size_t error_line;  // where it is refused
    std::string error;
};

void check(const TextRow& row, const TextImage& got) {
    SCOPED_TRACE(row.what);
    if (row.error.empty()) {
        // A failed ASSERT returns from this function only, so the caller's loop goes on with the
        // next row, and the trace names the row that failed.
        ASSERT_TRUE(got.ok) << "line " << got.error_line << ": " << got.error;
        EXPECT_EQ(got.bytes, row.bytes);
        EXPECT_EQ(got.first_address, row.first);
        // The last address is inclusive. A row that is read must therefore expect at least one
        // byte, or the subtraction would go one below the first address.
        EXPECT_EQ(got.last_address, row.first + row.bytes.size() - 1);
    } else {
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error_line, row.error_line);
        EXPECT_EQ(std::string(got.error), row.error);
        EXPECT_TRUE(got.bytes.empty());
    }
}

TEST(IntelHex, ReadsEveryRecordTypeAndRefusesEveryFault) {
    // The 02 record's value is multiplied by 16 and the 04 record's by 65536: 0x1000 and offset 4
    // give 0x10004, 0x0001 and offset 0x10 give 0x10010. In the row with a count longer than the
    // data the checksum F6 fits the bytes present, so the length alone is at fault. The 64 MiB row
    // puts a byte at 0x04000000, one past the largest image that starts at 0.
    const TextRow rows[] = {
        {"one data record", ihex(0, 0, {1, 2, 3, 4}) + hex_end, {1, 2, 3, 4}, 0},
        {"a gap is FF", ihex(0, 0, {1, 2}) + ihex(0, 4, {5}) + hex_end, {1, 2, 0xFF, 0xFF, 5}, 0},
        {"records out of order", ihex(0, 0x12, {9}) + ihex(0, 0x10, {7}) + hex_end, {7, 0xFF, 9}, 0x10},
        {"extended linear address (04)", ihex(4, 0, {0x00, 0x01}) + ihex(0, 0x0010, {0xAA}) + hex_end, {0xAA},
         0x10010},
        {"extended segment address (02)", ihex(2, 0, {0x10, 0x00}) + ihex(0, 0x0004, {0xBB}) + hex_end, {0xBB},
         0x10004},
        {"start addresses (03, 05) ignored",
         ihex(3, 0, {0, 0, 1, 0}) + ihex(5, 0, {0, 0, 0x80, 0}) + ihex(0, 0, {0x42}) + hex_end, {0x42}, 0},
        {"lower-case digits, CR LF, blank lines, text after the end",
         "\r\n:0100000042bd\r\n\r\n:00000001ff\r\nnot part of the file\n", {0x42}, 0},
        {"the same byte twice is no overlap", ihex(0, 0, {1, 2}) + ihex(0, 1, {2, 3}) + hex_end, {1, 2, 3}, 0},
        // As srec_cat places them: past its segment's end a record under 02
        // goes on at the segment's start; under 04 or none it runs on.
        {"a record wraps within its segment (02)",
         ihex(2, 0, {0x10, 0x00}) + ihex(0, 0xFFFE, {1, 2, 3, 4}) + hex_end,
         joined({{3, 4}, Bytes(0xFFFC, 0xFF), {1, 2}}), 0x10000},
        {"a record runs on past 64 KiB under 04", ihex(4, 0, {0x00, 0x01}) + ihex(0, 0xFFFE, {1, 2, 3, 4}) + hex_end,
         {1, 2, 3, 4}, 0x1FFFE},
        // Past 4 GiB the rest lands at address 0: an image of 4 GiB.
        {"an address wraps at 4 GiB", ihex(4, 0, {0xFF, 0xFF}) + ihex(0, 0xFFFE, {1, 2, 3, 4}) + hex_end, {}, 0, 2,
         "image over 64 MiB"},
        {"checksum mismatch", ihex(0, 0, {1}) + ":0100010002FD\n" + hex_end, {}, 0, 2, "checksum mismatch"},
        // The sum is 0x80: zero in its low seven bits only.
        {"checksum taken in eight bits", ":01000000017E\n" + hex_end, {}, 0, 1, "checksum mismatch"},
        {"blank lines count in line numbers", "\n\r\n" + ihex(0, 0, {1}) + "\n:01000000G2FD\n" + hex_end, {}, 0, 5,
         "bad character"},
        {"overlap with FF written before", ihex(0, 0, {0xFF, 2}) + ihex(0, 0, {0x12}) + hex_end, {}, 0, 2,
         "address overlaps an earlier record with other data"},
        {"records without data between", ihex(0, 0, {1}) + ihex(0, 0x100, {}) + ihex(0, 0xFFF0, {}) + ihex(0, 1, {2}) + hex_end,
         {1, 2}, 0},
        {"bad character in the data", ":01000000G2FD\n" + hex_end, {}, 0, 1, "bad character"},
        {"no colon", ihex(0, 0, {1}) + "0100010002FC\n" + hex_end, {}, 0, 2, "bad character"},
        {"count longer than the data", ":04000000010203F6\n" + hex_end, {}, 0, 1, "short record"},
        {"data longer than the count", ":0100000001020C\n" + hex_end, {}, 0, 1, "long record"},
        {"odd number of digits", ":010000000\n" + hex_end, {}, 0, 1, "short record"},
        {"unknown record type", ihex(0, 0, {1}) + ihex(6, 0, {1}) + hex_end, {}, 0, 2, "unknown record type"},
        {"address record of the wrong length", ihex(4, 0, {1}) + hex_end, {}, 0, 1, "bad address record"},
        {"overlap with other data", ihex(0, 0, {1, 2}) + ihex(0, 4, {5}) + ihex(0, 1, {3}) + hex_end, {}, 0, 3,
         "address overlaps an earlier record with other data"},
        {"image over 64 MiB", ihex(0, 0, {1}) + ihex(4, 0, {0x04, 0x00}) + ihex(0, 0, {2}) + hex_end, {}, 0, 3,
         "image over 64 MiB"},
        {"no end record", ihex(0, 0, {1}) + ihex(0, 1, {2}), {}, 0, 3, "no end record"},
        {"no data record", ihex(4, 0, {0, 1}) + hex_end, {}, 0, 2, "no data record"},
    };
    for (const TextRow& row : rows) check(row, parse_intel_hex(row.text.data(), row.text.size()));
}

TEST(SRecord, ReadsEveryRecordTypeAndRefusesEveryFault) {
    const std::string header = srec(0, 2, 0, {'u', '7'});
    // S5 and S6 carry their count in the address field, and it is held against the data records
    // read so far; headers and other count records are not among them. In "S10200FD" the checksum
    // is right, but a count of 2 leaves one byte for an address that needs two, so it is the
    // length that is refused.
    const TextRow rows[] = {
        {"S1 with a header and S9", header + srec(1, 2, 0x1000, {1, 2, 3}) + srec(9, 2, 0, {}), {1, 2, 3}, 0x1000},
        {"S2 and S8", srec(2, 3, 0x123456, {0xAB}) + srec(8, 3, 0, {}), {0xAB}, 0x123456},
        {"S3 and S7", srec(3, 4, 0x08000000, {0xCD, 0xEF}) + srec(7, 4, 0, {}), {0xCD, 0xEF}, 0x08000000},
        {"a count that misses a lost record",
         srec(1, 2, 0, {1}) + srec(1, 2, 2, {3}) + srec(5, 2, 3, {}) + srec(9, 2, 0, {}), {}, 0, 3,
         "record count mismatch: the file says 3, read 2"},
        {"S6 counts too", srec(1, 2, 0, {1}) + srec(6, 3, 0, {}) + srec(9, 2, 0, {}), {}, 0, 2,
         "record count mismatch: the file says 0, read 1"},
        {"S5 and S6 counts accepted", srec(1, 2, 0, {9}) + srec(5, 2, 1, {}) + srec(6, 3, 1, {}) + srec(9, 2, 0, {}),
         {9}, 0},
        {"a gap is FF", srec(1, 2, 0, {1}) + srec(1, 2, 3, {4}) + srec(9, 2, 0, {}), {1, 0xFF, 0xFF, 4}, 0},
        {"lower-case digits, CR LF", "S1040000aa51\r\nS9030000fc\r\n", {0xAA}, 0},
        {"checksum mismatch", header + "S1040000AA52\n" + srec(9, 2, 0, {}), {}, 0, 2, "checksum mismatch"},
        {"bad character", "S10400X0AA51\n" + srec(9, 2, 0, {}), {}, 0, 1, "bad character"},
        {"no S", srec(1, 2, 0, {1}) + "X1040000AA51\n", {}, 0, 2, "bad character"},
        {"count longer than the data", "S1050000AA50\n" + srec(9, 2, 0, {}), {}, 0, 1, "short record"},
        {"count shorter than the address", "S10200FD\n" + srec(9, 2, 0, {}), {}, 0, 1, "short record"},
        {"data longer than the count", "S1030000AA51\n" + srec(9, 2, 0, {}), {}, 0, 1, "long record"},
        {"unknown record type", srec(1, 2, 0, {1}) + srec(4, 2, 0, {1}) + srec(9, 2, 0, {}), {}, 0, 2,
         "unknown record type"},
        {"overlap with other data", srec(1, 2, 0, {1, 2}) + srec(1, 2, 1, {3}) + srec(9, 2, 0, {}), {}, 0, 2,
         "address overlaps an earlier record with other data"},
        {"image over 64 MiB", srec(3, 4, 0, {1}) + srec(3, 4, 0x04000000, {2}) + srec(7, 4, 0, {}), {}, 0, 2,
         "image over 64 MiB"},
        {"no end record", header + srec(1, 2, 0, {1}), {}, 0, 3, "no end record"},
        {"no data record", header + srec(9, 2, 0, {}), {}, 0, 2, "no data record"},
    };
    for (const TextRow& row : rows) check(row, parse_s_record(row.text.data(), row.text.size()));
}

// Random images in several layouts, written as Intel HEX here, and read back
// by objcopy into a binary image and into S-records, which are read again.
std::string run(const std::string& command) {
    // Zero means that the shell ran and the command succeeded. Success is turned into an empty
    // string so that a failed comparison with "" prints the command itself.
    const int status = std::system(command.c_str());
    return status == 0 ? "" : "failed: " + command;
}

Bytes read_file(const std::filesystem::path& path) {
    // Binary mode keeps every byte as it is on disk. A file that cannot be opened gives an empty
    // result, which then differs from the image expected.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string read_text(const std::filesystem::path& path) {
    const Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

TEST(TextFormats, ReadTheImagesObjcopyMakes) {
    // Without objcopy there is nothing to compare with, so the test is skipped instead of failing.
    // Only the exit status matters here, so the output is thrown away.
    if (std::system("objcopy --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "objcopy (binutils) not found";
    namespace fs = std::filesystem;
    // The process number keeps test runs at the same time from writing over each other's files.
    const fs::path dir = fs::temp_directory_path() / ("romsig-formats-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The seed is fixed, so a layout that fails gets the same bytes on the next run.
    test::SplitMix64 rng{51};
    // A size is at least 1, because the last address is worked out as address + size - 1.
    struct Segment {
        std::uint64_t address;
        std::size_t size;
    };
    const std::vector<std::vector<Segment>> layouts = {
        {{0, 1}},
        {{0, 2048}},
        {{0x8000, 4096}},
        {{0, 100}, {0x300, 77}},                 // a gap
        {{0xFFF0, 70000}},                       // across 64 KiB lines: 04 records
        {{0x20000, 16}, {0x0, 16}, {0x1000, 1}}, // out of order
    };
    for (std::size_t n = 0; n < layouts.size(); ++n) {
        SCOPED_TRACE("layout " + std::to_string(n));
        std::string text;
        std::uint64_t first = ~std::uint64_t{0}, last = 0;
        for (const Segment& s : layouts[n]) {
            const Bytes data = rng.bytes(s.size);
            first = std::min(first, s.address);
            last = std::max(last, s.address + s.size - 1);
            // No address shifted right by 16 can equal this, so every segment begins with its own
            // 04 record, even for upper half 0. The last layout needs that: after 0x20000 it goes
            // back to 0x0, and the old upper half would otherwise still hold.
            std::uint64_t upper = ~std::uint64_t{0};
            for (std::size_t at = 0; at < s.size;) {
                const std::uint64_t address = s.address + at;
                if (address >> 16 != upper) {
                    upper = address >> 16;
                    text += ihex(4, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
                }
                // Records of up to 32 bytes that do not cross a 64 KiB line.
                const std::size_t room = 0x10000 - (address & 0xFFFF);
                // The room left is at least 1, so every pass moves forward. From 0xFFF0 it is 16,
                // which gives a record of 16 bytes; the next address is 0x10000, whose new upper
                // half calls for another 04 record.
                const std::size_t length = std::min({std::size_t{32}, s.size - at, room});
                text += ihex(0, static_cast<unsigned>(address & 0xFFFF),
                             Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                   data.begin() + static_cast<std::ptrdiff_t>(at + length)));
                at += length;
            }
        }
        // One end record closes all segments. The stream on the next line is a temporary, so the
        // file is flushed and closed before objcopy opens it.
        text += hex_end;
        { std::ofstream(dir / "image.hex", std::ios::binary) << text; }
        // The opening quote is closed after the file name in each command below, so a temporary
        // path with spaces stays one argument.
        const std::string d = "'" + dir.string() + "/";
        // The fill has to be the parser's own FF, or the layouts with gaps would differ between
        // their segments. The binary file starts at the lowest address and does not record it,
        // which is why the addresses are checked against the layout instead.
        ASSERT_EQ(run("objcopy -I ihex -O binary --gap-fill 0xFF " + d + "image.hex' " + d + "hex.bin'"), "");
        ASSERT_EQ(run("objcopy -I ihex -O srec " + d + "image.hex' " + d + "image.s19'"), "");
        // Turning the S-records back into a binary shows that they still hold the same image, so a
        // later difference points to parse_s_record and not to the conversion.
        ASSERT_EQ(run("objcopy -I srec -O binary --gap-fill 0xFF " + d + "image.s19' " + d + "srec.bin'"), "");
        const Bytes want = read_file(dir / "hex.bin");
        EXPECT_EQ(read_file(dir / "srec.bin"), want);
        const TextImage hex = parse_intel_hex(text.data(), text.size());
        ASSERT_TRUE(hex.ok) << hex.error_line << ": " << hex.error;
        EXPECT_EQ(hex.bytes, want);
        EXPECT_EQ(hex.first_address, first);
        EXPECT_EQ(hex.last_address, last);
        const std::string s19 = read_text(dir / "image.s19");
        const TextImage s = parse_s_record(s19.data(), s19.size());
        ASSERT_TRUE(s.ok) << s.error_line << ": " << s.error;
        EXPECT_EQ(s.bytes, want);
        EXPECT_EQ(s.first_address, first);
    }
    // Reached only when no ASSERT has failed; after one that did, the files of that layout stay in
    // the directory.
    fs::remove_all(dir);
}

TEST(TextFormats, TakeAnImageOfExactly64MiB) {
    // From 0x0000000 to 0x3FFFFFF, the largest a text file may describe.
    const std::string text = ihex(0, 0, {1}) + ihex(4, 0, {0x03, 0xFF}) + ihex(0, 0xFFFF, {2}) + hex_end;
    const TextImage image = parse_intel_hex(text.data(), text.size());
    ASSERT_TRUE(image.ok) << image.error;
    // The upper half 0x03FF and offset 0xFFFF make 0x3FFFFFF, so with a first byte at 0 the size
    // is 0x4000000, just the limit. The tables above refuse an image one byte longer.
    EXPECT_EQ(image.bytes.size(), text_image_max_size);
    EXPECT_EQ(image.bytes.front(), 1);
    EXPECT_EQ(image.bytes[1], 0xFF);
    EXPECT_EQ(image.bytes.back(), 2);
    EXPECT_EQ(image.last_address, 0x3FFFFFFU);
}

TEST(ImageViews, AreTheSlicesOfTheImage) {
    // As Python's image[0::2], image[1::2] and image[start:start + length].
    const Bytes image = {0, 1, 2, 3, 4};
    // The size passed decides how much is read, not the vector: with 4 the last of the five bytes
    // is left out.
    EXPECT_EQ(even_bytes(image.data(), 5), (Bytes{0, 2, 4}));
    EXPECT_EQ(odd_bytes(image.data(), 5), (Bytes{1, 3}));
    EXPECT_EQ(even_bytes(image.data(), 4), (Bytes{0, 2}));
    EXPECT_EQ(odd_bytes(image.data(), 1), Bytes{});
    EXPECT_EQ(odd_bytes(image.data(), 4), (Bytes{1, 3}));  // an even length keeps its last byte
    // A null pointer is accepted when the size is 0.
    EXPECT_EQ(even_bytes(nullptr, 0), Bytes{});
    // The arguments are image size, start and length. A range may end exactly at the image's end,
    // as 0 + 5 and 4 + 1 do.
    EXPECT_TRUE(range_inside(5, 0, 5));
    EXPECT_TRUE(range_inside(5, 4, 1));
    EXPECT_FALSE(range_inside(5, 4, 2));   // runs past the end
    EXPECT_FALSE(range_inside(5, 5, 1));   // starts at the end
    EXPECT_FALSE(range_inside(5, 1, 0));   // empty
    // In 64 bits 2 + (2^64 - 1) comes to 1, which a plain test of the sum against 5 would let
    // through.
    EXPECT_FALSE(range_inside(5, 2, ~std::uint64_t{0}));  // start + length would wrap
}

} // namespace
} // namespace romsig
