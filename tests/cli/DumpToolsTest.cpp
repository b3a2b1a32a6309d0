// compare and merge from the command line: their lines, exit codes and JSON figures.
// No programmer is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "CliFolder.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;

// Three sectors of 0x5A; `flips` XORs bytes of sector 1 with a mask.
std::string Dump(unsigned flippedBytes = 0, std::uint8_t mask = 0)
{
    std::string dump(3 * kSector, '\x5A');
    for (unsigned byte = 0; byte < flippedBytes; ++byte)
        dump[kSector + 17 * byte] = static_cast<char>(0x5A ^ mask);
    return dump;
}

TEST(DumpTools, CompareSaysEqualOrNamesTheSectorsAndTheLine)
{
    SimFolder folder(kSmallChips);
    WriteFile("a.bin", Dump());
    WriteFile("same.bin", Dump());
    // 40 bytes with bit 3 flipped (0x5A has it set: 1->0), and one 0->1 on line 0.
    std::string worn = Dump(40, 0x08);
    worn[2 * kSector + 9] = '\x5B';
    WriteFile("b.bin", worn);

    const CliRun equal = RunCli({"compare", "a.bin", "same.bin"});
    EXPECT_EQ(equal.code, 0) << equal.err;
    EXPECT_EQ(equal.out, "a.bin and same.bin are equal: 3 sector/s.\n");

    const CliRun differ = RunCli({"compare", "a.bin", "b.bin"});
    EXPECT_EQ(differ.code, 1) << differ.err;
    EXPECT_EQ(differ.out,
              "a.bin and b.bin differ in 2 of 3 sector/s (1, 2): 1 bit/s 0->1, 40 bit/s 1->0. 97 % of the differing "
              "bits are on data line 3 (IO3): check that line's contact.\n");

    const CliRun json = RunCli({"--json", "compare", "a.bin", "b.bin"});
    EXPECT_EQ(json.code, 1);
    const nlohmann::json object = nlohmann::json::parse(json.out);
    EXPECT_EQ(object["exit_code"], 1);
    EXPECT_EQ(object["equal"], false);
    EXPECT_EQ(object["sectors"], 3);
    EXPECT_EQ(object["differing_sectors"], nlohmann::json({1, 2}));
    EXPECT_EQ(object["bits_0_to_1"], 1);
    EXPECT_EQ(object["bits_1_to_0"], 40);
    EXPECT_EQ(object["data_line_flips"], nlohmann::json({1, 0, 0, 40, 0, 0, 0, 0}));
    EXPECT_EQ(object["spare_line_flips"], nlohmann::json({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(object["suspect_lines"], nlohmann::json({3}));
    EXPECT_EQ(object["bad_in_one_only"], nlohmann::json::array());
    EXPECT_TRUE(folder.Journal().empty());
}

TEST(DumpTools, CompareRefusesDumpsOfDifferentSizes)
{
    SimFolder folder(kSmallChips);
    WriteDump("a.bin", 3);
    WriteDump("b.bin", 2);
    const CliRun run = RunCli({"--json", "compare", "a.bin", "b.bin"});
    EXPECT_EQ(run.code, 2);
    const nlohmann::json object = nlohmann::json::parse(run.out);
    EXPECT_EQ(object["error"], "The files a.bin (405504 bytes) and b.bin (270336 bytes) differ in size.");
}

TEST(DumpTools, MergeWritesTheMajorityAndNamesTheTies)
{
    SimFolder folder(kSmallChips);
    WriteFile("r0.bin", Dump(1, 0x01));
    WriteFile("r1.bin", Dump());
    WriteFile("r2.bin", Dump());

    const CliRun three = RunCli({"--json", "merge", "m.bin", "r0.bin", "r1.bin", "r2.bin"});
    EXPECT_EQ(three.code, 0) << three.err;
    const nlohmann::json object = nlohmann::json::parse(three.out);
    EXPECT_EQ(object["reads"], 3);
    EXPECT_EQ(object["disagreeing_sectors"], nlohmann::json({1}));
    EXPECT_EQ(object["tied_bits"], 0);
    EXPECT_EQ(ReadFile("m.bin"), Dump());
    EXPECT_TRUE(fs::exists("m.bin.json"));
    EXPECT_FALSE(fs::exists("m.bin.part"));

    // Two against two: the first read's bit, and where it lies.
    WriteFile("r3.bin", Dump(1, 0x01));
    const CliRun four = RunCli({"merge", "m.bin", "r0.bin", "r1.bin", "r2.bin", "r3.bin"});
    EXPECT_EQ(four.code, 0) << four.err;
    EXPECT_EQ(four.out,
              "Dump m.bin written: the majority of 4 reads over 3 sector/s; 1 sector/s where the reads disagreed "
              "(1); 1 bit/s without majority took the value of r0.bin (sector 1 offset 0 bit 0).\n");
    EXPECT_EQ(ReadFile("m.bin"), Dump(1, 0x01));
    EXPECT_TRUE(folder.Journal().empty());
}

}  // namespace
}  // namespace kest::test
