#include <algorithm>
#include <cstdio>

#include "fault/fault.hpp"
#include "report/columns.hpp"
#include "report/json.hpp"
#include "findings/json.hpp"

namespace romsig {

namespace {

// "5,431".
std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n), text;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k != 0 && (digits.size() - k) % 3 == 0) text += ',';
        text += digits[k];
    }
    return text;
}

// A value as the tool writes it: its digits in capitals, "D3=" before a line's.
std::string value_text(const ReadValue& r) {
    std::string digits = r.text.substr(r.text.find('=') == std::string::npos ? 0 : r.text.find('=') + 1);
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r.per_line ? "D" + std::to_string(r.line) + "=" + digits : digits;
}

// "B72D, 4F1C and D3=1F2A".
std::string values_joined(const std::vector<ReadValue>& read) {
    std::string text;
    for (std::size_t k = 0; k < read.size(); ++k) {
        text += (k == 0 ? "" : k + 1 == read.size() ? " and " : ", ") + value_text(read[k]);
    }
    return text;
}

// "the CatBox signature on D3".
std::string match_words(const ValueMatch& m) {
    const ValueKindInfo& info = value_kind_info[static_cast<std::size_t>(m.kind)];
    return info.per_line ? std::string(info.words) + " on D" + std::to_string(m.line) : std::string(info.words);
}

// A fault as "with ..." says it: "D3 following A3".
std::string with_words(const Fault& f) {
    std::string words = fault_words(f);
    const std::size_t at = words.find(" follows ");
    if (at != std::string::npos) words.replace(at, 9, " following ");
    return words;
}

std::string faults_words(const FaultFound& f) {
    return f.second.kind == FaultKind::none ? with_words(f.first) : with_words(f.first) + " and " + with_words(f.second);
}

void found_lines(std::vector<PrintedLine>& lines, const char* name, const std::vector<ReadValue>& read,
                 const FaultFound& f, bool single) {
    for (std::size_t k = 0; k < read.size(); ++k) {
        lines.push_back({value_text(read[k]) + " = " + match_words(f.matches[k]) + " of " + name + " with " +
                             faults_words(f),
                         single ? LineRole::verdict : LineRole::finding});
    }
    const char* where = fault_where(f.first.kind);
    if (single && *where != '\0') lines.push_back({std::string("    ") + where, LineRole::detail});
}

std::string chance_words(double chance) {
    char text[32];
    if (chance < 0.05) return "almost none";
    std::snprintf(text, sizeof text, "about %.1f", chance);
    return text;
}

} // namespace

std::vector<PrintedLine> fault_lines(const char* name, const std::vector<ReadValue>& read, const FaultSearch& s) {
    std::vector<PrintedLine> lines;
    const std::string values = values_joined(read);
    for (const FaultFound& f : s.singles) found_lines(lines, name, read, f, true);
    const std::string chance = chance_words(s.pairs_by_chance) + " would by chance";
    if (!s.singles.empty()) {
        if (!s.pairs.empty()) {
            lines.push_back({"two faults together give " + values + " too, " + grouped(s.pairs.size()) +
                                 (s.pairs.size() == 1 ? " way" : " ways") + " of " + grouped(s.pairs_tried) + " (" +
                                 chance + ")",
                             LineRole::plain});
        }
        return lines;
    }
    if (s.pairs.empty()) {
        const std::string what = s.pairs_left_out ? "no single fault gives " : "no single or double fault gives ";
        lines.push_back({what + values + " (" + grouped(s.singles_tried + s.pairs_tried) + " tried)",
                         LineRole::verdict});
    } else {
        lines.push_back({"no single fault gives " + values + "; two together do, " + grouped(s.pairs.size()) +
                             (s.pairs.size() == 1 ? " way" : " ways") + " of " + grouped(s.pairs_tried) + " (" +
                             chance + ")",
                         LineRole::verdict});
        for (std::size_t k = 0; k < s.pairs.size() && k < fault_pairs_shown; ++k) {
            found_lines(lines, name, read, s.pairs[k], false);
        }
        if (s.pairs.size() > fault_pairs_shown) {
            lines.push_back({"and " + grouped(s.pairs.size() - fault_pairs_shown) + " more", LineRole::plain});
        }
        if (s.pairs_by_chance >= 0.05) {
            lines.push_back({"    read another value (another kind, or a data line's) to tell them apart",
                             LineRole::detail});
        }
    }
    if (s.pairs_left_out) {
        lines.push_back({"    pairs of faults are tried on images of up to 1 MiB", LineRole::detail});
    }
    return lines;
}

void print_fault_lines(std::FILE* out, const char* name, const std::vector<ReadValue>& read, const FaultSearch& s) {
    for (const PrintedLine& line : fault_lines(name, read, s)) std::fprintf(out, "%s\n", wrapped_past_indent(line.text, 6).c_str());
}

void print_fault_search(std::FILE* out, const char* name, const std::uint8_t* good, std::size_t n,
                        const std::string& values) {
    std::vector<ReadValue> read;
    std::size_t at = 0;
    while (at < values.size()) {
        const std::size_t start = values.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const std::size_t end = std::min(values.find(' ', start), values.size());
        ReadValue v;
        std::string error;
        if (!parse_read_value(values.substr(start, end - start), v, error)) {
            std::fprintf(out, "romsig-fault: %s: %s\n", values.substr(start, end - start).c_str(), error.c_str());
            return;
        }
        read.push_back(std::move(v));
        at = end;
    }
    if (read.empty()) {
        std::fprintf(out, "romsig-fault: give the value the tester read\n");
        return;
    }
    print_fault_lines(out, name, read, fault_search(good, n, read));
}

namespace {

void json_fault(JsonWriter& w, const Fault& f) {
    json_open_object(w);
    json_field(w, "kind", fault_json_name(f.kind));
    json_field(w, "line", std::uint64_t{f.line});
    json_field(w, "other", std::uint64_t{f.other});
    json_field(w, "words", fault_words(f));
    json_close_object(w);
}

void json_found(JsonWriter& w, const FaultFound& f) {
    json_open_object(w);
    json_key(w, "faults");
    json_open_array(w);
    json_fault(w, f.first);
    if (f.second.kind != FaultKind::none) json_fault(w, f.second);
    json_close_array(w);
    json_field(w, "where", f.second.kind == FaultKind::none ? fault_where(f.first.kind) : "");
    json_key(w, "matches");
    json_open_array(w);
    for (const ValueMatch& m : f.matches) {
        json_open_object(w);
        json_field(w, "kind", value_kind_info[static_cast<std::size_t>(m.kind)].json);
        json_field(w, "line", std::uint64_t{m.line});
        json_field(w, "value", std::uint64_t{m.number});
        json_field(w, "words", match_words(m));
        json_close_object(w);
    }
    json_close_array(w);
    json_close_object(w);
}

} // namespace

std::string fault_json(const char* name, std::uint64_t size, const std::vector<ReadValue>& read, const FaultSearch& s) {
    JsonWriter w;
    json_open_document(w, "romsig-fault");
    json_key(w, "good");
    json_open_object(w);
    json_field(w, "file", name);
    json_field(w, "size", size);
    json_close_object(w);
    json_key(w, "values");
    json_open_array(w);
    for (const ReadValue& r : read) {
        json_open_object(w);
        json_field(w, "text", value_text(r));
        json_field_bool(w, "per_line", r.per_line);
        json_field(w, "line", std::uint64_t{r.line});
        json_key(w, "numbers");
        json_open_array(w);
        for (std::uint32_t n : r.numbers) json_number(w, n);
        json_close_array(w);
        json_close_object(w);
    }
    json_close_array(w);
    json_field_bool(w, "found", !s.singles.empty() || !s.pairs.empty());
    json_key(w, "singles");
    json_open_array(w);
    for (const FaultFound& f : s.singles) json_found(w, f);
    json_close_array(w);
    json_key(w, "pairs");
    json_open_array(w);
    for (const FaultFound& f : s.pairs) json_found(w, f);
    json_close_array(w);
    json_field(w, "singles_tried", s.singles_tried);
    json_field(w, "pairs_tried", s.pairs_tried);
    json_key(w, "pairs_by_chance");
    json_decimal(w, s.pairs_by_chance, 3);
    json_field_bool(w, "pairs_left_out", s.pairs_left_out);
    json_key(w, "lines");
    json_printed_lines(w, fault_lines(name, read, s));
    return json_close_document(w);
}

} // namespace romsig
