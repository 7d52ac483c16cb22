// A dump against an index of catalogued ROMs: exact by size, CRC-32 and
// SHA-1, blank, each transform of a near match, and none.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "checksums/crc.hpp"
#include "checksums/sha1.hpp"
#include "findings/words.hpp"
#include "identify/board.hpp"
#include "identify/clrmamepro.hpp"
#include "identify/fingerprint.hpp"
#include "identify/identification.hpp"
#include "identify/identify.hpp"
#include "test_support.hpp"

namespace romsig {
namespace {

using test::Bytes;

// `set` and `catalogue` must outlive the index (literals do); `name`, the
// entry's being added (rom_index_add copies it).
RomEntry entry_of(const Bytes& image, std::string_view set, std::string_view name, bool crc = true,
                  bool sha1 = true, std::string_view catalogue = "bench.dat") {
    // Fields not set here, such as parent, bios and status, stay at RomEntry's defaults, and tests
    // that need them set them afterwards. Turning `crc` or `sha1` off imitates a catalogue that
    // gives only the other hash.
    RomEntry e;
    e.catalogue = catalogue;
    e.set = set;
    e.name = name;
    e.size = image.size();
    if (crc) {
        Crc32 c;
        crc32_update(c, image.data(), image.size());
        crc32_finish(c);
        // The flag is kept apart from the value because any 32-bit number, 0 included, can be a
        // real CRC-32. An entry without one must not look like an entry whose CRC-32 is 0.
        e.has_crc32 = true;
        e.crc32 = c.value;
    }
    if (sha1) {
        Sha1Digest d;
        sha1_update(d, image.data(), image.size());
        sha1_finish(d);
        e.has_sha1 = true;
        // After sha1_finish the state is the digest itself, held as five 32-bit words. It is the
        // same form the catalogue reader gives, so a computed hash and a listed one can be
        // compared word by word.
        e.sha1 = d.state;
    }
    return e;
}

// The value is read only after crc32_finish, because until then it is the running state and not
// the CRC-32 that a catalogue lists.
std::uint32_t crc32_of(const Bytes& b) {
    Crc32 c;
    crc32_update(c, b.data(), b.size());
    crc32_finish(c);
    return c.value;
}

// `prefix` and four bytes chosen so that the whole has CRC-32 `target`:
// the CRC is affine in those bytes, so 32 unit columns and elimination
// over GF(2) give them.
Bytes forged(Bytes prefix, std::uint32_t target) {
    // CRC-32 of the prefix followed by `tail`, lowest byte first, so bit j of `tail` is bit j % 8
    // of added byte j / 8. The prefix is copied for each trial and stays as it was. The final
    // append below must use the same byte order, or the solved tail would give another CRC.
    const auto crc_with = [&prefix](std::uint32_t tail) {
        Bytes b = prefix;
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(tail >> (8 * k)));
        return crc32_of(b);
    };
    // The CRC with four zero bytes is the constant part of the affine map. XORing it away leaves a
    // purely linear map M, with crc_with(t) == base ^ M(t), and elimination needs that linearity.
    const std::uint32_t base = crc_with(0);
    std::uint32_t rows[32], picks[32];  // column j of the map, and which tail bits make it
    for (unsigned j = 0; j < 32; ++j) {
        // Here M is applied to a tail with only bit j set. From now on each step keeps rows[j] ==
        // M(picks[j]), which is why every swap and XOR on `rows` is repeated on `picks`.
        rows[j] = crc_with(std::uint32_t{1} << j) ^ base;
        picks[j] = std::uint32_t{1} << j;
    }
    // Since the result has to be base ^ M(tail), the tail sought is the one with M(tail) == target
    // ^ base.
    std::uint32_t want = target ^ base, tail = 0;
    for (unsigned bit = 0; bit < 32; ++bit) {
        // The search starts at `bit` because the rows before it already serve as pivots for lower
        // bits. Moving one of them would undo its column.
        unsigned pivot = bit;
        while (pivot < 32 && ((rows[pivot] >> bit) & 1U) == 0) ++pivot;
        // A bit without a pivot could not be set by any tail. With CRC-32 this does not arise: the
        // map from the last four bytes to the CRC is one to one, so all 32 pivots exist.
        if (pivot == 32) continue;
        std::swap(rows[pivot], rows[bit]);
        std::swap(picks[pivot], picks[bit]);
        // The bit is cleared from all the other rows, those above as well as below. After the last
        // round rows[bit] is therefore exactly 1 << bit, and no back substitution is needed.
        for (unsigned j = 0; j < 32; ++j) {
            if (j != bit && ((rows[j] >> bit) & 1U) != 0) {
                rows[j] ^= rows[bit];
                picks[j] ^= picks[bit];
            }
        }
    }
    // With the rows reduced to single bits, picks[bit] is the tail that flips just that bit of the
    // CRC. A `want` of 0x5, for example, is reached by picks[0] ^ picks[2].
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (((want >> bit) & 1U) != 0) tail ^= picks[bit];
    }
    for (int k = 0; k < 4; ++k) prefix.push_back(static_cast<std::uint8_t>(tail >> (8 * k)));
    return prefix;
}

// A small catalogue shared by most of the tests, together with the images behind it. The fixed
// seed gives the same images on every run. `rng` has to stay the first member, because members are
// initialised in declaration order and the images draw from it; reordering the images would change
// their bytes.
struct Bench {
    test::SplitMix64 rng{51};
    Bytes a = rng.bytes(2048), b = rng.bytes(4096), c = rng.bytes(1024), crc_only = rng.bytes(512),
          sha1_only = rng.bytes(256);
    RomIndex index;
    Bench() {
        rom_index_add(index, entry_of(a, "pacman", "pm1.6e"));
        // The same bytes under another set and another catalogue. Both entries have equal size and
        // hashes, so a finding names both, while the count of distinct ROMs goes up by one only.
        rom_index_add(index, entry_of(a, "puckman", "pm1.6e", true, true, "arcade.xml"));  // one ROM, two sets
        rom_index_add(index, entry_of(b, "galaxian", "g1.bin"));
        rom_index_add(index, entry_of(c, "defender", "d1.bin"));
        // These two entries carry one hash each, so a match on either has to rest on that hash and
        // the size. They make sure that the lack of the second hash does not prevent a "good".
        rom_index_add(index, entry_of(crc_only, "old", "crc.bin", true, false));
        rom_index_add(index, entry_of(sha1_only, "new", "sha.bin", false, true));
        rom_index_add(index, entry_of(Bytes(2048, 0xFF), "blank", "erased.bin"));
        RomEntry nodump;  // no hash: not matchable, not counted
        nodump.set = "lost";
        nodump.name = "nodump.bin";
        // The size is that of `a` and of the erased image, so this entry sits among real
        // candidates of the same size and still must not turn up in a finding.
        nodump.size = 2048;
        nodump.status = "nodump";
        rom_index_add(index, nodump);
        // The index is searched only after this call. A test that adds entries to a Bench later
        // has to call it again before it identifies anything.
        rom_index_finish(index);
    }
};

// Each finding as "kind how: set/name ..." for comparing whole results.
std::vector<std::string> said(const RomIndex& index, const Identification& id) {
    static const char* kinds[] = {"good", "read-as", "bad", "bad?", "blank", "unknown", "empty", "missing"};
    std::vector<std::string> lines;
    for (const Match& m : id.matches) {
        std::string line = kinds[static_cast<int>(m.kind)];
        const std::string how = match_how(m, id.size);
        if (!how.empty()) line += " " + how;
        line += ":";
        for (std::size_t e : m.entries) line += " " + std::string(index.entries[e].set) + "/" + std::string(index.entries[e].name);
        lines.push_back(line);
    }
    return lines;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Byte i of lane k lands at i * lanes.size() + k, as when chips side by side on a bus are read
// together. With two lanes the second one fills the odd offsets. The length comes from the first
// lane, so there must be at least one lane and the others must be no shorter.
Bytes interleaved(const std::vector<Bytes>& lanes) {
    Bytes all;
    for (std::size_t i = 0; i < lanes[0].size(); ++i) {
        for (const Bytes& lane : lanes) all.push_back(lane[i]);
    }
    return all;
}

// `f` is a plain function pointer, so only lambdas that capture nothing can be passed. The image
// is copied and the caller's bytes are left alone.
Bytes each(const Bytes& image, std::uint8_t (*f)(std::uint8_t)) {
    Bytes out = image;
    for (auto& v : out) v = f(v);
    return out;
}

TEST(IdentifyImage, FindsWhatEachDumpIs) {
    Bench bench;
    const Bytes& a = bench.a;
    const Bytes& c1k = bench.c;
    // A different seed from Bench's 51, so that the filler bytes drawn here are not a repeat of
    // the catalogued images.
    test::SplitMix64 rng{52};
    Bytes swapped = a;
    // Reading i + 1 is within bounds because the image has an even size, 2048 bytes.
    for (std::size_t i = 0; i < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    struct Row {
        const char* what;
        Bytes dump;
        std::vector<std::string> want;
    };
    // Initialisers in braces are evaluated in order, so the draws from `rng` are fixed and a row
    // inserted in the middle changes the random bytes of those after it. Sizes matter as well: the
    // forged dump is 4092 + 4 = 4096 bytes, the size of galaxian, so size and CRC-32 agree and
    // only the SHA-1 can refuse it. Parts and lanes are numbered from 1, so the third lane of four
    // is "byte 3 of 4".
    const std::vector<Row> rows = {
        {"the image itself, listed by two sets", a, {"good: pacman/pm1.6e puckman/pm1.6e"}},
        {"a ROM a catalogue gives a CRC-32 only", bench.crc_only, {"good: old/crc.bin"}},
        {"a ROM a catalogue gives a SHA-1 only", bench.sha1_only, {"good: new/sha.bin"}},
        {"erased, though a catalogue lists an erased ROM", Bytes(2048, 0xFF), {"blank erased (all FF): blank/erased.bin"}},
        {"one other value throughout", Bytes(1000, 0x0F), {"blank all 0F (one value throughout: a stuck bus?):"}},
        {"nothing catalogued", rng.bytes(3000), {"unknown:"}},
        // The CRC-32 of galaxian by four chosen bytes, but not its SHA-1.
        {"a forged CRC-32", forged(rng.bytes(4092), crc32_of(bench.b)), {"unknown:"}},
        {"read as a part twice the size", joined({a, a}), {"read-as a part 2 times its size: pacman/pm1.6e puckman/pm1.6e"}},
        // Not the image twice over: the first half alone is it.
        {"twice the size, the halves differing", joined({a, each(a, [](std::uint8_t v) { return static_cast<std::uint8_t>(v ^ 1); })}),
         {"read-as part 1 of 2: pacman/pm1.6e puckman/pm1.6e"}},
        {"padded with FF", joined({a, Bytes(2048, 0xFF)}), {"read-as padded with FF: pacman/pm1.6e puckman/pm1.6e"}},
        {"at the top of a larger chip", joined({Bytes(3072, 0xFF), c1k}), {"read-as with FF before it: defender/d1.bin"}},
        {"no bytes at all", Bytes(), {"empty:"}},
        {"padded with 00 past a smaller image", joined({bench.c, Bytes(3072, 0x00)}),
         {"read-as padded with 00: defender/d1.bin"}},
        {"second of two images", joined({rng.bytes(2048), a}), {"read-as part 2 of 2: pacman/pm1.6e puckman/pm1.6e"}},
        {"a 16-bit pair read together", interleaved({rng.bytes(2048), a}),
         {"read-as the odd bytes of a 16-bit pair: pacman/pm1.6e puckman/pm1.6e"}},
        {"one lane of a 32-bit bus", interleaved({rng.bytes(1024), rng.bytes(1024), bench.c, rng.bytes(1024)}),
         {"read-as byte 3 of 4: defender/d1.bin"}},
        {"byte-swapped", swapped, {"read-as byte-swapped: pacman/pm1.6e puckman/pm1.6e"}},
        {"inverted", each(a, [](std::uint8_t v) { return static_cast<std::uint8_t>(~v); }),
         {"read-as inverted: pacman/pm1.6e puckman/pm1.6e"}},
        {"data bus reversed", each(a, [](std::uint8_t v) {
             unsigned r = 0;
             // Bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0x12 becomes 0x48. Applying it
             // twice gives the byte back, so the same mapping both makes such a dump and undoes
             // it.
             for (unsigned i = 0; i < 8; ++i) r |= ((v >> i) & 1U) << (7 - i);
             return static_cast<std::uint8_t>(r);
         }),
         {"read-as with D0-D7 reversed: pacman/pm1.6e puckman/pm1.6e"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Identification id = identify_image(bench.index, row.dump.data(), row.dump.size());
        // The whole list is compared, so an extra finding fails the row just as a missing one
        // does.
        EXPECT_EQ(said(bench.index, id), row.want);
        // a, b, c, the two single-hash ROMs and the erased one; not the nodump
        EXPECT_EQ(id.searched, 6U);
    }
}

// What an unknown dump shows by itself, each clause where it holds and
// only there.
TEST(DumpObservations, SayWhatADumpShowsWithoutAGoodImage) {
    test::SplitMix64 rng{54};
    const Bytes r = rng.bytes(8192);
    const auto with = [&r](std::uint8_t (*f)(std::uint8_t)) { return each(r, f); };
    Bytes top_ff = r;
    std::fill(top_ff.begin() + 0x1800, top_ff.end(), 0xFF);
    Bytes two_runs = r;
    std::fill(two_runs.begin() + 0x0400, two_runs.begin() + 0x0C00, 0x00);  // two aligned blocks, joined
    std::fill(two_runs.begin() + 0x1C00, two_runs.end(), 0xFF);
    Bytes a4 = r;  // every byte the same as the one 16 further on or back
    for (std::size_t i = 0; i < a4.size(); ++i) a4[i] = r[i & ~std::size_t{0x10}];
    std::string text;
    while (text.size() < 4000) text += "INSERT COIN  PUSH START BUTTON\r\n";
    struct Row {
        const char* what;
        Bytes dump;
        std::vector<std::string> want;
    };
    const std::vector<Row> rows = {
        {"nothing of note", r, {}},
        {"a data line low throughout", with([](std::uint8_t v) { return static_cast<std::uint8_t>(v & 0x7F); }),
         {"D7 is 0 in every byte"}},
        {"lines high and low", with([](std::uint8_t v) { return static_cast<std::uint8_t>((v | 0x41) & ~0x08); }),
         {"D3 is 0 in every byte", "D0 and D6 are 1 in every byte"}},
        {"three lines high", with([](std::uint8_t v) { return static_cast<std::uint8_t>(v | 0x89); }),
         {"D0, D3 and D7 are 1 in every byte"}},
        {"the second half the first again", joined({Bytes(r.begin(), r.begin() + 4096), Bytes(r.begin(), r.begin() + 4096)}),
         {"the second half repeats the first: A12 has no effect"}},
        {"an address line in the middle", a4, {"A4 has no effect"}},
        {"the top quarter erased", top_ff, {"0x1800-0x1FFF all FF"}},
        {"runs of two values", two_runs, {"0x0400-0x0BFF all 00", "0x1C00-0x1FFF all FF"}},
        {"a block too small to count", [&r] { Bytes b = r; std::fill(b.begin(), b.begin() + 512, 0xFF); return b; }(), {}},
        {"text", Bytes(text.begin(), text.end()), {"D7 is 0 in every byte", "mostly printable text"}},
        {"blank", Bytes(4096, 0xFF), {}},
        {"one byte", Bytes(1, 0x12), {}},
        {"empty", Bytes(), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> said_of;
        for (const Observation& o : dump_observations(row.dump.data(), row.dump.size())) {
            said_of.push_back(observation_words(o, row.dump.size()));
        }
        EXPECT_EQ(said_of, row.want);
    }
    // And the none finding says it.
    Bench bench;
    const Bytes low = with([](std::uint8_t v) { return static_cast<std::uint8_t>(v & 0x7F); });
    const Identification id = identify_image(bench.index, low.data(), low.size());
    EXPECT_EQ(said(bench.index, id), (std::vector<std::string>{"unknown D7 is 0 in every byte:"}));
}

// Within one size the ROMs with a CRC-32 come first; a dump whose CRC-32
// none of them has is still each ROM listed by its SHA-1 alone, wherever
// its CRC-32 falls among theirs.
TEST(IdentifyImage, FindsARomListedBySha1AloneAmongThoseWithACrc32) {
    test::SplitMix64 rng{57};
    std::vector<Bytes> images;
    RomIndex index;
    // All forty have the same size as the two ROMs added below, so size alone narrows nothing.
    // They also share one set and name, so a match on any of them reads "crc/c.bin".
    for (int k = 0; k < 40; ++k) {
        images.push_back(rng.bytes(512));
        rom_index_add(index, entry_of(images.back(), "crc", "c.bin"));
    }
    const Bytes lone = rng.bytes(512), other = rng.bytes(512);
    rom_index_add(index, entry_of(lone, "sha", "s.bin", false, true));
    rom_index_add(index, entry_of(other, "sha2", "s2.bin", false, true));
    rom_index_finish(index);
    // The rows point to the images instead of copying them. &images[7] stays valid because nothing
    // is added to `images` after this point; a push_back could move its elements.
    const std::vector<std::pair<const Bytes*, std::string>> rows = {
        {&lone, "good: sha/s.bin"}, {&other, "good: sha2/s2.bin"}, {&images[7], "good: crc/c.bin"}};
    for (const auto& [dump, want] : rows) {
        const Identification id = identify_image(index, dump->data(), dump->size());
        EXPECT_EQ(said(index, id), std::vector<std::string>{want});
    }
}

// A ROM catalogued by CRC-32 alone, listed after one of a higher CRC-32
// and its SHA-1: each is found, and each counted among those searched.
TEST(IdentifyImage, FindsACrcOnlyRomListedAfterAHigherOne) {
    test::SplitMix64 rng{58};
    Bytes high = rng.bytes(512), low = rng.bytes(512);
    while (crc32_of(low) >= crc32_of(high)) low = rng.bytes(512);
    RomIndex index;
    rom_index_add(index, entry_of(high, "full", "h.bin"));
    rom_index_add(index, entry_of(low, "old", "l.bin", true, false));
    rom_index_finish(index);
    for (const auto& [dump, want] : {std::pair{&low, "good: old/l.bin"}, std::pair{&high, "good: full/h.bin"}}) {
        const Identification id = identify_image(index, dump->data(), dump->size());
        EXPECT_EQ(said(index, id), std::vector<std::string>{want});
        EXPECT_EQ(id.searched, 2U);
    }
}

TEST(IdentifyImage, TakesAnExactMatchBeforeANearOne) {
    // The image of two copies of pacman is itself catalogued too.
    Bench bench;
    // Without an entry of its own this dump would be reported as pacman read as a part twice its
    // size, as in FindsWhatEachDumpIs. It is also 4096 bytes, the size of galaxian.
    const Bytes twice = joined({bench.a, bench.a});
    rom_index_add(bench.index, entry_of(twice, "pacman2", "both.bin"));
    rom_index_finish(bench.index);
    const Identification id = identify_image(bench.index, twice.data(), twice.size());
    // Only the exact finding is expected: the near match that is also true of this dump must not
    // be listed beside it.
    EXPECT_EQ(said(bench.index, id), (std::vector<std::string>{"good: pacman2/both.bin"}));
}

TEST(IdentifyImage, FindsAPaddedImageThatEndsInItsFill) {
    // The image's own last bytes are FF, so the fill seems to start inside it.
    test::SplitMix64 rng{53};
    Bytes image = rng.bytes(1000);
    // The last 24 bytes join the 1048 bytes of padding, so the run of FF begins at offset 976 or a
    // little earlier, not at 1000. Cutting the dump where the run starts would give a length no
    // entry has; the catalogued size has to be tried as well.
    std::fill(image.end() - 24, image.end(), 0xFF);
    RomIndex index;
    rom_index_add(index, entry_of(image, "set", "tail.bin"));
    rom_index_finish(index);
    const Bytes dump = joined({image, Bytes(1048, 0xFF)});
    const Identification id = identify_image(index, dump.data(), dump.size());
    EXPECT_EQ(said(index, id), (std::vector<std::string>{"read-as padded with FF: set/tail.bin"}));
}

TEST(IdentifyImage, NamesTheFaultsThatExplainADumpOfAKnownImage) {
    // galaxian (4096 bytes) at hand, as a ROM set's image is.
    Bench bench;
    const Bytes& g = bench.b;
    // Finds the entry's position, which identify_against_known takes along with the image. The
    // loop below has no end check and relies on Bench having added a galaxian entry.
    std::size_t galaxian = 0;
    while (bench.index.entries[galaxian].set != "galaxian") ++galaxian;
    Bytes a5(g.size()), a3a4(g.size()), flipped = g;
    for (std::size_t i = 0; i < g.size(); ++i) {
        // With bit 5 of the address forced to 0, offsets 0x20-0x3F read the bytes of 0x00-0x1F,
        // and likewise in each later group of 64.
        a5[i] = g[i & ~std::size_t{0x20}];
        const std::size_t b3 = (i >> 3) & 1, b4 = (i >> 4) & 1;
        // Bits 3 and 4 of the address change places: offset 0x08 reads the byte at 0x10 and 0x10
        // the one at 0x08, while offsets with the two bits equal, such as 0x18, read their own
        // byte.
        a3a4[i] = g[(i & ~std::size_t{0x18}) | (b3 << 4) | (b4 << 3)];
    }
    flipped[100] ^= 0x40;
    const auto upper_half = [&g](std::uint8_t (*f)(std::uint8_t)) { return each(Bytes(g.begin() + 2048, g.end()), f); };
    struct Row {
        const char* what;
        Bytes dump;
        std::vector<std::string> want;
    };
    // In the shorted row D1 drives both lines, so 0x02 reads as 0x06 and 0x04 as 0x00. Slices are
    // numbered from 1 in units of their own length: 512 bytes from offset 2048 are part 2048 / 512
    // + 1 = 5 of 8. The last two rows mark the limit of 4096 / 64 = 64 wrong bytes. Their step of
    // 61 keeps the offsets distinct and inside the image, the highest being 64 * 61 = 3904.
    const std::vector<Row> rows = {
        {"a data line stuck", each(g, [](std::uint8_t v) { return static_cast<std::uint8_t>(v | 0x08); }),
         {"bad D3 stuck at 1: galaxian/g1.bin"}},
        {"two data lines shorted",
         each(g, [](std::uint8_t v) { return static_cast<std::uint8_t>((v & ~0x06) | ((v & 0x02) ? 0x06 : 0)); }),
         {"bad D1 shorted to D2: galaxian/g1.bin"}},
        {"an address line stuck", a5, {"bad A5 stuck at 0: galaxian/g1.bin"}},
        {"two address lines swapped", a3a4, {"bad A3 and A4 swapped: galaxian/g1.bin"}},
        {"the upper half, a line stuck", upper_half([](std::uint8_t v) { return static_cast<std::uint8_t>(v & 0x7F); }),
         {"bad D7 stuck at 0, reading only part 2 of 2: galaxian/g1.bin"}},
        {"the upper half, clean", Bytes(g.begin() + 2048, g.end()), {"read-as only part 2 of 2: galaxian/g1.bin"}},
        {"the third quarter, clean", Bytes(g.begin() + 2048, g.begin() + 3072), {"read-as only part 3 of 4: galaxian/g1.bin"}},
        {"the fifth eighth, a line stuck", each(Bytes(g.begin() + 2048, g.begin() + 2560), [](std::uint8_t v) {
             return static_cast<std::uint8_t>(v & 0x7F);
         }),
         {"bad D7 stuck at 0, reading only part 5 of 8: galaxian/g1.bin"}},
        {"twice over, a line stuck",
         joined({each(g, [](std::uint8_t v) { return static_cast<std::uint8_t>(v & 0xFE); }),
                 each(g, [](std::uint8_t v) { return static_cast<std::uint8_t>(v & 0xFE); })}),
         {"bad D0 stuck at 0, read as a part 2 times its size: galaxian/g1.bin"}},
        // A bit flipped in one byte is a bad chip, not a line.
        {"one byte bad", flipped, {"bad 1 byte differs: galaxian/g1.bin"}},
        {"the even bytes alone", [&g] { Bytes b; for (std::size_t i = 0; i < g.size(); i += 2) b.push_back(g[i]); return b; }(),
         {"read-as only its even bytes (one chip of a 16-bit pair): galaxian/g1.bin"}},
        {"one lane of four", [&g] { Bytes b; for (std::size_t i = 3; i < g.size(); i += 4) b.push_back(g[i]); return b; }(),
         {"read-as only byte 4 of 4 (one chip of a 32-bit bus): galaxian/g1.bin"}},
        // 1/64 of the bytes off is weak cells; one more is no longer this image.
        {"64 bytes off", [&g] { Bytes b = g; for (std::size_t i = 0; i < 64; ++i) b[i * 61] ^= 0x01; return b; }(),
         {"bad 64 bytes differ: galaxian/g1.bin"}},
        {"65 bytes off", [&g] { Bytes b = g; for (std::size_t i = 0; i < 65; ++i) b[i * 61] ^= 0x01; return b; }(),
         {"unknown:"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Not const, because the second step works on the result of the first: identify_image
        // searches by the index alone, then identify_against_known may replace its finding with
        // one drawn from the image's bytes. Rows such as "65 bytes off" show that an "unknown:"
        // stays as it was when nothing explains the dump.
        Identification id = identify_image(bench.index, row.dump.data(), row.dump.size());
        const bool found =
            identify_against_known(bench.index, galaxian, g.data(), g.size(), row.dump.data(), row.dump.size(), id);
        EXPECT_EQ(said(bench.index, id), row.want);
        // The image's fingerprint never rules out what its bytes explain.
        if (found) {
            // The check runs one way only. When the bytes explain a dump, the fingerprint has to
            // allow it, or using it as a filter would lose that finding. A fingerprint that allows
            // a dump nothing explains is not tested here.
            EXPECT_TRUE(known_image_may_explain(image_fingerprint(g.data(), g.size()),
                                                dump_probe(row.dump.data(), row.dump.size())));
        }
    }
}

// What the fingerprint rules out: a dump of another image, of every size
// that is held against it, and a dump too far off.
TEST(ImageFingerprint, RulesOutWhatCannotBeTheImage) {
    test::SplitMix64 rng{55};
    const Bytes g = rng.bytes(4096);
    const ImageFingerprint known = image_fingerprint(g.data(), g.size());
    // An eighth, a quarter, a half and the whole of the 4096-byte image, the same fractions for
    // which the test above expects partial reads to be recognised.
    for (std::size_t size : {512, 1024, 2048, 4096}) {
        SCOPED_TRACE(size);
        const Bytes other = rng.bytes(size);
        EXPECT_FALSE(known_image_may_explain(known, dump_probe(other.data(), other.size())));
    }
    const Bytes other = rng.bytes(4096);
    // At 8192 bytes this covers a dump larger than the image, the case of a part read as one twice
    // its size.
    const Bytes twice = joined({other, other});
    EXPECT_FALSE(known_image_may_explain(known, dump_probe(twice.data(), twice.size())));
    // Every 32-byte block with a byte off, every line of some byte: not few bytes off, nor a line.
    Bytes spread = g;
    // 4096 / 32 gives 128 changed bytes, twice the 64 that still count as weak cells. The flipped
    // bit cycles through D0 to D7, 16 times each, so no single data line accounts for the damage
    // either.
    for (std::size_t i = 0; i < spread.size(); i += 32) spread[i] ^= static_cast<std::uint8_t>(1U << (i / 32 % 8));
    EXPECT_FALSE(known_image_may_explain(known, dump_probe(spread.data(), spread.size())));
    // Too small to tell: always held against the image itself.
    const Bytes tiny = rng.bytes(32);
    // The probe takes the first 32 bytes of `g`, which have nothing to do with `tiny`, and the
    // answer is still true. At this size a true says nothing about likeness.
    EXPECT_TRUE(known_image_may_explain(image_fingerprint(tiny.data(), tiny.size()), dump_probe(g.data(), 32)));
}

// Each differing byte of a dump a few bytes off, which way its bits went,
// and what every bit going one way points to.
TEST(IdentifyAgainstKnown, ListsTheBytesThatDiffer) {
    Bench bench;
    std::size_t galaxian = 0;
    while (bench.index.entries[galaxian].set != "galaxian") ++galaxian;
    Bytes g = bench.b;
    g[0x10] = 0x00;
    g[0x20] = 0x0F;
    g[0x30] = 0xF0;
    std::fill(g.begin() + 0x100, g.begin() + 0x109, 0x00);
    Bytes weak = g, mixed = g;
    weak[0x10] = 0x20;  // D5 0 -> 1
    weak[0x20] = 0x3F;  // D4 and D5 0 -> 1
    mixed[0x30] = 0x71; // D7 1 -> 0, D0 0 -> 1
    std::fill(weak.begin() + 0x100, weak.begin() + 0x109, 0x01);
    const auto listed = [&](const Bytes& dump) {
        Identification id = identify_image(bench.index, dump.data(), dump.size());
        identify_against_known(bench.index, galaxian, g.data(), g.size(), dump.data(), dump.size(), id);
        return match_details(id.matches.back(), dump.size());
    };
    const std::vector<std::string> w = listed(weak);
    ASSERT_EQ(w.size(), 10U);
    EXPECT_EQ(w[0], "0x010: D5 reads 1, should be 0");
    EXPECT_EQ(w[1], "0x020: D4 and D5 read 1, should be 0");
    EXPECT_EQ(w[8], "and 3 more");
    EXPECT_EQ(w[9], "all 0 -> 1: charge loss; re-read it, or reprogram the chip");
    EXPECT_EQ(listed(mixed), (std::vector<std::string>{"0x030: D0 reads 1, should be 0; D7 reads 0, should be 1"}));
}

// A dump a few bytes off its known image says so, even where the half of
// it that is intact is catalogued as a ROM of its own.
TEST(IdentifySettle, KeepsTheBytesOffBesideAnIntactPart) {
    test::SplitMix64 rng{39};
    const Bytes whole = rng.bytes(4096);
    const Bytes upper(whole.begin() + 2048, whole.end());
    RomIndex index;
    rom_index_add(index, entry_of(whole, "board", "whole.bin"));
    rom_index_add(index, entry_of(upper, "board2", "upper.bin"));
    RomEntry image = entry_of(whole, "board", "whole.bin", true, true, "roms");
    image.image_at_hand = true;
    rom_index_add(index, image);
    rom_index_finish(index);
    Bytes dump = whole;
    for (std::size_t at : {0x10, 0x123, 0x456}) dump[at] ^= 0x08;
    Identification id = identify_image(index, dump.data(), dump.size());
    for (std::size_t e : known_image_candidates(index, id)) {
        identify_against_known(index, e, whole.data(), whole.size(), dump.data(), dump.size(), id);
    }
    identify_settle(index, RomNameIndex{}, "whole.bin", id);
    EXPECT_EQ(said(index, id), (std::vector<std::string>{"read-as part 2 of 2: board2/upper.bin",
                                                         "bad 3 bytes differ: board/whole.bin board/whole.bin"}));
}

// A board's text with each line broken to fit 80 columns joined again: it
// goes on over lines indented past the 4 spaces of the hints under it.
std::string unbroken(const std::string& text) {
    std::string joined;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        const std::size_t lead = line.find_first_not_of(' ');
        if (lead > 4 && lead != std::string::npos && !joined.empty()) {
            joined.back() = ' ';
            joined += line.substr(lead);
        } else {
            joined += line;
        }
        joined += '\n';
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return joined;
}

// What romsig-identify prints of one dump named `name`, against a catalogue
// that lists `image` as `name` of `set` and, where `at_hand`, that image
// among the ROM sets too, its lines unbroken.
std::string told_against(const Bytes& image, const char* set, const char* name, const Bytes& dump, bool at_hand,
                         const char* file = nullptr) {
    RomIndex index;
    rom_index_add(index, entry_of(image, set, name));
    if (at_hand) {
        RomEntry known = entry_of(image, set, name, true, true, "roms");
        known.image_at_hand = true;
        rom_index_add(index, known);
    }
    rom_index_finish(index);
    // Through the one identification every caller makes, the image its set's.
    const ImageFingerprint print = image_fingerprint(image.data(), image.size());
    ImagesAtHand sets;
    sets.image = [&image](std::size_t) { return &image; };
    sets.print = [&print](std::size_t) { return &print; };
    NameLookups names;
    BoardDump d;
    d.file = d.own_name = file != nullptr ? file : name;
    EXPECT_TRUE(identify_dump(index, names, sets, dump.data(), dump.size(), d.own_name, d.id));
    const std::vector<BoardDump> dumps{d};
    return unbroken(test::capture([&](std::FILE* out) { print_board(out, index, dumps, {}, false); }));
}

// A 4-bit PROM, catalogued as bytes 00-0F, read with its upper nibble held
// high, low or floating: the chip is good; a fault of its own lines is
// still named against its image.
TEST(IdentifyImage, TakesA4BitPromReadAsBytesForWhatItIs) {
    test::SplitMix64 rng{129};
    Bytes prom = rng.bytes(256);
    for (std::uint8_t& b : prom) b &= 0x0F;
    const auto upper = [&prom, &rng](int how) {
        Bytes d = prom;
        for (std::uint8_t& b : d) b = static_cast<std::uint8_t>(b | (how == 1 ? 0xF0 : how == 2 ? rng.next() & 0xF0 : 0));
        return d;
    };
    Bytes stuck = upper(2);
    for (std::uint8_t& b : stuck) b |= 0x02;
    struct Row {
        const char* what;
        Bytes dump;
        std::string words;
    };
    const std::vector<Row> rows = {
        {"upper nibble F", upper(1), "good: 82s129.4a of pacman (a 4-bit PROM; D4-D7 are not connected)"},
        {"upper nibble floating", upper(2), "good: 82s129.4a of pacman (a 4-bit PROM; D4-D7 are not connected)"},
        {"upper nibble 0", upper(0), "good: 82s129.4a of pacman"},
        {"D1 stuck at 1", stuck, "bad: D1 stuck at 1: 82s129.4a of pacman (a 4-bit PROM; D4-D7 are not connected)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(told_against(prom, "pacman", "82s129.4a", row.dump, true), "82s129.4a  " + row.words + "\n");
    }
}

// A programmer set to the other 24-pin 4 KiB part: with the image at hand,
// the setting named, and the line fault that reads the same; with the
// catalogue alone, the shape such a read gives beside what the dump shows.
TEST(IdentifyImage, NamesAProgrammerSetToTheWrongPart) {
    test::SplitMix64 rng{2532};
    const Bytes u5 = rng.bytes(4096);
    const Bytes low(u5.begin(), u5.begin() + 2048), high(u5.begin() + 2048, u5.end());
    Bytes low_twice = low, high_then_ff = high;
    low_twice.insert(low_twice.end(), low.begin(), low.end());
    high_then_ff.resize(4096, 0xFF);
    const auto told = [&](const Bytes& dump, bool at_hand) { return told_against(u5, "board", "u5", dump, at_hand); };
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(crc32_of(u5)));
    const std::string not_u5 = "u5  bad?: not u5 of board (same name and size; CRC-32 should be " + std::string(crc) + "); ";
    EXPECT_EQ(told(low_twice, true), "u5  read as a 2732, but the chip is a 2532: u5 of board\n"
                                     "    set the programmer to 2532; if it reads the same, A11 is stuck at 0\n");
    EXPECT_EQ(told(high_then_ff, true), "u5  read as a 2532, but the chip is a 2732: u5 of board\n"
                                        "    set the programmer to 2732\n");
    EXPECT_EQ(told(low_twice, false), not_u5 + "the second half repeats the first: A11 has no effect; "
                                               "as a 2532 read as a 2732 gives, or A11 open\n"
                                               "    give its known-good image with --roms to name the fault\n");
    EXPECT_EQ(told(high_then_ff, false), not_u5 + "0x800-0xFFF all FF; as a 2732 read as a 2532 gives\n"
                                                  "    give its known-good image with --roms to name the fault\n");
}

// A dump's file named as people write a ROM's name: in capitals, with an
// extension the ROM's name lacks, or without one it has; another name is none.
TEST(IdentifySettle, TakesAFileNameInEitherCaseWithOrWithoutAnExtension) {
    test::SplitMix64 rng{11};
    const Bytes rom = rng.bytes(2048), other = rng.bytes(2048);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(crc32_of(rom)));
    for (const auto& [name, file] : {std::pair{"gfx4.11l", "GFX4.11L"}, std::pair{"gfx4.11l", "gfx4.11l.bin"},
                                     std::pair{"gfx4.11l", "Gfx4.11l.ROM"}, std::pair{"u9.bin", "u9"},
                                     std::pair{"u9.bin", "U9.BIN"}}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(told_against(rom, "board", name, other, false, file),
                  std::string(file) + "  bad?: not " + name + " of board (same name and size; CRC-32 should be " + crc +
                      ")\n    give its known-good image with --roms to name the fault\n");
    }
    EXPECT_EQ(told_against(rom, "board", "gfx4.11l", other, false, "gfx4.11m").rfind("gfx4.11m  unknown", 0), 0U);
}

// A read stopped early: held against the image at hand, the first bytes of
// it (or those, then FF); with the catalogue alone, a dump named after a
// larger ROM.
TEST(IdentifyImage, SaysAReadWasCutShort) {
    test::SplitMix64 rng{3072};
    const Bytes spr = rng.bytes(4096);
    const Bytes cut(spr.begin(), spr.begin() + 3072);
    Bytes filled = spr;
    std::fill(filled.begin() + 3072, filled.end(), 0xFF);
    const auto told = [&](const Bytes& dump, bool at_hand) { return told_against(spr, "bench", "spr.5j", dump, at_hand); };
    EXPECT_EQ(told(cut, true), "spr.5j  read cut short: the first 3072 of 4096 bytes: spr.5j of bench\n"
                               "    set the programmer to 4096 bytes\n");
    EXPECT_EQ(told(filled, true), "spr.5j  read cut short: the first 3072 of 4096 bytes, then FF: spr.5j of bench\n"
                                  "    set the programmer to 4096 bytes\n");
    EXPECT_EQ(told(cut, false), "spr.5j  bad?: shorter than spr.5j of bench (3072 of 4096 bytes): cut short?\n"
                                "    set the programmer to 4096 bytes\n");
}

// A dump with a ROM's name and size and not its bytes: with the catalogue
// alone, bad? and what to check, beside what it shows by itself; with its
// image at hand, which explains nothing of it, no advice to give it.
TEST(IdentifySettle, SaysWhatANamedDumpIsNotAndAdvisesOnlyWhatIsLeft) {
    test::SplitMix64 rng{12};
    const Bytes u12 = rng.bytes(2048);
    Bytes other = rng.bytes(2048);
    for (std::uint8_t& b : other) b &= 0xBF;  // D6 is 0 in every byte
    const Bytes same_crc = forged(rng.bytes(2044), crc32_of(u12));
    const auto told = [&](const Bytes& dump, bool at_hand) { return told_against(u12, "bench", "u12.bin", dump, at_hand); };
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(crc32_of(u12)));
    EXPECT_EQ(told(other, false), "u12.bin  bad?: not u12.bin of bench (same name and size; CRC-32 should be " +
                                      std::string(crc) + "); D6 is 0 in every byte\n"
                                      "    give its known-good image with --roms to name the fault\n");
    EXPECT_EQ(told(other, true), "u12.bin  unknown: not u12.bin of bench (its name and size; nothing in common with "
                                 "its known image); D6 is 0 in every byte\n");
    const std::string forged_told = told(same_crc, false);
    EXPECT_EQ(forged_told.rfind("u12.bin  bad?: not u12.bin of bench (same name, size and CRC-32; SHA-1 should be ", 0), 0U)
        << forged_told;
}

TEST(RomIndex, JoinsAnEntryGivenItsSha1ToItsRom) {
    // A ROM set's member known by its CRC-32 alone, then read.
    Bench bench;
    // This entry has the size and CRC-32 of pacman's ROM but no SHA-1 to confirm it. The dump
    // therefore matches it as a finding of its own, beside the one for pacman and puckman.
    rom_index_add(bench.index, entry_of(bench.a, "bench", "pm1.6e", true, false));
    rom_index_finish(bench.index);
    Identification id = identify_image(bench.index, bench.a.data(), bench.a.size());
    EXPECT_EQ(said(bench.index, id),
              (std::vector<std::string>{"good: pacman/pm1.6e puckman/pm1.6e", "good: bench/pm1.6e"}));
    // Known by its CRC-32 only, it is pacman's ROM, not one more; and so once read.
    EXPECT_EQ(rom_index_distinct(bench.index), 6U);
    // Entries keep the order they were added in, so the last one is "bench". No rom_index_finish
    // follows, so rom_index_set_sha1 itself has to leave the index ready to search: the next
    // lookup must find the three names together.
    rom_index_set_sha1(bench.index, bench.index.entries.size() - 1, entry_of(bench.a, "", "").sha1);
    EXPECT_EQ(rom_index_distinct(bench.index), 6U);
    id = identify_image(bench.index, bench.a.data(), bench.a.size());
    EXPECT_EQ(said(bench.index, id), (std::vector<std::string>{"good: pacman/pm1.6e puckman/pm1.6e bench/pm1.6e"}));
    // Given another SHA-1 (its CRC-32 forged), it is no longer that ROM.
    Bench other;
    rom_index_add(other.index, entry_of(other.a, "bench", "pm1.6e", true, false));
    rom_index_finish(other.index);
    // The entry keeps the CRC-32 of `a` and gets the SHA-1 of `b`, a pair that no image here has.
    // It becomes a seventh distinct ROM, and a dump of `a` must no longer match it although size
    // and CRC-32 still agree.
    rom_index_set_sha1(other.index, other.index.entries.size() - 1, entry_of(other.b, "", "").sha1);
    EXPECT_EQ(rom_index_distinct(other.index), 7U);
    id = identify_image(other.index, other.a.data(), other.a.size());
    EXPECT_EQ(said(other.index, id), (std::vector<std::string>{"good: pacman/pm1.6e puckman/pm1.6e"}));
}

TEST(ClrMamePro, ReadsSetsAndTheirRoms) {
    // Five ROMs are to be taken from this: pm1.6e, pm 2.6f, sp-s2.sp1, all.bin and empty.bin. The
    // disk is passed over even though it has a SHA-1, and cut.bin is left out for its nodump flag
    // although it has a CRC-32. A baddump is kept. past.bin claims 2^41 bytes, which would be
    // refused in a ROM that is taken, yet it does not make the reader fail.
    const std::string text =
        "clrmamepro (\n"
        "\tname \"Bench ROMs\"\n"
        "\tversion 1\n"
        ")\n"
        "\n"
        "game (\n"
        "\tname pacman\n"
        "\tdescription \"Pac-Man (Midway)\"\n"
        "\trom ( name pm1.6e size 2048 crc 0C944964 sha1 06EF227747A440831C9FBB3D8A2F13E8E8D2CCDD )\n"
        "\trom ( name \"pm 2.6f\" size 4096 crc deadbeef flags baddump )\n"
        "\tdisk ( name hdd sha1 0000000000000000000000000000000000000000 )\n"
        ")\n"
        "resource ( name neogeo rom ( name sp-s2.sp1 size 0x20000 sha1 4f5ed7105b7128794654ce82b51723e16e389543 ) )\n"
        // Left out: no hash, or no dump, whatever size they claim.
        "machine ( name lost rom ( name gone.bin size 1024 status nodump ) rom ( name cut.bin size 0 crc 01234567 flags nodump )\n"
        "\trom ( name past.bin size 0x20000000000 status nodump ) )\n"
        "machine ( name huge rom ( name all.bin size 1099511627776 crc 01234567 )\n"
        "\trom ( name empty.bin size 0 crc 00000000 sha1 da39a3ee5e6b4b0d3255bfef95601890afd80709 ) )\n";
    RomIndex index;
    const CatalogueResult r = read_clrmamepro(text.data(), text.size(), "bench.dat", index);
    // Fatal on purpose, with the reader's own message, since the checks below index into entries
    // that a refused catalogue would not have left.
    ASSERT_TRUE(r.ok) << "line " << r.error_line << ": " << r.error;
    EXPECT_EQ(r.roms, 5U);
    ASSERT_EQ(index.entries.size(), 5U);
    const RomEntry& pm = index.entries[0];
    // The name in the header block wins over the file name "bench.dat" passed to the reader.
    EXPECT_EQ(pm.catalogue, "Bench ROMs");
    EXPECT_EQ(pm.set, "pacman");
    EXPECT_EQ(pm.name, "pm1.6e");
    EXPECT_EQ(pm.size, 2048U);
    EXPECT_TRUE(pm.has_crc32 && pm.has_sha1);
    EXPECT_EQ(pm.crc32, 0x0C944964U);
    // The 40 hexadecimal digits are cut into five groups of eight, each read with its highest
    // digit first. That is the word order of a computed digest, so the two can be compared.
    EXPECT_EQ(pm.sha1, (std::array<std::uint32_t, 5>{0x06EF2277, 0x47A44083, 0x1C9FBB3D, 0x8A2F13E8, 0xE8D2CCDD}));
    // A rom line without a status counts as "good". The next entry shows that the word after
    // `flags` is taken as the status too.
    EXPECT_EQ(pm.status, "good");
    EXPECT_EQ(index.entries[1].name, "pm 2.6f");
    EXPECT_EQ(index.entries[1].status, "baddump");
    EXPECT_FALSE(index.entries[1].has_sha1);
    EXPECT_EQ(index.entries[2].set, "neogeo");
    EXPECT_EQ(index.entries[2].size, 0x20000U);
    EXPECT_FALSE(index.entries[2].has_crc32);
    EXPECT_EQ(index.entries[3].size, std::uint64_t{1} << 40);  // the largest ROM taken
    EXPECT_EQ(index.entries[4].size, 0U);  // an empty file
    rom_index_finish(index);
    EXPECT_EQ(rom_index_distinct(index), 5U);
    // An empty dump is an empty file, whatever a catalogue lists.
    const Identification id = identify_image(index, nullptr, 0);
    EXPECT_EQ(said(index, id), (std::vector<std::string>{"empty: huge/empty.bin"}));
}

TEST(ClrMamePro, RefusesWhatIsNoCatalogueWithItsLine) {
    // One complete game on a line of its own. Put before a fault, it moves the expected line
    // number down by one and gives the reader an entry that it must take back when it refuses the
    // rest.
    const std::string rom = "game ( name g rom ( name r size 16 crc 01234567 ) )\n";
    struct Row {
        const char* what;
        std::string text;
        std::size_t line;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"cut short", rom + "game ( name h\nrom ( name r size 16", 3, "cut short: a block opened on line 3 is not closed"},
        {"a closing parenthesis too many", rom + ")\n", 2, "unbalanced parenthesis"},
        {"no ( after the block's word", "game name g\n", 1, "expected ( after game"},
        {"a bad CRC-32", "game ( name g\n rom ( name r size 16 crc 0123456 ) )", 2, "bad crc 0123456"},
        {"a bad SHA-1", "game ( rom ( name r size 16 sha1 xyz ) )", 1, "bad sha1 xyz"},
        {"a bad size", "game ( rom ( name r size 16k crc 01234567 ) )", 1, "bad size 16k"},
        {"a size past 2^40", "game ( rom ( name r size 1099511627777 crc 01234567 ) )", 1,
         "rom size 1099511627777 is larger than 2^40 bytes"},
        {"a size past 2^40 in hexadecimal", "game ( rom ( name r size 0x10000000001 crc 01234567 ) )", 1,
         "rom size 1099511627777 is larger than 2^40 bytes"},
        {"a hexadecimal size of too many digits", "game ( rom ( name r size 0x00000000000001 crc 01234567 ) )", 1,
         "bad size 0x00000000000001"},
        {"no digits after 0x", "game ( rom ( name r size 0x crc 01234567 ) )", 1, "bad size 0x"},
        // Read as a 64-bit number it would wrap to 1024.
        {"a size of 2^64 + 1024", "game ( rom ( name r size 18446744073709552640 crc 01234567 ) )", 1,
         "bad size 18446744073709552640"},
        {"a rom without a size", "game ( rom ( name r crc 01234567 ) )", 1, "rom without a size"},
        {"a field without a value", "game ( name )", 1, "field name without a value"},
        {"a quoted word left open", "game ( name \"pac\nman\" )", 1, "quoted word not closed on its line"},
        {"a word of megabytes", "game ( name " + std::string(std::size_t{1} << 20, 'x') + " )", 1, "word too long"},
        {"blocks nested thousands deep", "game " + std::string(5000, '(') + std::string(5000, ')'), 1,
         "a block without a name"},
        {"named blocks nested too deep", [] {
             std::string t = "game ( ";
             for (int k = 0; k < 20; ++k) t += "a ( ";
             // One "game (" and 20 inner blocks make 21 open blocks, and 21 closing parentheses
             // match them. The text is balanced, so depth is the only thing left to refuse.
             for (int k = 0; k < 21; ++k) t += ") ";
             return t;
         }(),
         1, "blocks nested too deep"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RomIndex index;
        const CatalogueResult r = read_clrmamepro(row.text.data(), row.text.size(), "x.dat", index);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error_line, row.line);
        EXPECT_EQ(r.error, row.error);
        EXPECT_TRUE(index.entries.empty());  // nothing guessed from a part
    }
}

// Each ROM's name is a copy in the index's blocks of text; entries taken
// back take back their copies, across blocks and with a name longer than
// a block, and leave the names before them as they were. So does a
// catalogue refused part way.
TEST(RomIndex, TakesBackTheNamesOfEntriesDropped) {
    const Bytes image(16, 1);
    // The number comes first so that names differ from one another from the start. name_of('a', 0,
    // 10) is "0aaaaaaaaaa", 11 characters.
    const auto name_of = [](char letter, int k, std::size_t size) { return std::to_string(k) + std::string(size, letter); };
    RomIndex index;
    for (int k = 0; k < 3; ++k) rom_index_add(index, entry_of(image, "g", name_of('a', k, 10)));
    // The state to return to: the byte count, the number of blocks and how far the last one is
    // filled. Together they show whether the dropped names gave back all their room.
    const std::uint64_t name_bytes = index.name_bytes;
    const std::size_t blocks = index.texts.blocks.size();
    const std::size_t used = index.texts.blocks.back().used;
    const auto unchanged = [&] {
        EXPECT_EQ(index.entries.size(), 3U);
        EXPECT_EQ(index.name_bytes, name_bytes);
        // An ASSERT in a lambda leaves only the lambda, so the test goes on after a failure here.
        // It still keeps the next line from looking at the wrong last block.
        ASSERT_EQ(index.texts.blocks.size(), blocks);
        EXPECT_EQ(index.texts.blocks.back().used, used);
    };
    // The first case is 300 names of a little over 400 bytes, about 120 KB spread over blocks; the
    // second is two names of just over 100 KB each. The sizes are spelled as std::size_t so that
    // both pairs have one type, which the braced list needs.
    for (const auto& [roms, size] : {std::pair{300, std::size_t{400}}, std::pair{2, std::size_t{100} << 10}}) {
        SCOPED_TRACE(size);
        for (int k = 0; k < roms; ++k) {
            const std::string name = name_of('b', k, size);
            RomEntry e = entry_of(image, "h", name);
            e.status = "baddump";
            rom_index_add(index, e);
        }
        // Makes sure that the names really spilled into new blocks. Otherwise the drop below would
        // not be tested across a block boundary.
        EXPECT_GT(index.texts.blocks.size(), blocks);
        rom_index_drop_from(index, 3);
        unchanged();
    }
    std::string refused = "game ( name g\n";
    for (int k = 0; k < 300; ++k) refused += " rom ( name " + name_of('b', k, 400) + " size 16 crc 01234567 )\n";
    // The last rom and its game are never closed, so the reader fails only at the end of the text,
    // after 300 complete ROMs have been read. All of them have to be undone.
    refused += " rom ( name r size 16";
    EXPECT_FALSE(read_clrmamepro(refused.data(), refused.size(), "refused.dat", index).ok);
    unchanged();
    // New long names now go into the room that was given back. If the drop had gone too far, they
    // would overwrite the first three, which the next lines read again.
    for (int k = 0; k < 2; ++k) rom_index_add(index, entry_of(image, "c", name_of('c', k, 70000)));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(index.entries[k].name, name_of('a', k, 10));
    for (int k = 0; k < 2; ++k) EXPECT_EQ(index.entries[3 + k].name, name_of('c', k, 70000));
    // A view of text the store did not copy takes nothing back.
    EXPECT_FALSE(text_store_drop_from(index.texts, "0aaaaaaaaaa"));
    EXPECT_EQ(index.entries[4].name, name_of('c', 1, 70000));
}

// A board's sets: the one holding most dumps first, a parent before its
// clone, and the sets an earlier block covers said in one line; a shared
// ROM named with parents first, whatever order the catalogue lists them in.
TEST(BoardSets, OrdersSetsAndSaysWhatIsMissing) {
    test::SplitMix64 rng{56};
    const Bytes g1 = rng.bytes(1024), g2 = rng.bytes(1024), bios = rng.bytes(2048);
    RomIndex index;
    const auto add = [&index](const Bytes& image, std::string_view set, const char* name, std::string_view parent,
                              bool is_bios) {
        RomEntry e = entry_of(image, set, name);
        e.parent = parent;
        e.bios = is_bios;
        // Only the parent set gets a description, so its title in the printed block and in the
        // fixdat can come from no other entry.
        e.description = set == "game" ? "The Game" : "";
        rom_index_add(index, std::move(e));
    };
    // The clone is added before its parent and the BIOS set between them, so the parents-first
    // order expected below cannot come from the order of adding.
    add(g1, "game2", "g1.bin", "game", false);
    add(g2, "game2", "g2.bin", "game", false);
    add(bios, "game2", "sys.bin", "game", false);
    add(bios, "neogeo", "sys.bin", "", true);
    add(g1, "game", "g1.bin", "", false);
    add(g2, "game", "g2.bin", "", false);
    add(bios, "game", "sys.bin", "", false);
    rom_index_finish(index);
    const RomNameIndex names = rom_name_index(index);
    std::vector<BoardDump> dumps;
    // The first pair names its type in full so that the shorter braces after it can be read as the
    // same type. A null image stands for a chip that read as blank.
    for (const auto& [file, image] : {std::pair<const char*, const Bytes*>{"g1.bin", &g1}, {"sys.bin", &bios},
                                      {"g2.bin", nullptr}}) {
        BoardDump d;
        d.file = std::string("dumps/") + file;
        d.own_name = file;
        // No entry in this index is an erased image, so the finding for this dump names no ROM.
        // Only the file's own name, g2.bin, ties it to the one that is missing.
        const Bytes blank(1024, 0xFF);
        const Bytes& bytes = image != nullptr ? *image : blank;
        d.id = identify_image(index, bytes.data(), bytes.size());
        // `own_name` is the bare file name, which can be compared with ROM names, while `file`
        // keeps the directory for printing. This step needs the finding from identify_image and
        // the name index, so it comes after both.
        identify_settle(index, names, d.own_name, d.id);
        dumps.push_back(std::move(d));
    }
    // game and game2 each hold two of the good dumps, g1.bin and sys.bin, and neogeo holds one.
    // The tie goes to the parent. Its three ROMs include those of the other two sets, so they
    // shrink to the "also in" line and a single block remains.
    const std::vector<SetBlock> blocks = board_sets(index, dumps);
    EXPECT_EQ(board_status(dumps, blocks), 1);
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    print_board(out, index, dumps, blocks, false);
    // The stream has to be closed before `text` and `length` are read, since open_memstream brings
    // them up to date only on a flush or close. The buffer then belongs to the caller, hence the
    // free further down.
    std::fclose(out);
    EXPECT_EQ(std::string(text, length),
              "dumps/g1.bin   good: g1.bin in game, game2\n"
              "dumps/sys.bin  good: sys.bin in neogeo, game, game2\n"
              "dumps/g2.bin   blank: erased (all FF)\n"
              "\n"
              "game (The Game): 3 ROMs, 2 good, 1 missing\n"
              "  g2.bin  missing (dumps/g2.bin is blank: erased)\n"
              "  also in: game2 (clone of game), neogeo (BIOS)\n");
    std::free(text);
    const std::string fixdat = board_fixdat(index, blocks);
    EXPECT_NE(fixdat.find("<game name=\"game\">\n\t\t<description>The Game</description>\n\t\t<rom name=\"g2.bin\" size=\"1024\""),
              std::string::npos);
    // The fixdat lists what is still wanted, so a ROM that was found good must not appear in it.
    EXPECT_EQ(fixdat.find("g1.bin"), std::string::npos);
}

// A parent and its clone that differ in a chip: the one the dumps agree
// with is the board; the other is not also in, but ruled out by that chip.
TEST(BoardSets, RulesOutTheCloneOrParentAChipIsNotIn) {
    test::SplitMix64 rng{57};
    const Bytes a = rng.bytes(1024), b = rng.bytes(1024), c = rng.bytes(1024), d = rng.bytes(1024), e = rng.bytes(1024);
    RomIndex index;
    const auto add = [&index](const Bytes& image, std::string_view set, const char* name, std::string_view parent) {
        RomEntry x = entry_of(image, set, name);
        x.parent = parent;
        rom_index_add(index, std::move(x));
    };
    for (const auto& [image, name] : {std::pair{&a, "a.1"}, {&b, "b.2"}, {&c, "c.3"}, {&d, "d.4"}}) {
        add(*image, "board", name, "");
    }
    for (const auto& [image, name] : {std::pair{&a, "a.1"}, {&b, "b.2"}, {&c, "c.3"}, {&e, "e.4"}}) {
        add(*image, "boardb", name, "board");
    }
    rom_index_finish(index);
    const auto told = [&index](std::initializer_list<std::pair<const char*, const Bytes*>> files) {
        std::vector<BoardDump> dumps;
        for (const auto& [file, image] : files) {
            BoardDump x;
            x.file = x.own_name = file;
            x.id = identify_image(index, image->data(), image->size());
            dumps.push_back(std::move(x));
        }
        const std::vector<SetBlock> blocks = board_sets(index, dumps);
        return test::capture([&](std::FILE* out) { print_board_blocks(out, index, dumps, blocks, false); });
    };
    EXPECT_EQ(told({{"a.1", &a}, {"b.2", &b}, {"c.3", &c}, {"d.4", &d}}),
              "board: 4 ROMs, 4 good\n  not: boardb (clone of board): no d.4\n");
    EXPECT_EQ(told({{"a.1", &a}, {"b.2", &b}, {"c.3", &c}, {"e.4", &e}}),
              "boardb: 4 ROMs, 4 good\n  not: board: no e.4\n");
    // Where the dumps hold only what both list, both are said.
    EXPECT_EQ(told({{"a.1", &a}, {"b.2", &b}, {"c.3", &c}}), "board: 4 ROMs, 3 good, 1 missing\n  d.4  missing\n"
                                                             "  also in: boardb (clone of board)\n");
}

// Blocks whose order a kept index gave are merged, not sorted again, and
// the order is the one sorting every entry gives; a block given out of
// order is sorted all the same.
// A bad? dump whose name and size several catalogued ROMs share: each is
// counted, the one of the set the run's other dumps are found in named
// first, and a set that only a candidate would put on the board has no block.
TEST(BoardSets, NamesEachCandidateOfABadDumpAndPrefersTheBoardsOwn) {
    test::SplitMix64 rng{73};
    const Bytes u1 = rng.bytes(1024);
    std::vector<Bytes> c1;
    for (int k = 0; k < 4; ++k) c1.push_back(rng.bytes(2048));
    RomIndex index;
    rom_index_add(index, entry_of(u1, "board", "u1.bin"));
    const char* sets[] = {"board", "other", "third", "fourth"};
    for (int k = 0; k < 4; ++k) rom_index_add(index, entry_of(c1[k], sets[k], "c1"));
    rom_index_finish(index);
    const RomNameIndex names = rom_name_index(index);
    const auto run = [&](bool with_u1) {
        std::vector<BoardDump> dumps;
        const Bytes bad = rng.bytes(2048);
        for (const auto& [file, bytes] : {std::pair<const char*, const Bytes*>{"u1.bin", &u1}, {"c1", &bad}}) {
            if (!with_u1 && bytes == &u1) continue;
            BoardDump d;
            d.file = d.own_name = file;
            d.id = identify_image(index, bytes->data(), bytes->size());
            identify_settle(index, names, d.own_name, d.id);
            dumps.push_back(std::move(d));
        }
        board_prefer_candidates(index, dumps);
        const std::vector<SetBlock> blocks = board_sets(index, dumps);
        return test::capture([&](std::FILE* out) { print_board(out, index, dumps, blocks, false); });
    };
    EXPECT_EQ(run(true), "u1.bin  good: u1.bin of board\n"
                         "c1      bad?: not c1 of board, nor of 3 more sets: 4 ROMs of this name and size\n"
                         "    give its known-good image with --roms to name the fault\n"
                         "\n"
                         "board: 2 ROMs, 1 good, 1 bad\n"
                         "  c1  bad?: same name and size, other hashes (c1)\n");
    // Alone, no candidate is preferred, and none puts its set on the board.
    const std::string alone = run(false);
    EXPECT_EQ(alone.find("\n\n"), std::string::npos) << alone;
    EXPECT_NE(alone.find(", nor of 3 more sets: 4 ROMs of this name and size"), std::string::npos) << alone;
}

// A ROM set at hand named as a catalogued clone is that clone, said once.
TEST(BoardSets, NamesASetAtHandAndItsCatalogueEntryOnce) {
    test::SplitMix64 rng{44};
    const Bytes u1 = rng.bytes(1024), u2 = rng.bytes(1024);
    RomIndex index;
    for (const char* set : {"bench", "bench2"}) {
        for (const auto& [name, bytes] : {std::pair<const char*, const Bytes*>{"u1.bin", &u1}, {"u2.bin", &u2}}) {
            RomEntry e = entry_of(*bytes, set, name);
            if (std::string_view(set) == "bench2") e.parent = "bench";
            rom_index_add(index, e);
        }
    }
    for (const auto& [name, bytes] : {std::pair<const char*, const Bytes*>{"u1.bin", &u1}, {"u2.bin", &u2}}) {
        RomEntry e = entry_of(*bytes, "bench2", name, true, true, "roms");
        e.image_at_hand = true;
        rom_index_add(index, e);
    }
    rom_index_finish(index);
    std::vector<BoardDump> dumps;
    for (const auto& [name, bytes] : {std::pair<const char*, const Bytes*>{"u1.bin", &u1}, {"u2.bin", &u2}}) {
        BoardDump d;
        d.file = d.own_name = name;
        d.id = identify_image(index, bytes->data(), bytes->size());
        dumps.push_back(std::move(d));
    }
    const std::vector<SetBlock> blocks = board_sets(index, dumps);
    const std::string text = test::capture([&](std::FILE* out) { print_board_blocks(out, index, dumps, blocks); });
    EXPECT_EQ(text, "\nbench: 2 ROMs, 2 good\n  also in: bench2 (clone of bench)\n");
}

// A set that lists two versions of one ROM name: the one a dump is good for
// stands for both, and nothing is missing.
TEST(BoardSets, TakesTheVersionADumpIsFoundFor) {
    test::SplitMix64 rng{22};
    const Bytes old_version = rng.bytes(1024), new_version = rng.bytes(1024);
    RomIndex index;
    rom_index_add(index, entry_of(old_version, "bench", "u1.bin"));
    rom_index_add(index, entry_of(new_version, "bench", "u1.bin"));
    rom_index_finish(index);
    std::vector<BoardDump> dumps(1);
    dumps[0].file = dumps[0].own_name = "u1.bin";
    dumps[0].id = identify_image(index, new_version.data(), new_version.size());
    const std::vector<SetBlock> blocks = board_sets(index, dumps);
    ASSERT_EQ(blocks.size(), 1U);
    EXPECT_EQ(blocks[0].roms.size(), 1U);
    EXPECT_EQ(blocks[0].missing, 0U);
    EXPECT_EQ(board_status(dumps, blocks), 0);
}

// Blocks whose order a kept index gave are merged, not sorted again, and
// the order is the one sorting every entry gives; a block given out of
// order is sorted all the same.
TEST(RomIndex, MergesTheOrdersItWasGiven) {
    test::SplitMix64 rng{57};
    const auto block = [&rng](RomIndex& index, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            // Few sizes and some repeats, so that ties are many.
            const Bytes image = rng.bytes(16 + rng.next() % 3);
            // Every third entry has no SHA-1. Where k is a multiple of 15 the same image is
            // therefore listed once by CRC-32 alone and once with both hashes, which tests the
            // order among entries that partly agree.
            rom_index_add(index, entry_of(image, "set", "r" + std::to_string(k), true, k % 3 != 0));
            if (k % 5 == 0) rom_index_add(index, entry_of(image, "again", "r" + std::to_string(k)));
        }
    };
    RomIndex plain, given;
    for (RomIndex* index : {&plain, &given}) {
        test::SplitMix64 same{58};
        // Both indexes are filled from the same restarted generator and so hold the same entries.
        // Without the reset their orders could not be compared.
        rng = same;
        block(*index, 40);
        const std::size_t second = index->entries.size();
        block(*index, 30);
        const std::size_t third = index->entries.size();
        block(*index, 50);
        // The three blocks start at entries 0, 48 and 84, since every fifth image is added twice.
        // The first is given its right order, the second none at all, and the third a wrong one,
        // so one finish has to cope with all three cases.
        if (index == &given) {
            // The order is worked out in a separate index holding only the first block, as if it
            // had been kept from an earlier run. Because the block starts at entry 0, positions in
            // `part` are also positions in `given`.
            rom_index_add_sorted_run(given, 0, second, [&] {
                RomIndex part;
                for (std::size_t k = 0; k < second; ++k) rom_index_add(part, given.entries[k]);
                return rom_index_run_order(part, 0);
            }());
            std::vector<std::size_t> backwards = rom_index_run_order(given, third);
            // Reversing the run puts it out of order, so trusting it in a merge would give a wrong
            // result. Finishing has to notice this and sort the block.
            std::reverse(backwards.begin(), backwards.end());
            rom_index_add_sorted_run(given, third, given.entries.size(), backwards);
        }
    }
    rom_index_finish(plain);
    rom_index_finish(given);
    // Equality here also covers ties: entries that compare alike must end up in the same places
    // whether they were merged or sorted, so the ordering has to settle ties in a fixed way.
    EXPECT_EQ(given.order, plain.order);
    EXPECT_EQ(given.distinct, plain.distinct);
    // The given runs are used up by finishing. If they stayed, a later finish after more changes
    // could work from orders that no longer hold.
    EXPECT_TRUE(given.sorted_runs.empty());
}

} // namespace
} // namespace romsig
