// The compare of two dumps: the bit counts by direction and by data line, the sectors
// bad in one file only, and the verdict that names a failing data line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "SimFolder.h"
#include "base/Geometry.h"
#include "dump/DumpCompare.h"
#include "dump/DumpInput.h"
#include "dump/DumpManifest.h"
#include "dump/DumpToolReport.h"

namespace kest::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Whole sectors of a pattern that is neither blank nor marked bad.
Bytes Sectors(std::uint32_t count)
{
    Bytes bytes(std::size_t{count} * SectorSize);
    for (std::size_t at = 0; at < bytes.size(); ++at)
        bytes[at] = static_cast<std::uint8_t>(at * 7 + 1);
    for (std::uint32_t sector = 0; sector < count; ++sector)
        bytes[std::size_t{sector} * SectorSize + BadBlockByteOffset] = GoodBlockByte;
    return bytes;
}

LineCounts Lines(std::initializer_list<std::pair<int, std::uint64_t>> counts)
{
    LineCounts lines{};
    for (const auto& [line, count] : counts)
        lines[static_cast<std::size_t>(line)] = count;
    return lines;
}

TEST(LineVerdict, NamesOnlyLinesThatCarryMostFlips)
{
    struct Case {
        const char* what;
        LineCounts data;
        LineCounts spare;
        std::vector<int> lines;
        unsigned percent;
    };
    const LineCounts none{};
    const std::vector<Case> cases = {
        {"no flips", none, none, {}, 0},
        {"too few flips to tell a line from chance", Lines({{3, 31}}), none, {}, 0},
        {"one line alone", Lines({{3, 100}}), none, {3}, 100},
        {"one line and some noise", Lines({{3, 87}, {0, 2}, {1, 2}, {2, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 1}}), none,
         {3}, 87},
        {"half on one line is most", Lines({{5, 50}, {0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 10}}), none, {5}, 50},
        {"just under half names none", Lines({{5, 49}, {0, 11}, {1, 10}, {2, 10}, {3, 10}, {4, 10}}), none, {}, 0},
        {"two long wires", Lines({{1, 45}, {6, 45}, {0, 5}, {2, 5}}), none, {1, 6}, 90},
        {"a second line of a fifth joins the first", Lines({{2, 55}, {4, 20}, {0, 13}, {1, 12}}), none, {2, 4}, 75},
        {"a second line under a fifth stays out", Lines({{2, 55}, {4, 19}, {0, 13}, {1, 13}}), none, {2}, 55},
        {"two lines short of three fifths", Lines({{0, 30}, {7, 29}, {1, 14}, {2, 14}, {3, 13}}), none, {}, 0},
        {"an even spread", Lines({{0, 20}, {1, 20}, {2, 20}, {3, 20}, {4, 20}, {5, 20}, {6, 20}, {7, 20}}), none, {},
         0},
        {"data and spare ride the same wires", Lines({{7, 20}}), Lines({{7, 20}}), {7}, 100},
        {"spare flips alone", none, Lines({{4, 40}, {0, 8}}), {4}, 83},
        {"equal lines: the lower first", Lines({{6, 40}, {2, 40}}), none, {2, 6}, 100},
    };
    for (const Case& c : cases) {
        const LineVerdict verdict = JudgeDataLines(c.data, c.spare);
        EXPECT_EQ(verdict.lines, c.lines) << c.what;
        if (!c.lines.empty()) {
            EXPECT_EQ(verdict.percent, c.percent) << c.what;
        }
    }
}

TEST(LineVerdict, SaysWhichContactToCheck)
{
    EXPECT_EQ(VerdictText({{3}, 87}), "87 % of the differing bits are on data line 3 (IO3): check that line's contact.");
    EXPECT_EQ(VerdictText({{1, 6}, 90}),
              "90 % of the differing bits are on data lines 1 (IO1) and 6 (IO6): check those lines' contacts.");
    EXPECT_EQ(VerdictText({}), "");
}

// Random flips over whole pages, as worn cells give them: never a verdict, however many.
// A weak line under the same noise is still found.
TEST(LineVerdict, RandomFlipsNameNoLineButAWeakLineStandsOut)
{
    for (const std::uint32_t flips : {32U, 40U, 64U, 200U, 1000U, 20000U}) {
        // Pages enough that flips seldom land on a bit twice and undo each other.
        const std::size_t pages = 4 + flips / 50;
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            std::mt19937 random(seed * 7919 + flips);
            const Bytes a(pages * PageSize, 0x5A);
            Bytes b = a;
            std::uniform_int_distribution<std::size_t> byte(0, b.size() - 1);
            std::uniform_int_distribution<int> bit(0, 7);
            for (std::uint32_t flip = 0; flip < flips; ++flip)
                b[byte(random)] ^= static_cast<std::uint8_t>(1U << bit(random));
            BitTally noise;
            TallyPages(a.data(), b.data(), a.size(), noise);
            EXPECT_TRUE(JudgeDataLines(noise.dataLines, noise.spareLines).lines.empty())
                << flips << " random flips, seed " << seed;

            Bytes weak = b;
            for (std::uint32_t flip = 0; flip < flips * 2; ++flip)
                weak[byte(random)] ^= 1U << 3;
            BitTally withWeakLine;
            TallyPages(a.data(), weak.data(), a.size(), withWeakLine);
            if (withWeakLine.Bits() >= kVerdictMinimumFlips) {
                EXPECT_EQ(JudgeDataLines(withWeakLine.dataLines, withWeakLine.spareLines).lines, std::vector<int>{3})
                    << flips << " random flips and a weak line 3, seed " << seed;
            }
        }
    }
}

// Bits flipped on either side of the data/spare border and of a page border land in
// their part, line and direction.
TEST(TallyPages, CountsEachFlipByPartLineAndDirection)
{
    Bytes a(2 * PageSize, 0x00);
    a[PageDataBytes] = 0xFF;  // first spare byte of page 0
    Bytes b = a;
    b[PageDataBytes - 1] |= 1U << 3;  // last data byte: 0->1 on line 3
    b[PageDataBytes] &= ~(1U << 7);   // first spare byte: 1->0 on line 7
    b[PageSize - 1] |= 1U << 0;       // last spare byte of page 0: 0->1 on line 0
    b[PageSize] |= 0x03;              // first data byte of page 1: 0->1 on lines 0 and 1

    BitTally tally;
    TallyPages(a.data(), b.data(), a.size(), tally);
    EXPECT_EQ(tally.bits0To1, 4U);
    EXPECT_EQ(tally.bits1To0, 1U);
    EXPECT_EQ(tally.dataLines, Lines({{0, 1}, {1, 1}, {3, 1}}));
    EXPECT_EQ(tally.spareLines, Lines({{0, 1}, {7, 1}}));
}

TEST(CompareDumps, ReportsEqualDifferingAndBadInOneOnlySectors)
{
    SimFolder folder;
    Bytes a = Sectors(4);
    // Sector 1: three bits on line 2, in data and spare, two of them 0->1.
    const std::size_t one = SectorSize;
    a[one + 10] = 0x00;
    a[one + 70000] = 0x04;
    a[one + PageDataBytes + 3] = 0x00;
    Bytes b = a;
    for (const std::size_t at : {one + 10, one + 70000, one + PageDataBytes + 3})
        b[at] ^= 1U << 2;
    // Sector 3: marked bad in B only; its other differences do not count.
    b[3 * SectorSize + BadBlockByteOffset] = BadBlockMark;
    b[3 * SectorSize + 100] ^= 0xFF;
    WriteBytes("a.bin", a);
    WriteBytes("b.bin", b);

    const CompareResult result = CompareDumps("a.bin", "b.bin");
    EXPECT_FALSE(result.Equal());
    EXPECT_EQ(result.sectors, 4U);
    EXPECT_EQ(result.DifferingSectors(), std::vector<std::uint32_t>{1});
    EXPECT_EQ(result.badInOneOnly, std::vector<std::uint32_t>{3});
    EXPECT_EQ(result.tally.Bits(), 3U);
    EXPECT_EQ(result.differing.at(0).Bits(), 3U);
    EXPECT_EQ(result.tally.dataLines, Lines({{2, 2}}));
    EXPECT_EQ(result.tally.spareLines, Lines({{2, 1}}));
    EXPECT_EQ(result.tally.bits0To1, 2U);
    EXPECT_EQ(result.tally.bits1To0, 1U);
    EXPECT_TRUE(result.verdict.lines.empty());  // three flips say nothing

    const CompareResult same = CompareDumps("a.bin", "a.bin");
    EXPECT_TRUE(same.Equal());
    EXPECT_EQ(same.sectors, 4U);
}

// With a manifest, a sector is bad as the manifest lists it, as convert counts it.
TEST(CompareDumps, TakesBadSectorsFromTheManifest)
{
    SimFolder folder;
    const Bytes a = Sectors(3);
    WriteBytes("a.bin", a);
    WriteBytes("b.bin", a);
    DumpManifest manifest;
    manifest.firstSector = 10;
    manifest.sectors = 3;
    manifest.badSectors = {11};
    WriteManifestOf("b.bin", manifest);

    const CompareResult result = CompareDumps("a.bin", "b.bin");
    EXPECT_EQ(result.badInOneOnly, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(result.differing.empty());
}

TEST(CompareDumps, RefusesInputThatIsNoPairOfDumps)
{
    SimFolder folder;
    WriteBytes("a.bin", Sectors(2));
    WriteBytes("short.bin", Sectors(1));
    WriteBytes("cut.bin", Bytes(SectorSize + 5, 0xFF));
    WriteBytes("e1.bin", {});
    WriteBytes("e2.bin", {});
    struct Case {
        std::string a;
        std::string b;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a.bin", "missing.bin", "Cannot open file missing.bin"},
        {"a.bin", "short.bin", "The files a.bin (270336 bytes) and short.bin (135168 bytes) differ in size"},
        {"a.bin", "cut.bin",
         "The file cut.bin holds 135173 bytes, which is no whole number of pages of 2112 bytes (2048 data and 64 "
         "spare bytes)"},
        // Two empty files have nothing to compare: no page, no dump.
        {"e1.bin", "e2.bin", "The file e1.bin is empty: a dump holds at least one page of 2112 bytes"},
    };
    for (const Case& c : cases) {
        try {
            CompareDumps(c.a, c.b);
            ADD_FAILURE() << c.message;
        } catch (const DumpInputError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(CompareDumps, StopsWhenTheProgressSaysSo)
{
    SimFolder folder;
    WriteBytes("a.bin", Sectors(5));
    WriteBytes("b.bin", Sectors(5));
    std::uint64_t calls = 0;
    const CompareResult result = CompareDumps("a.bin", "b.bin", [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, 5U * SectorSize);
        EXPECT_LE(done, total);
        return ++calls < 2;
    });
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.sectors, 2U);
    // The sectors compared are equal, but the rest was never looked at.
    EXPECT_FALSE(result.Equal());
}

TEST(CompareReport, SaysEachOutcomeInOneSentence)
{
    CompareResult differing;
    differing.sectors = 9;
    differing.differing = {{3, 4, 1}};
    differing.tally.bits0To1 = 4;
    differing.tally.bits1To0 = 1;
    CompareResult badOnly;
    badOnly.sectors = 9;
    badOnly.badInOneOnly = {4};
    CompareResult both = differing;
    both.badInOneOnly = {4, 7};
    CompareResult equal;
    equal.sectors = 9;
    CompareResult stopped;
    stopped.sectors = 2;
    stopped.stopped = true;
    const std::vector<std::pair<CompareResult, std::string>> cases = {
        {equal, "a and b are equal: 9 sector/s."},
        {differing, "a and b differ in 1 of 9 sector/s (3): 4 bit/s 0->1, 1 bit/s 1->0."},
        {badOnly, "a and b differ: 1 of 9 sector/s bad in one file only (4)."},
        {both, "a and b differ in 1 of 9 sector/s (3): 4 bit/s 0->1, 1 bit/s 1->0; 2 sector/s bad in one file "
               "only (4, 7)."},
        {stopped, "Compare stopped after 2 sector/s."},
    };
    for (const auto& [result, line] : cases)
        EXPECT_EQ(CompareReport("a", "b", result), line);
}

}  // namespace
}  // namespace kest::test
