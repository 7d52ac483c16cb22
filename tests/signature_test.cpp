#include "signature/signature.hpp"

#include <gtest/gtest.h>

#include <array>

#include "test_support.hpp"

namespace romsig {
namespace {

using test::Bytes;

struct StepRow {
    Signature r;
    Signature shift0, shift1, rotate0, rotate1;
};

// One clock of each step from a few registers, with data bit 0 and 1.
constexpr StepRow step_rows[] = {
    {0x0000, 0x0000, 0x0001, 0x0000, 0x0002},  // zero stays zero without data
    {0x0001, 0x0002, 0x0003, 0x0000, 0x0002},  // rotate drops the old bit 0
    {0x0040, 0x0081, 0x0080, 0x0082, 0x0080},  // the tap at bit 6
    {0x8000, 0x0001, 0x0000, 0x0003, 0x0001},  // bit 15: tapped, then dropped or wrapped
    {0x1234, 0x2468, 0x2469, 0x2468, 0x246A},  // no tap set
    {0xFFFF, 0xFFFE, 0xFFFF, 0xFFFD, 0xFFFF},  // all four taps set
};

TEST(SignatureStep, MatchesSingleStepTable) {
    for (const StepRow& row : step_rows) {
        SCOPED_TRACE(row.r);
        EXPECT_EQ(signature_shift_step(row.r, 0x01, 0x00), row.shift0);
        EXPECT_EQ(signature_shift_step(row.r, 0x01, 0x01), row.shift1);
        EXPECT_EQ(signature_rotate_step(row.r, 0x01, 0x00), row.rotate0);
        EXPECT_EQ(signature_rotate_step(row.r, 0x01, 0x01), row.rotate1);
    }
}

TEST(SignatureStep, DataBitIsTheMaskedBitOnly) {
    // A 16-bit mask selects bits of a register value; other set bits do not count.
    EXPECT_EQ(signature_shift_step(0x0000, 0x8000, 0x8000), 0x0001);
    EXPECT_EQ(signature_shift_step(0x0000, 0x0080, 0xFF7F), 0x0000);
    EXPECT_EQ(signature_shift_step(0x0000, 0x0004, 0x0004), 0x0001);
    EXPECT_EQ(signature_rotate_step(0x0000, 0x0010, 0x0010), 0x0002);
    EXPECT_EQ(signature_rotate_step(0x0000, 0x0010, 0xFFEF), 0x0000);
}

TEST(RenderSignature, UsesTheSignatureAlphabet) {
    const std::pair<Signature, const char*> rows[] = {
        {0x96EC, "96PF"}, {0x00CD, "00FH"}, {0xABCD, "ACFH"},
        {0xFFFF, "UUUU"}, {0x0000, "0000"}, {0x0123, "0123"},
        {0x4567, "4567"}, {0x89EF, "89PU"},
    };
    for (const auto& row : rows) {
        EXPECT_STREQ(render_signature(row.first).data(), row.second);
    }
}

struct BankRow {
    const char* name;
    Bytes image;
    std::array<Signature, 8> catbox, nop6502;
};

TEST(BitSignatureBank, CatBoxAndNopBanksMatchWorkedValues) {
    const BankRow rows[] = {
        {"empty", test::empty_image(), {}, {}},
        // bit 0 clocked in twice gives 0003, not 0001
        {"01", test::one_byte_image(), {0x0001}, {0x0003}},
        {"digits", test::digits_image(),
         {0x0157, 0x00CD, 0x003C, 0x0003, 0x01FC, 0x01FC, 0x0000, 0x0000},
         {0x34F0, 0xF165, 0x0FE8, 0x000F, 0xF9CC, 0xF9CC, 0x0000, 0x0000}},
        {"ramp", test::ramp_image(),
         {0x96EC, 0x725B, 0xE5ED, 0x5BE0, 0x7E25, 0x85EA, 0x77C7, 0x6EBE},
         {0xEB84, 0x627E, 0xBDF8, 0x8B36, 0xCA11, 0x41C7, 0xDCE7, 0xBB34}},
        {"erased", test::erased_image(),
         {0x7A70, 0x7A70, 0x7A70, 0x7A70, 0x7A70, 0x7A70, 0x7A70, 0x7A70},
         {0x826E, 0x826E, 0x826E, 0x826E, 0x826E, 0x826E, 0x826E, 0x826E}},
    };
    for (const BankRow& row : rows) {
        SCOPED_TRACE(row.name);
        BitSignatureBank catbox, nop;
        for (std::uint8_t b : row.image) {
            catbox_feed(catbox, b);
            nop6502_feed(nop, b);
        }
        EXPECT_EQ(catbox.entries, row.catbox);
        EXPECT_EQ(nop.entries, row.nop6502);
    }
}

} // namespace
} // namespace romsig
