// The page's way into the core: one image at a time, fed in chunks that the
// worker copies into the chunk buffer, then printed exactly as the tool
// prints it. A browser File is a snapshot, so the one-pass path applies.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/driver.hpp"
#include "checksums/sha1.hpp"
#include "compare/compare.hpp"
#include "formats/formats.hpp"
#include "findings/json.hpp"
#include "identify/catalogue_walk.hpp"
#include "identify/clrmamepro.hpp"
#include "identify/board.hpp"
#include "identify/identification.hpp"
#include "identify/identify.hpp"
#include "identify/xml_bounds.hpp"
#include "fault/fault.hpp"
#include "reads/reads.hpp"
#include "sheet/sheet.hpp"
#include "sum/checksums.hpp"
#include "report/first_pass.hpp"
#include "report/json.hpp"
#include "report/report.hpp"
#include "web/pass.hpp"

namespace {

// 31 lines of at most a few dozen characters, and the name.
char report[std::size_t{1} << 16];
long report_length = 0;
romsig::TextImage parsed;
std::vector<std::uint8_t> view;
romsig::ImageComparison comparison;
// The findings (at most a few hundred lines) and the signature table.
std::string comparison_text;

// Prints into `buffer`; its length, or -1 where it did not fit.
template <typename Print>
long print_into(char* buffer, std::size_t size, Print print) {
    std::FILE* out = fmemopen(buffer, size, "w");
    if (out == nullptr) return -1;
    print(out);
    const long length = std::ftell(out);
    const bool whole = std::ferror(out) == 0 && length >= 0 && static_cast<unsigned long>(length) < size;
    std::fclose(out);
    return whole ? length : -1;
}

// The catalogues and ROM sets given to the page, entry by entry, and the
// ROM sets' images by their entries, for naming a dump's faults.
romsig::RomIndex catalogue_index;
std::unordered_map<std::size_t, std::vector<std::uint8_t>> known_images;
romsig::CatalogueResult catalogue_result;
std::string identification;
// The last dump identified, and the index's ROMs by name, made once the
// catalogues are in.
romsig::BoardDump last_dump;
romsig::NameLookups catalogue_names;
// The fingerprints of the ROM sets' images, made when first asked for.
std::unordered_map<std::size_t, romsig::ImageFingerprint> known_prints;
// Every card identified, by its card's number, which follows the page's order.
std::map<int, romsig::BoardDump> board_dumps;
std::size_t board_missing = 0;
// The last reads' vote, and whether it may be kept.
std::vector<std::uint8_t> reads_vote;
bool reads_voted = false;

// What `print` writes, kept as the identification; its length is
// romsig_identification_length.
template <typename Print> const char* printed(Print print) {
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    if (out == nullptr) return nullptr;
    print(out);
    std::fclose(out);
    identification.assign(text, length);
    std::free(text);
    return identification.c_str();
}

// The report's values as JSON, for the page to show beside the report.
std::string values_json;

// The report of `values` into the report buffer, and its values as JSON;
// null where it did not fit.
const char* print_values(const romsig::ReportValues& values) {
    report_length = print_into(report, sizeof report, [&](std::FILE* out) { romsig::print_report(out, values); });
    values_json = romsig::report_json(values);
    return report_length >= 0 ? report : nullptr;
}

// Every range's checksums of the `size` bytes at `image`, in blocks as the tool reads them.
std::vector<romsig::ChecksumRange> checksum_ranges(const std::uint8_t* image, std::size_t size, romsig::ChecksumPass& pass) {
    romsig::checksum_pass_begin(pass, size);
    constexpr std::size_t block = std::size_t{4} << 20;
    for (std::size_t at = 0; at < size; at += block) romsig::checksum_pass_feed(pass, image + at, std::min(block, size - at));
    return romsig::checksum_pass_finish(pass);
}

} // namespace

extern "C" {

long romsig_report_length() { return report_length; }

// The values of the last report, as romsig_report_json in the C API gives them.
const char* romsig_report_values_json() { return values_json.c_str(); }

// The report of the pass whose pass_word_count words the workers joined
// (romsig_part_result, each part from the worker that fed it), under
// `name`, as the tool prints it; null where it would not fit the buffer;
// romsig_report_length bytes long.
const char* romsig_finish_joined(const char* name, const std::uint32_t* words) {
    romsig::FirstPass joined = romsig::pass_from_words(words);
    const romsig::Fluke9010Signatures fluke9010 = romsig::finish_first_pass(joined);
    // Already finished by the worker that fed it.
    for (unsigned k = 0; k < 5; ++k) joined.sha1.state[k] = words[1 + k];
    return print_values(romsig::collect_report_values(name, joined, fluke9010,
                                                      romsig::fluke9100_predict(joined.catbox, joined.size)));
}

// romsig-compare --json for two images in memory (the page holds both)
// under their names (UTF-8), its lines as the tool prints them among its
// values; romsig_comparison_length bytes long.
const char* romsig_compare(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump,
                           std::size_t dump_size, const char* good_name, const char* dump_name) {
    comparison = romsig::compare_images(good, good_size, dump, dump_size, good_name, dump_name);
    comparison_text = romsig::comparison_json(comparison);
    return comparison_text.c_str();
}

long romsig_comparison_length() { return static_cast<long>(comparison_text.size()); }

// The report of an image in memory under `name`, as romsig_finish_joined.
const char* romsig_report_of(const std::uint8_t* data, std::size_t size, const char* name) {
    return print_values(romsig::compute_report_values(name, data, size));
}

// An Intel HEX (format 0) or S-record (format 1) text read as its image;
// true where it was, and then the image and its addresses below, else the
// line and the reason. Addresses go to JavaScript as doubles, exact below
// 2^53.
bool romsig_parse_text(int format, const char* text, std::size_t size) {
    parsed = format == 0 ? romsig::parse_intel_hex(text, size) : romsig::parse_s_record(text, size);
    return parsed.ok;
}
const std::uint8_t* romsig_parsed_bytes() { return parsed.bytes.data(); }
std::size_t romsig_parsed_size() { return parsed.bytes.size(); }
double romsig_parsed_first() { return static_cast<double>(parsed.first_address); }
double romsig_parsed_last() { return static_cast<double>(parsed.last_address); }
double romsig_parsed_error_line() { return static_cast<double>(parsed.error_line); }
const char* romsig_parsed_error() { return parsed.error.c_str(); }

// A view of an image (0 even bytes, 1 odd bytes, 2 the range of `length`
// bytes from `start`, 3 the image then FF up to `length` bytes, as a
// programmer's buffer holds it for a larger chip) and its report under
// `name`; null where the range does not lie inside the image or the image
// is larger than the chip. The view's bytes stay for romsig_view_bytes.
const char* romsig_view_report(const std::uint8_t* image, std::size_t size, int kind, double start, double length,
                               const char* name) {
    if (kind == 0) {
        view = romsig::even_bytes(image, size);
    } else if (kind == 1) {
        view = romsig::odd_bytes(image, size);
    } else if (kind == 3) {
        if (!(length >= static_cast<double>(size)) || length > static_cast<double>(std::size_t{1} << 30)) return nullptr;
        view.assign(image, image + size);
        view.resize(static_cast<std::size_t>(length), 0xFF);
    } else {
        const auto from = static_cast<std::uint64_t>(start), count = static_cast<std::uint64_t>(length);
        if (start < 0 || length < 0 || !romsig::range_inside(size, from, count)) return nullptr;
        view.assign(image + from, image + from + count);
    }
    return romsig_report_of(view.data(), view.size(), name);
}
const std::uint8_t* romsig_view_bytes() { return view.data(); }
std::size_t romsig_view_size() { return view.size(); }

// The index, emptied for a new set of catalogues.
void romsig_index_clear() {
    catalogue_index = romsig::RomIndex{};
    known_images.clear();
    known_prints.clear();
    catalogue_names = romsig::NameLookups{};
    board_dumps.clear();
}

// An XML catalogue's bounds, as the tool reads it within them: the scan
// of its bytes, chunk by chunk before they are parsed, gives 0 or the line
// where a token grew too long. How deep its elements nest is the walk's.
romsig::XmlTokenScan xml_scan;
std::string xml_refusal;
void romsig_xml_scan_begin() { xml_scan = romsig::XmlTokenScan{}; }
double romsig_xml_scan(const std::uint8_t* data, std::size_t size) {
    if (romsig::xml_token_scan_feed(xml_scan, data, size)) return 0;
    xml_refusal = romsig::xml_token_refusal();
    return static_cast<double>(xml_scan.lines + 1);
}
const char* romsig_xml_refusal() { return xml_refusal.c_str(); }

// An XML catalogue walked event by event as the parser reads it, the walk
// knowing every element; the page's script knows none.
romsig::CatalogueWalk walk;
std::vector<const char*> walk_attributes;

void romsig_walk_begin(const char* label) { romsig::catalogue_walk_begin(walk, catalogue_index, label); }

// An element opens: `packed` holds its name, then each attribute's name and
// value, every one ending in a NUL, and an empty name after the last. Null,
// or why the catalogue is refused.
const char* romsig_walk_open(const char* packed) {
    const char* name = packed;
    walk_attributes.clear();
    for (const char* at = packed + std::strlen(packed) + 1; *at != '\0';) {
        walk_attributes.push_back(at);
        at += std::strlen(at) + 1;
        walk_attributes.push_back(at);
        at += std::strlen(at) + 1;
    }
    walk_attributes.push_back(nullptr);
    return romsig::catalogue_walk_open(walk, name, walk_attributes.data()) ? nullptr : walk.refusal.c_str();
}

void romsig_walk_text(const char* text, std::size_t size) { romsig::catalogue_walk_text(walk, {text, size}); }

void romsig_walk_close() { romsig::catalogue_walk_close(walk); }

// The catalogue read whole; null, or why it is refused, its entries taken back.
const char* romsig_walk_finish() {
    if (romsig::catalogue_walk_finish(walk)) return nullptr;
    romsig::catalogue_walk_drop(walk);
    return walk.refusal.c_str();
}

// A catalogue refused part way: its entries taken back.
void romsig_walk_drop() { romsig::catalogue_walk_drop(walk); }

// What a catalogue file's first bytes say it is: 0 XML, 1 ClrMamePro text,
// 2 gzip, 3 zip, 4 nothing.
int romsig_catalogue_kind(const std::uint8_t* head, std::size_t size) {
    return static_cast<int>(romsig::catalogue_file_kind(head, size));
}

bool romsig_catalogue_member_named(const char* name) { return romsig::catalogue_member_named(name); }

// ClrMamePro text; where refused, romsig_index_error and its line say why.
bool romsig_index_clrmamepro(const char* text, std::size_t size, const char* label) {
    catalogue_result = romsig::read_clrmamepro(text, size, label, catalogue_index);
    return catalogue_result.ok;
}
const char* romsig_index_error() { return catalogue_result.error.c_str(); }
double romsig_index_error_line() { return static_cast<double>(catalogue_result.error_line); }

// A ROM set's image, kept for naming the faults of a dump of it.
bool romsig_index_image(const char* catalogue, const char* set, const char* name, const std::uint8_t* data,
                        std::size_t size) {
    if (size == 0) return true;  // matches nothing
    if (catalogue_index.entries.size() >= romsig::catalogue_max_roms) return false;
    romsig::RomEntry e;
    e.catalogue = romsig::rom_index_name(catalogue_index, catalogue);
    e.set = romsig::rom_index_name(catalogue_index, set);
    e.name = name;
    romsig::rom_entry_hash(e, data, size);
    e.image_at_hand = true;
    known_images[catalogue_index.entries.size()].assign(data, data + size);
    romsig::rom_index_add(catalogue_index, std::move(e));
    return true;
}

// Orders the index once its catalogues are in; the distinct ROMs in it.
double romsig_index_finish() {
    romsig::rom_index_finish(catalogue_index);
    catalogue_names = romsig::NameLookups{};
    known_prints.clear();
    return static_cast<double>(romsig::rom_index_distinct(catalogue_index));
}

// What romsig-identify --json gives for `size` bytes under `name` (its
// own name, for a ROM's to be held to, from `own`): the catalogued ROMs it
// is, as it is or read another way, and what each ROM set's image that
// could explain it explains, by the one identification the tool makes;
// romsig_identification_length bytes long, null where an image could not
// be had. romsig_identify_words then gives the tool's lines for people of
// the same dump.
const char* romsig_identify(const std::uint8_t* data, std::size_t size, const char* name, const char* own, int card) {
    last_dump = romsig::BoardDump{};
    last_dump.file = name;
    last_dump.own_name = std::string(romsig::dump_own_name(own));
    romsig::ImagesAtHand at_hand;
    at_hand.image = [](std::size_t e) -> const std::vector<std::uint8_t>* {
        const auto known = known_images.find(e);
        return known == known_images.end() ? nullptr : &known->second;
    };
    at_hand.print = [](std::size_t e) -> const romsig::ImageFingerprint* {
        auto print = known_prints.find(e);
        if (print != known_prints.end()) return &print->second;
        const auto known = known_images.find(e);
        if (known == known_images.end()) return nullptr;
        return &(known_prints[e] = romsig::image_fingerprint(known->second.data(), known->second.size()));
    };
    if (!romsig::identify_dump(catalogue_index, catalogue_names, at_hand, data, size, last_dump.own_name, last_dump.id)) {
        return nullptr;
    }
    board_dumps[card] = last_dump;
    // A bad? dump's candidates put in order among the cards identified so
    // far, as the tool orders them in a batch; no other dump needs the cards.
    const bool candidates = std::any_of(last_dump.id.matches.begin(), last_dump.id.matches.end(),
                                        [](const romsig::Match& m) { return m.kind == romsig::MatchKind::bad_unsure; });
    if (candidates) {
        std::vector<romsig::BoardDump> dumps;
        std::size_t last = 0;
        for (const auto& [other, dump] : board_dumps) {
            if (other == card) last = dumps.size();
            dumps.push_back(dump);
        }
        romsig::board_prefer_candidates(catalogue_index, dumps);
        last_dump = dumps[last];
    }
    identification = romsig::board_json(catalogue_index, std::vector<romsig::BoardDump>{last_dump}, {});
    return identification.c_str();
}

// The set blocks of every card identified, in the order of their cards,
// as romsig-identify prints them after the dumps; romsig_identification_length
// bytes long. romsig_board_missing then gives how many of their ROMs no
// card is good for.
const char* romsig_board() {
    std::vector<romsig::BoardDump> dumps;
    for (const auto& [card, dump] : board_dumps) dumps.push_back(dump);
    romsig::board_prefer_candidates(catalogue_index, dumps);
    const std::vector<romsig::SetBlock> blocks = romsig::board_sets(catalogue_index, dumps);
    board_missing = 0;
    for (const romsig::SetBlock& block : blocks) {
        if (!block.foreign) board_missing += block.missing;
    }
    return printed([&](std::FILE* out) { romsig::print_board_blocks(out, catalogue_index, dumps, blocks, false); });
}

long romsig_board_missing() { return static_cast<long>(board_missing); }

// A card removed, and the board without it.
void romsig_board_forget(int card) { board_dumps.erase(card); }

const char* romsig_identify_words() {
    return printed([&](std::FILE* out) {
        romsig::print_board(out, catalogue_index, std::vector<romsig::BoardDump>{last_dump}, {}, false);
    });
}

long romsig_identification_length() { return static_cast<long>(identification.size()); }

// What romsig-reads prints of `count` reads, read r's `sizes[r]` bytes at
// `images[r]`, with --vote `vote_name` where there are three or more (its
// report apart); romsig_reads_length bytes long. Where the vote may be
// kept, romsig_reads_vote gives its bytes.
const char* romsig_reads(const std::uint8_t* const* images, const std::uint32_t* sizes, unsigned count,
                         const char* vote_name) {
    std::vector<std::uint64_t> lengths(sizes, sizes + count);
    std::uint64_t common = lengths[0];
    for (std::uint64_t n : lengths) common = std::min(common, n);
    romsig::ReadsAgreement agreement;
    romsig::reads_begin(agreement, count);
    reads_vote.assign(static_cast<std::size_t>(common), 0);
    std::vector<const std::uint8_t*> blocks(count);
    for (std::size_t at = 0; at < common; at += romsig::reads_window) {
        const std::size_t n = std::min<std::size_t>(romsig::reads_window, static_cast<std::size_t>(common) - at);
        for (unsigned r = 0; r < count; ++r) blocks[r] = images[r] + at;
        romsig::reads_feed(agreement, blocks.data(), n, reads_vote.data() + at);
    }
    const std::string sizes_differ = romsig::reads_sizes_differ(lengths);
    agreement.common_part = !sizes_differ.empty();
    // The lines romsig-reads prints, each with what it is.
    std::vector<romsig::PrintedLine> lines;
    if (!sizes_differ.empty()) lines.push_back({sizes_differ, romsig::LineRole::finding});
    for (romsig::PrintedLine& line : romsig::reads_lines(agreement)) lines.push_back(std::move(line));
    if (count >= 3) {
        for (romsig::PrintedLine& line : romsig::vote_lines(agreement, vote_name, !sizes_differ.empty())) {
            lines.push_back(std::move(line));
        }
    }
    reads_voted = count >= 3 && sizes_differ.empty() && agreement.undecided == 0;
    romsig::JsonWriter w;
    romsig::json_printed_lines(w, lines);
    identification = w.text;
    return identification.c_str();
}
long romsig_reads_length() { return static_cast<long>(identification.size()); }

// The vote's bytes, and how many, where it may be kept; else null.
const std::uint8_t* romsig_reads_vote() { return reads_voted ? reads_vote.data() : nullptr; }
double romsig_reads_vote_size() { return static_cast<double>(reads_vote.size()); }

// What romsig-sum prints of the `size` bytes at `image` under `name`: its
// table where `value` is empty, else what it finds of that number;
// romsig_sums_length bytes long.
const char* romsig_sums(const std::uint8_t* image, std::size_t size, const char* name, const char* value) {
    romsig::ChecksumPass pass;
    const std::vector<romsig::ChecksumRange> ranges = checksum_ranges(image, size, pass);
    return printed([&](std::FILE* out) {
        if (*value == '\0') {
            romsig::print_checksum_table(out, name, pass, ranges);
            return;
        }
        std::uint32_t number = 0;
        unsigned width = 0;
        if (!romsig::parse_checksum_value(value, number, width)) {
            std::fprintf(out, "romsig-sum: %s\n", romsig::checksum_value_refusal(value).c_str());
            return;
        }
        std::uint64_t tried = 0;
        if (!romsig::print_checksum_found(out, name, number, width, ranges, tried)) {
            romsig::print_checksum_none(out, number, width, tried);
        }
    });
}
long romsig_sums_length() { return static_cast<long>(identification.size()); }

// What romsig-sum VALUE FILE... says of a value over many cards: begun with
// the value, each card's lines added, and the line for none found at the
// end; the text romsig_sums_all_finish returns is romsig_sums_length long.
struct SumsAll {
    std::string text;
    std::uint32_t value = 0;
    unsigned width = 0;
    bool valid = false, found = false, any = false;
    std::uint64_t tried = 0;
};
SumsAll sums_all;

void romsig_sums_all_begin(const char* value) {
    sums_all = SumsAll{};
    sums_all.valid = romsig::parse_checksum_value(value, sums_all.value, sums_all.width);
    if (!sums_all.valid) sums_all.text = "romsig-sum: " + romsig::checksum_value_refusal(value) + "\n";
}

void romsig_sums_all_add(const std::uint8_t* image, std::size_t size, const char* name) {
    if (!sums_all.valid) return;
    romsig::ChecksumPass pass;
    const std::vector<romsig::ChecksumRange> ranges = checksum_ranges(image, size, pass);
    printed([&](std::FILE* out) {
        sums_all.found = romsig::print_checksum_found(out, name, sums_all.value, sums_all.width, ranges, sums_all.tried) || sums_all.found;
    });
    sums_all.text += identification;
    sums_all.any = true;
}

const char* romsig_sums_all_finish() {
    if (sums_all.valid && sums_all.any && !sums_all.found) {
        printed([&](std::FILE* out) { romsig::print_checksum_none(out, sums_all.value, sums_all.width, sums_all.tried); });
        sums_all.text += identification;
    }
    identification = sums_all.text;
    return identification.c_str();
}

// What romsig-fault says of `values` (VALUEs separated by spaces) read by a
// tester from the chip whose known-good image is the `size` bytes at
// `image`; romsig_sums_length bytes long.
const char* romsig_fault(const std::uint8_t* image, std::size_t size, const char* name, const char* values) {
    return printed([&](std::FILE* out) { romsig::print_fault_search(out, name, image, size, values); });
}

// The signature sheet of the cards shown, built one card at a time:
// romsig_sheet_add for each, then romsig_sheet for the text
// (romsig_sums_length bytes long), which starts the next one afresh.
romsig::SheetSet sheet_cards;

void romsig_sheet_add(const std::uint8_t* image, std::size_t size, const char* name) {
    romsig::SheetRom rom;
    rom.name = name;
    rom.values = romsig::compute_report_values("", image, size);
    sheet_cards.roms.push_back(std::move(rom));
}

const char* romsig_sheet(int per_bit) {
    const std::vector<romsig::SheetSet> sets{std::move(sheet_cards)};
    sheet_cards = romsig::SheetSet{};
    return printed([&](std::FILE* out) { romsig::print_sheet(out, sets, per_bit != 0); });
}

// What the tool prints in place of a report when a read fails.
const char* romsig_read_error() { return romsig::pass_failure_message(romsig::PassStatus::read_error); }

} // extern "C"
