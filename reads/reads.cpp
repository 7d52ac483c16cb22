#include "reads/reads.hpp"
#include <cstdio>

#include <algorithm>
#include <cstring>

#include "findings/json.hpp"
#include "report/addresses.hpp"
#include "report/columns.hpp"
#include "report/json.hpp"

namespace romsig {

namespace {

constexpr std::size_t chunk = 64;  // compared whole before byte by byte

unsigned bit_count(unsigned v) {
    unsigned n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

// The value more than half the reads give at `i`, if any.
bool majority_at(const std::uint8_t* const* blocks, unsigned reads, std::size_t i, std::uint8_t& value) {
    for (unsigned r = 0; r < reads; ++r) {
        const std::uint8_t v = blocks[r][i];
        unsigned count = 0;
        for (unsigned s = 0; s < reads; ++s) count += blocks[s][i] == v ? 1 : 0;
        if (2 * count > reads) {
            value = v;
            return true;
        }
    }
    return false;
}

UnstableByte unstable_at(const std::uint8_t* const* blocks, unsigned reads, std::uint64_t address, std::size_t i) {
    UnstableByte b;
    b.address = address;
    for (unsigned r = 0; r < reads; ++r) b.values[r] = blocks[r][i];
    return b;
}

} // namespace

void reads_begin(ReadsAgreement& agreement, unsigned reads) {
    agreement = ReadsAgreement{};
    agreement.reads = reads;
    agreement.minority_ones = reads >= 3;
    agreement.scratch.reserve(reads_window);
    agreement.scratch_major.reserve(reads_window);
    agreement.scratch_decided.reserve(reads_window);
}

void reads_feed(ReadsAgreement& a, const std::uint8_t* const* blocks, std::size_t n, std::uint8_t* vote) {
    const unsigned reads = a.reads;
    const std::uint64_t base = a.compared;
    std::vector<std::uint32_t>& differ = a.scratch;
    differ.clear();
    // The bytes on which some read differs from read 1, found a chunk at a time.
    for (std::size_t at = 0; at < n; at += chunk) {
        const std::size_t len = std::min(chunk, n - at);
        bool same = true;
        for (unsigned r = 1; r < reads && same; ++r) same = std::memcmp(blocks[0] + at, blocks[r] + at, len) == 0;
        if (same) continue;
        for (std::size_t i = at; i < at + len; ++i) {
            for (unsigned r = 1; r < reads; ++r) {
                if (blocks[r][i] != blocks[0][i]) {
                    differ.push_back(static_cast<std::uint32_t>(i));
                    break;
                }
            }
        }
    }
    if (vote != nullptr) std::memcpy(vote, blocks[0], n);
    // The majority of each byte that differs, the vote's byte, before any
    // byte is held against its neighbours.
    std::vector<std::uint8_t>& major = a.scratch_major;
    std::vector<std::uint8_t>& decided = a.scratch_decided;
    major.resize(differ.size());
    decided.resize(differ.size());
    for (std::size_t k = 0; k < differ.size(); ++k) {
        std::uint8_t m = 0;
        decided[k] = reads >= 3 && majority_at(blocks, reads, differ[k], m) ? 1 : 0;
        major[k] = decided[k] ? m : blocks[0][differ[k]];
        if (vote != nullptr) vote[differ[k]] = major[k];
    }
    // The majority at `i`, wherever it is: a byte on which the reads agree is its own.
    const auto majority_of = [&](std::size_t i, std::uint8_t& m) {
        const auto at = std::lower_bound(differ.begin(), differ.end(), static_cast<std::uint32_t>(i));
        if (at == differ.end() || *at != i) {
            m = blocks[0][i];
            return true;
        }
        const auto k = static_cast<std::size_t>(at - differ.begin());
        m = major[k];
        return decided[k] != 0;
    };
    for (std::size_t k = 0; k < differ.size(); ++k) {
        const std::size_t i = differ[k];
        const std::uint64_t address = base + i;
        unsigned wander = 0;
        for (unsigned r = 1; r < reads; ++r) wander |= static_cast<unsigned>(blocks[r][i] ^ blocks[0][i]);
        ++a.unstable_bytes;
        a.unstable_bits += bit_count(wander);
        a.lines |= wander;
        if (a.listed.size() < reads_listed) a.listed.push_back(unstable_at(blocks, reads, address, i));
        if (reads >= 3 && decided[k] == 0) {
            ++a.undecided;
            if (a.undecided_listed.size() < reads_listed) a.undecided_listed.push_back(unstable_at(blocks, reads, address, i));
        }
        // Which address lines could have been read wrong in every read that
        // differs; once none could, no byte is asked again. Every line is
        // asked of the first few bytes, for the rate at which one holds by chance.
        const bool sample = a.flips_sampled < reads_chance_sample && a.address_lines != 0;
        a.flips_sampled += sample ? 1 : 0;
        std::uint32_t flips = 0;
        for (unsigned line = 0; line < reads_window_lines && a.address_lines != 0; ++line) {
            if (!sample && ((a.address_lines >> line) & 1U) == 0) continue;
            const std::size_t other = i ^ (std::size_t{1} << line);
            if (other >= n) continue;
            bool holds = true;
            if (reads == 2) {
                holds = blocks[1][i] == blocks[0][other] || blocks[0][i] == blocks[1][other];
            } else {
                std::uint8_t there = 0;
                holds = majority_of(other, there);
                for (unsigned r = 0; r < reads && holds; ++r) {
                    if (blocks[r][i] != major[k]) holds = blocks[r][i] == there;
                }
            }
            if (holds) flips |= 1U << line;
            if (sample) {
                ++a.flips_tried;
                a.flips_holding += holds ? 1 : 0;
            }
        }
        a.address_lines &= flips;
        if (reads == 2) {
            ++a.differing[0];
            ++a.differing[1];
            continue;
        }
        if (decided[k] == 0) {
            a.minority_ones = false;
            continue;
        }
        for (unsigned r = 0; r < reads; ++r) {
            const std::uint8_t v = blocks[r][i];
            if (v == major[k]) continue;
            ++a.differing[r];
            // Charge loss: a bit reads 1 where the majority reads 0, never the other way.
            if ((major[k] & ~v) != 0) a.minority_ones = false;
        }
    }
    a.compared += n;
}

namespace {

// "read 2", "reads 1 and 3", "reads 1, 2 and 4": the reads of `mask`, counted from 1.
std::string reads_named(std::uint64_t mask) {
    std::vector<unsigned> numbers;
    for (unsigned r = 0; r < reads_most; ++r) {
        if (((mask >> r) & 1U) != 0) numbers.push_back(r + 1);
    }
    std::string text = numbers.size() == 1 ? "read " : "reads ";
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        text += (k == 0 ? "" : k + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[k]);
    }
    return text;
}

// "D5 (reads 1 and 3 say 1, read 2 says 0)" for each line that differs, the
// lines on which the reads split alike together ("D0, D1 and D3 (...)"),
// "; " between.
std::string bits_said(const UnstableByte& b, unsigned reads) {
    std::array<std::uint64_t, 8> ones{};
    unsigned wander = 0;
    const std::uint64_t all = reads == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << reads) - 1;
    for (unsigned line = 0; line < 8; ++line) {
        for (unsigned r = 0; r < reads; ++r) {
            if (((b.values[r] >> line) & 1U) != 0) ones[line] |= std::uint64_t{1} << r;
        }
        if (ones[line] != 0 && ones[line] != all) wander |= 1U << line;
    }
    std::string text;
    for (unsigned line = 0; line < 8; ++line) {
        if (((wander >> line) & 1U) == 0) continue;
        std::vector<unsigned> alike;
        for (unsigned other = line; other < 8; ++other) {
            if (((wander >> other) & 1U) != 0 && ones[other] == ones[line]) alike.push_back(other);
        }
        for (unsigned other : alike) wander &= ~(1U << other);
        std::string names;
        for (std::size_t k = 0; k < alike.size(); ++k) {
            names += (k == 0 ? "" : k + 1 == alike.size() ? " and " : ", ") + std::string("D") + std::to_string(alike[k]);
        }
        // The side with read 1 first, so that the reads read in order.
        const bool ones_first = (ones[line] & 1U) != 0;
        const std::uint64_t first = ones_first ? ones[line] : all & ~ones[line], second = all & ~first;
        const auto says = [](std::uint64_t m) { return (m & (m - 1)) == 0 ? " says " : " say "; };
        text += (text.empty() ? "" : "; ") + names + " (" + reads_named(first) + says(first) + (ones_first ? "1" : "0") +
                ", " + reads_named(second) + says(second) + (ones_first ? "0" : "1") + ")";
    }
    return text;
}

// "reads 1 and 2 say 12, reads 3 and 4 say 34": each value and its reads.
std::string values_said(const UnstableByte& b, unsigned reads) {
    std::string text;
    std::uint64_t said = 0;
    for (unsigned r = 0; r < reads; ++r) {
        if (((said >> r) & 1U) != 0) continue;
        std::uint64_t same = 0;
        for (unsigned s = r; s < reads; ++s) {
            if (b.values[s] == b.values[r]) same |= std::uint64_t{1} << s;
        }
        said |= same;
        char value[4];
        std::snprintf(value, sizeof value, "%02X", static_cast<unsigned>(b.values[r]));
        text += (text.empty() ? "" : ", ") + reads_named(same) + ((same & (same - 1)) == 0 ? " says " : " say ") + value;
    }
    return text;
}

} // namespace

namespace {

// One line's flip explaining every unstable byte is worth saying only where
// it beats chance: fewer than half a line expected to explain them all at
// the rate the other lines explain a byte.
bool address_line_beats_chance(const ReadsAgreement& a) {
    unsigned lines = 0;
    for (std::uint32_t l = a.address_lines; l != 0; l &= l - 1) ++lines;
    // The lines that hold throughout hold in every sampled byte.
    const std::uint64_t others_tried = a.flips_tried - lines * a.flips_sampled;
    const std::uint64_t others_holding = a.flips_holding - lines * a.flips_sampled;
    if (a.flips_tried < lines * a.flips_sampled || others_tried == 0) return false;
    const double rate = static_cast<double>(others_holding) / static_cast<double>(others_tried);
    double expected = reads_window_lines;
    for (std::uint64_t k = 0; k < a.unstable_bytes && expected >= 1e-6; ++k) expected *= rate;
    return expected < 0.5;
}

} // namespace

ReadsCause reads_cause(const ReadsAgreement& a) {
    ReadsCause c;
    if (a.unstable_bytes == 0) return c;
    for (unsigned r = 0; r < a.reads; ++r) {
        if (2 * a.differing[r] > a.compared && a.reads >= 3) {
            c.kind = ReadsCauseKind::one_read_other_chip;
            return c;
        }
    }
    // Reads that differ in most bytes, whatever their number, are no reads of one chip.
    if (2 * a.unstable_bytes > a.compared) {
        c.kind = ReadsCauseKind::reads_other_chip;
    } else if (a.minority_ones) {
        c.kind = ReadsCauseKind::charge_loss;
    } else if (a.unstable_bytes >= 2 && bit_count(a.lines) == 1) {
        // One byte alone is on one line and beside some byte: that says nothing.
        c.kind = ReadsCauseKind::data_line;
        while (((a.lines >> c.line) & 1U) == 0) ++c.line;
    } else if (a.unstable_bytes >= 2 && a.address_lines != 0 && address_line_beats_chance(a)) {
        c.kind = ReadsCauseKind::address_line;
        while (((a.address_lines >> c.line) & 1U) == 0) ++c.line;
    } else {
        c.kind = ReadsCauseKind::scattered;
    }
    return c;
}

const char* const reads_cause_names[7] = {"none", "one-read-other-chip", "reads-other-chip", "charge-loss",
                                          "data-line", "address-line", "scattered"};

const char* const reads_charge_loss_advice = "re-read it, read it cold, or reprogram it";

std::string reads_cause_words(const ReadsCause& c) {
    switch (c.kind) {
    case ReadsCauseKind::none:
        break;
    case ReadsCauseKind::one_read_other_chip:
        return "one read differs in most bytes: not the same chip, or seated differently";
    case ReadsCauseKind::reads_other_chip:
        return "the reads differ in most bytes: not the same chip, or seated differently";
    case ReadsCauseKind::charge_loss:
        return "charge loss in a weak EPROM: each unstable bit is 1 in some reads, 0 in most";
    case ReadsCauseKind::data_line:
        return "D" + std::to_string(c.line) + " has poor contact: every unstable bit is on it (clean and reseat the chip)";
    case ReadsCauseKind::address_line:
        return "A" + std::to_string(c.line) + " has poor contact: each unstable byte is the byte at its address, A" +
               std::to_string(c.line) + " flipped";
    case ReadsCauseKind::scattered:
        return "scattered: weak cells";
    }
    return {};
}

unsigned reads_differing_most(const ReadsAgreement& a) {
    unsigned most = 0;
    for (unsigned r = 1; r < a.reads; ++r) {
        if (a.differing[r] > a.differing[most]) most = r;
    }
    // Of two reads neither differs more, and where no byte has a majority, none.
    return a.reads >= 3 && a.differing[most] != 0 ? most + 1 : 0;
}

std::string reads_verdict_words(const ReadsAgreement& a) {
    std::string text = std::to_string(a.reads) + " reads of " + std::to_string(a.compared) +
                       (a.compared == 1 ? " byte" : " bytes") + (a.common_part ? " in common" : "") + ": ";
    if (a.unstable_bytes == 0) return text + "identical";
    text += std::to_string(a.unstable_bytes) + (a.unstable_bytes == 1 ? " byte" : " bytes") + " unstable (" +
            std::to_string(a.unstable_bits) + (a.unstable_bits == 1 ? " bit" : " bits") + ")";
    const unsigned most = reads_differing_most(a);
    if (most != 0) text += ", read " + std::to_string(most) + " differs most";
    return text;
}

std::string unstable_byte_words(const ReadsAgreement& a, const UnstableByte& b) {
    return hex_address(b.address, address_digits(a.compared)) + ": " + bits_said(b, a.reads);
}

std::string undecided_byte_words(const ReadsAgreement& a, const UnstableByte& b) {
    return hex_address(b.address, address_digits(a.compared)) + ": undecided (" + values_said(b, a.reads) + ")";
}

namespace {

void add_more(std::vector<PrintedLine>& lines, std::uint64_t all, std::size_t shown) {
    if (all > shown) lines.push_back({"and " + std::to_string(all - shown) + " more", LineRole::detail});
}

} // namespace

std::vector<PrintedLine> reads_lines(const ReadsAgreement& a) {
    std::vector<PrintedLine> lines;
    lines.push_back({reads_verdict_words(a), LineRole::verdict});
    if (a.unstable_bytes == 0) return lines;
    const ReadsCause cause = reads_cause(a);
    lines.push_back({reads_cause_words(cause), LineRole::finding});
    if (cause.kind == ReadsCauseKind::charge_loss) lines.push_back({reads_charge_loss_advice, LineRole::detail});
    for (const UnstableByte& b : a.listed) lines.push_back({unstable_byte_words(a, b), LineRole::differs});
    add_more(lines, a.unstable_bytes, a.listed.size());
    return lines;
}

std::vector<PrintedLine> vote_lines(const ReadsAgreement& a, const char* name, bool sizes_differ) {
    std::vector<PrintedLine> lines;
    if (sizes_differ) {
        lines.push_back({std::string(name) + " not written: the reads differ in size", LineRole::finding});
        return lines;
    }
    if (a.undecided == 0) return lines;
    for (const UnstableByte& b : a.undecided_listed) lines.push_back({undecided_byte_words(a, b), LineRole::detail});
    add_more(lines, a.undecided, a.undecided_listed.size());
    lines.push_back({std::string(name) + " not written: " + std::to_string(a.undecided) +
                         (a.undecided == 1 ? " byte" : " bytes") + " undecided",
                     LineRole::finding});
    return lines;
}

namespace {

// A line within 80 columns: a byte's line goes on under its values, any
// other indented past the hints under it.
void print_line(std::FILE* out, const std::string& text) {
    const std::size_t lead = text.find_first_not_of(' ');
    const std::size_t colon = text.find(": ");
    const bool byte_line = lead != std::string::npos && text.compare(lead, 2, "0x") == 0 && colon != std::string::npos;
    const std::size_t indent = byte_line ? colon + 2 : (lead == std::string::npos ? 0 : lead) + 6;
    std::fprintf(out, "%s\n", wrapped(text, indent).c_str());
}

} // namespace

void print_reads(std::FILE* out, const ReadsAgreement& a) {
    for (const PrintedLine& line : reads_lines(a)) print_line(out, line.text);
}

bool print_vote_verdict(std::FILE* out, const ReadsAgreement& a, const char* name, bool sizes_differ) {
    for (const PrintedLine& line : vote_lines(a, name, sizes_differ)) print_line(out, line.text);
    return !sizes_differ && a.undecided == 0;
}

std::string reads_sizes_differ(const std::vector<std::uint64_t>& sizes) {
    std::string text;
    for (std::size_t r = 1; r < sizes.size(); ++r) {
        if (sizes[r] == sizes[0]) continue;
        text += (text.empty() ? "" : ", ") + std::string("read ") + std::to_string(r + 1) + " is " +
                std::to_string(sizes[r]) + (sizes[r] == 1 ? " byte" : " bytes");
    }
    if (!text.empty()) text += ", read 1 is " + std::to_string(sizes[0]);
    return text;
}

namespace {

void json_bytes_listed(JsonWriter& w, const ReadsAgreement& a, const std::vector<UnstableByte>& listed, bool undecided) {
    json_open_array(w);
    for (const UnstableByte& b : listed) {
        json_open_object(w);
        json_field(w, "address", b.address);
        json_key(w, "values");
        json_open_array(w);
        for (unsigned r = 0; r < a.reads; ++r) json_number(w, b.values[r]);
        json_close_array(w);
        json_field(w, "words", undecided ? undecided_byte_words(a, b) : unstable_byte_words(a, b));
        json_close_object(w);
    }
    json_close_array(w);
}

} // namespace

std::string reads_json(const ReadsAgreement& a, const ReadsRun& run) {
    JsonWriter w;
    json_open_document(w, "romsig-reads");
    json_key(w, "reads");
    json_open_array(w);
    for (std::size_t r = 0; r < run.files.size(); ++r) {
        json_open_object(w);
        json_field(w, "file", run.files[r]);
        json_field(w, "size", run.sizes[r]);
        json_close_object(w);
    }
    json_close_array(w);
    const std::string sizes_differ = reads_sizes_differ(run.sizes);
    json_field_or_null(w, "sizes_differ", sizes_differ);
    json_field(w, "compared", a.compared);
    json_field_bool(w, "identical", sizes_differ.empty() && a.unstable_bytes == 0);
    json_field(w, "verdict", reads_verdict_words(a));
    json_field(w, "unstable_bytes", a.unstable_bytes);
    json_field(w, "unstable_bits", a.unstable_bits);
    json_key(w, "differing");
    json_open_array(w);
    for (unsigned r = 0; r < a.reads; ++r) json_number(w, a.differing[r]);
    json_close_array(w);
    const unsigned most = reads_differing_most(a);
    json_key(w, "differs_most");
    if (most == 0) {
        json_null(w);
    } else {
        json_number(w, most);
    }
    const ReadsCause cause = reads_cause(a);
    json_key(w, "cause");
    if (cause.kind == ReadsCauseKind::none) {
        json_null(w);
    } else {
        json_open_object(w);
        json_field(w, "kind", reads_cause_names[static_cast<std::size_t>(cause.kind)]);
        if (cause.kind == ReadsCauseKind::data_line || cause.kind == ReadsCauseKind::address_line) {
            json_field(w, "line", std::uint64_t{cause.line});
        }
        json_field(w, "words", reads_cause_words(cause));
        json_close_object(w);
    }
    json_key(w, "unstable");
    json_bytes_listed(w, a, a.listed, false);
    json_field(w, "undecided", a.undecided);
    json_key(w, "undecided_listed");
    json_bytes_listed(w, a, a.undecided_listed, true);
    json_key(w, "vote");
    if (run.vote_name == nullptr) {
        json_null(w);
    } else {
        json_open_object(w);
        json_field(w, "file", run.vote_name);
        json_field_bool(w, "written", run.vote_written);
        json_key(w, "report");
        if (run.vote_written) {
            json_report_values(w, run.vote_values);
        } else {
            json_null(w);
        }
        json_close_object(w);
    }
    std::vector<PrintedLine> lines;
    if (!sizes_differ.empty()) lines.push_back({sizes_differ, LineRole::finding});
    for (PrintedLine& line : reads_lines(a)) lines.push_back(std::move(line));
    if (run.vote_name != nullptr) {
        for (PrintedLine& line : vote_lines(a, run.vote_name, !sizes_differ.empty())) lines.push_back(std::move(line));
    }
    json_key(w, "lines");
    json_printed_lines(w, lines);
    return json_close_document(w);
}

} // namespace romsig
