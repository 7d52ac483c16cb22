#include "compare/compare.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "findings/json.hpp"
#include "parts/parts.hpp"
#include "findings/words.hpp"
#include "report/addresses.hpp"
#include "report/columns.hpp"
#include "report/first_pass.hpp"
#include "signature/load.hpp"

namespace romsig {

namespace {

bool power_of_two(std::uint64_t n) { return n >= 2 && (n & (n - 1)) == 0; }

unsigned address_lines_of(std::uint64_t n) {
    unsigned k = 0;
    while ((std::uint64_t{1} << k) < n) ++k;
    return k;
}

std::uint8_t reversed_bits(std::uint8_t b) {
    unsigned r = 0;
    for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1U) << (7 - i);
    return static_cast<std::uint8_t>(r);
}

constexpr std::uint64_t every_byte(unsigned b) { return 0x0101010101010101ULL * b; }

// The first, third, ... of eight bytes loaded with load_le64, which puts
// the first byte in the low bits.
constexpr std::uint64_t even_bytes = 0x00FF00FF00FF00FFULL;

// The scans below go a word at a time, each byte of a word alike, so that
// an image that matches almost to its end costs what one that fails early
// does, give or take memory's speed.

bool all_bytes(const std::uint8_t* p, std::size_t n, std::uint8_t value) {
    std::size_t a = 0;
    for (; n - a >= 8; a += 8) {
        if (load_le64(p + a) != every_byte(value)) return false;
    }
    for (; a < n; ++a) {
        if (p[a] != value) return false;
    }
    return true;
}

// Whether dump[a] == f(good[a]) for every a, where `words` does to each
// byte of a word what `f` does to one byte.
template <typename F, typename Words>
bool each_byte_is(const std::uint8_t* good, const std::uint8_t* dump, std::size_t n, F f, Words words) {
    std::size_t a = 0;
    for (; n - a >= 8; a += 8) {
        if (load_le64(dump + a) != words(load_le64(good + a))) return false;
    }
    for (; a < n; ++a) {
        if (dump[a] != f(good[a])) return false;
    }
    return true;
}

std::uint64_t inverted_words(std::uint64_t w) { return ~w; }

// Each byte's bits reversed: halves, then pairs, then single bits trade places.
std::uint64_t reversed_words(std::uint64_t w) {
    w = ((w >> 4) & every_byte(0x0F)) | ((w & every_byte(0x0F)) << 4);
    w = ((w >> 2) & every_byte(0x33)) | ((w & every_byte(0x33)) << 2);
    return ((w >> 1) & every_byte(0x55)) | ((w & every_byte(0x55)) << 1);
}

// Each even byte traded with the odd byte after it.
std::uint64_t swapped_words(std::uint64_t w) {
    return ((w >> 8) & even_bytes) | ((w & even_bytes) << 8);
}

// Whether dump[i] == good[first + step * i] for every i < n.
bool strided_is(const std::uint8_t* good, std::size_t first, std::size_t step, const std::uint8_t* dump,
                std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (dump[i] != good[first + step * i]) return false;
    }
    return true;
}

// Which of the whole-image findings of a dump of the good image's size
// hold, all in one pass that stops where none is left: a dump that is
// nearly one of them costs one pass, not one for each.
struct SameSizeFindings {
    bool blank = true;
    bool inverted = true;
    bool reversed = true;
    bool swapped = true;
};

SameSizeFindings same_size_findings(const std::uint8_t* good, const std::uint8_t* dump, std::size_t n) {
    SameSizeFindings f;
    f.swapped = n >= 2 && n % 2 == 0;
    const std::uint64_t fill = every_byte(dump[0]);
    std::size_t a = 0;
    for (; n - a >= 8 && (f.blank || f.inverted || f.reversed || f.swapped); a += 8) {
        const std::uint64_t x = load_le64(good + a), y = load_le64(dump + a);
        f.blank = f.blank && y == fill;
        f.inverted = f.inverted && y == ~x;
        f.reversed = f.reversed && y == reversed_words(x);
        f.swapped = f.swapped && y == swapped_words(x);
    }
    // The tail, byte by byte (pairs whole: words hold an even number of bytes).
    if (a < n) {
        f.blank = f.blank && all_bytes(dump + a, n - a, dump[0]);
        f.inverted = f.inverted && each_byte_is(good + a, dump + a, n - a,
                                                [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); },
                                                inverted_words);
        f.reversed = f.reversed && each_byte_is(good + a, dump + a, n - a, reversed_bits, reversed_words);
        for (; f.swapped && a < n; a += 2) f.swapped = dump[a] == good[a + 1] && dump[a + 1] == good[a];
    }
    return f;
}

} // namespace

bool read_cut_short(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump, std::size_t dump_size,
                    Misread& found) {
    const std::size_t g = good_size, d = dump_size;
    if (d != 0 && d < g && std::memcmp(dump, good, d) == 0) {
        found = {MisreadKind::cut_short, d, g, 0};
        return true;
    }
    if (g != d || d == 0) return false;
    // The FF must reach at least as far as a few bytes off may, and 16 bytes.
    // The first byte that differs, found at memcmp's speed a stretch at a time.
    std::size_t first = 0;
    constexpr std::size_t stretch = 4096;
    while (first < d && std::memcmp(dump + first, good + first, std::min(stretch, d - first)) == 0) first += stretch;
    while (first < d && dump[first] == good[first]) ++first;
    first = std::min(first, d);
    if (first == 0 || d - first < std::max<std::size_t>(16, d / 64) || !all_bytes(dump + first, d - first, 0xFF)) {
        return false;
    }
    found = {MisreadKind::cut_short, first, g, 0xFF};
    return true;
}

bool read_with_wrong_setting(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump,
                             std::size_t dump_size, Misread& found) {
    if (dump_size == 0 || all_bytes(dump, dump_size, dump[0])) return false;
    for (std::size_t a = 0; a < part_count; ++a) {
        const Part& chip = part_table[a];
        if (chip.bytes != good_size || !part_first_of_its_pins(a)) continue;
        // A 4-bit chip's image is catalogued as bytes 00-0F.
        if (chip.width == 4 && !std::all_of(good, good + good_size, [](std::uint8_t b) { return b <= 0x0F; })) continue;
        for (std::size_t s = 0; s < part_count; ++s) {
            const Part& setting = part_table[s];
            if (setting.bytes != dump_size || same_read_pins(chip, setting) || !part_first_of_its_pins(s)) continue;
            const WrongSettingRead r = wrong_setting_read(chip, setting);
            // Outputs never on give FF whatever the chip holds: no sign of the setting.
            if (!r.possible || r.never_enabled) continue;
            for (unsigned v = 0; v < (1U << r.unknown_lines); ++v) {
                if (is_wrong_setting_read(r, chip.width, good, good_size, dump, dump_size, v)) {
                    found = {MisreadKind::wrong_setting, 0, 0, 0, static_cast<std::uint8_t>(a),
                             static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(v)};
                    return true;
                }
            }
        }
    }
    return false;
}

namespace {

// The first finding of the list that explains the whole dump, in the order
// a technician would suspect them.
void find_plain_verdict(ImageComparison& c, const std::uint8_t* good, const std::uint8_t* dump) {
    const std::size_t g = static_cast<std::size_t>(c.good_size), d = static_cast<std::size_t>(c.dump_size);
    if (g == d && std::memcmp(good, dump, g) == 0) {
        c.verdict = Verdict::identical;
        return;
    }
    const SameSizeFindings same = g == d && d != 0 ? same_size_findings(good, dump, g) : SameSizeFindings{};
    const auto found = [&c](MisreadKind kind, std::uint64_t k, std::uint64_t n, std::uint8_t fill) {
        c.verdict = Verdict::misread;
        c.misread = {kind, k, n, fill};
    };
    if (d != 0 && (g == d ? same.blank : all_bytes(dump, d, dump[0]))) {
        found(MisreadKind::blank, 0, 0, dump[0]);
        return;
    }
    if (g == d && d != 0 && same.inverted) {
        found(MisreadKind::inverted, 0, 0, 0);
        return;
    }
    if (g == d && d != 0 && same.reversed) {
        found(MisreadKind::reversed, 0, 0, 0);
        return;
    }
    for (std::size_t parts : {2, 4, 8}) {
        if (d == 0 || d * parts != g) continue;
        for (std::size_t k = 0; k < parts; ++k) {
            if (std::memcmp(good + k * d, dump, d) == 0) {
                found(MisreadKind::part, k + 1, parts, 0);
                return;
            }
        }
    }
    if (d != 0 && 2 * d == g) {
        for (std::size_t first : {0, 1}) {
            if (strided_is(good, first, 2, dump, d)) {
                found(MisreadKind::lane, first + 1, 2, 0);
                return;
            }
        }
    }
    if (g == d && d != 0 && same.swapped) {
        found(MisreadKind::swapped, 0, 0, 0);
        return;
    }
    if (g != 0 && d > g && d % g == 0) {
        // Every copy, the first included.
        bool repeated = true;
        for (std::size_t at = 0; repeated && at < d; at += g) repeated = std::memcmp(dump + at, good, g) == 0;
        if (repeated) {
            found(MisreadKind::repeated, 0, d / g, 0);
            return;
        }
    }
    if (d > g && std::memcmp(dump, good, g) == 0) {
        for (std::uint8_t fill : {0xFF, 0x00}) {
            if (all_bytes(dump + g, d - g, fill)) {
                found(MisreadKind::padded, 0, 0, fill);
                return;
            }
        }
    }
    Misread cut;
    if (read_cut_short(good, g, dump, d, cut)) {
        c.verdict = Verdict::misread;
        c.misread = cut;
    }
}

// The plain finding first; a programmer set to the wrong part is the verdict
// where nothing plainer explains the dump, else said beside it.
void find_verdict(ImageComparison& c, const std::uint8_t* good, const std::uint8_t* dump) {
    find_plain_verdict(c, good, dump);
    if (c.verdict == Verdict::identical || (c.verdict == Verdict::misread && c.misread.kind == MisreadKind::blank)) {
        return;
    }
    Misread setting;
    if (!read_with_wrong_setting(good, static_cast<std::size_t>(c.good_size), dump, static_cast<std::size_t>(c.dump_size),
                                 setting)) {
        return;
    }
    if (c.verdict == Verdict::none) {
        c.verdict = Verdict::misread;
        c.misread = setting;
    } else {
        c.has_setting = true;
        c.setting = setting;
    }
}

// The differing addresses an address fault must explain before it is tried
// on the whole image.
constexpr unsigned sample_size = 64;

struct DifferingSample {
    std::uint64_t at[sample_size] = {};
    unsigned count = 0;
};

// 01 in each byte of `x` that is not 0.
std::uint64_t nonzero_bytes(std::uint64_t x) {
    const std::uint64_t low7 = every_byte(0x7F);
    return ((((x & low7) + low7) | x) >> 7) & every_byte(1);
}

// The sum of a word's eight bytes.
std::uint64_t byte_lanes_sum(std::uint64_t lanes) {
    lanes = (lanes & even_bytes) + ((lanes >> 8) & even_bytes);
    return (lanes * 0x0001000100010001ULL) >> 48;
}

void compare_bytes(ImageComparison& c, const std::uint8_t* good, const std::uint8_t* dump, DifferingSample& sample) {
    // Equal stretches go by at memcmp's speed.
    constexpr std::size_t stretch = 4096;
    const std::size_t n = static_cast<std::size_t>(c.compared);
    for (std::size_t start = 0; start < n; start += stretch) {
        const std::size_t end = start + stretch < n ? start + stretch : n;
        if (std::memcmp(good + start, dump + start, end - start) == 0) continue;
        std::size_t a = start;
        // One by one while the first differences are still wanted, then
        // only counted, a word at a time.
        for (; a < end && (c.shown < comparison_shown_bytes || sample.count < sample_size); ++a) {
            if (good[a] == dump[a]) continue;
            if (c.shown < comparison_shown_bytes) c.first_differences[c.shown++] = {a, good[a], dump[a]};
            if (sample.count < sample_size) sample.at[sample.count++] = a;
            ++c.differing_bytes;
        }
        // A count per byte of `lanes`, summed out every 255 words, before a byte can overflow.
        while (end - a >= 8) {
            std::uint64_t lanes = 0;
            for (unsigned words = 0; words < 255 && end - a >= 8; ++words, a += 8) {
                lanes += nonzero_bytes(load_le64(good + a) ^ load_le64(dump + a));
            }
            c.differing_bytes += byte_lanes_sum(lanes);
        }
        for (; a < end; ++a) c.differing_bytes += good[a] != dump[a] ? 1 : 0;
    }
}

// All eight bytes of a word ORed (or ANDed) into one.
unsigned fold_or(std::uint64_t w) {
    w |= w >> 32;
    w |= w >> 16;
    w |= w >> 8;
    return static_cast<unsigned>(w & 0xFFU);
}

unsigned fold_and(std::uint64_t w) {
    w &= w >> 32;
    w &= w >> 16;
    w &= w >> 8;
    return static_cast<unsigned>(w & 0xFFU);
}

// What the dump's bits do in every byte of the dump, extra bytes included:
// a line is stuck or shorted only where it is in all of them.
struct DumpBits {
    unsigned any = 0;   // OR of all bytes
    unsigned all = 0xFF;  // AND of all bytes
    // Bit i of pair_differs[s]: bits i and i + s differ in some byte.
    unsigned pair_differs[8] = {};
};

DumpBits bits_of(const std::uint8_t* p, std::size_t n) {
    DumpBits b;
    std::uint64_t any = 0, all = ~std::uint64_t{0}, pairs[8] = {};
    std::size_t a = 0;
    for (; n - a >= 8; a += 8) {
        const std::uint64_t w = load_le64(p + a);
        any |= w;
        all &= w;
        // Within each byte, bit i against bit i + s; the bits that come
        // across from the next byte are masked off.
        for (unsigned s = 1; s < 8; ++s) pairs[s] |= (w ^ (w >> s)) & every_byte(0xFFU >> s);
    }
    b.any = fold_or(any);
    b.all = a == 0 ? 0xFF : fold_and(all);
    for (unsigned s = 1; s < 8; ++s) b.pair_differs[s] = fold_or(pairs[s]);
    for (; a < n; ++a) {
        const unsigned v = p[a];
        b.any |= v;
        b.all &= v;
        for (unsigned s = 1; s < 8; ++s) b.pair_differs[s] |= (v ^ (v >> s)) & (0xFFU >> s);
    }
    return b;
}

void merge_bits(DumpBits& into, const DumpBits& b) {
    into.any |= b.any;
    into.all &= b.all;
    for (unsigned s = 1; s < 8; ++s) into.pair_differs[s] |= b.pair_differs[s];
}

// Over `n` bytes of both: which bits differ somewhere (`any`), which
// everywhere (`all`, where there were bytes), and how often.
void count_differing_bits(const std::uint8_t* good, const std::uint8_t* dump, std::size_t n, unsigned& any_differs,
                          unsigned& all_differ, std::uint64_t counts[8]) {
    std::uint64_t any = 0, all = ~std::uint64_t{0};
    // Bit i's count in each byte of lanes[i], summed out every 255 words,
    // before a byte can overflow.
    std::uint64_t lanes[8] = {};
    std::size_t a = 0;
    for (unsigned words = 0; n - a >= 8; a += 8) {
        const std::uint64_t x = load_le64(good + a) ^ load_le64(dump + a);
        any |= x;
        all &= x;
        for (unsigned i = 0; i < 8; ++i) lanes[i] += (x >> i) & every_byte(1);
        if (++words == 255 || n - a < 16) {
            for (unsigned i = 0; i < 8; ++i) {
                counts[i] += byte_lanes_sum(lanes[i]);
                lanes[i] = 0;
            }
            words = 0;
        }
    }
    any_differs |= fold_or(any);
    if (a != 0) all_differ &= fold_and(all);
    for (; a < n; ++a) {
        const unsigned x = good[a] ^ dump[a];
        any_differs |= x;
        all_differ &= x;
        for (unsigned i = 0; i < 8; ++i) counts[i] += (x >> i) & 1U;
    }
}

// Whether the dump's bit i, where bits i and j = i + s read alike, is what a
// short of the two would read: the AND or the OR of the good image's two
// bits (a wired-AND or wired-OR), or the good image's bit j or bit i alone
// (one line driving the other). Bit i of fails[form][s] is set where some
// byte rules that form out for the pair (i, i + s).
struct ShortForms {
    unsigned fails[4][8] = {};
};

void check_short_forms(const std::uint8_t* good, const std::uint8_t* dump, std::size_t n, ShortForms& f) {
    std::uint64_t fails[4][8] = {};
    std::size_t a = 0;
    for (; n - a >= 8; a += 8) {
        const std::uint64_t g = load_le64(good + a), d = load_le64(dump + a);
        for (unsigned s = 1; s < 8; ++s) {
            const std::uint64_t low = every_byte(0xFFU >> s), high = g >> s;
            fails[0][s] |= (d ^ (g & high)) & low;
            fails[1][s] |= (d ^ (g | high)) & low;
            fails[2][s] |= (d ^ high) & low;
            fails[3][s] |= (d ^ g) & low;
        }
    }
    for (unsigned form = 0; form < 4; ++form) {
        for (unsigned s = 1; s < 8; ++s) f.fails[form][s] |= fold_or(fails[form][s]);
    }
    for (; a < n; ++a) {
        const unsigned g = good[a], d = dump[a];
        for (unsigned s = 1; s < 8; ++s) {
            const unsigned low = 0xFFU >> s, high = g >> s;
            f.fails[0][s] |= (d ^ (g & high)) & low;
            f.fails[1][s] |= (d ^ (g | high)) & low;
            f.fails[2][s] |= (d ^ high) & low;
            f.fails[3][s] |= (d ^ g) & low;
        }
    }
}

void compare_data_lines(ImageComparison& c, const std::uint8_t* good, const std::uint8_t* dump) {
    const std::size_t n = static_cast<std::size_t>(c.compared);
    // Block by block, each block's three passes over it while it is in the
    // caches: one trip through memory for both images.
    constexpr std::size_t block = std::size_t{64} << 10;
    DumpBits in_dump, in_good;
    ShortForms forms;
    unsigned any_differs = 0, all_differ = 0xFF;
    std::uint64_t counts[8] = {};
    for (std::size_t at = 0; at < n; at += block) {
        const std::size_t m = std::min(block, n - at);
        merge_bits(in_dump, bits_of(dump + at, m));
        merge_bits(in_good, bits_of(good + at, m));
        count_differing_bits(good + at, dump + at, m, any_differs, all_differ, counts);
    }
    // A longer dump's own bytes count for what its lines do.
    merge_bits(in_dump, bits_of(dump + n, static_cast<std::size_t>(c.dump_size) - n));
    // Lines alike in the dump that differ in the good image: what form a
    // short of them would take is checked in a pass of its own, which most
    // dumps, with no such pair, never need.
    bool alike = false;
    for (unsigned s = 1; s < 8; ++s) alike = alike || (~in_dump.pair_differs[s] & in_good.pair_differs[s] & (0xFFU >> s)) != 0;
    if (alike) {
        for (std::size_t at = 0; at < n; at += block) check_short_forms(good + at, dump + at, std::min(block, n - at), forms);
    }
    // Inverted means every byte of the dump: a longer dump has bytes with no good byte to invert.
    const bool same_size = c.good_size == c.dump_size;
    for (unsigned i = 0; i < 8; ++i) {
        DataLineFinding& f = c.data_lines[i];
        f.differing_bytes = counts[i];
        if (((any_differs >> i) & 1U) == 0) continue;
        if (((in_dump.any >> i) & 1U) == 0) {
            f.fault = DataLineFault::stuck_at_0;
        } else if (((in_dump.all >> i) & 1U) != 0) {
            f.fault = DataLineFault::stuck_at_1;
        } else if (same_size && ((all_differ >> i) & 1U) != 0) {
            f.fault = DataLineFault::inverted;
        } else {
            for (unsigned j = 0; j < 8; ++j) {
                if (j == i) continue;
                const unsigned low = i < j ? i : j, s = i < j ? j - i : i - j;
                const bool equal_in_dump = ((in_dump.pair_differs[s] >> low) & 1U) == 0;
                const bool equal_in_good = ((in_good.pair_differs[s] >> low) & 1U) == 0;
                // Lines read alike are shorted only where a short gives those bytes.
                bool explained = false;
                for (const unsigned (&form)[8] : forms.fails) explained = explained || ((form[s] >> low) & 1U) == 0;
                if (equal_in_dump && !equal_in_good && explained) {
                    f.shorted_to = static_cast<std::uint8_t>(f.shorted_to | (1U << j));
                }
            }
            f.fault = f.shorted_to != 0 ? DataLineFault::shorted : DataLineFault::differs;
        }
    }
}

// The data lines that differ and read, in every byte, as an address line
// does: equal to it, or their own bit ANDed or ORed with it (a bridge at
// the socket, or a read faster than the chip). A0-A2 change within a word
// of eight bytes and are held against each word; above them an address
// line is one level over runs of 2^k bytes, so each word's three words of
// failure (the dump, the dump against the good image, the dump inverted)
// are ORed in pairs, level by level, and each level's runs taken by the
// line's level. The search stops at the block where no pair is left.
void compare_data_follows(ImageComparison& c, const std::uint8_t* good, const std::uint8_t* dump,
                          const DifferingSample& sample) {
    unsigned lines_left = 0;
    for (unsigned i = 0; i < 8; ++i) lines_left |= c.data_lines[i].fault == DataLineFault::differs ? 1U << i : 0U;
    const std::size_t n = static_cast<std::size_t>(c.compared);
    const unsigned address_lines = std::min(address_lines_of(n), comparison_address_lines);
    if (lines_left == 0 || address_lines == 0) return;
    // Bit i of alive[k][form]: data line i may follow Ak in that form
    // (equal, wired-AND, wired-OR).
    std::vector<std::array<unsigned, 3>> alive(address_lines, {lines_left, lines_left, lines_left});
    // The byte at `a` held against every line and form still alive.
    const auto hold = [&](std::size_t a) {
        unsigned any = 0;
        for (unsigned k = 0; k < address_lines; ++k) {
            const unsigned line = ((a >> k) & 1U) != 0 ? 0xFFU : 0U;
            alive[k][0] &= ~(dump[a] ^ line);
            alive[k][1] &= ~(dump[a] ^ (good[a] & line));
            alive[k][2] &= ~(dump[a] ^ (good[a] | line));
            any |= alive[k][0] | alive[k][1] | alive[k][2];
        }
        return any != 0;
    };
    // The bytes that differ, sampled, rule out most pairs before any pass.
    bool left = true;
    for (unsigned k = 0; k < sample.count && left; ++k) left = hold(static_cast<std::size_t>(sample.at[k]));
    if (!left) return;
    constexpr std::uint64_t low_patterns[3] = {0xFF00FF00FF00FF00ULL, 0xFFFF0000FFFF0000ULL, 0xFFFFFFFF00000000ULL};
    constexpr std::size_t block = std::size_t{64} << 10;  // a multiple of every run below A16
    constexpr unsigned block_lines = 16;
    std::vector<std::uint64_t> held(block / 8), crossed(block / 8), inverted(block / 8);
    for (std::size_t at = 0; at < n; at += block) {
        const std::size_t end = std::min(n, at + block);
        std::size_t m = (end - at) / 8;  // whole words
        std::array<std::array<std::uint64_t, 3>, comparison_address_lines> fails{};
        for (std::size_t w = 0; w < m; ++w) {
            const std::uint64_t g = load_le64(good + at + 8 * w), d = load_le64(dump + at + 8 * w);
            for (unsigned k = 0; k < 3 && k < address_lines; ++k) {
                fails[k][0] |= d ^ low_patterns[k];
                fails[k][1] |= d ^ (g & low_patterns[k]);
                fails[k][2] |= d ^ (g | low_patterns[k]);
            }
            held[w] = d;           // what a 0 on the line leaves of each form: d, d, d ^ g
            crossed[w] = d ^ g;    // and a 1: ~d, d ^ g, ~d
            inverted[w] = ~d;
        }
        for (unsigned k = 3; k < address_lines && m != 0; ++k) {
            // The runs of 2^k bytes, one element each, the line's level alternating
            // from 0 within the block; above A15 one run, the block, at its level.
            const bool one_run = k >= block_lines;
            for (std::size_t j = 0; j < m; ++j) {
                const bool high = one_run ? ((at >> k) & 1U) != 0 : (j & 1U) != 0;
                fails[k][0] |= high ? inverted[j] : held[j];
                fails[k][1] |= high ? crossed[j] : held[j];
                fails[k][2] |= high ? inverted[j] : crossed[j];
            }
            if (one_run) continue;
            // Pairs of runs ORed into the next level's.
            const std::size_t half = (m + 1) / 2;
            for (std::size_t j = 0; j < half; ++j) {
                const std::size_t b = std::min(2 * j + 1, m - 1);
                held[j] = held[2 * j] | held[b];
                crossed[j] = crossed[2 * j] | crossed[b];
                inverted[j] = inverted[2 * j] | inverted[b];
            }
            m = half;
        }
        for (unsigned k = 0; k < address_lines; ++k) {
            for (unsigned form = 0; form < 3; ++form) alive[k][form] &= ~fold_or(fails[k][form]);
        }
        // The bytes past the last whole word, and whether any pair is left.
        bool any = false;
        for (std::size_t a = at + (end - at) / 8 * 8; a < end; ++a) hold(a);
        for (unsigned k = 0; k < address_lines; ++k) any = any || (alive[k][0] | alive[k][1] | alive[k][2]) != 0;
        if (!any) return;
    }
    for (unsigned i = 0; i < 8; ++i) {
        if (((lines_left >> i) & 1U) == 0) continue;
        for (unsigned k = 0; k < address_lines && c.data_lines[i].fault == DataLineFault::differs; ++k) {
            for (unsigned form = 0; form < 3; ++form) {
                if (((alive[k][form] >> i) & 1U) == 0) continue;
                c.data_lines[i].fault = DataLineFault::follows;
                c.data_lines[i].follows = static_cast<std::uint8_t>(k);
                c.data_lines[i].follows_form = static_cast<FollowForm>(form);
                break;
            }
        }
    }
}

// An address fault: line `low` stuck, or lines `low` and `high` swapped;
// `low` and `high` are the lines' weights.
enum class AddressFaultKind { stuck_at_0, stuck_at_1, swapped };

struct AddressFault {
    AddressFaultKind kind = AddressFaultKind::stuck_at_0;
    std::size_t low = 0;
    std::size_t high = 0;
};

// The address of the good image that the dump reads at `a`.
std::size_t source_of(const AddressFault& f, std::size_t a) {
    switch (f.kind) {
    case AddressFaultKind::stuck_at_0:
        return a & ~f.low;
    case AddressFaultKind::stuck_at_1:
        return a | f.low;
    case AddressFaultKind::swapped:
        break;
    }
    return ((a & f.low) != 0) != ((a & f.high) != 0) ? a ^ f.low ^ f.high : a;
}

// Whether the fault explains the whole dump. It must explain the sampled
// differing bytes first, which most hypotheses fail at once, however
// uniform the image; then the whole image is held against it in runs of
// addresses that move together, at memcmp's speed.
bool explains(const AddressFault& f, const std::uint8_t* good, const std::uint8_t* dump, std::size_t n,
              const DifferingSample& sample) {
    for (unsigned k = 0; k < sample.count; ++k) {
        const auto a = static_cast<std::size_t>(sample.at[k]);
        if (dump[a] != good[source_of(f, a)]) return false;
    }
    // No line below `low` takes part, so each run of its length moves whole.
    for (std::size_t a = 0, run = f.low; a < n; a += run) {
        if (std::memcmp(dump + a, good + source_of(f, a), run) != 0) return false;
    }
    return true;
}

void compare_address_lines(ImageComparison& c, const std::uint8_t* good, const std::uint8_t* dump,
                           const DifferingSample& sample) {
    const std::size_t n = static_cast<std::size_t>(c.compared);
    const unsigned lines = address_lines_of(n);
    for (unsigned k = 0; k < lines; ++k) {
        const std::size_t bit = std::size_t{1} << k;
        if (explains({AddressFaultKind::stuck_at_0, bit, 0}, good, dump, n, sample)) {
            c.address_stuck_at_0 |= std::uint64_t{1} << k;
        }
        if (explains({AddressFaultKind::stuck_at_1, bit, 0}, good, dump, n, sample)) {
            c.address_stuck_at_1 |= std::uint64_t{1} << k;
        }
    }
    for (unsigned k = 0; k < lines; ++k) {
        for (unsigned m = k + 1; m < lines; ++m) {
            const AddressFault swap{AddressFaultKind::swapped, std::size_t{1} << k, std::size_t{1} << m};
            if (explains(swap, good, dump, n, sample)) {
                c.address_swaps[c.swaps++] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(m)};
            }
        }
    }
}

const char* plural(std::uint64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// One line into `lines`, formatted as printf formats it.
template <typename... Args> void add(std::vector<PrintedLine>& lines, LineRole role, const char* format, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    lines.push_back({text, role});
}

void add_image_line(std::vector<PrintedLine>& lines, const char* role, const ReportValues& v) {
    // The file's name may be longer than any buffer: it goes in whole.
    char rest[96];
    std::snprintf(rest, sizeof rest, ", %" PRIu64 " %s, CheckSum-16 %04X, CRC-32 %08" PRIX32, v.size,
                  plural(v.size, "byte", "bytes"), static_cast<unsigned>(v.checksum16), v.crc32);
    lines.push_back({std::string(role) + ": " + v.file_name + rest, LineRole::names});
}

// What a probe on each data line would read, good and dump side by side:
// the CatBox and 6502 NOP signatures in signature characters and the Fluke
// 9100 per-bit value in hex, then the whole-image signatures. Where the dump
// is the good image read another way, the part that matches is set beside
// the other image, and it is the same.
void add_signatures(std::vector<PrintedLine>& lines, const ImageComparison& c) {
    const ReportValues* good = &c.good;
    const ReportValues* dump = &c.dump;
    lines.push_back({"", LineRole::plain});
    if (c.verdict == Verdict::misread) {
        const std::string heading = compare_signatures_heading(c.misread);
        if (!heading.empty()) lines.push_back({heading, LineRole::heading});
        switch (c.misread.kind) {
        case MisreadKind::repeated:
        case MisreadKind::padded:
            dump = &c.good;
            break;
        case MisreadKind::part:
        case MisreadKind::lane:
            good = &c.dump;
            break;
        default:
            break;
        }
    }
    // Within 80 columns, the mark included: each image's three columns 25
    // wide, after the 10 of the row's name.
    constexpr const char* differs = "  <- differs";
    lines.push_back({"                    good                          dump", LineRole::heading});
    lines.push_back({"          CatBox 6502NOP Fluke 9100    CatBox 6502NOP Fluke 9100", LineRole::heading});
    for (unsigned bit = 0; bit < 8; ++bit) {
        const Signature g = good->catbox[bit], d = dump->catbox[bit];
        add(lines, g != d ? LineRole::differs : LineRole::plain, "Bit %-6u%6s%8s%11.4X    %6s%8s%11.4X%s", bit,
            render_signature(g).data(), render_signature(good->nop6502[bit]).data(), static_cast<unsigned>(g),
            render_signature(d).data(), render_signature(dump->nop6502[bit]).data(), static_cast<unsigned>(d),
            g != d ? differs : "");
    }
    const auto whole = [&lines](const char* name, unsigned g, unsigned d) {
        add(lines, g != d ? LineRole::differs : LineRole::plain, "%-31s%04X%25s%04X%s", name, g, "", d,
            g != d ? differs : "");
    };
    lines.push_back({"", LineRole::plain});
    whole("Fluke 9100 signature", good->fluke9100, dump->fluke9100);
    whole("Fluke 9100 signature backwards", good->fluke9100_backwards, dump->fluke9100_backwards);
    whole("Fluke 9010 signature", good->fluke9010, dump->fluke9010);
}

} // namespace

bool images_identical(const ImageComparison& c) { return c.verdict == Verdict::identical; }

LineFaults line_faults(const ImageComparison& c) {
    LineFaults f;
    for (unsigned i = 0; i < 8; ++i) {
        const DataLineFinding& d = c.data_lines[i];
        const auto bit = static_cast<std::uint8_t>(1U << i);
        switch (d.fault) {
        case DataLineFault::stuck_at_0:
            f.stuck_at_0 |= bit;
            break;
        case DataLineFault::stuck_at_1:
            f.stuck_at_1 |= bit;
            break;
        case DataLineFault::inverted:
            f.inverted |= bit;
            break;
        case DataLineFault::shorted:
            f.shorted |= bit;
            for (unsigned j = 0; j < 8; ++j) {
                if (((d.shorted_to >> j) & 1U) == 0) continue;
                const unsigned low = i < j ? i : j, high = i < j ? j : i;
                f.shorts |= std::uint64_t{1} << (8 * low + high);
            }
            break;
        case DataLineFault::follows:
            f.follows.push_back({static_cast<std::uint8_t>(i), d.follows, d.follows_form});
            break;
        case DataLineFault::none:
        case DataLineFault::differs:
            break;
        }
    }
    f.address_stuck_at_0 = c.address_stuck_at_0;
    f.address_stuck_at_1 = c.address_stuck_at_1;
    f.address_swaps.assign(c.address_swaps.begin(), c.address_swaps.begin() + c.swaps);
    return f;
}

std::vector<std::string> line_findings(const ImageComparison& c) { return line_fault_lines(line_faults(c)); }

bool line_findings_explain_dump(const ImageComparison& c) {
    if (c.verdict != Verdict::none || c.good_size != c.dump_size) return false;
    // Each address fault found explains every byte by itself.
    if (c.address_stuck_at_0 != 0 || c.address_stuck_at_1 != 0 || c.swaps != 0) return true;
    bool faulted = false;
    for (const DataLineFinding& f : c.data_lines) {
        if (f.fault == DataLineFault::differs) return false;
        faulted = faulted || f.fault != DataLineFault::none;
    }
    return faulted;
}

namespace {

// Every finding, the report values aside.
ImageComparison find_all(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump,
                         std::size_t dump_size, bool either_way);

// A dump a half, quarter or eighth of the image whose faults explain it
// against one part: the faults of that part, and which part was read.
bool faults_of_a_part(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump, std::size_t dump_size,
                      ImageComparison& c) {
    if (dump_size == 0 || good_size % dump_size != 0) return false;
    const std::size_t parts = good_size / dump_size;
    if (parts != 2 && parts != 4 && parts != 8) return false;
    for (std::size_t k = 0; k < parts; ++k) {
        ImageComparison p = find_all(good + k * dump_size, dump_size, dump, dump_size, false);
        if (!line_findings_explain_dump(p)) continue;
        p.good_size = good_size;
        p.has_reading = true;
        p.reading = {MisreadKind::part, k + 1, parts, 0};
        c = p;
        return true;
    }
    return false;
}

// What could make the good image a dump of the other, looked for cheaply
// before the two are compared the other way round: a data line constant in
// it and not in the other; it a half, quarter or eighth of the other; the
// other's bytes past its end all one fill.
bool may_be_swapped(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump, std::size_t dump_size) {
    if (good_size == 0 || dump_size == 0) return false;
    if (good_size < dump_size) {
        const std::size_t parts = dump_size / good_size, rest = dump_size - good_size;
        // The image with fill after or before it is a dump of the image, as given.
        const bool filled = (std::memcmp(dump, good, good_size) == 0 && all_bytes(dump + good_size, rest, dump[good_size])) ||
                            (std::memcmp(dump + rest, good, good_size) == 0 && all_bytes(dump, rest, dump[0]));
        return !filled && dump_size % good_size == 0 && (parts == 2 || parts == 4 || parts == 8);
    }
    if (good_size > dump_size) return all_bytes(good + dump_size, good_size - dump_size, good[dump_size]);
    const auto constant_lines = [](const std::uint8_t* p, std::size_t n) {
        std::uint8_t ones = 0xFF, zeros = 0xFF;
        for (std::size_t i = 0; i < n && (ones | zeros) != 0; ++i) {
            ones &= p[i];
            zeros &= static_cast<std::uint8_t>(~p[i]);
        }
        return static_cast<std::uint8_t>(ones | zeros);
    };
    const std::uint8_t in_good = constant_lines(good, good_size);
    return in_good != 0 && (in_good & ~constant_lines(dump, dump_size)) != 0;
}

ImageComparison find_all(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump,
                         std::size_t dump_size, bool either_way) {
    ImageComparison c;
    c.good_size = good_size;
    c.dump_size = dump_size;
    c.compared = good_size < dump_size ? good_size : dump_size;
    find_verdict(c, good, dump);
    if (c.verdict == Verdict::none && faults_of_a_part(good, good_size, dump, dump_size, c)) return c;
    DifferingSample sample;
    if (c.verdict != Verdict::identical) compare_bytes(c, good, dump, sample);
    if (c.verdict == Verdict::none) {
        compare_data_lines(c, good, dump);
        if (good_size == dump_size) compare_data_follows(c, good, dump, sample);
        if (good_size == dump_size && power_of_two(good_size) && address_lines_of(good_size) <= comparison_address_lines) {
            compare_address_lines(c, good, dump, sample);
        }
    }
    if (either_way && c.verdict == Verdict::none && !c.has_reading && !line_findings_explain_dump(c) &&
        may_be_swapped(good, good_size, dump, dump_size)) {
        const ImageComparison other = find_all(dump, dump_size, good, good_size, false);
        c.looks_swapped = (other.verdict == Verdict::misread && other.misread.kind != MisreadKind::blank) ||
                          other.has_reading || line_findings_explain_dump(other);
    }
    return c;
}

} // namespace

ImageComparison compare_findings(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump,
                                 std::size_t dump_size) {
    return find_all(good, good_size, dump, dump_size, true);
}

ImageComparison compare_images(const std::uint8_t* good, std::size_t good_size, const ReportValues& good_values,
                               const std::uint8_t* dump, std::size_t dump_size, const ReportValues& dump_values) {
    ImageComparison c = find_all(good, good_size, dump, dump_size, true);
    c.good = good_values;
    c.dump = dump_values;
    return c;
}

ImageComparison compare_images(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump,
                               std::size_t dump_size, const char* good_name, const char* dump_name) {
    ImageComparison c = find_all(good, good_size, dump, dump_size, true);
    c.good = compute_report_values(good_name, good, good_size);
    if (c.verdict == Verdict::identical) {
        c.dump = c.good;  // the same bytes: no second pass
        c.dump.file_name = dump_name;
    } else {
        c.dump = compute_report_values(dump_name, dump, dump_size);
    }
    return c;
}

std::vector<PrintedLine> comparison_lines(const ImageComparison& c) {
    std::vector<PrintedLine> lines;
    add_image_line(lines, "good", c.good);
    add_image_line(lines, "dump", c.dump);
    if (c.verdict == Verdict::identical) lines.push_back({"identical", LineRole::finding});
    if (c.verdict == Verdict::misread) lines.push_back({compare_misread_words(c.misread), LineRole::finding});
    if (c.verdict == Verdict::misread && c.misread.kind == MisreadKind::wrong_setting) {
        lines.push_back({wrong_setting_pins_words(c.misread), LineRole::detail});
        lines.push_back({wrong_setting_advice(c.misread), LineRole::detail});
    }
    if (c.has_setting) {
        lines.push_back({wrong_setting_beside_words(c.setting), LineRole::detail});
    }
    if (c.verdict == Verdict::none) {
        const LineFaults faults = line_faults(c);
        for (std::string& line : line_fault_lines(faults)) lines.push_back({std::move(line), LineRole::finding});
        for (const DataFollows& f : faults.follows) lines.push_back({follows_pointer_words(f), LineRole::detail});
        if (c.has_reading) lines.push_back({reading_words(c.reading), LineRole::finding});
    }
    if (c.looks_swapped) lines.push_back({swapped_order_words, LineRole::finding});
    if (c.good_size != c.dump_size) lines.push_back({sizes_differ_words(c.good_size, c.dump_size), LineRole::finding});
    if (c.differing_bytes != 0) {
        const int width = address_digits(c.compared);
        lines.push_back({bytes_differ_words(c.differing_bytes, c.first_differences[0].offset, width), LineRole::finding});
        for (unsigned k = 0; k < c.shown; ++k) {
            lines.push_back({byte_pair_words(c.first_differences[k], width), LineRole::detail});
        }
    }
    if (c.verdict == Verdict::none) {
        for (unsigned i = 0; i < 8; ++i) {
            const DataLineFinding& f = c.data_lines[i];
            if (f.fault == DataLineFault::differs) {
                lines.push_back({data_line_differs_words(i, f.differing_bytes), LineRole::finding});
            }
        }
    }
    // The first line after the images' is what a technician reads first.
    if (lines.size() > 2) lines[2].role = LineRole::verdict;
    add_signatures(lines, c);
    return lines;
}

void print_comparison(std::FILE* out, const ImageComparison& c) {
    for (const PrintedLine& line : comparison_lines(c)) std::fprintf(out, "%s\n", wrapped_past_indent(line.text, 6).c_str());
}

} // namespace romsig

namespace romsig {

std::string comparison_json(const ImageComparison& c) {
    JsonWriter w;
    json_open_document(w, "romsig-compare");
    json_key(w, "good");
    json_report_values(w, c.good);
    json_key(w, "dump");
    json_report_values(w, c.dump);
    json_field_bool(w, "identical", c.verdict == Verdict::identical);
    json_misread_field(w, "misread", c.verdict == Verdict::misread, c.misread,
                       c.verdict == Verdict::misread ? compare_misread_words(c.misread) : std::string());
    json_misread_field(w, "setting", c.has_setting, c.setting,
                       c.has_setting ? wrong_setting_beside_words(c.setting) : std::string());
    json_misread_field(w, "reading", c.has_reading, c.reading,
                       c.has_reading ? reading_words(c.reading) : std::string());
    json_key(w, "order");
    if (c.looks_swapped) {
        json_open_object(w);
        json_field(w, "words", swapped_order_words);
        json_close_object(w);
    } else {
        json_null(w);
    }
    json_key(w, "faults");
    json_open_array(w);
    if (c.verdict == Verdict::none) {
        for (const LineFault& f : line_fault_list(line_faults(c))) json_line_fault(w, f);
    }
    json_close_array(w);
    json_key(w, "sizes_differ");
    if (c.good_size != c.dump_size) {
        json_open_object(w);
        json_field(w, "good", c.good_size);
        json_field(w, "dump", c.dump_size);
        json_field(w, "words", sizes_differ_words(c.good_size, c.dump_size));
        json_close_object(w);
    } else {
        json_null(w);
    }
    const int width = address_digits(c.compared);
    json_field(w, "compared", c.compared);
    json_key(w, "differing_bytes");
    json_open_object(w);
    json_field(w, "count", c.differing_bytes);
    if (c.differing_bytes != 0) {
        json_field(w, "words", bytes_differ_words(c.differing_bytes, c.first_differences[0].offset, width));
    }
    json_key(w, "first");
    json_open_array(w);
    for (unsigned k = 0; k < c.shown; ++k) {
        const ByteDifference& d = c.first_differences[k];
        json_open_object(w);
        json_field(w, "offset", d.offset);
        json_field(w, "good", std::uint64_t{d.good});
        json_field(w, "dump", std::uint64_t{d.dump});
        json_field(w, "words", byte_pair_words(d, width));
        json_close_object(w);
    }
    json_close_array(w);
    json_close_object(w);
    json_key(w, "lines");
    json_printed_lines(w, comparison_lines(c));
    json_key(w, "data_lines_differ");
    json_open_array(w);
    for (unsigned i = 0; i < 8 && c.verdict == Verdict::none; ++i) {
        const DataLineFinding& f = c.data_lines[i];
        if (f.fault != DataLineFault::differs) continue;
        json_open_object(w);
        json_field(w, "line", std::uint64_t{i});
        json_field(w, "differing_bytes", f.differing_bytes);
        json_field(w, "words", data_line_differs_words(i, f.differing_bytes));
        json_close_object(w);
    }
    json_close_array(w);
    return json_close_document(w);
}

} // namespace romsig
