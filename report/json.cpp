#include "report/json.hpp"

#include <cstdio>
#include <utility>

namespace romsig {

namespace {

void separate(JsonWriter& w) {
    if (!w.first) w.text += ',';
    w.first = false;
}

} // namespace

std::size_t utf8_sequence(std::string_view s, std::size_t at, std::uint32_t& point) {
    const auto b = static_cast<unsigned char>(s[at]);
    const std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || at + n > s.size()) return 0;
    point = n == 1 ? b : b & (0x7FU >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[at + k]);
        if ((c & 0xC0) != 0x80) return 0;
        point = point << 6 | (c & 0x3FU);
    }
    static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid = point >= least[n] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
    return valid ? n : 0;
}

void json_key(JsonWriter& w, std::string_view key) {
    json_string(w, key);
    w.text += ':';
    w.first = true;
}

void json_open_object(JsonWriter& w) {
    separate(w);
    w.text += '{';
    w.first = true;
}

void json_close_object(JsonWriter& w) {
    w.text += '}';
    w.first = false;
}

void json_open_array(JsonWriter& w) {
    separate(w);
    w.text += '[';
    w.first = true;
}

void json_close_array(JsonWriter& w) {
    w.text += ']';
    w.first = false;
}

void json_string(JsonWriter& w, std::string_view s) {
    separate(w);
    w.text += '"';
    for (std::size_t at = 0; at < s.size();) {
        std::uint32_t point = 0;
        const std::size_t n = utf8_sequence(s, at, point);
        const auto b = static_cast<unsigned char>(s[at]);
        if (n > 1) {
            w.text.append(s, at, n);
            at += n;
            continue;
        }
        ++at;
        if (n == 0) {
            w.text += static_cast<char>(0xC0 | b >> 6);
            w.text += static_cast<char>(0x80 | (b & 0x3F));
        } else if (b == '"' || b == '\\') {
            w.text += '\\';
            w.text += static_cast<char>(b);
        } else if (b < 0x20 || b == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(b));
            w.text += escape;
        } else {
            w.text += static_cast<char>(b);
        }
    }
    w.text += '"';
}

void json_number(JsonWriter& w, std::uint64_t n) {
    separate(w);
    w.text += std::to_string(n);
}

void json_decimal(JsonWriter& w, double x, int places) {
    separate(w);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, x);
    w.text += text;
}

void json_bool(JsonWriter& w, bool b) {
    separate(w);
    w.text += b ? "true" : "false";
}

void json_null(JsonWriter& w) {
    separate(w);
    w.text += "null";
}

void json_hex(JsonWriter& w, std::uint64_t value, int digits) {
    char text[20];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    json_string(w, text);
}

void json_sha1(JsonWriter& w, const std::array<std::uint32_t, 5>& sha1) {
    char text[41];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x%08x", static_cast<unsigned>(sha1[0]),
                  static_cast<unsigned>(sha1[1]), static_cast<unsigned>(sha1[2]), static_cast<unsigned>(sha1[3]),
                  static_cast<unsigned>(sha1[4]));
    json_string(w, text);
}

void json_field(JsonWriter& w, std::string_view key, std::string_view s) {
    json_key(w, key);
    json_string(w, s);
}

void json_field(JsonWriter& w, std::string_view key, const char* s) { json_field(w, key, std::string_view(s)); }

void json_field(JsonWriter& w, std::string_view key, std::uint64_t n) {
    json_key(w, key);
    json_number(w, n);
}

void json_field_bool(JsonWriter& w, std::string_view key, bool b) {
    json_key(w, key);
    json_bool(w, b);
}

void json_field_hex(JsonWriter& w, std::string_view key, std::uint64_t value, int digits) {
    json_key(w, key);
    json_hex(w, value, digits);
}

void json_field_or_null(JsonWriter& w, std::string_view key, std::string_view s) {
    json_key(w, key);
    if (s.empty()) {
        json_null(w);
    } else {
        json_string(w, s);
    }
}

void json_open_document(JsonWriter& w, const char* tool) {
    json_open_object(w);
    json_field(w, "tool", tool);
    json_field(w, "version", std::uint64_t{json_format_version});
}

std::string json_close_document(JsonWriter& w) {
    json_close_object(w);
    w.text += '\n';
    return std::move(w.text);
}

void json_report_values(JsonWriter& w, const ReportValues& v) {
    json_open_object(w);
    json_field(w, "file", v.file_name);
    json_field(w, "size", v.size);
    json_field_hex(w, "checksum16", v.checksum16, 4);
    json_field_hex(w, "crc16", v.crc16, 4);
    json_field_hex(w, "crc32", v.crc32, 8);
    json_key(w, "sha1");
    json_sha1(w, v.sha1);
    json_key(w, "bits");
    json_open_array(w);
    for (unsigned bit = 0; bit < 8; ++bit) {
        json_open_object(w);
        json_field(w, "bit", std::uint64_t{bit});
        json_field_hex(w, "catbox", v.catbox[bit], 4);
        json_field(w, "catbox_chars", render_signature(v.catbox[bit]).data());
        json_field_hex(w, "nop6502", v.nop6502[bit], 4);
        json_field(w, "nop6502_chars", render_signature(v.nop6502[bit]).data());
        // The Fluke 9100's per-bit signature with mask 1 << bit and step 1
        // is the CatBox register; the report shows it in hex.
        json_field_hex(w, "fluke9100", v.catbox[bit], 4);
        json_close_object(w);
    }
    json_close_array(w);
    json_field_hex(w, "fluke9100", v.fluke9100, 4);
    json_field_hex(w, "fluke9100_backwards", v.fluke9100_backwards, 4);
    json_field_hex(w, "fluke9010", v.fluke9010, 4);
    json_field_hex(w, "fluke9010a", v.fluke9010a, 4);
    json_close_object(w);
}

std::string report_json(const ReportValues& v) {
    JsonWriter w;
    json_open_document(w, "romsig");
    json_key(w, "report");
    json_report_values(w, v);
    return json_close_document(w);
}

} // namespace romsig
