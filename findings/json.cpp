#include "findings/json.hpp"

#include "findings/words.hpp"
#include "parts/parts.hpp"

namespace romsig {

void json_misread(JsonWriter& w, const Misread& m, std::string_view words) {
    json_open_object(w);
    json_field(w, "kind", misread_info(m.kind).name);
    switch (m.kind) {
    case MisreadKind::part:
    case MisreadKind::lane:
    case MisreadKind::holds_part:
    case MisreadKind::holds_lane:
    case MisreadKind::holds_lane_swapped:
        json_field(w, "k", m.k);
        json_field(w, "n", m.n);
        break;
    case MisreadKind::cut_short:
        json_field(w, "k", m.k);
        json_field(w, "n", m.n);
        if (m.fill != 0) json_field(w, "fill", std::uint64_t{m.fill});
        break;
    case MisreadKind::repeated:
        json_field(w, "n", m.n);
        break;
    case MisreadKind::blank:
    case MisreadKind::padded:
    case MisreadKind::fill_before:
        json_field(w, "fill", std::uint64_t{m.fill});
        break;
    case MisreadKind::wrong_setting:
        json_field(w, "chip", part_table[m.chip < part_count ? m.chip : 0].name);
        json_field(w, "setting", part_table[m.setting < part_count ? m.setting : 0].name);
        json_field(w, "pins", wrong_setting_pins_words(m));
        json_field(w, "advice", wrong_setting_advice(m));
        break;
    case MisreadKind::inverted:
    case MisreadKind::reversed:
    case MisreadKind::swapped:
        break;
    }
    json_field(w, "words", words);
    json_close_object(w);
}

void json_misread_field(JsonWriter& w, const char* key, bool present, const Misread& m, const std::string& words) {
    json_key(w, key);
    if (present) {
        json_misread(w, m, words);
    } else {
        json_null(w);
    }
}

void json_line_fault(JsonWriter& w, const LineFault& f) {
    json_open_object(w);
    json_field(w, "kind", line_fault_names[static_cast<std::size_t>(f.kind)]);
    json_field(w, "line", std::uint64_t{f.line});
    if (f.kind == LineFaultKind::data_short || f.kind == LineFaultKind::address_swap ||
        f.kind == LineFaultKind::data_follows) {
        json_field(w, "other", std::uint64_t{f.other});
    }
    if (f.kind == LineFaultKind::data_stuck || f.kind == LineFaultKind::address_stuck ||
        f.kind == LineFaultKind::data_follows) {
        json_field(w, "level", std::uint64_t{f.level});
    }
    json_field(w, "words", line_fault_words(f));
    json_close_object(w);
}

void json_observation(JsonWriter& w, const Observation& o, std::uint64_t size) {
    static constexpr const char* names[] = {"data-constant", "top-line-idle", "address-idle", "run", "printable",
                                            "setting-shape"};
    json_open_object(w);
    json_field(w, "kind", names[static_cast<std::size_t>(o.kind)]);
    const auto lines = [&w](std::uint64_t bits) {
        json_key(w, "lines");
        json_open_array(w);
        for (unsigned b = 0; b < 64; ++b) {
            if (((bits >> b) & 1U) != 0) json_number(w, b);
        }
        json_close_array(w);
    };
    switch (o.kind) {
    case ObservationKind::data_constant:
        lines(o.lines);
        json_field(w, "level", std::uint64_t{o.level});
        break;
    case ObservationKind::top_line_idle:
        json_field(w, "line", std::uint64_t{o.line});
        break;
    case ObservationKind::address_idle:
        lines(o.lines);
        break;
    case ObservationKind::run:
        json_field(w, "first", o.first);
        json_field(w, "last", o.last);
        json_field(w, "value", std::uint64_t{o.value});
        break;
    case ObservationKind::printable:
        break;
    case ObservationKind::setting_shape:
        json_field(w, "chip", part_table[o.level < part_count ? o.level : 0].name);
        json_field(w, "setting", part_table[o.line < part_count ? o.line : 0].name);
        json_field(w, "line", o.first);
        break;
    }
    json_field(w, "words", observation_words(o, size));
    json_close_object(w);
}

void json_printed_lines(JsonWriter& w, const std::vector<PrintedLine>& lines) {
    json_open_array(w);
    for (const PrintedLine& line : lines) {
        json_open_object(w);
        json_field(w, "role", line_role_names[static_cast<std::size_t>(line.role)]);
        json_field(w, "text", line.text);
        json_close_object(w);
    }
    json_close_array(w);
}

} // namespace romsig
