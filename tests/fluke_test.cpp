/*
 * Checks the signature registers against worked values for small images and against one another on
 * random ones. The whole-image signatures run one register through all eight bit planes, each
 * plane starting from what the last one left, so the order of planes matters and the image is read
 * once per plane. The other registers are fed a byte at a time, and the history and the rotating
 * bank must stay two views of one state. The last tests use matrix powers of the register step,
 * which let the whole-image signatures be derived from a single pass.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "signature/fluke9010.hpp"
#include "signature/fluke9100.hpp"
#include "signature/signature.hpp"
#include "reference.hpp"
#include "test_support.hpp"

namespace romsig {
namespace {

using test::Bytes;
using History = std::array<std::uint8_t, 16>;
using Bank = std::array<Signature, 8>;

// The two orders of the planes give two results, and both start from a zero register.
struct WholeImage {
    Signature forward = 0, backward = 0;
};

// Carries the register from piece to piece, so the cuts must not affect the result. The piece size
// must not be zero, or the position would stop advancing; an empty image returns the register
// unchanged.
Signature plane_in_pieces(Signature reg, unsigned bit, const Bytes& image, std::size_t piece) {
    for (std::size_t at = 0; at < image.size(); at += piece) {
        reg = fluke9100_feed(reg, bit, image.data() + at, std::min(piece, image.size() - at));
    }
    return reg;
}

// Forward planes 7 down to 0, backward 0 up to 7, each fed in pieces.
WholeImage fluke9100_of(const Bytes& image, std::size_t piece) {
    WholeImage w;
    // The test comes before the decrement, so the body sees 7 down to 0. A condition such as bit
    // >= 0 would hold forever for an unsigned counter.
    for (unsigned bit = 8; bit-- > 0;) w.forward = plane_in_pieces(w.forward, bit, image, piece);
    for (unsigned bit = 0; bit < 8; ++bit) w.backward = plane_in_pieces(w.backward, bit, image, piece);
    return w;
}

struct WholeImageRow {
    const char* name;
    Bytes image;
    Signature forward, backward;
};

// Repeats each image in four piece sizes against the same expected values, so it catches both a
// wrong register step and state lost between calls.
TEST(Fluke9100, MatchesWorkedValuesInAnyPieces) {
    const WholeImageRow rows[] = {
        {"empty", test::empty_image(), 0x0000, 0x0000},
        // forward: seven zero planes, then 0001; backward: 0001 moved up
        // through the tap at bit 6
        {"01", test::one_byte_image(), 0x0001, 0x0081},
        {"digits", test::digits_image(), 0x0C63, 0x5FBD},
        {"ramp", test::ramp_image(), 0x1624, 0x6302},
        // all eight planes alike, so both orders agree
        {"erased", test::erased_image(), 0x1180, 0x1180},
    };
    for (const WholeImageRow& row : rows) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(row.name) + " in pieces of " + std::to_string(piece));
            const WholeImage w = fluke9100_of(row.image, piece);
            EXPECT_EQ(w.forward, row.forward);
            EXPECT_EQ(w.backward, row.backward);
        }
    }
}

// Old entry 0, here 10, is dropped: the feedback takes entry 1 in its place while old entry 15
// comes round to entry 0.
TEST(Fluke9010History, FeedbackLandsInEntryOneAndTopWraps) {
    Fluke9010History h;
    // Sixteen different values make a swapped or misplaced entry visible.
    for (unsigned k = 0; k < 16; ++k) h.entries[k] = static_cast<std::uint8_t>(0x10 + k);
    fluke9010_feed(h, 0x00);
    // f = 00 ^ 1F ^ 1B ^ 18 ^ 16 = 0A; a plain shift register would give 0A 10 11 ... 1E
    const History expected = {0x1F, 0x0A, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                              0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E};
    EXPECT_EQ(h.entries, expected);
}

// Holds the expected state in both layouts but one signature, because both layouts must lead to
// it. Entries left out of an initializer are zero.
struct StateRow {
    const char* name;
    Bytes image;
    History history;
    Bank bank;
    Signature signature;
};

// The rows can be checked by hand across the layouts: for the digits, register 0 is 02A2, with
// bits 1, 5, 7 and 9 set, and these are the history entries 3B, 35, 33 and 31 that have bit 0 set.
TEST(Fluke9010, StatesAndSignaturesMatchWorkedValues) {
    const StateRow rows[] = {
        {"empty", test::empty_image(), {}, {}, 0x0000},
        {"01", test::one_byte_image(), {0x00, 0x01}, {0x0002}, 0x83D9},
        {"digits", test::digits_image(),
         {0x00, 0x3B, 0x0A, 0x06, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31},
         {0x02A2, 0x019E, 0x0078, 0x0006, 0x03F2, 0x03F2, 0x0000, 0x0000}, 0xC13B},
        {"ramp", test::ramp_image(),
         {0xD2, 0x38, 0x84, 0x17, 0x4D, 0x74, 0x6C, 0x23, 0x9A, 0x31, 0x58, 0x30, 0x07, 0x2E, 0xE5, 0xE3},
         {0xD298, 0xB189, 0x707C, 0x2552, 0x0F2B, 0xEAE2, 0xC471, 0xC105}, 0x0596},
        {"erased", test::erased_image(),
         {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF},
         {0xA289, 0xA289, 0xA289, 0xA289, 0xA289, 0xA289, 0xA289, 0xA289}, 0x5CD7},
    };
    for (const StateRow& row : rows) {
        SCOPED_TRACE(row.name);
        Fluke9010History history;
        BitSignatureBank bank;
        // Both forms are fed from a zero state in the same loop, so the signatures below rest on
        // exactly the same bytes.
        for (std::uint8_t b : row.image) {
            fluke9010_feed(history, b);
            fluke9010a_feed(bank, b);
        }
        EXPECT_EQ(history.entries, row.history);
        EXPECT_EQ(bank.entries, row.bank);
        EXPECT_EQ(fluke9010_signature(history), row.signature);
        EXPECT_EQ(fluke9010a_signature(bank), row.signature);
    }
}

TEST(Fluke9010History, WrapsOnlyOnceItIsFull) {
    // Bytes 01..11: the sixteenth byte is the first to bring a non-zero top
    // entry round to entry 0, the seventeenth the first to discard one.
    Fluke9010History h;
    // From the seventh byte on the taps change what is stored: 01 has then reached entry 6, so 07
    // goes in as 07 ^ 01 = 06, which is found at entry 9 after fifteen bytes.
    for (unsigned b = 0x01; b <= 0x0F; ++b) fluke9010_feed(h, static_cast<std::uint8_t>(b));
    EXPECT_EQ(h.entries, (History{0x00, 0x06, 0x01, 0x0C, 0x0F, 0x0D, 0x0C, 0x0B,
                                  0x0A, 0x06, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    // The entry stored is 10 ^ 01 ^ 05 ^ 0A ^ 0C = 12, from entries 15, 11, 8 and 6, and the 01
    // moves to entry 0.
    fluke9010_feed(h, 0x10);
    EXPECT_EQ(h.entries, (History{0x01, 0x12, 0x06, 0x01, 0x0C, 0x0F, 0x0D, 0x0C,
                                  0x0B, 0x0A, 0x06, 0x06, 0x05, 0x04, 0x03, 0x02}));
    // Here 11 ^ 02 ^ 06 ^ 0B ^ 0D = 13 is stored, 02 comes round, and the 01 that was in entry 0
    // is gone.
    fluke9010_feed(h, 0x11);
    EXPECT_EQ(h.entries, (History{0x02, 0x13, 0x12, 0x06, 0x01, 0x0C, 0x0F, 0x0D,
                                  0x0C, 0x0B, 0x0A, 0x06, 0x06, 0x05, 0x04, 0x03}));
    EXPECT_EQ(fluke9010_signature(h), 0x996A);

    BitSignatureBank bank;
    for (unsigned b = 0x01; b <= 0x11; ++b) fluke9010a_feed(bank, static_cast<std::uint8_t>(b));
    EXPECT_EQ(fluke9010a_signature(bank), 0x996A);
}

// The history and the rotating bank are one state stored two ways round.
bool transposes_agree(const Fluke9010History& h, const BitSignatureBank& bank) {
    for (unsigned k = 0; k < 16; ++k) {
        for (unsigned i = 0; i < 8; ++i) {
            // Bit i of entry k must be bit k of register i, checked for all 128 bits.
            if (((h.entries[k] >> i) & 1U) != ((bank.entries[i] >> k) & 1U)) return false;
        }
    }
    return true;
}

// Random images of random length, fixed seed: these catch a wrong tap, a
// wrong rotation or a wrong reading order that a single worked value may miss.
TEST(SignatureProperties, HoldOnRandomImages) {
    test::SplitMix64 rng{2026};
    for (int round = 0; round < 300; ++round) {
        const std::size_t length = rng.next() % 700;
        Bytes image = rng.bytes(length);
        // A third of the rounds keep the random bytes and the other two thirds get a restricted
        // shape, for which the whole-image registers have a simple known relation below.
        if (round % 3 == 1) {
            for (auto& b : image) b = b & 1U;  // only 00 and 01
        } else if (round % 3 == 2) {
            for (auto& b : image) b = (b & 1U) != 0 ? 0xFF : 0x00;  // only 00 and FF
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(length) + " bytes");

        Fluke9010History history;
        BitSignatureBank rotating, catbox;
        bool agree = true;
        for (std::uint8_t b : image) {
            fluke9010_feed(history, b);
            fluke9010a_feed(rotating, b);
            catbox_feed(catbox, b);
            // One flag gathers the result for the image, and once it is false the comparison is
            // skipped for the remaining bytes.
            agree = agree && transposes_agree(history, rotating);
        }
        EXPECT_TRUE(agree);
        EXPECT_EQ(fluke9010_signature(history), fluke9010a_signature(rotating));

        // After its first plane each whole-image register is a CatBox register.
        EXPECT_EQ(fluke9100_feed(0, 7, image.data(), image.size()), catbox.entries[7]);
        EXPECT_EQ(fluke9100_feed(0, 0, image.data(), image.size()), catbox.entries[0]);

        // One more than the size feeds the image in a single call and keeps the piece size above
        // zero even for an empty image.
        const WholeImage w = fluke9100_of(image, image.size() + 1);
        if (round % 3 == 0) {
            Signature forward = 0, backward = 0;
            for (unsigned bit = 8; bit-- > 0;) forward = test::plane_by_steps(forward, bit, image.data(), length);
            for (unsigned bit = 0; bit < 8; ++bit) backward = test::plane_by_steps(backward, bit, image.data(), length);
            EXPECT_EQ(w.forward, forward);
            EXPECT_EQ(w.backward, backward);
        } else if (round % 3 == 1) {
            // With only 00 and 01, planes 7 to 1 are all zero and leave the zero register alone,
            // so the forward result is that of plane 0 by itself.
            EXPECT_EQ(w.forward, catbox.entries[0]);
        } else {
            // With only 00 and FF the eight planes are identical, so their order cannot matter.
            EXPECT_EQ(w.forward, w.backward);
        }
    }
}

TEST(SignatureStepPower, IsThePowerOfOneStep) {
    // A^0 = I; A^1 is one clock with data 0; the polynomial is primitive, so
    // the register runs through all 65535 non-zero values and A^65535 = I.
    SignatureMatrix identity;
    // Column j is what the matrix makes of a register with just bit j set, so the identity has
    // that same bit in it.
    for (unsigned j = 0; j < 16; ++j) identity.columns[j] = static_cast<std::uint16_t>(1U << j);
    EXPECT_EQ(signature_step_power(0).columns, identity.columns);
    EXPECT_EQ(signature_step_power(65535).columns, identity.columns);
    test::SplitMix64 rng{31};
    for (int round = 0; round < 50; ++round) {
        const auto r = static_cast<Signature>(rng.next());
        EXPECT_EQ(signature_matrix_apply(signature_step_power(1), r), signature_shift_step(r, 1, 0));
        Signature stepped = r;
        for (int k = 0; k < round; ++k) stepped = signature_shift_step(stepped, 1, 0);
        EXPECT_EQ(signature_matrix_apply(signature_step_power(static_cast<std::uint64_t>(round)), r), stepped);
    }
    // Far apart exponents, past 2^32, and none of them a multiple of 65535.
    for (int round = 0; round < 200; ++round) {
        // Shifting by a random amount spreads the exponents over many sizes, where plain draws
        // would nearly all be close to 64 bits long.
        const std::uint64_t m = rng.next() >> (rng.next() % 64), n = rng.next() >> (rng.next() % 64);
        // Pairs whose sum would overflow are passed over. The wrapped sum is 2^64 too small, and
        // as 2^64 leaves 1 modulo 65535, the power would be one step off.
        if (m > ~std::uint64_t{0} - n) continue;
        EXPECT_EQ(signature_step_power(m + n).columns,
                  signature_matrix_product(signature_step_power(m), signature_step_power(n)).columns)
            << m << " + " << n;
        // The table form, which takes the exponent modulo 65535.
        const auto r = static_cast<Signature>(rng.next());
        EXPECT_EQ(signature_step_power_apply(r, m), signature_matrix_apply(signature_step_power(m), r)) << m;
    }
}

// The conversion sees a finished CatBox register and not the image or its length, so it has to
// hold for all these lengths alike, among them those around the register's 16 bits and its period
// of 65535.
TEST(Nop6502FromCatBox, EqualsTheNopBankOfTheSameBytes) {
    test::SplitMix64 rng{32};
    for (std::size_t n : {0, 1, 2, 15, 16, 17, 100, 65535, 65536, 70001}) {
        const Bytes image = rng.bytes(n);
        BitSignatureBank catbox, nop;
        for (std::uint8_t b : image) {
            catbox_feed(catbox, b);
            nop6502_feed(nop, b);
        }
        for (unsigned bit = 0; bit < 8; ++bit) {
            EXPECT_EQ(nop6502_from_catbox(catbox.entries[bit]), nop.entries[bit]) << n << " bytes, bit " << bit;
        }
    }
}

// The prediction gets the CatBox bank and the length, never the image. That is enough because the
// step is linear under XOR: a plane of n bytes multiplies the incoming register by A^n and adds
// that plane's own CatBox register.
TEST(Fluke9100Predict, EqualsTheReReadPlanes) {
    std::vector<std::pair<const char*, Bytes>> images = {
        {"empty", test::empty_image()}, {"01", test::one_byte_image()}, {"digits", test::digits_image()},
        {"ramp", test::ramp_image()},   {"erased", test::erased_image()},
    };
    test::SplitMix64 rng{32};
    // Where the power's bits, the fast feed's groups and the read blocks turn over.
    for (std::size_t n : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{65535},
                          std::size_t{65536}, std::size_t{65537}, std::size_t{3} << 20}) {
        // At 65535 bytes A^n is the identity, so both orders come down to the XOR of the eight
        // CatBox registers; at 65536 it acts as a single clock, and the order counts again.
        images.emplace_back("random", rng.bytes(n));
    }
    for (const auto& [name, image] : images) {
        SCOPED_TRACE(std::string(name) + ", " + std::to_string(image.size()) + " bytes");
        BitSignatureBank catbox;
        for (std::uint8_t b : image) catbox_feed(catbox, b);
        // These are the slow values to compare with, from eight readings of the image in each
        // direction.
        const WholeImage w = fluke9100_of(image, 4096);
        const Fluke9100Signatures p = fluke9100_predict(catbox, image.size());
        EXPECT_EQ(p.fluke9100, w.forward);
        EXPECT_EQ(p.fluke9100_backwards, w.backward);
    }
}

} // namespace
} // namespace romsig
