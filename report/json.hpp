// JSON as the tools write it (--json) and the C API returns it: one
// document, numbers as numbers, hashes and signatures as lower-case hex
// strings, and every text in UTF-8 (a byte that starts no UTF-8 sequence
// taken as Latin-1, as a file name on an old disk often is).
#ifndef ROMSIG_REPORT_JSON_HPP
#define ROMSIG_REPORT_JSON_HPP

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/report.hpp"

namespace romsig {

// The version of the documents' form; a field removed or changing its
// meaning raises it, a field added does not.
constexpr unsigned json_format_version = 1;

// A document being written: a comma goes before each value but the first
// of its object or array.
struct JsonWriter {
    std::string text;
    bool first = true;
};

// `key` and its colon, within an object.
void json_key(JsonWriter& w, std::string_view key);
void json_open_object(JsonWriter& w);
void json_close_object(JsonWriter& w);
void json_open_array(JsonWriter& w);
void json_close_array(JsonWriter& w);
void json_string(JsonWriter& w, std::string_view s);
void json_number(JsonWriter& w, std::uint64_t n);
// A number that is not whole, with `places` digits after the point.
void json_decimal(JsonWriter& w, double x, int places);
void json_bool(JsonWriter& w, bool b);
void json_null(JsonWriter& w);
// A value of `digits` lower-case hex digits, as a string: "cbf43926".
void json_hex(JsonWriter& w, std::uint64_t value, int digits);
void json_sha1(JsonWriter& w, const std::array<std::uint32_t, 5>& sha1);

// A key and its value at once.
void json_field(JsonWriter& w, std::string_view key, std::string_view s);
void json_field(JsonWriter& w, std::string_view key, const char* s);
void json_field(JsonWriter& w, std::string_view key, std::uint64_t n);
void json_field_bool(JsonWriter& w, std::string_view key, bool b);
void json_field_hex(JsonWriter& w, std::string_view key, std::uint64_t value, int digits);
// A text, or null where it is empty (nothing of the kind to say).
void json_field_or_null(JsonWriter& w, std::string_view key, std::string_view s);

// The UTF-8 sequence at `s[at]`: its length, and its code point in
// `point`; 0 where no valid sequence starts there.
std::size_t utf8_sequence(std::string_view s, std::size_t at, std::uint32_t& point);

// The start of a tool's document: its name and the form's version.
void json_open_document(JsonWriter& w, const char* tool);

// Its end: the document closed on a line of its own, its text handed over.
std::string json_close_document(JsonWriter& w);

// Every value of the report, as an object: file, size, checksum16, crc16,
// crc32, sha1, bits (eight, each with catbox, nop6502 and fluke9100, the
// first two also in signature characters), fluke9100, fluke9100_backwards,
// fluke9010, fluke9010a.
void json_report_values(JsonWriter& w, const ReportValues& v);

// The report as a document of its own.
std::string report_json(const ReportValues& v);

} // namespace romsig

#endif
