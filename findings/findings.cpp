#include "findings/findings.hpp"

namespace romsig {

const std::array<MisreadInfo, misread_kinds> misread_table = {{
    {MisreadKind::blank, "blank", false},
    {MisreadKind::inverted, "inverted", false},
    {MisreadKind::reversed, "reversed", false},
    {MisreadKind::swapped, "swapped", false},
    {MisreadKind::part, "part", true},
    {MisreadKind::lane, "lane", true},
    {MisreadKind::repeated, "repeated", true},
    {MisreadKind::padded, "padded", false},
    {MisreadKind::fill_before, "fill-before", false},
    {MisreadKind::holds_part, "holds-part", true},
    {MisreadKind::holds_lane, "holds-lane", true},
    {MisreadKind::cut_short, "cut-short", false},
    {MisreadKind::wrong_setting, "wrong-setting", true},
    {MisreadKind::holds_lane_swapped, "holds-lane-swapped", true},
}};

const std::array<VerdictInfo, verdict_kinds> verdict_table = {{
    // kind                  word        tsv        found  held   rank
    {MatchKind::good, "good", "good", true, true, 3},
    {MatchKind::read_as, "read as", "read-as", true, true, 2},
    {MatchKind::bad, "bad", "bad", true, true, 1},
    {MatchKind::bad_unsure, "bad?", "bad", false, true, 0},
    {MatchKind::blank, "blank", "blank", false, false, 0},
    {MatchKind::unknown, "unknown", "unknown", false, false, 0},
    {MatchKind::empty, "empty", "unknown", false, false, 0},
    {MatchKind::missing, "missing", "missing", false, false, 0},
}};

// A kind added after the last must grow the tables too.
static_assert(static_cast<std::size_t>(MisreadKind::holds_lane_swapped) + 1 == misread_kinds);
static_assert(static_cast<std::size_t>(MatchKind::missing) + 1 == verdict_kinds);

const MisreadInfo& misread_info(MisreadKind kind) { return misread_table[static_cast<std::size_t>(kind)]; }

const VerdictInfo& verdict_info(MatchKind kind) { return verdict_table[static_cast<std::size_t>(kind)]; }

bool operator==(const Misread& a, const Misread& b) {
    return a.kind == b.kind && a.k == b.k && a.n == b.n && a.fill == b.fill && a.chip == b.chip &&
           a.setting == b.setting && a.variant == b.variant;
}

bool operator==(const LineFaults& a, const LineFaults& b) {
    if (a.address_swaps.size() != b.address_swaps.size()) return false;
    for (std::size_t k = 0; k < a.address_swaps.size(); ++k) {
        if (a.address_swaps[k].low != b.address_swaps[k].low || a.address_swaps[k].high != b.address_swaps[k].high) {
            return false;
        }
    }
    if (a.follows.size() != b.follows.size()) return false;
    for (std::size_t k = 0; k < a.follows.size(); ++k) {
        if (a.follows[k].data != b.follows[k].data || a.follows[k].address != b.follows[k].address ||
            a.follows[k].form != b.follows[k].form) {
            return false;
        }
    }
    return a.stuck_at_0 == b.stuck_at_0 && a.stuck_at_1 == b.stuck_at_1 && a.inverted == b.inverted &&
           a.shorted == b.shorted && a.shorts == b.shorts && a.address_stuck_at_0 == b.address_stuck_at_0 &&
           a.address_stuck_at_1 == b.address_stuck_at_1;
}

const std::array<const char*, line_fault_kinds> line_fault_names = {
    "data-stuck", "data-inverted", "data-short", "address-stuck", "address-swap", "data-follows"};

namespace {

void append_shorts(const LineFaults& f, unsigned i, std::vector<LineFault>& out) {
    for (unsigned j = 0; j < 8; ++j) {
        const unsigned low = i < j ? i : j, high = i < j ? j : i;
        if (j == i || ((f.shorts >> (8 * low + high)) & 1U) == 0) continue;
        const unsigned other = ((f.stuck_at_0 | f.stuck_at_1 | f.inverted) >> low) & 1U;
        if ((other != 0 ? high : low) == i) out.push_back({LineFaultKind::data_short, low, high, 0});
    }
}

} // namespace

std::vector<LineFault> line_fault_list(const LineFaults& f) {
    std::vector<LineFault> out;
    for (unsigned i = 0; i < 8; ++i) {
        if (((f.stuck_at_0 >> i) & 1U) != 0 || ((f.stuck_at_1 >> i) & 1U) != 0) {
            out.push_back({LineFaultKind::data_stuck, i, 0, ((f.stuck_at_1 >> i) & 1U) != 0 ? 1U : 0U});
        } else if (((f.inverted >> i) & 1U) != 0) {
            out.push_back({LineFaultKind::data_inverted, i, 0, 0});
        }
        append_shorts(f, i, out);
    }
    for (unsigned k = 0; k < 64; ++k) {
        for (unsigned level = 0; level < 2; ++level) {
            if ((((level != 0 ? f.address_stuck_at_1 : f.address_stuck_at_0) >> k) & 1U) != 0) {
                out.push_back({LineFaultKind::address_stuck, k, 0, level});
            }
        }
    }
    for (const AddressSwap& s : f.address_swaps) out.push_back({LineFaultKind::address_swap, s.low, s.high, 0});
    for (const DataFollows& x : f.follows) {
        out.push_back({LineFaultKind::data_follows, x.data, x.address, static_cast<unsigned>(x.form)});
    }
    return out;
}

bool operator==(const Observation& a, const Observation& b) {
    return a.kind == b.kind && a.lines == b.lines && a.level == b.level && a.line == b.line && a.first == b.first &&
           a.last == b.last && a.value == b.value;
}

} // namespace romsig
