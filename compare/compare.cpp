#include "compare/compare.hpp"

#include <cinttypes>
#include <cstring>

#include "report/first_pass.hpp"

namespace romsig {

namespace {

bool power_of_two(std::uint64_t n) { return n >= 2 && (n & (n - 1)) == 0; }

unsigned address_lines_of(std::uint64_t n) {
    unsigned k = 0;
    while ((std::uint64_t{1} << k) < n) ++k;
    return k;
}

// Whether dump[a] == good[from(a)] for every address a: one address fault
// that explains the whole dump. Most hypotheses fail on the first bytes.
template <typename From>
bool explains(const std::uint8_t* good, const std::uint8_t* dump, std::size_t n, From from) {
    for (std::size_t a = 0; a < n; ++a) {
        if (dump[a] != good[from(a)]) return false;
    }
    return true;
}

void compare_bytes(ImageComparison& c, const std::uint8_t* good, const std::uint8_t* dump) {
    for (std::size_t a = 0; a < c.compared; ++a) {
        if (good[a] == dump[a]) continue;
        if (c.shown < comparison_shown_bytes) c.first_differences[c.shown++] = {a, good[a], dump[a]};
        ++c.differing_bytes;
    }
}

void compare_data_lines(ImageComparison& c, const std::uint8_t* good, const std::uint8_t* dump) {
    unsigned any_differs = 0, all_differ = 0xFF, dump_or = 0, dump_and = 0xFF;
    std::uint64_t counts[8] = {};
    // Bit i of pair_differs[s]: bits i and i + s differ in some byte.
    unsigned dump_pair_differs[8] = {}, good_pair_differs[8] = {};
    for (std::size_t a = 0; a < c.compared; ++a) {
        const unsigned g = good[a], d = dump[a], x = g ^ d;
        any_differs |= x;
        all_differ &= x;
        dump_or |= d;
        dump_and &= d;
        if (x != 0) {
            for (unsigned i = 0; i < 8; ++i) counts[i] += (x >> i) & 1U;
        }
        for (unsigned s = 1; s < 8; ++s) {
            dump_pair_differs[s] |= d ^ (d >> s);
            good_pair_differs[s] |= g ^ (g >> s);
        }
    }
    for (unsigned i = 0; i < 8; ++i) {
        DataLineFinding& f = c.data_lines[i];
        f.differing_bytes = counts[i];
        if (((any_differs >> i) & 1U) == 0) continue;
        if (((dump_or >> i) & 1U) == 0) {
            f.fault = DataLineFault::stuck_at_0;
        } else if (((dump_and >> i) & 1U) != 0) {
            f.fault = DataLineFault::stuck_at_1;
        } else if (((all_differ >> i) & 1U) != 0) {
            f.fault = DataLineFault::inverted;
        } else {
            for (unsigned j = 0; j < 8; ++j) {
                if (j == i) continue;
                const unsigned low = i < j ? i : j, s = i < j ? j - i : i - j;
                const bool equal_in_dump = ((dump_pair_differs[s] >> low) & 1U) == 0;
                const bool equal_in_good = ((good_pair_differs[s] >> low) & 1U) == 0;
                if (equal_in_dump && !equal_in_good) f.shorted_to = static_cast<std::uint8_t>(f.shorted_to | (1U << j));
            }
            f.fault = f.shorted_to != 0 ? DataLineFault::shorted : DataLineFault::differs;
        }
    }
}

void compare_address_lines(ImageComparison& c, const std::uint8_t* good, const std::uint8_t* dump) {
    const std::size_t n = static_cast<std::size_t>(c.compared);
    const unsigned lines = address_lines_of(n);
    for (unsigned k = 0; k < lines; ++k) {
        const std::size_t bit = std::size_t{1} << k;
        if (explains(good, dump, n, [bit](std::size_t a) { return a & ~bit; })) c.address_stuck_at_0 |= std::uint64_t{1} << k;
        if (explains(good, dump, n, [bit](std::size_t a) { return a | bit; })) c.address_stuck_at_1 |= std::uint64_t{1} << k;
    }
    for (unsigned k = 0; k < lines; ++k) {
        for (unsigned m = k + 1; m < lines; ++m) {
            const auto swapped = [k, m](std::size_t a) {
                const std::size_t differ = ((a >> k) ^ (a >> m)) & 1U;
                return a ^ ((differ << k) | (differ << m));
            };
            if (explains(good, dump, n, swapped)) {
                c.address_swaps[c.swaps++] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(m)};
            }
        }
    }
}

unsigned hex_digits(std::uint64_t v) {
    unsigned digits = 1;
    while (v >>= 4) ++digits;
    return digits;
}

// What a probe on each data line reads, good and dump side by side: the
// CatBox signature in signature characters and the Fluke 9100 per-bit
// value in hex, then the whole-image signatures.
void print_signatures(std::FILE* out, const ImageComparison& c) {
    constexpr const char* differs = "   <- differs";
    std::fprintf(out, "\n");
    std::fprintf(out, "                                   good                  dump\n");
    std::fprintf(out, "                            CatBox  Fluke 9100    CatBox  Fluke 9100\n");
    for (unsigned bit = 0; bit < 8; ++bit) {
        const Signature g = c.good.catbox[bit], d = c.dump.catbox[bit];
        std::fprintf(out, "Bit %u                        %s      %04X        %s      %04X%s\n", bit,
                     render_signature(g).data(), static_cast<unsigned>(g), render_signature(d).data(),
                     static_cast<unsigned>(d), g != d ? differs : "");
    }
    const auto whole = [out](const char* name, unsigned g, unsigned d) {
        std::fprintf(out, "%-39s%04X                  %04X%s\n", name, g, d, g != d ? differs : "");
    };
    std::fprintf(out, "\n");
    whole("Fluke 9100 signature", c.good.fluke9100, c.dump.fluke9100);
    whole("Fluke 9100 signature backwards", c.good.fluke9100_backwards, c.dump.fluke9100_backwards);
    whole("Fluke 9010 signature", c.good.fluke9010, c.dump.fluke9010);
}

} // namespace

bool images_identical(const ImageComparison& c) { return c.good_size == c.dump_size && c.differing_bytes == 0; }

ImageComparison compare_images(const std::uint8_t* good, std::size_t good_size, const std::uint8_t* dump,
                               std::size_t dump_size) {
    ImageComparison c;
    c.good_size = good_size;
    c.dump_size = dump_size;
    c.compared = good_size < dump_size ? good_size : dump_size;
    if (good_size != 0 && dump_size > good_size && dump_size % good_size == 0) {
        bool repeated = true;
        for (std::size_t at = 0; repeated && at < dump_size; at += good_size) {
            repeated = std::memcmp(dump + at, good, good_size) == 0;
        }
        if (repeated) c.repeats = dump_size / good_size;
    }
    compare_bytes(c, good, dump);
    compare_data_lines(c, good, dump);
    if (good_size == dump_size && power_of_two(good_size) && c.differing_bytes != 0 &&
        address_lines_of(good_size) <= comparison_address_lines) {
        compare_address_lines(c, good, dump);
    }
    c.good = compute_report_values("good", good, good_size);
    c.dump = compute_report_values("dump", dump, dump_size);
    return c;
}

void print_comparison(std::FILE* out, const ImageComparison& c) {
    if (c.good_size != c.dump_size) {
        std::fprintf(out, "sizes differ: %" PRIu64 " and %" PRIu64 " bytes\n", c.good_size, c.dump_size);
        if (c.repeats != 0) std::fprintf(out, "dump is the image repeated %" PRIu64 " times\n", c.repeats);
    } else if (c.differing_bytes == 0) {
        std::fprintf(out, "identical\n");
    }
    if (c.differing_bytes != 0) {
        const int width = static_cast<int>(hex_digits(c.compared - 1));
        std::fprintf(out, "%" PRIu64 " bytes differ, first at 0x%0*" PRIX64 "\n", c.differing_bytes, width,
                     c.first_differences[0].offset);
        for (unsigned k = 0; k < c.shown; ++k) {
            const ByteDifference& d = c.first_differences[k];
            std::fprintf(out, "at 0x%0*" PRIX64 ": good %02X, dump %02X\n", width, d.offset,
                         static_cast<unsigned>(d.good), static_cast<unsigned>(d.dump));
        }
    }
    std::uint64_t pairs_said = 0;  // bit 8 * low + high: that short is already said
    for (unsigned i = 0; i < 8; ++i) {
        const DataLineFinding& f = c.data_lines[i];
        switch (f.fault) {
        case DataLineFault::none:
            break;
        case DataLineFault::stuck_at_0:
            std::fprintf(out, "D%u stuck at 0\n", i);
            break;
        case DataLineFault::stuck_at_1:
            std::fprintf(out, "D%u stuck at 1\n", i);
            break;
        case DataLineFault::inverted:
            std::fprintf(out, "D%u inverted\n", i);
            break;
        case DataLineFault::shorted:
            for (unsigned j = 0; j < 8; ++j) {
                if (((f.shorted_to >> j) & 1U) == 0) continue;
                const unsigned low = i < j ? i : j, high = i < j ? j : i;
                const std::uint64_t said = std::uint64_t{1} << (8 * low + high);
                if ((pairs_said & said) != 0) continue;
                pairs_said |= said;
                std::fprintf(out, "D%u shorted to D%u\n", low, high);
            }
            break;
        case DataLineFault::differs:
            std::fprintf(out, "D%u differs in %" PRIu64 " bytes\n", i, f.differing_bytes);
            break;
        }
    }
    for (unsigned k = 0; k < 64; ++k) {
        if (((c.address_stuck_at_0 >> k) & 1U) != 0) std::fprintf(out, "A%u stuck at 0\n", k);
        if (((c.address_stuck_at_1 >> k) & 1U) != 0) std::fprintf(out, "A%u stuck at 1\n", k);
    }
    for (unsigned s = 0; s < c.swaps; ++s) {
        std::fprintf(out, "A%u and A%u swapped\n", static_cast<unsigned>(c.address_swaps[s].low),
                     static_cast<unsigned>(c.address_swaps[s].high));
    }
    print_signatures(out, c);
}

} // namespace romsig
