// The CRC models against the catalogue's check values, each register's
// folded forms against its byte steps, and the pass over an image the same
// whatever blocks it is fed in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checksums/cpu.hpp"
#include "checksums/crc_models.hpp"
#include "sum/checksums.hpp"
#include "test_support.hpp"

namespace romsig {
namespace {

using test::Bytes;

TEST(CrcModels, MatchTheCatalogueCheckValues) {
    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());
    for (const CrcModel& model : crc_models) {
        SCOPED_TRACE(model.name);
        EXPECT_EQ(crc_model_of(model, bytes, check.size()), model.check);
    }
}

// Lengths around the folds' 16-, 64- and 128-byte steps, and a tail after them.
TEST(CrcRegisters, FoldedFormsMatchTheByteSteps) {
    test::SplitMix64 rng{101};
    const Bytes data = rng.bytes(5000);
    for (unsigned r = 0; r < crc_register_count; ++r) {
        const auto reg = static_cast<CrcRegister>(r);
        for (std::size_t n : {0, 1, 15, 16, 63, 64, 65, 127, 128, 129, 1000, 4103}) {
            SCOPED_TRACE(std::to_string(r) + " " + std::to_string(n));
            const std::uint32_t want = crc_register_update_portable(reg, 0x1234, data.data(), n);
            EXPECT_EQ(crc_register_update(reg, 0x1234, data.data(), n), want);
#ifdef ROMSIG_X86_DISPATCH
            if (use_crc_pclmul()) {
                EXPECT_EQ(crc_register_update_pclmul(reg, 0x1234, data.data(), n), want);
            }
            if (use_crc_vpclmul()) {
                EXPECT_EQ(crc_register_update_vpclmul(reg, 0x1234, data.data(), n), want);
            }
#endif
        }
    }
}

TEST(CrcRegisters, CarryThroughZerosAsFeedingThem) {
    for (unsigned r = 0; r < crc_register_count; ++r) {
        const auto reg = static_cast<CrcRegister>(r);
        for (std::size_t n : {0, 1, 7, 256, 100000}) {
            const Bytes zeros(n, 0);
            EXPECT_EQ(crc_register_zeros(reg, 0xBEEF, n), crc_register_update_portable(reg, 0xBEEF, zeros.data(), n)) << r;
        }
    }
}

// Blocks of a MiB go to threads; small ones do not; every value is the same.
TEST(ChecksumPass, GivesTheSameValuesWhateverTheBlocks) {
    test::SplitMix64 rng{102};
    const Bytes image = rng.bytes((std::size_t{3} << 20) + 5);
    const auto values = [&image](std::size_t block) {
        ChecksumPass pass;
        checksum_pass_begin(pass, image.size());
        for (std::size_t at = 0; at < image.size(); at += block) {
            checksum_pass_feed(pass, image.data() + at, std::min(block, image.size() - at));
        }
        std::vector<std::vector<std::uint32_t>> all;
        for (const ChecksumRange& r : checksum_pass_finish(pass)) all.push_back(r.values);
        return all;
    };
    const auto threaded = values(std::size_t{1} << 20);
    EXPECT_EQ(threaded.size(), 68U);
    EXPECT_EQ(values(4099), threaded);
}

TEST(ChecksumValue, ReadsTwoToEightHexDigits) {
    struct Row {
        const char* text;
        bool ok;
        std::uint32_t value;
        unsigned width;
    };
    for (const Row& row : {Row{"3F", true, 0x3F, 8}, Row{"0x3f2a", true, 0x3F2A, 16}, Row{"3F2", true, 0x3F2, 16},
                           Row{"DEADbeef", true, 0xDEADBEEF, 32}, Row{"0X123456", true, 0x123456, 32},
                           Row{"F", false, 0, 0}, Row{"123456789", false, 0, 0}, Row{"3G2A", false, 0, 0},
                           Row{"0x", false, 0, 0}}) {
        SCOPED_TRACE(row.text);
        std::uint32_t value = 0;
        unsigned width = 0;
        EXPECT_EQ(parse_checksum_value(row.text, value, width), row.ok);
        if (row.ok) {
            EXPECT_EQ(value, row.value);
            EXPECT_EQ(width, row.width);
        }
    }
}

} // namespace
} // namespace romsig
