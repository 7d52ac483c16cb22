#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "compare/compare.hpp"
#include "parts/parts.hpp"
#include "test_support.hpp"

namespace romsig {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes lower(const Bytes& b) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2)); }
Bytes upper(const Bytes& b) { return Bytes(b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2), b.end()); }
Bytes erased(std::size_t n) { return Bytes(n, 0xFF); }

const Part& part(const char* name) {
    const std::size_t k = part_named(name);
    EXPECT_LT(k, part_count) << name;
    return part_table[k < part_count ? k : 0];
}

// Every row with a map names each of its pins, has power and ground, and
// each address and data line its size and width need exactly once.
TEST(PartsTable, GivesEachMappedPartItsLinesOnceAndItsSource) {
    std::set<std::string> names;
    for (const Part& p : part_table) {
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(names.insert(p.name).second);
        EXPECT_NE(std::string(p.source), "");
        EXPECT_TRUE(p.width == 4 || p.width == 8 || p.width == 16);
        if (std::string(p.pins).empty()) continue;
        const PinMap map = part_pins(p);
        ASSERT_TRUE(map.ok);
        unsigned lines = 0;
        while ((std::uint64_t{1} << lines) < p.bytes / (p.width == 16 ? 2 : 1)) ++lines;
        std::vector<int> address(24), data(16);
        int vcc = 0, gnd = 0;
        for (unsigned k = 0; k < map.count; ++k) {
            const Pin pin = map.pin[k];
            if (pin.role == PinRole::address) ++address[pin.line];
            if (pin.role == PinRole::data) ++data[pin.line];
            vcc += pin.role == PinRole::vcc ? 1 : 0;
            gnd += pin.role == PinRole::gnd ? 1 : 0;
        }
        for (unsigned j = 0; j < 24; ++j) EXPECT_EQ(address[j], j < lines ? 1 : 0) << "A" << j;
        for (unsigned j = 0; j < 16; ++j) EXPECT_EQ(data[j], j < p.width ? 1 : 0) << "D" << j;
        EXPECT_EQ(vcc, 1);
        EXPECT_GE(gnd, 1);
    }
}

// What a programmer set to one part reads from a chip of another, each
// expected dump written from the two datasheet pin maps: which of the
// chip's pins the setting drives as what. Where the setting leaves a chip
// line on a pin it does not drive (NC), either level may be read.
TEST(WrongSetting, ReadsWhatTheTwoPinMapsGive) {
    test::SplitMix64 rng{2532};
    struct Row {
        const char* chip;
        const char* setting;
        std::vector<Bytes> (*want)(const Bytes& image);
    };
    const std::vector<Row> rows = {
        // 2532 pin 18 is A11, held low as the 2732's /CE; its /CE (20) gets the 2732's /OE.
        {"2532", "2732", [](const Bytes& i) { return std::vector<Bytes>{concat({lower(i), lower(i)})}; }},
        // 2732 pin 21 is A11, held at VCC as the 2532's VPP; its /CE (18) is the 2532's A11.
        {"2732", "2532", [](const Bytes& i) { return std::vector<Bytes>{concat({upper(i), erased(2048)})}; }},
        // The 2732's A11 (21) goes to the 2716's VPP: no effect.
        {"2716", "2732", [](const Bytes& i) { return std::vector<Bytes>{concat({i, i})}; }},
        // The 2716's VPP at VCC holds the 2732's A11 (21) high.
        {"2732", "2716", [](const Bytes& i) { return std::vector<Bytes>{upper(i)}; }},
        // The 2532's A11 (18) drives the 2716's /CE.
        {"2716", "2532", [](const Bytes& i) { return std::vector<Bytes>{concat({i, erased(2048)})}; }},
        // The 2716's /CE (18, low) holds the 2532's A11.
        {"2532", "2716", [](const Bytes& i) { return std::vector<Bytes>{lower(i)}; }},
        // 27128's A13 (26) goes to the 2764's NC.
        {"2764", "27128", [](const Bytes& i) { return std::vector<Bytes>{concat({i, i})}; }},
        // The 2764 leaves pin 26, the 27128's A13, undriven.
        {"27128", "2764", [](const Bytes& i) { return std::vector<Bytes>{lower(i), upper(i)}; }},
        // 27256's A14 (27) goes to the 27128's /PGM.
        {"27128", "27256", [](const Bytes& i) { return std::vector<Bytes>{concat({i, i})}; }},
        // The 27128's /PGM, high to read, holds the 27256's A14.
        {"27256", "27128", [](const Bytes& i) { return std::vector<Bytes>{upper(i)}; }},
        // The 27256's VPP (1) at VCC holds the 27512's A15.
        {"27512", "27256", [](const Bytes& i) { return std::vector<Bytes>{upper(i)}; }},
        // The 27512's A15 (1) goes to the 27256's VPP.
        {"27256", "27512", [](const Bytes& i) { return std::vector<Bytes>{concat({i, i})}; }},
        // The 27C010 leaves pin 30, the 27C020's A17, undriven.
        {"27C020", "27C010", [](const Bytes& i) { return std::vector<Bytes>{lower(i), upper(i)}; }},
        // The 27C020's /PGM (31) holds the 27C040's A18 high.
        {"27C040", "27C020", [](const Bytes& i) { return std::vector<Bytes>{upper(i)}; }},
        // The 27C040's A17 (30) and A18 (31) go to the 27C010's NC and /PGM.
        {"27C010", "27C040", [](const Bytes& i) { return std::vector<Bytes>{concat({i, i, i, i})}; }},
        // The 27C040's VPP (1) at VCC holds the 27C080's A19.
        {"27C080", "27C040", [](const Bytes& i) { return std::vector<Bytes>{upper(i)}; }},
        // The 82S131's A8 (14) drives the 82S129's second /CE: FF above.
        {"82S129", "82S131", [](const Bytes& i) { return std::vector<Bytes>{concat({i, erased(256)})}; }},
        // The 82S129's /CE (14, low) holds the 82S131's A8.
        {"82S131", "82S129", [](const Bytes& i) { return std::vector<Bytes>{lower(i)}; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.chip) + " read as a " + row.setting);
        const Part &chip = part(row.chip), &setting = part(row.setting);
        Bytes image = rng.bytes(static_cast<std::size_t>(chip.bytes));
        if (chip.width == 4) {
            for (std::uint8_t& b : image) b &= 0x0F;
        }
        const WrongSettingRead r = wrong_setting_read(chip, setting);
        ASSERT_TRUE(r.possible);
        std::vector<Bytes> got;
        for (unsigned v = 0; v < (1U << r.unknown_lines); ++v) {
            Bytes dump(static_cast<std::size_t>(setting.bytes));
            for (std::size_t x = 0; x < dump.size(); ++x) dump[x] = wrong_setting_byte(r, image.data(), x, v);
            got.push_back(dump);
        }
        const std::vector<Bytes> want = row.want(image);
        EXPECT_EQ(got, want);
        for (const Bytes& dump : want) {
            bool found = false;
            for (unsigned v = 0; v < (1U << r.unknown_lines); ++v) {
                found = found || is_wrong_setting_read(r, chip.width, image.data(), image.size(), dump.data(), dump.size(), v);
            }
            EXPECT_TRUE(found);
        }
    }
    // Three-rail parts and parts of other packages give nothing to simulate.
    EXPECT_FALSE(wrong_setting_read(part("2708"), part("2716")).possible);
    EXPECT_FALSE(wrong_setting_read(part("2716"), part("2764")).possible);
    EXPECT_FALSE(wrong_setting_read(part("27C400"), part("27C160")).possible);
}

// romsig-compare names the setting where it alone explains the dump, with
// the line fault that reads the same; beside a plain misread where one
// explains it too; and nothing for a dump the setting does not give.
TEST(WrongSetting, IsNamedByTheComparison) {
    test::SplitMix64 rng{2732};
    const Bytes image = rng.bytes(4096);
    const auto findings = [&image](const Bytes& dump) {
        std::vector<std::string> out;
        for (const PrintedLine& line : comparison_lines(compare_images(image.data(), image.size(), dump.data(), dump.size()))) {
            if (line.role == LineRole::verdict || line.role == LineRole::finding || line.role == LineRole::detail) {
                out.push_back(line.text);
            }
            if (out.size() == 3) break;
        }
        return out;
    };
    EXPECT_EQ(findings(concat({lower(image), lower(image)})),
              (std::vector<std::string>{"read as a 2732, but the chip is a 2532: set the programmer to 2532",
                                        "pins that differ (chip, programmer): 18 A11 and /CE, 20 /CE and /OE/VPP, "
                                        "21 VPP and A11",
                                        "set the programmer to 2532; if it reads the same, A11 is stuck at 0"}));
    EXPECT_EQ(findings(concat({upper(image), erased(2048)})).front(),
              "read as a 2532, but the chip is a 2732: set the programmer to 2732");
    EXPECT_EQ(findings(upper(image)), (std::vector<std::string>{"dump is part 2 of 2 of the image",
                                                                "as a 2732 read as a 2716 gives: set the programmer to 2732",
                                                                "sizes differ: 4096 and 2048 bytes"}));
    // The upper half twice is A11 stuck at 1, which no setting gives.
    EXPECT_EQ(findings(concat({upper(image), upper(image)})).front(), "A11 stuck at 1");
    // A blank dump is blank, though a chip never enabled reads so.
    EXPECT_EQ(findings(erased(4096)).front(), "dump is blank (all FF)");
}

} // namespace
} // namespace romsig
