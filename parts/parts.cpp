#include "parts/parts.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

namespace romsig {

namespace {

// Where a row's map was read. Rows marked "not checked" follow the
// JEDEC byte-wide layout their family shares, or are left without a map.
constexpr const char* ti_2732a = "TI TMS2732A datasheet (1983, rev. 1988)";
constexpr const char* ti_27c128 = "TI TMS27C128 datasheet (SMLS128E)";
constexpr const char* ti_27c256 = "TI TMS27C256 datasheet (SMLS256H)";
constexpr const char* ti_27c512 = "TI TMS27C512 datasheet (SMLS512G)";
constexpr const char* ti_27c020 = "TI TMS27C020 datasheet (SMLS020C)";
constexpr const char* ti_27c040 = "TI TMS27C040 datasheet (SMLS040F)";
constexpr const char* nm_27c040 = "Fairchild NM27C040 datasheet, its table of 32-pin parts";
constexpr const char* hitachi_2532 =
    "Hitachi HN462532 note as quoted on the diy_efi list (1999-05): pins 18, 20, 21 against the 2732";
constexpr const char* not_checked = "not checked against a datasheet: the layout its family shares";
constexpr const char* no_map = "no datasheet at hand: size and width only, not simulated";

} // namespace

// clang-format off
const std::array<Part, part_count> part_table = {{
    // 24-pin byte-wide
    {"2708", 1024, 8, 24, "A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 PROGRAM VDD /CE VBB A9 A8 VCC", true, not_checked},
    {"TMS2716", 2048, 8, 24, "", true, no_map},
    {"2716", 2048, 8, 24, "A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE VPP A9 A8 VCC", false, not_checked},
    {"2516", 2048, 8, 24, "A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE VPP A9 A8 VCC", false, not_checked},
    {"2532", 4096, 8, 24, "A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 A11 A10 /CE VPP A9 A8 VCC", false, hitachi_2532},
    {"2732", 4096, 8, 24, "A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE/VPP A11 A9 A8 VCC", false, ti_2732a},
    {"2732A", 4096, 8, 24, "A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE/VPP A11 A9 A8 VCC", false, ti_2732a},
    // 28-pin byte-wide
    {"2564", 8192, 8, 28, "", false, no_map},
    {"2764", 8192, 8, 28, "VPP A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE A11 A9 A8 NC /PGM VCC", false, not_checked},
    {"27128", 16384, 8, 28, "VPP A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE A11 A9 A8 A13 /PGM VCC", false, ti_27c128},
    {"27256", 32768, 8, 28, "VPP A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE A11 A9 A8 A13 A14 VCC", false, ti_27c256},
    {"27512", 65536, 8, 28, "A15 A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE/VPP A11 A9 A8 A13 A14 VCC", false, ti_27c512},
    // 32-pin byte-wide
    {"27C010", 131072, 8, 32, "VPP A16 A15 A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE A11 A9 A8 A13 A14 NC /PGM VCC", false, nm_27c040},
    {"27C020", 262144, 8, 32, "VPP A16 A15 A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE A11 A9 A8 A13 A14 A17 /PGM VCC", false, ti_27c020},
    {"27C040", 524288, 8, 32, "VPP A16 A15 A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE A11 A9 A8 A13 A14 A17 A18 VCC", false, ti_27c040},
    {"27C080", 1048576, 8, 32, "A19 A16 A15 A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE/VPP A11 A9 A8 A13 A14 A17 A18 VCC", false, nm_27c040},
    // 16-bit, word or byte mode (/BYTE low: D15 becomes A-1, the byte address)
    {"27C400", 524288, 16, 40, "A17 A7 A6 A5 A4 A3 A2 A1 A0 /CE GND /OE D0 D8 D1 D9 D2 D10 D3 D11 D4 D12 D5 D13 D6 D14 D7 D15/A-1 GND /BYTE/VPP A16 A15 A14 A13 A12 A11 A10 A9 A8 VCC", false, not_checked},
    {"27C160", 2097152, 16, 42, "A18 A17 A7 A6 A5 A4 A3 A2 A1 A0 /CE GND /OE D0 D8 D1 D9 D2 D10 D3 D11 VCC D4 D12 D5 D13 D6 D14 D7 D15/A-1 GND /BYTE/VPP A16 A15 A14 A13 A12 A11 A10 A9 A8 A19", false, not_checked},
    {"27C322", 4194304, 16, 42, "A18 A17 A7 A6 A5 A4 A3 A2 A1 A0 /CE GND /OE/VPP D0 D8 D1 D9 D2 D10 D3 D11 VCC D4 D12 D5 D13 D6 D14 D7 D15 GND A20 A16 A15 A14 A13 A12 A11 A10 A9 A8 A19", false, not_checked},
    // bipolar PROMs, 4 and 8 bits wide
    {"82S123", 32, 8, 16, "D0 D1 D2 D3 D4 D5 D6 GND D7 A0 A1 A2 A3 A4 /CE VCC", false, not_checked},
    {"82S129", 256, 4, 16, "A6 A5 A4 A3 A0 A1 A2 GND D3 D2 D1 D0 /CE /CE A7 VCC", false, not_checked},
    {"82S126", 256, 4, 16, "A6 A5 A4 A3 A0 A1 A2 GND D3 D2 D1 D0 /CE /CE A7 VCC", false, not_checked},
    {"74S287", 256, 4, 16, "A6 A5 A4 A3 A0 A1 A2 GND D3 D2 D1 D0 /CE /CE A7 VCC", false, not_checked},
    {"82S131", 512, 4, 16, "A6 A5 A4 A3 A0 A1 A2 GND D3 D2 D1 D0 /CE A8 A7 VCC", false, not_checked},
    {"82S137", 1024, 4, 18, "", false, no_map},
    {"74S471", 256, 8, 20, "", false, no_map},
    {"82S147", 512, 8, 20, "", false, no_map},
    {"82S181", 1024, 8, 24, "", false, no_map},
    {"82S191", 2048, 8, 24, "", false, no_map},
}};
// clang-format on

namespace {

bool numbered(const std::string& token, const char* prefix, unsigned most, std::uint8_t& line) {
    const std::size_t n = std::strlen(prefix);
    if (token.size() <= n || token.compare(0, n, prefix) != 0) return false;
    unsigned value = 0;
    for (std::size_t i = n; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
        value = value * 10 + static_cast<unsigned>(token[i] - '0');
        if (value > most) return false;
    }
    line = static_cast<std::uint8_t>(value);
    return true;
}

bool pin_of(const std::string& token, Pin& pin) {
    struct Named {
        const char* name;
        PinRole role;
    };
    static constexpr Named named[] = {
        {"/CE", PinRole::chip_enable},    {"/OE", PinRole::output_enable}, {"/OE/VPP", PinRole::output_enable},
        {"/PGM", PinRole::program},       {"PROGRAM", PinRole::program},   {"VPP", PinRole::vpp},
        {"NC", PinRole::nc},              {"VCC", PinRole::vcc},           {"GND", PinRole::gnd},
        {"VDD", PinRole::other_supply},   {"VBB", PinRole::other_supply},  {"/BYTE/VPP", PinRole::byte_mode},
        {"D15/A-1", PinRole::data},
    };
    for (const Named& n : named) {
        if (token == n.name) {
            pin = {n.role, static_cast<std::uint8_t>(n.role == PinRole::data ? 15 : 0)};
            return true;
        }
    }
    std::uint8_t line = 0;
    if (numbered(token, "A", wrong_read_lines - 1, line)) {
        pin = {PinRole::address, line};
        return true;
    }
    if (numbered(token, "D", 15, line)) {
        pin = {PinRole::data, line};
        return true;
    }
    return false;
}

unsigned lines_of(std::uint64_t bytes) {
    unsigned n = 0;
    while ((std::uint64_t{1} << n) < bytes) ++n;
    return n;
}

bool fixed_role(PinRole r) {
    return r == PinRole::data || r == PinRole::vcc || r == PinRole::gnd || r == PinRole::other_supply;
}

bool enable_role(PinRole r) { return r == PinRole::chip_enable || r == PinRole::output_enable; }

// The level a programmer set to a part puts on a pin of this role while it
// reads, where it is one level throughout.
int read_level(PinRole r) {
    switch (r) {
    case PinRole::chip_enable:
    case PinRole::output_enable:
    case PinRole::gnd:
        return held_low;
    case PinRole::program:
    case PinRole::vpp:
    case PinRole::vcc:
    case PinRole::byte_mode:
        return held_high;
    default:
        return held_unknown;
    }
}

} // namespace

PinMap part_pins(const Part& part) {
    PinMap map;
    const char* p = part.pins;
    while (*p != '\0') {
        while (*p == ' ') ++p;
        const char* end = p;
        while (*end != '\0' && *end != ' ') ++end;
        if (end == p) break;
        Pin pin;
        if (map.count == part_max_pins || !pin_of(std::string(p, end), pin)) return PinMap{};
        map.pin[map.count++] = pin;
        p = end;
    }
    map.ok = map.count != 0 && map.count == part.pin_count;
    return map;
}

std::string part_pin_name(const Part& part, unsigned pin) {
    const char* p = part.pins;
    for (unsigned k = 1; *p != '\0'; ++k) {
        while (*p == ' ') ++p;
        const char* end = p;
        while (*end != '\0' && *end != ' ') ++end;
        if (k == pin) return std::string(p, end);
        p = end;
    }
    return {};
}

std::size_t part_named(const char* name) {
    for (std::size_t k = 0; k < part_count; ++k) {
        if (std::strcmp(part_table[k].name, name) == 0) return k;
    }
    return part_count;
}

bool same_read_pins(const Part& a, const Part& b) {
    return a.bytes == b.bytes && a.width == b.width && a.pin_count == b.pin_count && std::strcmp(a.pins, b.pins) == 0;
}

bool part_first_of_its_pins(std::size_t k) {
    for (std::size_t j = 0; j < k && k < part_count; ++j) {
        if (same_read_pins(part_table[j], part_table[k])) return false;
    }
    return true;
}

WrongSettingRead wrong_setting_read(const Part& chip, const Part& setting) {
    WrongSettingRead r;
    const PinMap c = part_pins(chip), s = part_pins(setting);
    // Widths of 16 read in word or byte mode, which the byte order and
    // lanes of the image already tell; they are not simulated here.
    if (!c.ok || !s.ok || c.count != s.count || chip.three_rail || setting.three_rail || chip.width == 16 ||
        setting.width == 16 || chip.width != setting.width) {
        return r;
    }
    r.chip_lines = lines_of(chip.bytes);
    r.setting_lines = lines_of(setting.bytes);
    if (r.chip_lines > wrong_read_lines || r.setting_lines > wrong_read_lines) return r;
    std::uint32_t followed = 0;
    for (unsigned k = 0; k < c.count; ++k) {
        const Pin cp = c.pin[k], sp = s.pin[k];
        if (fixed_role(cp.role) || fixed_role(sp.role)) {
            // Power and the data bus must be where the programmer puts them.
            if (cp.role != sp.role || cp.line != sp.line) return r;
            continue;
        }
        if (cp.role == PinRole::address) {
            if (sp.role == PinRole::address) {
                r.source[cp.line] = sp.line;
                followed |= std::uint32_t{1} << sp.line;
            } else {
                r.source[cp.line] = read_level(sp.role);
                if (r.source[cp.line] == held_unknown) ++r.unknown_lines;
            }
        } else if (enable_role(cp.role)) {
            if (sp.role == PinRole::address) {
                r.disabled_when_high |= std::uint32_t{1} << sp.line;
            } else if (read_level(sp.role) == held_high) {
                r.never_enabled = true;
            } else if (read_level(sp.role) == held_unknown) {
                return r;  // an enable left at no known level: nothing to say
            }
        }
        // The chip's /PGM, VPP and NC pins do not change a read.
    }
    if (r.unknown_lines > 2) return r;
    for (unsigned i = 0; i < r.setting_lines; ++i) {
        const std::uint32_t bit = std::uint32_t{1} << i;
        if ((followed & bit) == 0 && (r.disabled_when_high & bit) == 0) r.driving_nothing |= bit;
    }
    r.possible = true;
    return r;
}

std::uint64_t wrong_setting_address(const WrongSettingRead& r, std::uint64_t x, unsigned variant, bool& enabled) {
    enabled = !r.never_enabled && (x & r.disabled_when_high) == 0;
    std::uint64_t y = 0;
    unsigned unknown = 0;
    for (unsigned j = 0; j < r.chip_lines; ++j) {
        const int s = r.source[j];
        const std::uint64_t bit = s >= 0             ? (x >> s) & 1U
                                  : s == held_high   ? 1U
                                  : s == held_unknown ? (variant >> unknown++) & 1U
                                                      : 0U;
        y |= bit << j;
    }
    return y;
}

std::uint8_t wrong_setting_byte(const WrongSettingRead& r, const std::uint8_t* image, std::uint64_t address,
                                unsigned variant) {
    bool enabled = false;
    const std::uint64_t y = wrong_setting_address(r, address, variant, enabled);
    return enabled ? image[y] : 0xFF;
}

bool is_wrong_setting_read(const WrongSettingRead& r, unsigned chip_width, const std::uint8_t* image,
                           std::size_t image_size, const std::uint8_t* dump, std::size_t dump_size,
                           unsigned variant) {
    if (!r.possible || image_size != (std::size_t{1} << r.chip_lines) ||
        dump_size != (std::size_t{1} << r.setting_lines)) {
        return false;
    }
    const std::uint8_t mask = chip_width == 4 ? 0x0F : 0xFF;
    // The low lines that pass straight through are compared a block at a time.
    unsigned straight = 0;
    while (straight < r.chip_lines && straight < r.setting_lines && r.source[straight] == static_cast<int>(straight) &&
           ((r.disabled_when_high >> straight) & 1U) == 0) {
        ++straight;
    }
    const std::size_t block = std::size_t{1} << straight;
    for (std::size_t x = 0; x < dump_size; x += block) {
        bool enabled = false;
        const std::uint64_t y = wrong_setting_address(r, x, variant, enabled);
        if (mask == 0xFF && enabled) {
            if (std::memcmp(dump + x, image + y, block) != 0) return false;
            continue;
        }
        for (std::size_t i = 0; i < block; ++i) {
            const std::uint8_t want = enabled ? image[y + i] : 0xFF;
            if (((dump[x + i] ^ want) & mask) != 0) return false;
        }
    }
    return true;
}

} // namespace romsig
