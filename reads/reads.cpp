#include "reads/reads.hpp"

#include <algorithm>
#include <cstring>

#include "report/addresses.hpp"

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
        // Which address lines could have been read wrong in every read that differs.
        std::uint32_t flips = 0;
        for (unsigned line = 0; line < reads_window_lines; ++line) {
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

void print_more(std::FILE* out, std::uint64_t all, std::size_t shown) {
    if (all > shown) std::fprintf(out, "and %llu more\n", static_cast<unsigned long long>(all - shown));
}

// What one explanation says of every unstable bit, or "scattered".
std::string pointed_to(const ReadsAgreement& a) {
    for (unsigned r = 0; r < a.reads; ++r) {
        if (2 * a.differing[r] > a.compared && a.reads >= 3) {
            return "one read differs in most bytes: not the same chip, or seated differently";
        }
    }
    if (a.reads == 2 && 2 * a.unstable_bytes > a.compared) {
        return "the reads differ in most bytes: not the same chip, or seated differently";
    }
    if (a.minority_ones) {
        return "every unstable bit reads 1 in some reads and 0 in most: charge loss in a weak EPROM (re-read it, "
               "read it cold, or reprogram it)";
    }
    // One byte alone is on one line and beside some byte: that says nothing.
    if (a.unstable_bytes >= 2 && bit_count(a.lines) == 1) {
        unsigned line = 0;
        while (((a.lines >> line) & 1U) == 0) ++line;
        return "every unstable bit is on D" + std::to_string(line) +
               ": a data line with poor contact (clean and reseat the chip)";
    }
    if (a.unstable_bytes >= 2 && a.address_lines != 0) {
        unsigned line = 0;
        while (((a.address_lines >> line) & 1U) == 0) ++line;
        return "the unstable bytes differ from the bytes at their address with A" + std::to_string(line) +
               " flipped in the reads that differ: an address line with poor contact";
    }
    return "scattered: weak cells";
}

} // namespace

void print_reads(std::FILE* out, const ReadsAgreement& a) {
    std::fprintf(out, "%u reads of %llu %s%s: ", a.reads, static_cast<unsigned long long>(a.compared),
                 a.compared == 1 ? "byte" : "bytes", a.common_part ? " in common" : "");
    if (a.unstable_bytes == 0) {
        std::fputs("identical\n", out);
        return;
    }
    std::fprintf(out, "%llu %s unstable (%llu %s)", static_cast<unsigned long long>(a.unstable_bytes),
                 a.unstable_bytes == 1 ? "byte" : "bytes", static_cast<unsigned long long>(a.unstable_bits),
                 a.unstable_bits == 1 ? "bit" : "bits");
    unsigned most = 0;
    for (unsigned r = 1; r < a.reads; ++r) {
        if (a.differing[r] > a.differing[most]) most = r;
    }
    // Of two reads neither differs more, and where no byte has a majority, none.
    if (a.reads >= 3 && a.differing[most] != 0) std::fprintf(out, ", read %u differs most", most + 1);
    std::fprintf(out, "\n%s\n", pointed_to(a).c_str());
    const int width = address_digits(a.compared);
    for (const UnstableByte& b : a.listed) {
        std::fprintf(out, "%s: %s\n", hex_address(b.address, width).c_str(), bits_said(b, a.reads).c_str());
    }
    print_more(out, a.unstable_bytes, a.listed.size());
}

void print_undecided(std::FILE* out, const ReadsAgreement& a) {
    const int width = address_digits(a.compared);
    for (const UnstableByte& b : a.undecided_listed) {
        std::fprintf(out, "%s: undecided (%s)\n", hex_address(b.address, width).c_str(), values_said(b, a.reads).c_str());
    }
    print_more(out, a.undecided, a.undecided_listed.size());
}

bool print_vote_verdict(std::FILE* out, const ReadsAgreement& a, const char* name, bool sizes_differ) {
    if (sizes_differ) {
        std::fprintf(out, "%s not written: the reads differ in size\n", name);
        return false;
    }
    if (a.undecided == 0) return true;
    print_undecided(out, a);
    std::fprintf(out, "%s not written: %llu %s undecided\n", name, static_cast<unsigned long long>(a.undecided),
                 a.undecided == 1 ? "byte" : "bytes");
    return false;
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

} // namespace romsig
