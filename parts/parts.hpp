// The EPROMs and PROMs of the bench, as a programmer's chip list keeps
// them: each part's size, width and package pin map, and where the map was
// taken from. From two parts' maps follows what a programmer set to one
// reads from a chip of the other: the commonest mistake at the programmer,
// whose dump looks like a fault of the chip.
#ifndef ROMSIG_PARTS_PARTS_HPP
#define ROMSIG_PARTS_PARTS_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace romsig {

// What a pin carries. The enables are active low; VPP and /PGM matter only
// when programming, and a read holds them at their read levels.
enum class PinRole : std::uint8_t {
    address,        // address line `line`
    data,           // data line `line`
    chip_enable,    // /CE (or /CS, /E)
    output_enable,  // /OE (or /G), also VPP on some parts when programming
    program,        // /PGM, held high to read
    vpp,            // the programming supply, at VCC to read
    nc,             // no connection: a programmer drives it to no level we know
    vcc,
    gnd,
    other_supply,   // VDD or VBB of a three-rail part
    byte_mode,      // /BYTE of a 16-bit part (with VPP on some)
};

struct Pin {
    PinRole role = PinRole::nc;
    std::uint8_t line = 0;
};

constexpr std::size_t part_max_pins = 42;

struct Part {
    const char* name = "";
    std::uint64_t bytes = 0;   // the image's size as a programmer saves it
    unsigned width = 8;        // data lines: 4, 8 or 16
    unsigned pin_count = 0;
    const char* pins = "";     // pin 1 first, by the names the datasheet uses, space-separated
    bool three_rail = false;   // needs +12 V and -5 V: read as a 5-V part it gives nothing sensible
    const char* source = "";   // where the pin map was taken from
};

constexpr std::size_t part_count = 29;
extern const std::array<Part, part_count> part_table;

// A part's pins, parsed from its row; `ok` false when the row names a pin
// no role matches or its count is not `pin_count` (the tests hold every row to it).
struct PinMap {
    bool ok = false;
    unsigned count = 0;
    std::array<Pin, part_max_pins> pin{};
};

PinMap part_pins(const Part& part);

// The name of pin `pin` (from 1) as the part's row gives it, or "" past its pins.
std::string part_pin_name(const Part& part, unsigned pin);

// The index of the part named `name` in part_table, or part_count.
std::size_t part_named(const char* name);

// How a chip of one part answers a programmer set to another: each of the
// chip's address lines driven by one of the setting's, or held at a level
// (0 or 1) by the control the setting drives on its pin, or left at a level
// no map tells (the setting's NC); and the setting's address lines whose
// being 1 turns the chip's outputs off (a /CE or /OE of the chip driven as
// an address), where the programmer reads FF.
constexpr int held_low = -1, held_high = -2, held_unknown = -3;
constexpr unsigned wrong_read_lines = 24;

struct WrongSettingRead {
    bool possible = false;       // same package, the supplies and data on the same pins, no three-rail part
    bool never_enabled = false;  // the chip's outputs off throughout: all FF
    unsigned chip_lines = 0;     // address lines of the chip
    unsigned setting_lines = 0;  // address lines the programmer sweeps
    std::array<int, wrong_read_lines> source{};  // per chip line: a setting line, or held_*
    std::uint32_t disabled_when_high = 0;        // setting lines that turn the outputs off at 1
    std::uint32_t driving_nothing = 0;           // setting lines no chip address line follows
    unsigned unknown_lines = 0;                  // chip lines held_unknown: each tried at 0 and at 1
};

WrongSettingRead wrong_setting_read(const Part& chip, const Part& setting);

// True when `dump` is what a programmer set as `r` says reads from a chip
// holding `image`, with the unknown lines at the levels of `variant`'s bits;
// a 4-bit chip's upper nibble is left out, as its outputs float there.
bool is_wrong_setting_read(const WrongSettingRead& r, unsigned chip_width, const std::uint8_t* image,
                           std::size_t image_size, const std::uint8_t* dump, std::size_t dump_size,
                           unsigned variant);

// The chip's address that the programmer's `address` reads, and whether the
// chip's outputs are on there (FF is read where they are not).
std::uint64_t wrong_setting_address(const WrongSettingRead& r, std::uint64_t address, unsigned variant, bool& enabled);

// The byte at `address` of such a read, for tests and a page's preview.
std::uint8_t wrong_setting_byte(const WrongSettingRead& r, const std::uint8_t* image, std::uint64_t address,
                                unsigned variant);

// Two parts that read the same way from every chip: same size, same pins.
bool same_read_pins(const Part& a, const Part& b);

// True for the first row of the table with row k's size and pins: the one
// named where several read alike (2716 for the 2516).
bool part_first_of_its_pins(std::size_t k);

} // namespace romsig

#endif
