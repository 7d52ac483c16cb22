// The words of every finding, in one place: what romsig-compare and
// romsig-identify print, and the "words" field of their JSON, all come from
// here, so that a finding is said the same way wherever it is shown.
#ifndef ROMSIG_FINDINGS_WORDS_HPP
#define ROMSIG_FINDINGS_WORDS_HPP

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "findings/findings.hpp"

namespace romsig {

// A line as a tool prints it, with what it is: one naming a file, the
// verdict (the line a technician reads first), another finding, a detail
// under one, a heading, a line of values that differ, or any other.
enum class LineRole : std::uint8_t { names, verdict, finding, detail, heading, differs, plain };

struct PrintedLine {
    std::string text;
    LineRole role = LineRole::plain;
};

// Their names in JSON, in the enum's order.
extern const char* const line_role_names[7];

// A name as one field of a line for people: tabs and line ends as spaces,
// the other control bytes (a terminal's escapes, a NUL) as \xNN.
std::string printable_field(std::string_view s);

// romsig-compare's verdict line: "dump is part 1 of 2 of the image".
std::string compare_misread_words(const Misread& m);

// romsig-compare's heading over the signatures where the part of one image
// that matches is set beside the other: "the good image beside one copy of
// the dump:"; empty where the whole images are set side by side.
std::string compare_signatures_heading(const Misread& m);

// romsig-compare's lines of the bytes: "sizes differ: 4096 and 2048 bytes",
// "3 bytes differ, first at 0x0123", "at 0x0123: good 12, dump 34", "D3
// differs in 12 bytes"; addresses `width` digits wide.
std::string sizes_differ_words(std::uint64_t good_size, std::uint64_t dump_size);
std::string bytes_differ_words(std::uint64_t differing, std::uint64_t first, int width);
std::string byte_pair_words(const ByteDifference& d, int width);
std::string data_line_differs_words(unsigned line, std::uint64_t differing);

// romsig-identify's way the ROM was read: "a part 2 times its size",
// "only part 1 of 2", "byte-swapped".
std::string misread_how(const Misread& m);

// The same as a technician says it: "read as a part 2 times its size",
// "read byte-swapped".
std::string misread_read(const Misread& m);

// One fault: "D3 stuck at 1", "A3 and A4 swapped".
std::string line_fault_words(const LineFault& f);

// What a data line following an address line points to.
std::string follows_pointer_words(const DataFollows& f);

// One line per fault: "D3 stuck at 1", "D1 shorted to D2", "A5 stuck at 0",
// "A3 and A4 swapped".
std::vector<std::string> line_fault_lines(const LineFaults& f);

// The faults joined compactly: lines of one fault together ("D0-D2 stuck at
// 0"), and where the other lines are all inverted, "inverted" alone
// ("inverted; D3 stuck at 1").
std::string line_faults_joined(const LineFaults& f);

// What the faults were found in, where not the image as it is: ", reading
// only part 1 of 2", ", read as a part 2 times its size".
std::string fault_reading_words(const Misread& reading);

// The same as a line of its own: "reading only part 1 of 2".
std::string reading_words(const Misread& reading);

// "3 bytes differ", "1 byte differs".
std::string differing_words(std::uint64_t differing);

// "0x0123: D5 reads 1, should be 0", addresses as wide as `size` bytes need.
std::string byte_difference_words(const ByteDifference& d, std::uint64_t size);

// The lines under a few bytes off: each byte listed, "and N more", and what
// the directions of the changed bits point to.
std::vector<std::string> byte_difference_lines(const std::vector<ByteDifference>& shown, std::uint64_t differing,
                                               unsigned bits_up, unsigned bits_down, std::uint64_t size);

// "D7 is 0 in every byte", "0x1800-0x1FFF all FF" (addresses as wide as
// `size` bytes need).
std::string observation_words(const Observation& o, std::uint64_t size);

// The observations joined with "; ".
std::string observations_joined(const std::vector<Observation>& o, std::uint64_t size);

// "erased (all FF)", "all 00 (one value throughout: a stuck bus?)"; and the
// short form beside a missing ROM: "blank: erased", "blank: all 00".
std::string blank_words(std::uint8_t fill);
std::string blank_short_words(std::uint8_t fill);

// A programmer set to the wrong part: "read as a 2732, but the chip is a
// 2532: set the programmer to 2532"; the pins that differ between the two,
// "pins that differ (chip, programmer): 18 A11 and /CE, ..."; and what to do,
// with the line fault that gives the same bytes where one does: "set the
// programmer to 2532; if it reads the same, A11 is stuck at 0".
std::string wrong_setting_pins_words(const Misread& m);
std::string wrong_setting_advice(const Misread& m);

// The same beside a plain misread that gives those bytes: "as a 2732 read
// as a 2716 gives: set the programmer to 2732".
std::string wrong_setting_beside_words(const Misread& m);

// romsig-compare's line where the files look given the other way round.
extern const char* const swapped_order_words;

// "set the programmer to 4096 bytes".
std::string programmer_advice(std::uint64_t bytes);

// What to do with a 16-bit pair's word dump whose bytes are swapped.
extern const char* const swapped_pair_advice;

// What a 4-bit PROM read as bytes is: "a 4-bit PROM; D4-D7 are not connected".
extern const char* const four_bit_words;

// What to do for a dump named and sized as a catalogued ROM, not its hashes.
extern const char* const bad_unsure_advice;

} // namespace romsig

#endif
