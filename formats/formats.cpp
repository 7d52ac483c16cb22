/*
 * Turns Intel HEX or Motorola S-record text into one flat binary image, with small helpers for
 * splitting an image or checking a range. Each parser walks the text line by line, decodes and
 * checks a line, and notes where its data belongs without placing it. The notes are assembled into
 * the image only once an end record has been seen. A refusal stores line and reason in the
 * parser's result, which then goes back to the caller.
 */
#include "formats/formats.hpp"

#include <algorithm>
#include <utility>

namespace romsig {

namespace {

// One record's data at its absolute address, and the line it came from.
struct Record {
    std::uint64_t address = 0;
    std::size_t line = 0;
    std::size_t at = 0;  // into Parser::data
    std::size_t length = 0;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

struct Parser {
    std::vector<Record> records;
    std::vector<std::uint8_t> data;
    TextImage result;

    // The constant false lets a caller record the fault and stop the walk in one return, since
    // each_line ends at the first false.
    bool refuse(std::size_t line, std::string reason) {
        result.ok = false;
        result.error_line = line;
        result.error = std::move(reason);
        return false;
    }
};

// The bytes of a record line after its start character: pairs of hex
// digits, all of them.
bool decode(const char* p, std::size_t n, std::vector<std::uint8_t>& bytes, Parser& parser, std::size_t line) {
    bytes.clear();
    // With every character checked first, hex_value cannot give -1 in the pair loop below.
    for (std::size_t i = 0; i < n; ++i) {
        if (hex_value(p[i]) < 0) return parser.refuse(line, "bad character");
    }
    if (n % 2 != 0) return parser.refuse(line, "short record");
    for (std::size_t i = 0; i < n; i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(hex_value(p[i]) * 16 + hex_value(p[i + 1])));
    }
    return true;
}

// Every data record's bytes into one image, FF between them. A file whose
// records hold no data at all describes no image, and is refused at its end.
TextImage assemble(Parser& parser, std::size_t end_line) {
    // These start values are crossed. The first record with data puts them in order, so first >
    // last afterwards means no data, while a single byte at address 0 still counts.
    std::uint64_t first = ~std::uint64_t{0}, last = 0;
    for (const Record& r : parser.records) {
        if (r.length == 0) continue;
        first = std::min(first, r.address);
        last = std::max(last, r.address + r.length - 1);
        // Tested before anything is allocated. Bytes at 0 and 0x4000000 span 0x4000001, one over
        // the limit, although only two bytes were given.
        if (last - first + 1 > text_image_max_size) {
            parser.refuse(r.line, "image over 64 MiB");
            return parser.result;
        }
    }
    TextImage& image = parser.result;
    if (first > last) {
        parser.refuse(end_line, "no data record");
        return image;
    }
    const auto size = static_cast<std::size_t>(last - first + 1);
    image.bytes.assign(size, 0xFF);
    // A gap and a data byte of FF look alike in the image. With this, 00 over a gap is accepted,
    // 00 over a recorded FF is refused, and repeating the same value is allowed.
    std::vector<bool> written(size, false);
    for (const Record& r : parser.records) {
        for (std::size_t i = 0; i < r.length; ++i) {
            const auto at = static_cast<std::size_t>(r.address - first) + i;
            const std::uint8_t b = parser.data[r.at + i];
            if (written[at] && image.bytes[at] != b) {
                parser.refuse(r.line, "address overlaps an earlier record with other data");
                image.bytes.clear();
                return image;
            }
            written[at] = true;
            image.bytes[at] = b;
        }
    }
    image.ok = true;
    image.first_address = first;
    image.last_address = last;
    return image;
}

// Calls `record(line, p, n)` for each line that is not blank, with its
// line end (LF or CR LF) and any trailing blanks taken off.
template <typename Record>
bool each_line(const char* text, std::size_t size, Record record) {
    // Blank lines are counted too, so the numbers agree with a text editor. Leading blanks are
    // kept and reach the callback, which is handed at least one character and may read p[0]
    // unchecked.
    std::size_t line = 0;
    for (std::size_t at = 0; at < size;) {
        ++line;
        std::size_t end = at;
        while (end < size && text[end] != '\n') ++end;
        std::size_t stop = end;
        while (stop > at && (text[stop - 1] == '\r' || text[stop - 1] == ' ' || text[stop - 1] == '\t')) --stop;
        if (stop > at && !record(line, text + at, stop - at)) return false;
        at = end + 1;
    }
    return true;
}

} // namespace

TextImage parse_intel_hex(const char* text, std::size_t size) {
    Parser parser;
    std::vector<std::uint8_t> bytes;
    std::uint64_t base = 0;
    bool segmented = false;  // under a type 02 record: offsets wrap within the segment
    bool ended = false;
    std::size_t last_line = 0, end_line = 0;
    const bool read = each_line(text, size, [&](std::size_t line, const char* p, std::size_t n) {
        last_line = line;
        if (ended) return true;  // what follows the end record is not part of the file
        if (p[0] != ':') return parser.refuse(line, "bad character");
        if (!decode(p + 1, n - 1, bytes, parser, line)) return false;
        // Besides its data a record has five bytes: count, two address bytes, type and checksum.
        // :0100000041BE decodes to six, which fits its count of 1, and they add up to 0x100, whose
        // low byte is the 0 asked for below.
        if (bytes.size() < 5 || bytes.size() < 5U + bytes[0]) return parser.refuse(line, "short record");
        if (bytes.size() > 5U + bytes[0]) return parser.refuse(line, "long record");
        unsigned sum = 0;
        for (std::uint8_t b : bytes) sum += b;
        if ((sum & 0xFFU) != 0) return parser.refuse(line, "checksum mismatch");
        const std::size_t length = bytes[0];
        const unsigned offset = (unsigned{bytes[1]} << 8) | bytes[2];
        const std::uint8_t* payload = bytes.data() + 4;
        switch (bytes[3]) {
        case 0x00: {
            // Where the bytes run past the segment's end or past 4 GiB, the
            // rest goes to the segment's start or to address 0.
            const std::uint64_t start = (base + offset) & 0xFFFFFFFFU;
            // In a segment, four bytes at offset 0xFFFE have room for 2, and the other two go to
            // the segment's base. In linear mode with base 0 the same record runs on into the next
            // 64 KiB.
            const std::uint64_t room = segmented ? 0x10000U - offset : (std::uint64_t{1} << 32) - start;
            const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(length, room));
            // A record without data places nothing: kept, it would cost memory by the line.
            if (first != 0) parser.records.push_back({start, line, parser.data.size(), first});
            // Both pieces point into the payload appended just below, so their positions must be
            // taken before that insert changes data.size().
            if (first < length) {
                parser.records.push_back({segmented ? base : 0, line, parser.data.size() + first, length - first});
            }
            parser.data.insert(parser.data.end(), payload, payload + length);
            return true;
        }
        case 0x01:
            ended = true;
            end_line = line;
            return true;
        case 0x02:
        case 0x04: {
            if (length != 2) return parser.refuse(line, "bad address record");
            const std::uint64_t value = (std::uint64_t{payload[0]} << 8) | payload[1];
            segmented = bytes[3] == 0x02;
            // Either kind replaces the earlier base instead of adding to it. A value of 0x1000
            // gives 0x10000 in a type 02 record and 0x10000000 in a type 04 record.
            base = segmented ? value << 4 : value << 16;
            return true;
        }
        case 0x03:
        case 0x05:
            return true;
        default:
            return parser.refuse(line, "unknown record type");
        }
    });
    if (!read) return parser.result;
    if (!ended) {
        parser.refuse(last_line + 1, "no end record");
        return parser.result;
    }
    return assemble(parser, end_line);
}

TextImage parse_s_record(const char* text, std::size_t size) {
    Parser parser;
    std::vector<std::uint8_t> bytes;
    bool ended = false;
    std::size_t last_line = 0, end_line = 0;
    std::uint64_t data_records = 0;
    const bool read = each_line(text, size, [&](std::size_t line, const char* p, std::size_t n) {
        last_line = line;
        if (ended) return true;
        if (p[0] != 'S' || n < 2) return parser.refuse(line, "bad character");
        const char type = p[1];
        if (type < '0' || type > '9') return parser.refuse(line, "bad character");
        if (!decode(p + 2, n - 2, bytes, parser, line)) return false;
        // The count covers address, data and checksum but not itself. S9030000FC has count 3 and
        // four bytes; 03 + 00 + 00 is 3, whose complement is FC.
        if (bytes.empty() || bytes.size() < 1U + bytes[0]) return parser.refuse(line, "short record");
        if (bytes.size() > 1U + bytes[0]) return parser.refuse(line, "long record");
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
        if (((~sum) & 0xFFU) != bytes.back()) return parser.refuse(line, "checksum mismatch");
        // Address bytes by record type; 4 is unassigned.
        static constexpr int address_bytes[10] = {2, 2, 3, 4, -1, 2, 3, 4, 3, 2};
        const int width = address_bytes[type - '0'];
        if (width < 0) return parser.refuse(line, "unknown record type");
        // Must come before length is worked out, since that subtraction is unsigned and would
        // wrap. An S1 record with count 0x13 has 19 - 1 - 2 = 16 data bytes.
        if (bytes[0] < width + 1) return parser.refuse(line, "short record");
        std::uint64_t address = 0;
        for (int i = 0; i < width; ++i) address = (address << 8) | bytes[1 + i];
        const std::size_t length = bytes[0] - 1U - static_cast<unsigned>(width);
        if (type >= '1' && type <= '3') {
            ++data_records;
            if (length != 0) parser.records.push_back({address, line, parser.data.size(), length});
            parser.data.insert(parser.data.end(), bytes.data() + 1 + width, bytes.data() + 1 + width + length);
        } else if (type == '5' || type == '6') {
            if (length != 0) return parser.refuse(line, "bad count record");
            // The count is the address field; it counts modulo its width.
            const std::uint64_t read_count = data_records & ((std::uint64_t{1} << (8 * width)) - 1);
            // After 65537 data records an S5 must say 1. The tally is not reset by a count record.
            if (address != read_count) {
                return parser.refuse(line, "record count mismatch: the file says " + std::to_string(address) +
                                               ", read " + std::to_string(read_count));
            }
        } else if (type >= '7') {
            ended = true;
            end_line = line;
        }
        return true;  // S0 header: nothing for the image
    });
    if (!read) return parser.result;
    if (!ended) {
        parser.refuse(last_line + 1, "no end record");
        return parser.result;
    }
    return assemble(parser, end_line);
}

std::vector<std::uint8_t> even_bytes(const std::uint8_t* image, std::size_t size) {
    std::vector<std::uint8_t> view;
    // An odd size gives this view the extra byte: 5 bytes give offsets 0, 2 and 4 here, 1 and 3 in
    // odd_bytes.
    view.reserve((size + 1) / 2);
    for (std::size_t i = 0; i < size; i += 2) view.push_back(image[i]);
    return view;
}

std::vector<std::uint8_t> odd_bytes(const std::uint8_t* image, std::size_t size) {
    std::vector<std::uint8_t> view;
    view.reserve(size / 2);
    for (std::size_t i = 1; i < size; i += 2) view.push_back(image[i]);
    return view;
}

bool range_inside(std::uint64_t size, std::uint64_t start, std::uint64_t length) {
    // Comparing with size - start avoids a sum that could overflow, and start < size keeps the
    // subtraction from wrapping. With size 0x100, start 0xF0 allows a length of 0x10 but not 0x11.
    return length != 0 && start < size && length <= size - start;
}

} // namespace romsig
