// What the tools find, as values: how a good image was read another way,
// the faults of a chip's lines, the bytes that differ, what a dump shows by
// itself, and the verdicts on a dump. romsig-compare and romsig-identify
// find them; words.hpp says them, once, for people, the TSV and the JSON.
#ifndef ROMSIG_FINDINGS_FINDINGS_HPP
#define ROMSIG_FINDINGS_FINDINGS_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace romsig {

// The ways a good image can be read other than as it is. `k` counts from 1.
enum class MisreadKind : std::uint8_t {
    blank,        // one byte value, `fill`, throughout
    inverted,     // every bit complemented
    reversed,     // D0-D7 wired backwards
    swapped,      // even and odd bytes swapped
    part,         // the dump is part k of n of the image: read as a smaller chip
    lane,         // the dump is byte k of every n of the image: one chip of a 16- or 32-bit bus
    repeated,     // the dump is the image n times over: read as a part n times its size
    padded,       // the image, then `fill` up to the dump's size
    fill_before,  // `fill`, then the image at the top of the dump
    holds_part,   // part k of n of the dump is the image: several images in one dump
    holds_lane,   // byte k of every n of the dump is the image: a 16-bit pair read as one
    cut_short,    // the first k of the image's n bytes, then `fill` (FF) to n where it is set
    wrong_setting,  // a chip of part `chip` read by a programmer set to part `setting` (part_table rows)
    holds_lane_swapped,  // byte k of every 2 of the dump is the image: a 16-bit pair read as one, its bytes swapped
};

struct Misread {
    MisreadKind kind = MisreadKind::blank;
    std::uint64_t k = 0;
    std::uint64_t n = 0;
    std::uint8_t fill = 0;
    std::uint8_t chip = 0;
    std::uint8_t setting = 0;
    std::uint8_t variant = 0;  // the levels of the lines the setting leaves undriven
};

bool operator==(const Misread& a, const Misread& b);

// One row per kind, in the enum's order: its name in TSV and JSON, and
// whether a technician says "read as ..." or "read ..." of it.
struct MisreadInfo {
    MisreadKind kind;
    const char* name;
    bool read_as;
};

constexpr std::size_t misread_kinds = 14;
extern const std::array<MisreadInfo, misread_kinds> misread_table;

const MisreadInfo& misread_info(MisreadKind kind);

struct AddressSwap {
    std::uint8_t low = 0;
    std::uint8_t high = 0;
};

// A data line that reads as an address line does, in every byte: equal to
// it, or its own bit forced by it (the AND or the OR of the two).
enum class FollowForm : std::uint8_t { equal, wired_and, wired_or };

struct DataFollows {
    std::uint8_t data = 0;
    std::uint8_t address = 0;
    FollowForm form = FollowForm::equal;
};

// Faults of a chip's lines that explain a dump: data lines (a bit each)
// stuck, inverted or shorted in pairs; address lines (a bit each) stuck,
// or swapped in pairs.
struct LineFaults {
    std::uint8_t stuck_at_0 = 0;
    std::uint8_t stuck_at_1 = 0;
    std::uint8_t inverted = 0;
    std::uint8_t shorted = 0;  // the lines that differ where another line is
    std::uint64_t shorts = 0;  // bit 8 * low + high: D(low) shorted to D(high)
    std::uint64_t address_stuck_at_0 = 0;
    std::uint64_t address_stuck_at_1 = 0;
    std::vector<AddressSwap> address_swaps;
    std::vector<DataFollows> follows;  // data lines that follow an address line
};

bool operator==(const LineFaults& a, const LineFaults& b);

// One fault of a line, as the faults are listed one by one.
enum class LineFaultKind : std::uint8_t {
    data_stuck,
    data_inverted,
    data_short,
    address_stuck,
    address_swap,
    data_follows,  // `line` follows address line `other`, in the form `level` (a FollowForm)
};

struct LineFault {
    LineFaultKind kind = LineFaultKind::data_stuck;
    unsigned line = 0;   // the line, or the lower of a pair
    unsigned other = 0;  // the higher of a pair
    unsigned level = 0;  // stuck at
};

// Their names in JSON, in the enum's order.
constexpr std::size_t line_fault_kinds = 6;
extern const std::array<const char*, line_fault_kinds> line_fault_names;

// Every fault, one each in the order they are said: data lines by line,
// each short at the turn of the first of its lines that is neither stuck nor
// inverted; then address lines stuck, then swapped.
std::vector<LineFault> line_fault_list(const LineFaults& f);

struct ByteDifference {
    std::uint64_t offset = 0;
    std::uint8_t good = 0;
    std::uint8_t dump = 0;
};

// What a dump shows by itself, without a good image.
enum class ObservationKind : std::uint8_t {
    data_constant,  // data lines `lines` are `level` in every byte
    top_line_idle,  // the second half repeats the first: the top line `line` has no effect
    address_idle,   // address lines `lines` have no effect
    run,            // bytes first..last all `value`
    printable,      // mostly printable text
    setting_shape,  // the shape a chip of part `level` read as part `line` gives (part_table rows)
};

struct Observation {
    ObservationKind kind = ObservationKind::printable;
    std::uint64_t lines = 0;
    unsigned level = 0;
    unsigned line = 0;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint8_t value = 0;
};

bool operator==(const Observation& a, const Observation& b);

// What a dump is, for romsig-identify.
enum class MatchKind : std::uint8_t {
    good,        // the dump is the catalogued ROM
    read_as,     // the good ROM read another way, the chip itself fine
    bad,         // a fault of the chip or its socket, against its known image
    bad_unsure,  // the name and size of a catalogued ROM, not its hashes
    blank,       // one byte value throughout
    unknown,     // no catalogued ROM
    empty,       // no bytes at all
    missing,     // a ROM of a set no dump is found for
};

// One row per verdict, in the enum's order: the technician's word (which
// the JSON gives too), the TSV's name, whether it names the ROM the dump
// was found as, whether a set counts the dump as one of its own, and how
// good it is beside the others (a set keeps the best for each ROM).
struct VerdictInfo {
    MatchKind kind;
    const char* word;
    const char* tsv;
    bool found_as_rom;
    bool held_by_set;
    int rank;
};

constexpr std::size_t verdict_kinds = 8;
extern const std::array<VerdictInfo, verdict_kinds> verdict_table;

const VerdictInfo& verdict_info(MatchKind kind);

} // namespace romsig

#endif
