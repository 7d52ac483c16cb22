#include "sheet/sheet.hpp"

#include <algorithm>
#include <cstdio>

#include "report/json.hpp"
#include "findings/json.hpp"

namespace romsig {

namespace {

constexpr const char* sheet_heading = "  bytes  CheckSum-16    CRC-32  9010A  9010  9100  9100 back";


std::string values_row(const ReportValues& v) {
    char row[96];
    std::snprintf(row, sizeof row, "%7llu  %11.4X  %8.8X  %5.4X  %4.4X  %4.4X  %9.4X",
                  static_cast<unsigned long long>(v.size), static_cast<unsigned>(v.checksum16),
                  static_cast<unsigned>(v.crc32), static_cast<unsigned>(v.fluke9010a),
                  static_cast<unsigned>(v.fluke9010), static_cast<unsigned>(v.fluke9100),
                  static_cast<unsigned>(v.fluke9100_backwards));
    return row;
}

std::string rom_count(std::size_t n) { return std::to_string(n) + (n == 1 ? " ROM" : " ROMs"); }

} // namespace

std::vector<PrintedLine> sheet_lines(const std::vector<SheetSet>& sets, bool per_bit) {
    std::vector<PrintedLine> lines;
    for (const SheetSet& set : sets) {
        if (&set != &sets.front()) lines.push_back({"", LineRole::plain});
        std::string title = set.name.empty() ? "images" : printable_field(set.name);
        if (!set.catalogued.empty()) title += ": " + printable_field(set.catalogued);
        const auto missing = static_cast<std::size_t>(
            std::count_if(set.roms.begin(), set.roms.end(), [](const SheetRom& r) { return r.missing; }));
        lines.push_back({title + ": " + rom_count(set.roms.size()) +
                             (missing == 0 ? "" : ", " + std::to_string(missing) + " missing"),
                         LineRole::names});
        std::size_t width = 3;
        for (const SheetRom& r : set.roms) width = std::max(width, printable_field(r.name).size());
        width = std::min(width, sheet_name_width);
        std::string heading = "ROM";
        heading.resize(width, ' ');
        lines.push_back({heading + "  " + sheet_heading, LineRole::heading});
        for (const SheetRom& r : set.roms) {
            std::string name = printable_field(r.name);
            if (name.size() > width) {
                lines.push_back({name, LineRole::plain});
                name.clear();
            }
            name.resize(width, ' ');
            if (r.missing) {
                lines.push_back({name + "  missing", LineRole::finding});
                continue;
            }
            lines.push_back({name + "  " + values_row(r.values), LineRole::plain});
            if (r.not_in_set) lines.push_back({"    not a ROM of " + printable_field(set.catalogued), LineRole::finding});
            if (!per_bit) continue;
            for (unsigned bit = 0; bit < 8; ++bit) {
                char line[96];
                std::snprintf(line, sizeof line, "  D%u  CatBox %s  6502 NOP %s  Fluke 9100 %04X", bit,
                              render_signature(r.values.catbox[bit]).data(),
                              render_signature(r.values.nop6502[bit]).data(),
                              static_cast<unsigned>(r.values.catbox[bit]));
                lines.push_back({line, LineRole::detail});
            }
        }
    }
    return lines;
}

void print_sheet(std::FILE* out, const std::vector<SheetSet>& sets, bool per_bit) {
    for (const PrintedLine& line : sheet_lines(sets, per_bit)) std::fprintf(out, "%s\n", line.text.c_str());
}

std::string sheet_tsv(const std::vector<SheetSet>& sets, bool per_bit) {
    std::string text = "set\trom\tsize\tchecksum16\tcrc32\tfluke9010a\tfluke9010\tfluke9100\tfluke9100_backwards";
    if (per_bit) {
        for (const char* kind : {"catbox", "nop6502", "fluke9100"}) {
            for (unsigned bit = 0; bit < 8; ++bit) text += std::string("\t") + kind + "_d" + std::to_string(bit);
        }
    }
    text += "\tstate\n";
    for (const SheetSet& set : sets) {
        for (const SheetRom& r : set.roms) {
            const ReportValues& v = r.values;
            if (r.missing) {
                text += (set.name.empty() ? "-" : printable_field(set.name)) + "\t" + printable_field(r.name) + "\tmissing";
                for (int k = 0; k < (per_bit ? 30 : 6); ++k) text += "\t-";
                text += "\tmissing\n";
                continue;
            }
            char values[96];
            std::snprintf(values, sizeof values, "%llu\t%04X\t%08X\t%04X\t%04X\t%04X\t%04X",
                          static_cast<unsigned long long>(v.size), static_cast<unsigned>(v.checksum16),
                          static_cast<unsigned>(v.crc32), static_cast<unsigned>(v.fluke9010a),
                          static_cast<unsigned>(v.fluke9010), static_cast<unsigned>(v.fluke9100),
                          static_cast<unsigned>(v.fluke9100_backwards));
            text += (set.name.empty() ? "-" : printable_field(set.name)) + "\t" + printable_field(r.name) + "\t" + values;
            if (per_bit) {
                for (unsigned bit = 0; bit < 8; ++bit) text += std::string("\t") + render_signature(v.catbox[bit]).data();
                for (unsigned bit = 0; bit < 8; ++bit) text += std::string("\t") + render_signature(v.nop6502[bit]).data();
                for (unsigned bit = 0; bit < 8; ++bit) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\t%04X", static_cast<unsigned>(v.catbox[bit]));
                    text += hex;
                }
            }
            text += r.not_in_set ? "\tnot-in-set\n" : set.catalogued.empty() ? "\t-\n" : "\tlisted\n";
        }
    }
    return text;
}

std::string sheet_json(const std::vector<SheetSet>& sets) {
    JsonWriter w;
    json_open_document(w, "romsig-sheet");
    json_key(w, "sets");
    json_open_array(w);
    for (const SheetSet& set : sets) {
        json_open_object(w);
        json_field_or_null(w, "name", set.name);
        json_field_or_null(w, "catalogued", set.catalogued);
        json_key(w, "roms");
        json_open_array(w);
        for (const SheetRom& r : set.roms) {
            json_open_object(w);
            json_field(w, "name", r.name);
            json_field_bool(w, "missing", r.missing);
            json_field_bool(w, "not_in_set", r.not_in_set);
            json_key(w, "report");
            if (r.missing) {
                json_null(w);
            } else {
                ReportValues v = r.values;
                v.file_name = r.name.c_str();
                json_report_values(w, v);
            }
            json_close_object(w);
        }
        json_close_array(w);
        json_close_object(w);
    }
    json_close_array(w);
    json_key(w, "lines");
    json_printed_lines(w, sheet_lines(sets, false));
    return json_close_document(w);
}

} // namespace romsig
