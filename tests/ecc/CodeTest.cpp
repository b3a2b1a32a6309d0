// The codes against slow references written here from their definitions: the Hamming
// parities bit by bit, BCH codewords by evaluating the received polynomial at α^i in a
// field multiplied out by shifts, never by the code's own tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "dump/ecc/BchCode.h"
#include "dump/ecc/CarrylessFold.h"
#include "dump/ecc/EccScheme.h"
#include "dump/ecc/GaloisField.h"
#include "dump/ecc/HammingCode.h"

namespace kest::ecc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds deterministic bytes from mt19937 with the given seed, each byte the low eight bits of one
// draw. The same seed always gives the same bytes, so a failing case can be rerun exactly.
Bytes RandomBytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// --- Hamming -------------------------------------------------------------------------

// The SmartMedia ECC from its definition: LP(2k)/LP(2k+1) the parity of the bytes whose
// index has bit k clear/set, CP the column parities, all stored inverted.
Bytes ReferenceHamming(const Bytes& data, HammingOrder order)
{
    // Only 512-byte steps get nine address bits; any other size is treated as 256 bytes with
    // eight.
    const int addressBits = data.size() == 512 ? 9 : 8;
    auto bit = [&](std::size_t byte, int b) { return (data[byte] >> b) & 1; };
    // lp[2k] collects the parity of bits in bytes whose index has bit k clear, and lp[2k+1] those
    // with bit k set. Each data bit therefore flips one member of every pair. For example, any bit
    // of byte 5 (binary 101) feeds lp[1], lp[2], lp[5], lp[6] and so on.
    std::vector<int> lp(2 * addressBits, 0);
    for (std::size_t byte = 0; byte < data.size(); ++byte)
        for (int b = 0; b < 8; ++b)
            for (int k = 0; k < addressBits; ++k)
                lp[2 * k + ((byte >> k) & 1)] ^= bit(byte, b);
    // Each set lists the bit positions one column parity covers: even bits, odd bits, then two
    // kinds of pairs, then the low and high halves.
    const std::vector<std::vector<int>> columns = {{0, 2, 4, 6}, {1, 3, 5, 7}, {0, 1, 4, 5},
                                                   {2, 3, 6, 7}, {0, 1, 2, 3}, {4, 5, 6, 7}};
    std::vector<int> cp(6, 0);
    for (int k = 0; k < 6; ++k)
        for (std::size_t byte = 0; byte < data.size(); ++byte)
            for (int b : columns[k])
                cp[k] ^= bit(byte, b);
    // The sixteen line parities LP0..LP15 fill the first two bytes, and the six column parities
    // fill bits 2..7 of the third byte.
    std::uint8_t low = 0, high = 0, third = 0;
    for (int k = 0; k < 8; ++k) {
        low |= static_cast<std::uint8_t>(lp[k] << k);
        high |= static_cast<std::uint8_t>(lp[8 + k] << k);
    }
    for (int k = 0; k < 6; ++k)
        third |= static_cast<std::uint8_t>(cp[k] << (k + 2));
    // With nine address bits, the last two line parities take bits 0 and 1 of the third byte.
    third |= addressBits == 9 ? static_cast<std::uint8_t>(lp[16] | lp[17] << 1) : 0;
    Bytes ecc = {static_cast<std::uint8_t>(~low), static_cast<std::uint8_t>(~high), static_cast<std::uint8_t>(~third)};
    // With eight address bits those two bits carry nothing. They are set after inversion, so they
    // are 1 in every code and match the erased FF FF FF.
    if (addressBits == 8)
        ecc[2] |= 0x03;
    // Swapped order exchanges only the first two bytes; the third stays in place.
    if (order == HammingOrder::Swapped)
        std::swap(ecc[0], ecc[1]);
    return ecc;
}

// For both step sizes and both byte orders, compares Encode with the reference over 20 random
// steps. It then checks that any single flipped bit, anywhere in the data or the parity, is
// corrected back to exactly the clean data and ECC.
TEST(Hamming, EncodesAsTheDefinitionAndCorrectsOneBitAnywhere)
{
    for (std::uint32_t step : {256U, 512U})
        for (HammingOrder order : {HammingOrder::SmartMedia, HammingOrder::Swapped}) {
            SCOPED_TRACE(std::to_string(step) + " " + HammingOrderName(order));
            const HammingCode code(step, order);
            for (std::uint32_t seed = 1; seed <= 20; ++seed) {
                const Bytes data = RandomBytes(step, seed);
                Bytes ecc(3);
                code.Encode(data.data(), ecc.data());
                ASSERT_EQ(ecc, ReferenceHamming(data, order));
                ASSERT_TRUE(code.IsCodeword(data.data(), ecc.data()));
            }
            // An erased step is a codeword: FF FF FF.
            const Bytes erased(step, 0xFF);
            Bytes ecc(3);
            code.Encode(erased.data(), ecc.data());
            EXPECT_EQ(ecc, Bytes(3, 0xFF));

            // Every single bit of data and of the line and column parities.
            const Bytes data = RandomBytes(step, 99);
            Bytes clean(3);
            code.Encode(data.data(), clean.data());
            // 512-byte steps use all 24 ECC bits; 256-byte steps use 22, because byte C's bits 0
            // and 1 are fixed.
            const std::uint32_t eccBits = step == 512 ? 24 : 22;
            for (std::uint32_t flip = 0; flip < step * 8 + eccBits; ++flip) {
                Bytes d = data, e = clean;
                if (flip < step * 8)
                    d[flip / 8] ^= static_cast<std::uint8_t>(1U << (flip % 8));
                else {
                    const std::uint32_t at = flip - step * 8;  // skips byte C's two fixed bits
                    // For 256-byte steps, ECC bits 16 and 17 are skipped. An offset of 16
                    // therefore maps to bit 18, the first column parity.
                    const std::uint32_t eccBit = step == 512 ? at : (at < 16 ? at : at + 2);
                    e[eccBit / 8] ^= static_cast<std::uint8_t>(1U << (eccBit % 8));
                }
                const StepOutcome outcome = code.Correct(d.data(), e.data());
                // A flip in the ECC also counts as one corrected bit, and the ECC buffer must be
                // restored as well as the data.
                ASSERT_EQ(outcome.kind, StepOutcome::Kind::Corrected) << flip;
                ASSERT_EQ(outcome.bits, 1U);
                ASSERT_EQ(d, data) << flip;
                ASSERT_EQ(e, clean) << flip;
            }
        }
}

// Two distinct flipped bits among the 4096 data bits of a 512-byte step must be reported
// uncorrectable, not taken for a single error. Neither buffer may be changed.
TEST(Hamming, TwoFlipsAreDetectedAndLeftAsRead)
{
    const HammingCode code(512, HammingOrder::SmartMedia);
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        Bytes data = RandomBytes(512, 1000 + round);
        Bytes ecc(3);
        code.Encode(data.data(), ecc.data());
        const std::uint32_t a = random() % 4096;
        std::uint32_t b = random() % 4096;
        // Forces the second bit to differ from the first; otherwise the two flips would cancel and
        // the step would read as clean.
        if (b == a)
            b = (a + 1) % 4096;
        data[a / 8] ^= static_cast<std::uint8_t>(1U << (a % 8));
        data[b / 8] ^= static_cast<std::uint8_t>(1U << (b % 8));
        const Bytes read = data, readEcc = ecc;
        ASSERT_EQ(code.Correct(data.data(), ecc.data()).kind, StepOutcome::Kind::Uncorrectable);
        ASSERT_EQ(data, read);
        ASSERT_EQ(ecc, readEcc);
    }
}

// --- BCH -------------------------------------------------------------------------------

// GF(2^m) multiplied out by shift and reduce.
std::uint32_t SlowMul(std::uint32_t a, std::uint32_t b, int m, std::uint32_t polynomial)
{
    // Shift-and-add multiplication. Each set bit of b adds the current a, and a is doubled and
    // reduced by the polynomial whenever it reaches degree m. For example, with m = 3 and
    // polynomial 0b1011, doubling 0b100 gives 0b1000, which reduces to 0b011.
    std::uint32_t product = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1U)
            product ^= a;
        a <<= 1;
        if (a >> m)
            a ^= polynomial;
    }
    return product;
}

// The received word as a polynomial, the data's first bit the highest degree and the
// parity's last bit x^0, evaluated at α^i for i = 1..2t by Horner: all zero for a codeword.
bool SlowIsCodeword(const Bytes& data, const Bytes& ecc, std::uint32_t parityBits, std::uint32_t t, int m,
                    std::uint32_t polynomial)
{
    // The data bits go first, most significant bit of each byte first. Only parityBits bits of the
    // ECC follow, so padding bits at the end of the last ECC byte are never read.
    std::vector<int> bits;
    for (std::uint8_t byte : data)
        for (int b = 7; b >= 0; --b)
            bits.push_back((byte >> b) & 1);
    for (std::uint32_t p = 0; p < parityBits; ++p)
        bits.push_back((ecc[p / 8] >> (7 - p % 8)) & 1);
    // alpha is multiplied by 2 (the element x) once per round, giving α^1, α^2, up to α^(2t).
    std::uint32_t alpha = 1;
    for (std::uint32_t i = 1; i <= 2 * t; ++i) {
        alpha = SlowMul(alpha, 2, m, polynomial);
        std::uint32_t value = 0;
        for (int bit : bits)
            value = SlowMul(value, alpha, m, polynomial) ^ static_cast<std::uint32_t>(bit);
        if (value != 0)
            return false;
    }
    return true;
}

// One code under test: field degree m, number of correctable bits t, and data bytes per step.
struct BchCase {
    int m;
    std::uint32_t t;
    std::uint32_t step;
};

// Every case keeps step*8 + m*t below 2^m, the longest word a code over GF(2^m) allows. For
// example, 4096 + 312 < 8192, and 8192 + 336 < 16384.
const std::vector<BchCase> kBchCases = {
    {13, 1, 512}, {13, 2, 512}, {13, 4, 512}, {13, 8, 512}, {13, 24, 512},
    {14, 1, 512}, {14, 5, 1024}, {14, 8, 1024}, {14, 16, 1024}, {14, 24, 1024},
};

std::string Name(const BchCase& c)
{
    return "GF(2^" + std::to_string(c.m) + ") t=" + std::to_string(c.t) + " step " + std::to_string(c.step);
}

// Flips `count` distinct bits of data and parity, never a padding bit.
void Flip(Bytes& data, Bytes& ecc, std::uint32_t parityBits, std::uint32_t count, std::mt19937& random)
{
    // Uses a set so repeated draws cannot pick the same bit twice and cancel each other. Draws
    // continue until count distinct positions are chosen, so count must not exceed total.
    std::set<std::uint32_t> chosen;
    const std::uint32_t total = static_cast<std::uint32_t>(data.size() * 8) + parityBits;
    while (chosen.size() < count)
        chosen.insert(random() % total);
    for (std::uint32_t bit : chosen) {
        // Positions below the data's bit count fall in the data and the rest in the ECC. ECC
        // positions count from the first byte's most significant bit, the same order
        // SlowIsCodeword reads them in.
        Bytes& bytes = bit < data.size() * 8 ? data : ecc;
        const std::uint32_t at = bit < data.size() * 8 ? bit : bit - static_cast<std::uint32_t>(data.size() * 8);
        bytes[at / 8] ^= static_cast<std::uint8_t>(0x80U >> (at % 8));
    }
}

// For each case, checks the parity length of m*t bits and the byte count, and that Encode gives a
// word the slow reference accepts. It also checks that padding bits end up zero although the
// buffer was prefilled with 0xEE, and that one changed data bit makes IsCodeword fail.
TEST(Bch, CodewordsHaveEveryRootOfTheGenerator)
{
    for (const BchCase& c : kBchCases) {
        SCOPED_TRACE(Name(c));
        const std::uint32_t polynomial = DefaultPolynomial(c.m);
        const BchCode code(std::make_shared<GaloisField>(c.m, polynomial), c.t, c.step);
        ASSERT_EQ(code.ParityBits(), c.m * c.t);
        ASSERT_EQ(code.EccBytes(), BchEccBytes(c.m, c.t));
        for (std::uint32_t seed : {1U, 2U}) {
            const Bytes data = RandomBytes(c.step, seed);
            Bytes ecc(code.EccBytes(), 0xEE);
            code.Encode(data.data(), ecc.data());
            ASSERT_TRUE(SlowIsCodeword(data, ecc, code.ParityBits(), c.t, c.m, polynomial));
            // The mask keeps the low EccBytes*8 - ParityBits bits of the last byte, which are the
            // padding. For example, if m = 13 and t = 4 give 7 ECC bytes, the 52 parity bits leave
            // 4 padding bits.
            ASSERT_EQ(ecc.back() & ~(0xFFU << (code.EccBytes() * 8 - code.ParityBits())) & 0xFFU, 0U)
                << "padding bits are zero";
            ASSERT_TRUE(code.IsCodeword(data.data(), ecc.data()));
            Bytes other = data;
            other[c.step / 2] ^= 0x10;
            ASSERT_FALSE(code.IsCodeword(other.data(), ecc.data()));
        }
        // Written data of all 0xFF carries a code of its own, not 0xFF.
        const Bytes ones(c.step, 0xFF);
        Bytes ecc(code.EccBytes());
        code.Encode(ones.data(), ecc.data());
        EXPECT_TRUE(SlowIsCodeword(ones, ecc, code.ParityBits(), c.t, c.m, polynomial));
    }
}

// Corrects random flip counts within t, then exactly t. It then tries t+1 and t+3 flips, which
// must either be refused untouched or land on a true codeword.
TEST(Bch, CorrectsUpToTFlipsAndNeverPassesOffAWordThatIsNoCodeword)
{
    for (const BchCase& c : kBchCases) {
        SCOPED_TRACE(Name(c));
        const std::uint32_t polynomial = DefaultPolynomial(c.m);
        const BchCode code(std::make_shared<GaloisField>(c.m, polynomial), c.t, c.step);
        // Seeding by m and t keeps each case's flip positions the same from run to run.
        std::mt19937 random(c.m * 100 + c.t);
        const Bytes data = RandomBytes(c.step, c.t);
        Bytes clean(code.EccBytes());
        code.Encode(data.data(), clean.data());
        // Within t: the clean step exactly, the bits counted. 1, 2 and 3+ errors take
        // different root searches.
        for (std::uint32_t flips = 1; flips <= c.t; flips = flips < 3 ? flips + 1 : flips * 2) {
            for (int round = 0; round < 4; ++round) {
                Bytes d = data, e = clean;
                Flip(d, e, code.ParityBits(), flips, random);
                const StepOutcome outcome = code.Correct(d.data(), e.data());
                ASSERT_EQ(outcome.kind, StepOutcome::Kind::Corrected) << flips;
                ASSERT_EQ(outcome.bits, flips);
                ASSERT_EQ(d, data);
                ASSERT_EQ(e, clean);
            }
        }
        Bytes d = data, e = clean;
        Flip(d, e, code.ParityBits(), c.t, random);
        // One more draw of exactly t flips, because the doubling can pass over t itself: for t = 8
        // the loop stops at 6.
        EXPECT_EQ(code.Correct(d.data(), e.data()).bits, c.t) << "exactly t";
        // Beyond t: left as read, or a true codeword within t of what was read.
        for (std::uint32_t flips : {c.t + 1, c.t + 3}) {
            for (int round = 0; round < 6; ++round) {
                Bytes d = data, e = clean;
                Flip(d, e, code.ParityBits(), flips, random);
                const Bytes readData = d, readEcc = e;
                const StepOutcome outcome = code.Correct(d.data(), e.data());
                // An uncorrectable verdict must leave both buffers as read. Otherwise the code has
                // settled on some codeword, which must lie within t bits and pass the slow check.
                if (outcome.kind == StepOutcome::Kind::Uncorrectable) {
                    ASSERT_EQ(d, readData);
                    ASSERT_EQ(e, readEcc);
                    continue;
                }
                ASSERT_EQ(outcome.kind, StepOutcome::Kind::Corrected);
                ASSERT_LE(outcome.bits, c.t);
                ASSERT_TRUE(SlowIsCodeword(d, e, code.ParityBits(), c.t, c.m, polynomial));
            }
        }
    }
}

// The same data under two primitive polynomials of degree 13 must get different parity, and each
// code must decode with its own field.
TEST(Bch, OtherPrimitivePolynomialsMakeOtherCodes)
{
    // x^13+x^4+x^3+x+1 is the default; x^13+x^5+x^2+x+1 is primitive too.
    const std::uint32_t other = 0x2027;
    const BchCode standard(std::make_shared<GaloisField>(13, DefaultPolynomial(13)), 4, 512);
    const BchCode named(std::make_shared<GaloisField>(13, other), 4, 512);
    const Bytes data = RandomBytes(512, 5);
    Bytes a(standard.EccBytes()), b(named.EccBytes());
    standard.Encode(data.data(), a.data());
    named.Encode(data.data(), b.data());
    EXPECT_NE(a, b);
    EXPECT_TRUE(SlowIsCodeword(data, b, named.ParityBits(), 4, 13, other));
    Bytes d = data;
    d[17] ^= 0x21;
    d[300] ^= 0x80;
    // 0x21 flips two bits of byte 17 and 0x80 flips one bit of byte 300: three flips in all,
    // within t = 4.
    EXPECT_EQ(named.Correct(d.data(), b.data()).bits, 3U);
    EXPECT_EQ(d, data);
}

// The carry-less division against the tables, over every word's fold constant: a wrong
// constant shows as a wrong parity for data with a bit in that word.
TEST(Bch, CarrylessDivisionGivesTheTablesParity)
{
    // Without the processor support CarrylessFold checks for, BchCode divides only by tables, so
    // there is no second division to compare.
    if (!CarrylessFold::ProcessorHasIt())
        GTEST_SKIP() << "this processor divides by the tables alone";
    struct Case {
        int m;
        std::uint32_t polynomial;
    };
    // The patterns are two random steps, all ones and all zeros, then one pattern per byte holding
    // a single set bit. That bit's position cycles through the byte, so every word of the data has
    // a bit set in some pattern.
    std::vector<Bytes> patterns = {RandomBytes(1024, 7), RandomBytes(1024, 8), Bytes(1024, 0xFF), Bytes(1024, 0x00)};
    for (std::uint32_t byte = 0; byte < 1024; ++byte) {
        Bytes single(1024, 0x00);
        single[byte] = static_cast<std::uint8_t>(1U << (byte % 8));
        patterns.push_back(single);
    }
    for (const Case c : {Case{13, DefaultPolynomial(13)}, Case{13, 0x2027}, Case{14, DefaultPolynomial(14)}})
        for (std::uint32_t t : {1U, 2U, 5U, 8U, 13U, 16U, 24U})
            for (std::uint32_t step : {512U, 1024U}) {
                // Skips codes whose length step*8 + m*t reaches 2^m. For example, GF(2^13) with
                // 1024-byte steps is always skipped, since 8192 data bits alone reach 2^13.
                if (step * 8 + static_cast<std::uint32_t>(c.m) * t >= (1U << c.m))
                    continue;
                SCOPED_TRACE("GF(2^" + std::to_string(c.m) + ") " + HexText(c.polynomial) + " t=" + std::to_string(t) +
                             " step " + std::to_string(step));
                const auto field = std::make_shared<GaloisField>(c.m, c.polynomial);
                const BchCode fast(field, t, step);
                // Both codes share one field. The second is forced to divide by tables, and
                // Folds() tells the two apart.
                const BchCode tables(field, t, step, BchCode::Division::Tables);
                ASSERT_TRUE(fast.Folds());
                ASSERT_FALSE(tables.Folds());
                for (std::size_t n = 0; n < patterns.size(); ++n) {
                    // The single bits beyond this step's length say nothing new.
                    if (n >= 4 && n - 4 >= step)
                        break;
                    Bytes a(fast.EccBytes()), b(tables.EccBytes());
                    fast.Encode(patterns[n].data(), a.data());
                    tables.Encode(patterns[n].data(), b.data());
                    ASSERT_EQ(a, b) << "pattern " << n;
                    // The fast code must also accept the parity the table code produced.
                    ASSERT_TRUE(fast.IsCodeword(patterns[n].data(), b.data()));
                }
            }
}

// The constructor must throw EccSchemeError for each polynomial listed and accept the default
// polynomial of degree 14.
TEST(GaloisField, RefusesPolynomialsThatAreNotPrimitive)
{
    for (std::uint32_t polynomial : {0x2001U /* x^13+1 */, 0x201AU /* divisible by x */, 0x101BU /* degree 12 */})
        EXPECT_THROW(GaloisField(13, polynomial), EccSchemeError) << HexText(polynomial);
    EXPECT_NO_THROW(GaloisField(14, DefaultPolynomial(14)));
}

}  // namespace
}  // namespace kest::ecc
