// From what a tester reads back to the fault that gives it: the faults of a
// chip, its socket or the board, each a transform of the known-good image as
// the tester's read sees it, and the signatures and checksums each gives.
//
// Every value is linear over GF(2) in the image's bits but the sums, which
// add: a signature register and a CRC end at the XOR, over every 1 bit, of
// what that bit alone contributes from its place. Grouping the places by
// the byte they hold gives, per byte value, a few registers' worth of
// contributions (FaultTables); any fault that changes each byte by its value
// alone (a data line stuck, inverted, two shorted, the bus reversed) then
// costs 256 steps, not a pass over the image. Faults that move bytes (an
// address line stuck, two swapped) or follow the address (a data line
// bridged to an address line) take one pass each, building the tables of
// what they read; the data faults on top of them cost 256 steps again.
#ifndef ROMSIG_FAULT_FAULT_HPP
#define ROMSIG_FAULT_FAULT_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "findings/words.hpp"
#include "signature/signature.hpp"

namespace romsig {

// What a tester shows, as the report names it.
enum class ValueKind : std::uint8_t {
    fluke9010a,           // the Fluke 9010A signature (the 9010's is the same)
    fluke9100,            // the Fluke 9100 signature, mask FF
    fluke9100_backwards,  // the same, bit planes the other way
    checksum16,
    crc16,
    crc32,
    catbox,        // one data line's CatBox signature
    nop6502,       // one data line's 6502 NOP signature
    fluke9100_bit  // one data line's Fluke 9100 signature, its mask that line's bit
};

constexpr std::size_t value_kinds = 9;

struct ValueKindInfo {
    const char* words;  // "the Fluke 9010A signature"
    const char* json;   // "fluke9010a"
    bool per_line;      // read on one data line
};

extern const std::array<ValueKindInfo, value_kinds> value_kind_info;

// The values of one image, of every kind.
struct FaultValues {
    std::uint16_t checksum16 = 0;
    std::uint16_t crc16 = 0;
    std::uint32_t crc32 = 0;
    Signature fluke9010a = 0;
    Signature fluke9100 = 0;
    Signature fluke9100_backwards = 0;
    std::array<Signature, 8> catbox{};
    std::array<Signature, 8> nop6502{};
};

// The value of `kind` (on data line `line` where it is read on one).
std::uint32_t fault_value(const FaultValues& v, ValueKind kind, unsigned line);

// The faults tried.
enum class FaultKind : std::uint8_t {
    none,
    data_stuck_0,
    data_stuck_1,     // also what an open line reads: it floats high
    data_inverted,
    data_and,         // two data lines shorted, the 0 winning
    data_or,          // the same, the 1 winning
    bus_inverted,
    bus_reversed,     // D0-D7 in the other order
    address_stuck_0,
    address_stuck_1,
    address_and,      // two address lines shorted, the 0 winning
    address_or,
    address_swapped,
    data_follows,     // a data line reads as an address line
    data_follows_and, // a data line's bit forced to 0 where the address line is 0
    data_follows_or,
    never_selected,   // all FF
    all_00,
    range_twice,      // the tester given twice the chip's range: the image twice
    range_half,       // half the range: its first half
    wrong_setting     // a programmer set to another part of the same size
};

constexpr std::size_t fault_kinds = 21;

struct Fault {
    FaultKind kind = FaultKind::none;
    std::uint8_t line = 0;   // the line, the lower of a pair, or the chip's part
    std::uint8_t other = 0;  // the higher of a pair, the address line followed, or the setting's part
};

// "D3 stuck at 0", "all FF", "read as a 2732, the chip a 2532".
std::string fault_words(const Fault& f);

// Where such a fault is, where that helps: "the chip is never selected:
// check its /CE and the decoder", or "".
const char* fault_where(FaultKind kind);

// Its name in JSON.
const char* fault_json_name(FaultKind kind);

// A value read, with the kinds it may be: "B72D" any 16-bit kind, "D3=1F2A"
// data line 3's per-line kinds (in hex, and in the signature characters
// where the text reads as both).
struct ReadValue {
    std::string text;       // as given
    bool per_line = false;
    unsigned line = 0;
    bool wide = false;      // more than four digits: a CRC-32
    std::vector<std::uint32_t> numbers;  // the value as hex, then as signature characters where they differ
};

// Parses VALUE as the tool takes it; false, with the reason in `error`, for
// one that is no value.
bool parse_read_value(const std::string& text, ReadValue& value, std::string& error);

// One kind that gives a value: "the Fluke 9010A signature".
struct ValueMatch {
    ValueKind kind = ValueKind::fluke9010a;
    unsigned line = 0;
    std::uint32_t number = 0;
};

// A fault, or a pair of them, that gives every value read.
struct FaultFound {
    Fault first;
    Fault second;  // kind none for a single fault
    std::vector<ValueMatch> matches;  // one per value read, in their order
};

struct FaultSearch {
    std::vector<FaultFound> singles;
    std::vector<FaultFound> pairs;
    std::uint64_t singles_tried = 0;
    std::uint64_t pairs_tried = 0;
    // How many pairs would give every value read by chance alone: a 16-bit
    // value held against five kinds over tens of thousands of pairs is met
    // a few times whatever the fault.
    double pairs_by_chance = 0;
    bool pairs_left_out = false;  // too large an image for the pairs
};

// The values of an image, computed whole: the reference the fast forms are
// held to, and the form of the faults that change the image's size.
FaultValues fault_values_of(const std::uint8_t* data, std::size_t n);

// The image `f` makes of `good`, as the tester reads it: the reference the
// search is tested against, and what a page shows.
std::vector<std::uint8_t> fault_image(const Fault& f, const std::uint8_t* good, std::size_t n);

// The largest image whose pairs are all tried (each single is tried on any).
constexpr std::size_t fault_pairs_max_size = std::size_t{1} << 20;

// The values every single fault, and every pair of two, gives to a tester
// reading `good`, held against `read`; singles in the order tried (the
// likelier first), then pairs.
// The pairs are tried only on images of at most `pairs_max_size` bytes.
FaultSearch fault_search(const std::uint8_t* good, std::size_t n, const std::vector<ReadValue>& read,
                         std::size_t pairs_max_size = fault_pairs_max_size);

// The faults tried one by one, for an image of `n` bytes.
std::vector<Fault> single_faults(std::size_t n);

// What a technician reads: the faults that give the values (singles, or
// where none does the pairs, with what chance gives), in the words of the
// other tools, each line with what it is.
std::vector<PrintedLine> fault_lines(const char* name, const std::vector<ReadValue>& read, const FaultSearch& s);

// Those lines as the tool prints them, each within 80 columns.
void print_fault_lines(std::FILE* out, const char* name, const std::vector<ReadValue>& read, const FaultSearch& s);

// What the tool says of `values` (VALUEs separated by spaces) against the
// `n` bytes at `good` named `name`: the faults, or its refusal of a value.
void print_fault_search(std::FILE* out, const char* name, const std::uint8_t* good, std::size_t n,
                        const std::string& values);

// The same as one JSON document.
std::string fault_json(const char* name, std::uint64_t size, const std::vector<ReadValue>& read, const FaultSearch& s);

// The pairs shown where no single fault gives the values.
constexpr std::size_t fault_pairs_shown = 10;


} // namespace romsig

#endif
