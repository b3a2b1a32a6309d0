/*
 * Checks the text forms of driver values: two 32-bit version words split into four 16-bit parts,
 * upper half first; a loader version as its high byte, a dot and its low byte, both decimal; and
 * PLD ids 0 to 7 mapped to fixed names, any other id to UNKNOWN.
 */
#include <gtest/gtest.h>

#include "session/Session.h"

namespace kest {
namespace {

TEST(VersionText, FourSixteenBitPartsUpperHalfFirst)
{
    EXPECT_EQ(FormatVersion(1u << 16 | 2u, 3u << 16 | 4u), "1.2.3.4");
    EXPECT_EQ(FormatVersion(0, 0), "0.0.0.0");
    // 0x0001FFFF splits into 1 and 65535, upper half first.
    EXPECT_EQ(FormatVersion(0xFFFFFFFFu, 0x0001FFFFu), "65535.65535.1.65535");
}

TEST(LoaderVersionText, MajorAndMinorByteNeverPadded)
{
    // 0x010A gives 1 and 10, the minor byte shown in decimal.
    EXPECT_EQ(FormatLoaderVersion(0x010A), "1.10");
    EXPECT_EQ(FormatLoaderVersion(0x0203), "2.3");
    EXPECT_EQ(FormatLoaderVersion(0x0000), "0.0");
    EXPECT_EQ(FormatLoaderVersion(0xFFFF), "255.255");
}

// Each id shows its own name: a literal table, so that two swapped names are caught.
TEST(PldIdName, EightNamesThenUnknown)
{
    const char* const names[] = {"Blank",           "Bootstrap",     "NAND x8 single", "NAND x8 dual",
                                 "NAND x16 single", "NAND x16 dual", "Bus probe",      "Factory test"};
    for (std::uint16_t id = 0; id < 8; ++id)
        EXPECT_EQ(PldIdName(id), names[id]) << id;
    for (std::uint16_t id : {8, 9, 255, 65535})
        EXPECT_EQ(PldIdName(id), "UNKNOWN") << id;
}

}  // namespace
}  // namespace kest
