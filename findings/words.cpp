#include "findings/words.hpp"

#include <cstdio>

#include "parts/parts.hpp"
#include "report/addresses.hpp"

namespace romsig {

namespace {

std::string hex2(unsigned v) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", v & 0xFFU);
    return text;
}

std::string numbered(const char* what, std::uint64_t k, std::uint64_t n) {
    return what + std::to_string(k) + " of " + std::to_string(n);
}

// "first 3072 of 4096 bytes", "first 3072 of 4096 bytes, then FF".
std::string cut_words(const Misread& m) {
    return "first " + std::to_string(m.k) + " of " + std::to_string(m.n) + " bytes" +
           (m.fill != 0 ? ", then " + hex2(m.fill) : std::string());
}

const char* part_name(std::uint8_t index) { return index < part_count ? part_table[index].name : "?"; }

// "a 2732, but the chip is a 2532".
std::string setting_words(const Misread& m) {
    return std::string("a ") + part_name(m.setting) + ", but the chip is a " + part_name(m.chip);
}

// "even" for the first of two, "odd" for the second.
const char* parity(std::uint64_t k) { return k == 1 ? "even" : "odd"; }

// "D3", "D3 and D5", "D0-D3": the lines of the mask `bits`, ranges joined.
std::string data_lines_named(unsigned bits) {
    std::vector<std::string> spans;
    for (unsigned b = 0; b < 8; ++b) {
        if (((bits >> b) & 1U) == 0) continue;
        unsigned last = b;
        while (last + 1 < 8 && ((bits >> (last + 1)) & 1U) != 0) ++last;
        spans.push_back(last >= b + 2 ? "D" + std::to_string(b) + "-D" + std::to_string(last)
                                      : last == b + 1 ? "D" + std::to_string(b) + " and D" + std::to_string(last)
                                                      : "D" + std::to_string(b));
        b = last;
    }
    std::string text;
    for (std::size_t k = 0; k < spans.size(); ++k) text += (k == 0 ? "" : k + 1 == spans.size() ? " and " : ", ") + spans[k];
    return text;
}

// "D7", "D6 and D7", "D0, D3 and D7": the lines of `bits`, `letter` before each.
std::string lines_listed(char letter, std::uint64_t bits, std::size_t& count) {
    std::vector<unsigned> lines;
    for (unsigned b = 0; b < 64; ++b) {
        if (((bits >> b) & 1U) != 0) lines.push_back(b);
    }
    count = lines.size();
    std::string text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        text += k == 0 ? "" : k + 1 == lines.size() ? " and " : ", ";
        text += letter + std::to_string(lines[k]);
    }
    return text;
}

} // namespace

std::string printable_field(std::string_view s) {
    std::string f;
    f.reserve(s.size());
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\n' || c == '\r') {
            f += ' ';
        } else if (b < 0x20 || b == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(b));
            f += hex;
        } else {
            f += c;
        }
    }
    return f;
}

const char* const line_role_names[7] = {"names", "verdict", "finding", "detail", "heading", "differs", "plain"};

std::string compare_misread_words(const Misread& m) {
    switch (m.kind) {
    case MisreadKind::blank:
        return "dump is blank (all " + hex2(m.fill) + ")";
    case MisreadKind::inverted:
        return "dump is the image inverted";
    case MisreadKind::reversed:
        return "D0-D7 reversed";
    case MisreadKind::swapped:
        return "even and odd bytes swapped";
    case MisreadKind::part:
        return "dump is " + numbered("part ", m.k, m.n) + " of the image";
    case MisreadKind::lane:
        return m.n == 2 ? std::string("dump is the ") + parity(m.k) + " bytes of the image"
                        : "dump is " + numbered("byte ", m.k, m.n) + " of the image";
    case MisreadKind::repeated:
        return "dump is the image repeated " + std::to_string(m.n) + " times";
    case MisreadKind::padded:
        return "dump is the image padded with " + hex2(m.fill);
    case MisreadKind::fill_before:
        return "dump is the image with " + hex2(m.fill) + " before it";
    case MisreadKind::holds_part:
        return numbered("part ", m.k, m.n) + " of the dump is the image";
    case MisreadKind::holds_lane:
        return m.n == 2 ? std::string("the ") + parity(m.k) + " bytes of the dump are the image"
                        : numbered("byte ", m.k, m.n) + " of the dump is the image";
    case MisreadKind::cut_short:
        return "dump is the image cut short: its " + cut_words(m);
    case MisreadKind::wrong_setting:
        return "read as " + setting_words(m) + ": set the programmer to " + part_name(m.chip);
    case MisreadKind::holds_lane_swapped:
        return std::string("the ") + parity(m.k) + " bytes of the dump are the image, of a byte-swapped 16-bit pair";
    }
    return {};
}

std::string compare_signatures_heading(const Misread& m) {
    switch (m.kind) {
    case MisreadKind::repeated:
        return "the good image beside one copy of the dump:";
    case MisreadKind::padded:
        return "the good image beside the dump without its fill:";
    case MisreadKind::part:
        return numbered("part ", m.k, m.n) + " of the good image beside the dump:";
    case MisreadKind::lane:
        if (m.n == 2) return std::string("the ") + parity(m.k) + " bytes of the good image beside the dump:";
        break;
    default:
        break;
    }
    return {};
}

std::string sizes_differ_words(std::uint64_t good_size, std::uint64_t dump_size) {
    return "sizes differ: " + std::to_string(good_size) + " and " + std::to_string(dump_size) + " bytes";
}

std::string bytes_differ_words(std::uint64_t differing, std::uint64_t first, int width) {
    return differing_words(differing) + ", first at " + hex_address(first, width);
}

std::string byte_pair_words(const ByteDifference& d, int width) {
    return "at " + hex_address(d.offset, width) + ": good " + hex2(d.good) + ", dump " + hex2(d.dump);
}

std::string data_line_differs_words(unsigned line, std::uint64_t differing) {
    return "D" + std::to_string(line) + " differs in " + std::to_string(differing) + (differing == 1 ? " byte" : " bytes");
}

std::string misread_how(const Misread& m) {
    switch (m.kind) {
    case MisreadKind::blank:
        return blank_words(m.fill);
    case MisreadKind::inverted:
        return "inverted";
    case MisreadKind::reversed:
        return "with D0-D7 reversed";
    case MisreadKind::swapped:
        return "byte-swapped";
    case MisreadKind::part:
        return "only " + numbered("part ", m.k, m.n);
    case MisreadKind::lane:
        return m.n == 2 ? std::string("only its ") + parity(m.k) + " bytes (one chip of a 16-bit pair)"
                        : "only " + numbered("byte ", m.k, m.n) + " (one chip of a 32-bit bus)";
    case MisreadKind::repeated:
        return "a part " + std::to_string(m.n) + " times its size";
    case MisreadKind::padded:
        return "padded with " + hex2(m.fill);
    case MisreadKind::fill_before:
        return "with " + hex2(m.fill) + " before it";
    case MisreadKind::holds_part:
        return numbered("part ", m.k, m.n);
    case MisreadKind::holds_lane:
        return m.n == 2 ? std::string("the ") + parity(m.k) + " bytes of a 16-bit pair" : numbered("byte ", m.k, m.n);
    case MisreadKind::cut_short:
        return "cut short: the " + cut_words(m);
    case MisreadKind::wrong_setting:
        return setting_words(m);
    case MisreadKind::holds_lane_swapped:
        // Its even bytes are the odd chip's: the pair's bytes swapped.
        return std::string("a 16-bit pair, byte-swapped (the ") + (m.k == 1 ? "odd" : "even") + " chip)";
    }
    return {};
}

std::string misread_read(const Misread& m) {
    return (misread_info(m.kind).read_as ? "read as " : "read ") + misread_how(m);
}

std::string line_fault_words(const LineFault& f) {
    char line[40];
    switch (f.kind) {
    case LineFaultKind::data_stuck:
        std::snprintf(line, sizeof line, "D%u stuck at %u", f.line, f.level);
        break;
    case LineFaultKind::data_inverted:
        std::snprintf(line, sizeof line, "D%u inverted", f.line);
        break;
    case LineFaultKind::data_short:
        std::snprintf(line, sizeof line, "D%u shorted to D%u", f.line, f.other);
        break;
    case LineFaultKind::address_stuck:
        std::snprintf(line, sizeof line, "A%u stuck at %u", f.line, f.level);
        break;
    case LineFaultKind::address_swap:
        std::snprintf(line, sizeof line, "A%u and A%u swapped", f.line, f.other);
        break;
    case LineFaultKind::data_follows:
        std::snprintf(line, sizeof line, "D%u follows A%u%s", f.line, f.other,
                      f.level == static_cast<unsigned>(FollowForm::wired_and)  ? " (wired-AND)"
                      : f.level == static_cast<unsigned>(FollowForm::wired_or) ? " (wired-OR)"
                                                                                : "");
        break;
    }
    return line;
}

std::string follows_pointer_words(const DataFollows& f) {
    const std::string d = "D" + std::to_string(f.data), a = "A" + std::to_string(f.address);
    return d + " and " + a + " bridged at the socket, or the chip read too fast for its access time";
}

std::vector<std::string> line_fault_lines(const LineFaults& f) {
    std::vector<std::string> lines;
    for (const LineFault& x : line_fault_list(f)) lines.push_back(line_fault_words(x));
    return lines;
}

std::string line_faults_joined(const LineFaults& f) {
    const unsigned faulted = f.stuck_at_0 | f.stuck_at_1 | f.inverted | f.shorted;
    std::vector<std::string> parts;
    if (f.inverted != 0) {
        parts.push_back((f.inverted | (faulted & ~f.inverted)) == 0xFF && f.inverted != 0xFF
                            ? "inverted"
                            : data_lines_named(f.inverted) + " inverted");
    }
    if (f.stuck_at_0 != 0) parts.push_back(data_lines_named(f.stuck_at_0) + " stuck at 0");
    if (f.stuck_at_1 != 0) parts.push_back(data_lines_named(f.stuck_at_1) + " stuck at 1");
    // The shorts and address faults one each, as their own lines say them.
    for (const LineFault& x : line_fault_list(f)) {
        if (x.kind != LineFaultKind::data_stuck && x.kind != LineFaultKind::data_inverted) {
            parts.push_back(line_fault_words(x));
        }
    }
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
    return text;
}

std::string fault_reading_words(const Misread& reading) {
    if (reading.kind == MisreadKind::part) return ", reading only " + numbered("part ", reading.k, reading.n);
    return ", " + misread_read(reading);
}

std::string reading_words(const Misread& reading) { return fault_reading_words(reading).substr(2); }

std::string differing_words(std::uint64_t differing) {
    return std::to_string(differing) + (differing == 1 ? " byte differs" : " bytes differ");
}

std::string byte_difference_words(const ByteDifference& d, std::uint64_t size) {
    const std::string head = hex_address(d.offset, address_digits(size)) + ": ";
    std::string text = head;
    const unsigned up = static_cast<unsigned>(d.dump & ~d.good), down = static_cast<unsigned>(d.good & ~d.dump);
    for (const auto& [bits, value] : {std::pair<unsigned, int>{up, 1}, {down, 0}}) {
        if (bits == 0) continue;
        if (text.size() > head.size()) text += "; ";
        const bool one = (bits & (bits - 1)) == 0;
        text += data_lines_named(bits) + (one ? " reads " : " read ") + std::to_string(value) + ", should be " +
                std::to_string(1 - value);
    }
    return text;
}

std::vector<std::string> byte_difference_lines(const std::vector<ByteDifference>& shown, std::uint64_t differing,
                                               unsigned bits_up, unsigned bits_down, std::uint64_t size) {
    std::vector<std::string> lines;
    for (const ByteDifference& d : shown) lines.push_back(byte_difference_words(d, size));
    if (differing > shown.size()) lines.push_back("and " + std::to_string(differing - shown.size()) + " more");
    if (bits_down == 0) lines.emplace_back("all 0 -> 1: charge loss; re-read it, or reprogram the chip");
    if (bits_up == 0) lines.emplace_back("all 1 -> 0");
    return lines;
}

std::string observation_words(const Observation& o, std::uint64_t size) {
    std::size_t count = 0;
    switch (o.kind) {
    case ObservationKind::data_constant: {
        const std::string lines = lines_listed('D', o.lines, count);
        return lines + (count == 1 ? " is " : " are ") + std::to_string(o.level) + " in every byte";
    }
    case ObservationKind::top_line_idle:
        return "the second half repeats the first: A" + std::to_string(o.line) + " has no effect";
    case ObservationKind::address_idle: {
        const std::string lines = lines_listed('A', o.lines, count);
        return lines + (count == 1 ? " has" : " have") + " no effect";
    }
    case ObservationKind::run: {
        const int width = address_digits(size);
        return hex_address(o.first, width) + "-" + hex_address(o.last, width) + " all " + hex2(o.value);
    }
    case ObservationKind::printable:
        return "mostly printable text";
    case ObservationKind::setting_shape: {
        // A line with no effect may be the part's own line left open; a half
        // of FF is the chip's enable on that line.
        std::string text = std::string("as a ") + part_name(static_cast<std::uint8_t>(o.level)) + " read as a " +
                           part_name(static_cast<std::uint8_t>(o.line)) + " gives";
        if (o.value != 0) text += ", or A" + std::to_string(o.first) + " open";
        return text;
    }
    }
    return {};
}

std::string observations_joined(const std::vector<Observation>& o, std::uint64_t size) {
    std::string text;
    for (const Observation& x : o) text += (text.empty() ? "" : "; ") + observation_words(x, size);
    return text;
}

std::string blank_words(std::uint8_t fill) {
    return fill == 0xFF ? "erased (all FF)" : "all " + hex2(fill) + " (one value throughout: a stuck bus?)";
}

std::string blank_short_words(std::uint8_t fill) { return fill == 0xFF ? "blank: erased" : "blank: all " + hex2(fill); }

std::string wrong_setting_pins_words(const Misread& m) {
    if (m.chip >= part_count || m.setting >= part_count) return {};
    const Part &chip = part_table[m.chip], &setting = part_table[m.setting];
    std::string text;
    for (unsigned pin = 1; pin <= chip.pin_count; ++pin) {
        const std::string c = part_pin_name(chip, pin), s = part_pin_name(setting, pin);
        if (c == s) continue;
        text += (text.empty() ? "pins that differ (chip, programmer): " : ", ") + std::to_string(pin) + " " + c +
                " and " + s;
    }
    return text;
}

std::string wrong_setting_advice(const Misread& m) {
    std::string text = std::string("set the programmer to ") + part_name(m.chip);
    if (m.chip >= part_count || m.setting >= part_count) return text;
    const Part &chip = part_table[m.chip], &setting = part_table[m.setting];
    const WrongSettingRead r = wrong_setting_read(chip, setting);
    // At one size, a chip line the programmer holds reads as that line stuck.
    if (!r.possible || chip.bytes != setting.bytes || r.disabled_when_high != 0 || r.unknown_lines != 0) return text;
    for (unsigned j = 0; j < r.chip_lines; ++j) {
        if (r.source[j] == held_low || r.source[j] == held_high) {
            text += "; if it reads the same, A" + std::to_string(j) + " is stuck at " +
                    (r.source[j] == held_high ? "1" : "0");
            break;
        }
    }
    return text;
}

std::string wrong_setting_beside_words(const Misread& m) {
    return std::string("as a ") + part_name(m.chip) + " read as a " + part_name(m.setting) +
           " gives: " + wrong_setting_advice(m);
}

std::string programmer_advice(std::uint64_t bytes) { return "set the programmer to " + std::to_string(bytes) + " bytes"; }

const char* const swapped_order_words =
    "the two look given the other way round: the good image goes first";

const char* const swapped_pair_advice = "the two chips' bytes swapped: split it the other way";

const char* const four_bit_words = "a 4-bit PROM; D4-D7 are not connected";

const char* const bad_unsure_advice = "give its known-good image with --roms to name the fault";

} // namespace romsig
