#include "fault/fault.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "checksums/crc.hpp"
#include "parts/parts.hpp"
#include "signature/fluke9010.hpp"
#include "signature/fluke9100.hpp"

namespace romsig {

const std::array<ValueKindInfo, value_kinds> value_kind_info = {{
    {"the Fluke 9010A signature", "fluke9010a", false},
    {"the Fluke 9100 signature", "fluke9100", false},
    {"the Fluke 9100 signature backwards", "fluke9100_backwards", false},
    {"the CheckSum-16", "checksum16", false},
    {"the CRC-16", "crc16", false},
    {"the CRC-32", "crc32", false},
    {"the CatBox signature", "catbox", true},
    {"the 6502 NOP signature", "nop6502", true},
    {"the Fluke 9100 signature", "fluke9100_bit", true},
}};

std::uint32_t fault_value(const FaultValues& v, ValueKind kind, unsigned line) {
    switch (kind) {
    case ValueKind::fluke9010a: return v.fluke9010a;
    case ValueKind::fluke9100: return v.fluke9100;
    case ValueKind::fluke9100_backwards: return v.fluke9100_backwards;
    case ValueKind::checksum16: return v.checksum16;
    case ValueKind::crc16: return v.crc16;
    case ValueKind::crc32: return v.crc32;
    case ValueKind::catbox: return v.catbox[line & 7U];
    case ValueKind::nop6502: return v.nop6502[line & 7U];
    case ValueKind::fluke9100_bit: return v.catbox[line & 7U];
    }
    return 0;
}

namespace {

struct FaultInfo {
    const char* json;
    const char* where;
};

// Each kind's name and, where it tells the technician where to look, where
// such a fault is; in the enum's order.
const std::array<FaultInfo, fault_kinds> fault_info = {{
    {"none", ""},
    {"data_stuck_0", "the chip's output or the board's bus: check the line with the chip out"},
    {"data_stuck_1", "stuck or open: check the line at the socket and the chip's pin"},
    {"data_inverted", "an inverting buffer between the chip and the tester?"},
    {"data_and", "a bridge between the two lines, on the board or at the socket"},
    {"data_or", "a bridge between the two lines, on the board or at the socket"},
    {"bus_inverted", "every line inverted: an inverting buffer, or the tester's setting"},
    {"bus_reversed", "D0-D7 wired the other way: the socket's adapter or the tester's pod"},
    {"address_stuck_0", "the board's address line or the chip's input: check it with the chip out"},
    {"address_stuck_1", "the board's address line or the chip's input: check it with the chip out"},
    {"address_and", "a bridge between the two lines, on the board or at the socket"},
    {"address_or", "a bridge between the two lines, on the board or at the socket"},
    {"address_swapped", "the two lines crossed: the board's wiring or the socket's adapter"},
    {"data_follows", "the data line bridged to the address line, or read too fast"},
    {"data_follows_and", "the data line bridged to the address line, or read too fast"},
    {"data_follows_or", "the data line bridged to the address line, or read too fast"},
    {"never_selected", "the chip is never selected: check its /CE and the decoder"},
    {"all_00", "the bus held low: check the chip's /OE and what else drives the bus"},
    {"range_twice", "the tester's range: give it the chip's size"},
    {"range_half", "the tester's range: give it the chip's size"},
    {"wrong_setting", "the programmer's setting: set it to the chip's part"},
}};

// A reflected CRC of `Word`, by a table: one byte step with data 0, and the
// eight single-bit shifts that place a byte's bit k against the step.
template <typename Word, Word reversed_poly>
struct CrcTable {
    std::array<Word, 256> of_byte{};
    constexpr CrcTable() {
        for (unsigned b = 0; b < 256; ++b) of_byte[b] = crc_reflected_byte<Word, reversed_poly>(0, static_cast<std::uint8_t>(b));
    }
    Word zero_step(Word s) const { return static_cast<Word>((s >> 8) ^ of_byte[s & 0xFFU]); }
};

constexpr CrcTable<std::uint16_t, 0xA001> crc16_table{};
constexpr CrcTable<std::uint32_t, 0xEDB88320> crc32_table{};

// A byte's contributions from its places, grouped by its value: for the
// shift and the rotating signature register, what a 1 at those places gives
// alone; for each CRC, the same for bit 7, from which bit k's contribution
// is k fewer single-bit shifts away (a reflected CRC multiplies by x as it
// shifts right); and how many places hold the value.
struct FaultTables {
    std::array<Signature, 256> shift{};
    std::array<Signature, 256> rotate{};
    std::array<std::array<std::uint16_t, 8>, 256> crc16{};
    std::array<std::array<std::uint32_t, 8>, 256> crc32{};
    std::array<std::uint64_t, 256> count{};
};

// Turns each CRC's bit-7 contribution into every bit's.
void tables_finish(FaultTables& t) {
    for (unsigned v = 0; v < 256; ++v) {
        std::uint16_t c16 = t.crc16[v][7];
        std::uint32_t c32 = t.crc32[v][7];
        for (unsigned k = 7; k-- > 0;) {
            c16 = crc_reflected_bit<std::uint16_t, 0xA001>(c16);
            c32 = crc_reflected_bit<std::uint32_t, 0xEDB88320>(c32);
            t.crc16[v][k] = c16;
            t.crc32[v][k] = c32;
        }
    }
}

// What a 1 at each place of an image of n bytes gives alone, as
// FaultTables keeps it: worked out once, read by every pass.
struct PlaceContribution {
    Signature shift = 0;
    Signature rotate = 0;
    std::uint16_t crc16 = 0;
    std::uint32_t crc32 = 0;
};

std::vector<PlaceContribution> place_contributions(std::size_t n) {
    std::vector<PlaceContribution> places(n);
    PlaceContribution p{1, 2, crc16_table.of_byte[0x80], crc32_table.of_byte[0x80]};
    for (std::size_t a = n; a-- > 0;) {
        places[a] = p;
        p.shift = signature_shift_step(p.shift, 1, 0);
        p.rotate = signature_rotate_step(p.rotate, 1, 0);
        p.crc16 = crc16_table.zero_step(p.crc16);
        p.crc32 = crc32_table.zero_step(p.crc32);
    }
    return places;
}

// One pass over the bytes `read(a)` gives at each place a.
template <typename Read>
void tables_build(FaultTables& t, const std::vector<PlaceContribution>& places, Read read) {
    t = FaultTables{};
    for (std::size_t a = 0; a < places.size(); ++a) {
        const unsigned v = read(a);
        const PlaceContribution& p = places[a];
        t.shift[v] ^= p.shift;
        t.rotate[v] ^= p.rotate;
        t.crc16[v][7] ^= p.crc16;
        t.crc32[v][7] ^= p.crc32;
        ++t.count[v];
    }
    tables_finish(t);
}

// What stays the same for every variant of an image of `n` bytes.
struct FaultContext {
    std::size_t n = 0;
    SignatureMatrix step_n;       // A^n, for the Fluke 9100's planes run on
    std::uint32_t crc32_base = 0; // CRC-32 of n bytes less what their bits give
};

// The registers the bytes of a set of tables give as they are.
struct TableSums {
    BitSignatureBank catbox;
    BitSignatureBank rotating;
    std::uint16_t crc16 = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t sum = 0;
};

TableSums sums_of(const FaultTables& t) {
    TableSums s;
    for (unsigned v = 0; v < 256; ++v) {
        s.sum += t.count[v] * v;
        for (unsigned k = 0; k < 8; ++k) {
            if (((v >> k) & 1U) == 0) continue;
            s.catbox.entries[k] ^= t.shift[v];
            s.rotating.entries[k] ^= t.rotate[v];
            s.crc16 ^= t.crc16[v][k];
            s.crc32 ^= t.crc32[v][k];
        }
    }
    return s;
}

// The values a variant gives from its tables, each byte value v read as
// map[v]: from the sums of the bytes as they are, the bits the map changes
// added in, so that a fault of one line costs one line's work.
FaultValues values_from(const FaultContext& c, const FaultTables& t, const TableSums& base,
                        const std::array<std::uint8_t, 256>& map) {
    BitSignatureBank catbox = base.catbox, rotating = base.rotating;
    std::uint16_t crc16 = base.crc16;
    std::uint32_t crc32 = base.crc32;
    std::uint64_t sum = base.sum;
    unsigned changed = 0;
    for (unsigned v = 0; v < 256; ++v) {
        if (t.count[v] == 0 || map[v] == v) continue;
        changed |= map[v] ^ v;
        sum += t.count[v] * map[v];
        sum -= t.count[v] * v;
    }
    for (unsigned k = 0; k < 8; ++k) {
        if (((changed >> k) & 1U) == 0) continue;
        Signature shift = 0, rotate = 0;
        std::uint16_t c16 = 0;
        std::uint32_t c32 = 0;
        for (unsigned v = 0; v < 256; ++v) {
            if ((((map[v] ^ v) >> k) & 1U) == 0) continue;
            shift ^= t.shift[v];
            rotate ^= t.rotate[v];
            c16 ^= t.crc16[v][k];
            c32 ^= t.crc32[v][k];
        }
        catbox.entries[k] ^= shift;
        rotating.entries[k] ^= rotate;
        crc16 ^= c16;
        crc32 ^= c32;
    }
    FaultValues out;
    out.checksum16 = static_cast<std::uint16_t>(sum);
    out.crc16 = crc16;
    out.crc32 = crc32 ^ c.crc32_base;
    out.catbox = catbox.entries;
    for (unsigned k = 0; k < 8; ++k) out.nop6502[k] = nop6502_from_catbox(catbox.entries[k]);
    for (unsigned p = 8; p-- > 0;) out.fluke9100 = signature_matrix_apply(c.step_n, out.fluke9100) ^ catbox.entries[p];
    for (unsigned p = 0; p < 8; ++p) {
        out.fluke9100_backwards = signature_matrix_apply(c.step_n, out.fluke9100_backwards) ^ catbox.entries[p];
    }
    out.fluke9010a = fluke9010a_signature(rotating);
    return out;
}

unsigned address_lines(std::size_t n) {
    unsigned lines = 0;
    while (lines < 63 && (std::uint64_t{1} << lines) < n) ++lines;
    return lines;
}

bool is_data_kind(FaultKind k) { return k >= FaultKind::data_stuck_0 && k <= FaultKind::bus_reversed; }

bool is_pass_kind(FaultKind k) { return k >= FaultKind::address_stuck_0 && k <= FaultKind::data_follows_or; }

std::uint8_t reversed_byte(unsigned b) {
    unsigned r = 0;
    for (unsigned k = 0; k < 8; ++k) r |= ((b >> k) & 1U) << (7 - k);
    return static_cast<std::uint8_t>(r);
}

// A data fault's byte as the tester reads it.
std::uint8_t data_fault_byte(const Fault& f, unsigned b) {
    const unsigned bit = 1U << f.line, other = 1U << f.other;
    switch (f.kind) {
    case FaultKind::data_stuck_0: return static_cast<std::uint8_t>(b & ~bit);
    case FaultKind::data_stuck_1: return static_cast<std::uint8_t>(b | bit);
    case FaultKind::data_inverted: return static_cast<std::uint8_t>(b ^ bit);
    case FaultKind::data_and: return static_cast<std::uint8_t>((b & bit) != 0 && (b & other) != 0 ? b : b & ~(bit | other));
    case FaultKind::data_or: return static_cast<std::uint8_t>((b & (bit | other)) != 0 ? b | bit | other : b);
    case FaultKind::bus_inverted: return static_cast<std::uint8_t>(~b);
    case FaultKind::bus_reversed: return reversed_byte(b);
    default: return static_cast<std::uint8_t>(b);
    }
}

// The chip's address an address fault reads at the tester's `a`.
std::uint64_t fault_address(const Fault& f, std::uint64_t a) {
    const std::uint64_t bit = std::uint64_t{1} << f.line, other = std::uint64_t{1} << f.other;
    switch (f.kind) {
    case FaultKind::address_stuck_0: return a & ~bit;
    case FaultKind::address_stuck_1: return a | bit;
    case FaultKind::address_and: return (a & bit) != 0 && (a & other) != 0 ? a : a & ~(bit | other);
    case FaultKind::address_or: return (a & (bit | other)) != 0 ? a | bit | other : a;
    case FaultKind::address_swapped: {
        const bool x = (a & bit) != 0, y = (a & other) != 0;
        return x == y ? a : a ^ bit ^ other;
    }
    default: return a;
    }
}

// A data line following an address line, on the byte read at `a`.
std::uint8_t follow_byte(const Fault& f, std::uint64_t a, unsigned b) {
    const unsigned bit = 1U << f.line;
    const bool high = ((a >> f.other) & 1U) != 0;
    switch (f.kind) {
    case FaultKind::data_follows: return static_cast<std::uint8_t>(high ? b | bit : b & ~bit);
    case FaultKind::data_follows_and: return static_cast<std::uint8_t>(high ? b : b & ~bit);
    case FaultKind::data_follows_or: return static_cast<std::uint8_t>(high ? b | bit : b);
    default: return static_cast<std::uint8_t>(b);
    }
}

// The byte a pass fault (or two address faults) reads at `a`: FF past the
// image, as an unselected bus floats.
template <std::size_t K>
unsigned pass_byte(const std::array<Fault, K>& faults, const std::uint8_t* good, std::size_t n, std::uint64_t a) {
    std::uint64_t at = a;
    for (const Fault& f : faults) at = fault_address(f, at);
    unsigned b = at < n ? good[at] : 0xFFU;
    for (const Fault& f : faults) b = follow_byte(f, a, b);
    return b;
}

} // namespace

std::string fault_words(const Fault& f) {
    const std::string d = "D" + std::to_string(f.line), a = "A" + std::to_string(f.line);
    const std::string d2 = "D" + std::to_string(f.other), a2 = "A" + std::to_string(f.other);
    switch (f.kind) {
    case FaultKind::none: return "";
    case FaultKind::data_stuck_0: return d + " stuck at 0";
    case FaultKind::data_stuck_1: return d + " stuck at 1 or open";
    case FaultKind::data_inverted: return d + " inverted";
    case FaultKind::data_and: return d + " shorted to " + d2 + " (wired-AND)";
    case FaultKind::data_or: return d + " shorted to " + d2 + " (wired-OR)";
    case FaultKind::bus_inverted: return "the data bus inverted";
    case FaultKind::bus_reversed: return "D0-D7 reversed";
    case FaultKind::address_stuck_0: return a + " stuck at 0";
    case FaultKind::address_stuck_1: return a + " stuck at 1";
    case FaultKind::address_and: return a + " shorted to " + a2 + " (wired-AND)";
    case FaultKind::address_or: return a + " shorted to " + a2 + " (wired-OR)";
    case FaultKind::address_swapped: return a + " and " + a2 + " swapped";
    case FaultKind::data_follows: return d + " follows " + a2;
    case FaultKind::data_follows_and: return d + " follows " + a2 + " (wired-AND)";
    case FaultKind::data_follows_or: return d + " follows " + a2 + " (wired-OR)";
    case FaultKind::never_selected: return "all FF";
    case FaultKind::all_00: return "all 00";
    case FaultKind::range_twice: return "read over twice its range";
    case FaultKind::range_half: return "read over half its range";
    case FaultKind::wrong_setting:
        return std::string("a ") + part_table[f.line].name + " read as a " + part_table[f.other].name;
    }
    return "";
}

const char* fault_where(FaultKind kind) { return fault_info[static_cast<std::size_t>(kind)].where; }

const char* fault_json_name(FaultKind kind) { return fault_info[static_cast<std::size_t>(kind)].json; }

bool parse_read_value(const std::string& text, ReadValue& value, std::string& error) {
    value = ReadValue{};
    value.text = text;
    std::string digits = text;
    const std::size_t eq = text.find('=');
    if (eq != std::string::npos) {
        const std::string line = text.substr(0, eq);
        if (line.size() != 2 || (line[0] != 'D' && line[0] != 'd') || line[1] < '0' || line[1] > '7') {
            error = "no data line D0-D7 before '='";
            return false;
        }
        value.per_line = true;
        value.line = static_cast<unsigned>(line[1] - '0');
        digits = text.substr(eq + 1);
    }
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    if (digits.empty() || digits.size() > 8) {
        error = digits.empty() ? "no digits" : "more than 8 digits";
        return false;
    }
    static constexpr char alphabet[] = "0123456789ACFHPU";
    bool hex = true, chars = digits.size() <= 4;
    std::uint32_t as_hex = 0, as_chars = 0;
    for (char c : digits) {
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (std::isxdigit(static_cast<unsigned char>(u)) != 0) {
            as_hex = as_hex * 16 + static_cast<std::uint32_t>(u <= '9' ? u - '0' : u - 'A' + 10);
        } else {
            hex = false;
        }
        const char* at = std::strchr(alphabet, u);
        if (at != nullptr && u != '\0') {
            as_chars = as_chars * 16 + static_cast<std::uint32_t>(at - alphabet);
        } else {
            chars = false;
        }
    }
    // The signature characters are read only as one data line's signature.
    if (!value.per_line) chars = false;
    if (!hex && !chars) {
        error = value.per_line ? "neither hex nor signature characters (0-9 A C F H P U)" : "not hex";
        return false;
    }
    value.wide = digits.size() > 4;
    if (value.per_line && value.wide) {
        error = "a data line's signature has 4 digits";
        return false;
    }
    if (hex) value.numbers.push_back(as_hex);
    if (chars && (!hex || as_chars != as_hex)) value.numbers.push_back(as_chars);
    return true;
}

FaultValues fault_values_of(const std::uint8_t* data, std::size_t n) {
    BitSignatureBank catbox, rotating;
    Checksum16 sum;
    Crc16 c16;
    Crc32 c32;
    for (std::size_t a = 0; a < n; ++a) {
        catbox_feed(catbox, data[a]);
        fluke9010a_feed(rotating, data[a]);
    }
    checksum16_update(sum, data, n);
    crc16_update(c16, data, n);
    crc32_update(c32, data, n);
    FaultValues v;
    v.checksum16 = sum.value;
    v.crc16 = c16.value;
    v.crc32 = ~c32.value;
    v.catbox = catbox.entries;
    for (unsigned k = 0; k < 8; ++k) v.nop6502[k] = nop6502_from_catbox(catbox.entries[k]);
    const Fluke9100Signatures f = fluke9100_predict(catbox, n);
    v.fluke9100 = f.fluke9100;
    v.fluke9100_backwards = f.fluke9100_backwards;
    v.fluke9010a = fluke9010a_signature(rotating);
    return v;
}

std::vector<Fault> single_faults(std::size_t n) {
    std::vector<Fault> faults;
    const auto add = [&faults](FaultKind k, unsigned line, unsigned other) {
        faults.push_back({k, static_cast<std::uint8_t>(line), static_cast<std::uint8_t>(other)});
    };
    const unsigned lines = address_lines(n);
    // The likelier first: a line stuck or open, the chip not answering, then
    // shorts, inversions, crossed lines and the tester's or programmer's setting.
    for (unsigned d = 0; d < 8; ++d) add(FaultKind::data_stuck_0, d, 0);
    for (unsigned d = 0; d < 8; ++d) add(FaultKind::data_stuck_1, d, 0);
    add(FaultKind::never_selected, 0, 0);
    add(FaultKind::all_00, 0, 0);
    for (unsigned a = 0; a < lines; ++a) add(FaultKind::address_stuck_0, a, 0);
    for (unsigned a = 0; a < lines; ++a) add(FaultKind::address_stuck_1, a, 0);
    for (unsigned d = 0; d < 8; ++d) {
        for (unsigned e = d + 1; e < 8; ++e) add(FaultKind::data_and, d, e);
    }
    for (unsigned d = 0; d < 8; ++d) {
        for (unsigned e = d + 1; e < 8; ++e) add(FaultKind::data_or, d, e);
    }
    for (unsigned a = 0; a < lines; ++a) {
        for (unsigned b = a + 1; b < lines; ++b) add(FaultKind::address_and, a, b);
    }
    for (unsigned a = 0; a < lines; ++a) {
        for (unsigned b = a + 1; b < lines; ++b) add(FaultKind::address_or, a, b);
    }
    for (unsigned d = 0; d < 8; ++d) add(FaultKind::data_inverted, d, 0);
    add(FaultKind::bus_inverted, 0, 0);
    add(FaultKind::bus_reversed, 0, 0);
    for (unsigned a = 0; a < lines; ++a) {
        for (unsigned b = a + 1; b < lines; ++b) add(FaultKind::address_swapped, a, b);
    }
    for (FaultKind k : {FaultKind::data_follows, FaultKind::data_follows_and, FaultKind::data_follows_or}) {
        for (unsigned d = 0; d < 8; ++d) {
            for (unsigned a = 0; a < lines; ++a) add(k, d, a);
        }
    }
    if (n >= 2) add(FaultKind::range_twice, 0, 0);
    if (n >= 2) add(FaultKind::range_half, 0, 0);
    for (std::size_t chip = 0; chip < part_count; ++chip) {
        if (part_table[chip].bytes != n || part_table[chip].width != 8 || !part_first_of_its_pins(chip)) continue;
        for (std::size_t setting = 0; setting < part_count; ++setting) {
            if (setting == chip || part_table[setting].bytes != n || !part_first_of_its_pins(setting)) continue;
            const WrongSettingRead r = wrong_setting_read(part_table[chip], part_table[setting]);
            if (!r.possible || r.unknown_lines != 0) continue;
            add(FaultKind::wrong_setting, static_cast<unsigned>(chip), static_cast<unsigned>(setting));
        }
    }
    return faults;
}

std::vector<std::uint8_t> fault_image(const Fault& f, const std::uint8_t* good, std::size_t n) {
    std::vector<std::uint8_t> image(good, good + n);
    if (is_data_kind(f.kind)) {
        for (std::uint8_t& b : image) b = data_fault_byte(f, b);
    } else if (is_pass_kind(f.kind)) {
        const std::array<Fault, 1> one{f};
        for (std::size_t a = 0; a < n; ++a) image[a] = static_cast<std::uint8_t>(pass_byte(one, good, n, a));
    } else if (f.kind == FaultKind::never_selected || f.kind == FaultKind::all_00) {
        std::fill(image.begin(), image.end(), f.kind == FaultKind::never_selected ? 0xFF : 0x00);
    } else if (f.kind == FaultKind::range_twice) {
        image.insert(image.end(), good, good + n);
    } else if (f.kind == FaultKind::range_half) {
        image.resize(n / 2);
    } else if (f.kind == FaultKind::wrong_setting) {
        const WrongSettingRead r = wrong_setting_read(part_table[f.line], part_table[f.other]);
        image.resize(static_cast<std::size_t>(part_table[f.other].bytes));
        for (std::size_t a = 0; a < image.size(); ++a) image[a] = wrong_setting_byte(r, good, a, 0);
    }
    return image;
}

namespace {

// Whether a value read may be of kind `k`: one line's kinds for a line's
// value, else the CRC-32 for a wide one and the 16-bit kinds for the rest.
bool may_be_kind(const ReadValue& r, std::size_t k) {
    if (value_kind_info[k].per_line != r.per_line) return false;
    return r.per_line || r.wide == (static_cast<ValueKind>(k) == ValueKind::crc32);
}

// Whether `v` gives every value read, and how.
bool matches(const FaultValues& v, const std::vector<ReadValue>& read, std::vector<ValueMatch>& how) {
    how.clear();
    for (const ReadValue& r : read) {
        bool found = false;
        for (std::size_t k = 0; k < value_kinds && !found; ++k) {
            if (!may_be_kind(r, k)) continue;
            const auto kind = static_cast<ValueKind>(k);
            const std::uint32_t got = fault_value(v, kind, r.line);
            for (std::uint32_t number : r.numbers) {
                if (got != number) continue;
                how.push_back({kind, r.line, number});
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

// The chance that a variant gives every value read by accident.
double chance_of(const std::vector<ReadValue>& read) {
    double chance = 1;
    for (const ReadValue& r : read) {
        std::uint64_t kinds = 0;
        for (std::size_t k = 0; k < value_kinds; ++k) kinds += may_be_kind(r, k) ? 1 : 0;
        chance *= static_cast<double>(kinds * r.numbers.size()) / (r.wide ? 4294967296.0 : 65536.0);
    }
    return chance;
}

// Two faults that make sense together: not the same one, not one line
// stuck both ways, not a line stuck beside its own inversion.
bool pair_makes_sense(const Fault& a, const Fault& b) {
    if (a.kind == b.kind && a.line == b.line && a.other == b.other) return false;
    const bool a_data_line = a.kind == FaultKind::data_stuck_0 || a.kind == FaultKind::data_stuck_1 ||
                             a.kind == FaultKind::data_inverted;
    const bool b_data_line = b.kind == FaultKind::data_stuck_0 || b.kind == FaultKind::data_stuck_1 ||
                             b.kind == FaultKind::data_inverted;
    if (a_data_line && b_data_line && a.line == b.line) return false;
    const bool a_stuck = a.kind == FaultKind::address_stuck_0 || a.kind == FaultKind::address_stuck_1;
    const bool b_stuck = b.kind == FaultKind::address_stuck_0 || b.kind == FaultKind::address_stuck_1;
    return !(a_stuck && b_stuck && a.line == b.line);
}

std::array<std::uint8_t, 256> data_map(const Fault& f) {
    std::array<std::uint8_t, 256> map{};
    for (unsigned v = 0; v < 256; ++v) map[v] = data_fault_byte(f, v);
    return map;
}

} // namespace

FaultSearch fault_search(const std::uint8_t* good, std::size_t n, const std::vector<ReadValue>& read,
                         std::size_t pairs_max_size) {
    FaultSearch s;
    FaultContext c;
    c.n = n;
    c.step_n = signature_step_power(n);
    const std::vector<PlaceContribution> places = place_contributions(n);
    FaultTables tables;
    tables_build(tables, places, [good](std::size_t a) { return good[a]; });
    std::array<std::uint8_t, 256> identity{};
    for (unsigned v = 0; v < 256; ++v) identity[v] = static_cast<std::uint8_t>(v);
    {
        // The CRC-32's part that no bit gives: its value less theirs.
        const FaultValues linear = values_from(c, tables, sums_of(tables), identity);
        Crc32 crc;
        crc32_update(crc, good, n);
        c.crc32_base = ~crc.value ^ linear.crc32;
    }
    const std::vector<Fault> singles = single_faults(n);
    std::vector<Fault> data, passes;
    std::vector<std::array<std::uint8_t, 256>> maps;
    for (const Fault& f : singles) {
        if (is_data_kind(f.kind)) {
            data.push_back(f);
            maps.push_back(data_map(f));
        }
        if (is_pass_kind(f.kind)) passes.push_back(f);
    }
    const TableSums good_sums = sums_of(tables);
    TableSums moved_sums;
    std::vector<ValueMatch> how;
    const auto found_alone = [&s](const Fault& f) {
        return std::any_of(s.singles.begin(), s.singles.end(), [&f](const FaultFound& x) {
            return x.first.kind == f.kind && x.first.line == f.line && x.first.other == f.other;
        });
    };
    // A pair holding a fault that gives the values alone says nothing more.
    const auto try_values = [&](const FaultValues& v, const Fault& a, const Fault& b, std::vector<FaultFound>& into) {
        if (b.kind != FaultKind::none && (found_alone(a) || found_alone(b))) return;
        if (matches(v, read, how)) into.push_back({a, b, how});
    };
    // Singles, in their order.
    FaultTables moved;
    for (const Fault& f : singles) {
        ++s.singles_tried;
        if (is_data_kind(f.kind)) {
            try_values(values_from(c, tables, good_sums, data_map(f)), f, Fault{}, s.singles);
        } else if (is_pass_kind(f.kind)) {
            const std::array<Fault, 1> one{f};
            tables_build(moved, places, [&](std::size_t a) { return pass_byte(one, good, n, a); });
            try_values(values_from(c, moved, sums_of(moved), identity), f, Fault{}, s.singles);
        } else {
            const std::vector<std::uint8_t> image = fault_image(f, good, n);
            try_values(fault_values_of(image.data(), image.size()), f, Fault{}, s.singles);
        }
    }
    if (n > pairs_max_size) {
        s.pairs_left_out = true;
        return s;
    }
    // Two data faults: one map after the other.
    for (std::size_t i = 0; i < data.size(); ++i) {
        for (std::size_t j = i + 1; j < data.size(); ++j) {
            if (!pair_makes_sense(data[i], data[j])) continue;
            std::array<std::uint8_t, 256> both{};
            for (unsigned v = 0; v < 256; ++v) both[v] = maps[j][maps[i][v]];
            ++s.pairs_tried;
            try_values(values_from(c, tables, good_sums, both), data[i], data[j], s.pairs);
        }
    }
    // A fault that moves bytes, with each data fault on what it reads.
    for (const Fault& p : passes) {
        const std::array<Fault, 1> one{p};
        tables_build(moved, places, [&](std::size_t a) { return pass_byte(one, good, n, a); });
        moved_sums = sums_of(moved);
        for (std::size_t j = 0; j < data.size(); ++j) {
            ++s.pairs_tried;
            try_values(values_from(c, moved, moved_sums, maps[j]), p, data[j], s.pairs);
        }
    }
    // The tester's range or the programmer's setting wrong, with a data fault
    // on what that reads: the image it reads, gathered once.
    for (const Fault& f : singles) {
        if (f.kind != FaultKind::range_twice && f.kind != FaultKind::range_half && f.kind != FaultKind::wrong_setting) {
            continue;
        }
        const std::vector<std::uint8_t> image = fault_image(f, good, n);
        if (image.empty()) continue;
        FaultContext other;
        other.n = image.size();
        other.step_n = signature_step_power(image.size());
        const std::vector<PlaceContribution> read_places = place_contributions(image.size());
        tables_build(moved, read_places, [&image](std::size_t a) { return image[a]; });
        moved_sums = sums_of(moved);
        Crc32 crc;
        crc32_update(crc, image.data(), image.size());
        other.crc32_base = ~crc.value ^ values_from(other, moved, moved_sums, identity).crc32;
        for (std::size_t j = 0; j < data.size(); ++j) {
            ++s.pairs_tried;
            try_values(values_from(other, moved, moved_sums, maps[j]), f, data[j], s.pairs);
        }
    }
    // Two address lines stuck.
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const bool stuck_i = passes[i].kind == FaultKind::address_stuck_0 || passes[i].kind == FaultKind::address_stuck_1;
        for (std::size_t j = i + 1; j < passes.size() && stuck_i; ++j) {
            const bool stuck_j =
                passes[j].kind == FaultKind::address_stuck_0 || passes[j].kind == FaultKind::address_stuck_1;
            if (!stuck_j || !pair_makes_sense(passes[i], passes[j])) continue;
            const std::array<Fault, 2> two{passes[i], passes[j]};
            tables_build(moved, places, [&](std::size_t a) { return pass_byte(two, good, n, a); });
            ++s.pairs_tried;
            try_values(values_from(c, moved, sums_of(moved), identity), passes[i], passes[j], s.pairs);
        }
    }
    s.pairs_by_chance = static_cast<double>(s.pairs_tried) * chance_of(read);
    return s;
}

} // namespace romsig
