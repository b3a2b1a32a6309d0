// compare and merge from the command line: their lines, exit codes and JSON figures.
// No programmer is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <vector>
#include <string>

#include <nlohmann/json.hpp>

#include "CliFolder.h"
#include "dump/DumpFamily.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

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

// The files of a folder and their contents, to see that a refused run changed none.
std::map<std::string, std::string> FolderContents()
{
    std::map<std::string, std::string> contents;
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        contents[name] = fs::is_regular_file(entry.symlink_status()) ? ReadFile(name) : "(no file)";
    }
    return contents;
}

// What the tools refuse is bad input: exit code 2, the reason, and every file as it was.
TEST(DumpTools, RefusedInputExitsWithTwoAndChangesNoFile)
{
    SimFolder folder(kSmallChips);
    for (const char* name : {"r1.bin", "r2.bin", "r3.bin"})
        WriteFile(name, Dump());
    const CliRun made = RunCli({"merge", "da.bin", "r1.bin", "r2.bin", "r3.bin"});
    ASSERT_EQ(made.code, 0) << made.err;
    WriteFile("e1.bin", "");
    WriteFile("e2.bin", "");
    fs::create_directory("adir");
    // A read of d.bin that was stopped after one sector.
    WriteDump("d.bin.part", 1);
    DumpFamily("d.bin").WritePartRecord({0x00EC, 0, 0, 3, 3, 1, 1});
    const std::string partial = "The file d.bin.part holds sector 0 of Flash 0 (chip ID 0x00EC) from an earlier read "
                                "that did not finish, which making d.bin would discard: continue that read (read "
                                "--resume) or discard it (read --restart) first, or choose another output.";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    std::vector<Case> cases = {
        {{"convert", "--data-only", "da.bin", "da.bin.json"},
         "The output da.bin.json is the manifest kept beside the input dump da.bin."},
        {{"merge", "da.bin.json", "da.bin", "r2.bin", "r3.bin"},
         "The output da.bin.json is the manifest kept beside the read da.bin."},
        {{"convert", "--data-only", "r1.bin", "d.bin"}, partial},
        {{"merge", "d.bin", "r1.bin", "r2.bin", "r3.bin"}, partial},
        {{"merge", "adir", "r1.bin", "r2.bin", "r3.bin"},
         "Cannot create file adir. " + std::make_error_code(std::errc::is_a_directory).message() + "."},
        {{"compare", "e1.bin", "e2.bin"}, "The file e1.bin is empty: a dump holds at least one page of 2112 bytes."},
        {{"convert", "--spare-only", "e1.bin", "e.img"},
         "The file e1.bin is empty: a dump holds at least one page of 2112 bytes."},
    };
#ifndef _WIN32
    cases.push_back({{"merge", "/dev/null", "r1.bin", "r2.bin", "r3.bin"},
                     "Cannot create file /dev/null. Not a regular file."});
    ASSERT_EQ(mkfifo("fifo1", 0600), 0);
    cases.push_back({{"merge", "fifo1", "r1.bin", "r2.bin", "r3.bin"}, "Cannot create file fifo1. Not a regular file."});
#endif
    const std::map<std::string, std::string> before = FolderContents();
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& arg : c.args)
            label += arg + " ";
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.code, 2) << label;
        EXPECT_EQ(run.err, "marrowfen-cli: " + c.error + "\n") << label;
        EXPECT_TRUE(FolderContents() == before) << label;
    }
    // The manifest is still the one of da.bin.
    EXPECT_EQ(RunCli({"compare", "da.bin", "r1.bin"}).code, 0);
}

// A merged dump whose manifest cannot be written (a folder takes the draft's name, as a
// full disk would refuse it) is a run that ended with a problem, and the manifest of the
// earlier m.bin does not stay beside the new one.
TEST(DumpTools, AMergeThatCouldNotWriteItsManifestExitsWithOne)
{
    SimFolder folder(kSmallChips);
    WriteFile("r0.bin", Dump(1, 0x01));
    WriteFile("r1.bin", Dump());
    WriteFile("r2.bin", Dump());
    ASSERT_EQ(RunCli({"merge", "m.bin", "r0.bin", "r1.bin", "r2.bin"}).code, 0);
    WriteFile("r0.bin", Dump(2, 0x01));
    fs::create_directory("m.bin.json.new");

    const CliRun run = RunCli({"merge", "m.bin", "r0.bin", "r1.bin", "r2.bin"});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.out.find(" m.bin has no manifest.\n"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists("m.bin.json"));
    EXPECT_EQ(RunCli({"convert", "--data-only", "m.bin", "m.img"}).code, 0);
}

}  // namespace
}  // namespace kest::test
