// A run the user stops: it ends at a sector boundary, logs the stop on the cycle of the
// first sector not done, leaves its log block unfinished and says how far it got.
#include "FlashFixture.h"

#include <filesystem>

#include "flash/DumpRead.h"
#include "flash/DumpWrite.h"
#include "flash/SectorErase.h"

namespace kest::test {
namespace {

enum class Kind { Erase, Read, Write };

struct StopCase {
    const char* name;
    Kind kind;
    std::uint32_t firstSector;
    std::uint32_t sectors;
    int stopAfter;            // sectors done when the stop is asked for
    const char* startTitle;
    const char* body;         // the log lines after the header
    const char* message;  // "{part}" stands for the partial dump's path
};

const StopCase kStopCases[] = {
    {"erase, with a bad block logged before the stop", Kind::Erase, 0, 8, 4, "START ERASE SECTORS PROCESS: ",
     "\n> Erase cycle #3/8, NAND Bad Block #1 found at Address: 270336 (dec)\n"
     "\n> Erase cycle #5/8, Stopped by the user\n",
     "Stopped by the user after 4 of 8 sectors."},
    {"read, stopped before its first sector", Kind::Read, 2, 5, 0, "START DUMP READING PROCESS: ",
     "\n> Read cycle #3/5, Stopped by the user\n", "Stopped by the user after 0 of 5 sectors."},
    {"read from a later sector", Kind::Read, 1, 6, 3, "START DUMP READING PROCESS: ",
     "\n> Read cycle #3/6, NAND Bad Block #1 found at Address: 270336 (dec)\n"
     "\n> Read cycle #5/6, Stopped by the user\n",
     "Stopped by the user after 3 of 6 sectors.\n\nThe 3 whole sector/s read are kept in {part}."},
    {"write, several sectors on either side", Kind::Write, 0, 8, 3, "START DUMP WRITING PROCESS: ",
     "\n> Write cycle #3/8, NAND Bad Block #1 found at Address: 270336 (dec)\n"
     "\n> Write cycle #4/8, Stopped by the user\n",
     "Stopped by the user after 3 of 8 sectors.\n\nWorked on: sectors 0 to 2.\nNot touched: sectors 3 to 7.\n\n"
     "1 NAND bad block/s has been skipped.\n0 File Dump bad block/s has been skipped.\n"
     "0 NAND Write Error/s has occured."},
    {"write, one sector on either side", Kind::Write, 4, 2, 1, "START DUMP WRITING PROCESS: ",
     "\n> Write cycle #6/2, Stopped by the user\n",
     "Stopped by the user after 1 of 2 sectors.\n\nWorked on: sector 4.\nNot touched: sector 5.\n\n"
     "0 NAND bad block/s has been skipped.\n0 File Dump bad block/s has been skipped.\n"
     "0 NAND Write Error/s has occured."},
    {"write, stopped before its first sector", Kind::Write, 3, 4, 0, "START DUMP WRITING PROCESS: ",
     "\n> Write cycle #4/4, Stopped by the user\n",
     "Stopped by the user after 0 of 4 sectors.\n\nWorked on: none.\nNot touched: sectors 3 to 6.\n\n"
     "0 NAND bad block/s has been skipped.\n0 File Dump bad block/s has been skipped.\n"
     "0 NAND Write Error/s has occured."},
};

class StoppedRun : public FlashFixture {
protected:
    RunEnd Run(const StopCase& c)
    {
        const std::uint32_t address = c.firstSector * kSector;
        switch (c.kind) {
        case Kind::Erase:
            return RunSectorErase(FlashFixture::Run(), {address, c.sectors}).end;
        case Kind::Read:
            return RunDumpRead(FlashFixture::Run(), {address, c.sectors * kSector, FilePath("dump.bin")}).end;
        case Kind::Write:
            return RunDumpWrite(FlashFixture::Run(), {address, c.sectors * kSector, FilePath("source.bin")}).end;
        }
        return RunEnd::Completed;
    }
};

TEST_F(StoppedRun, EndsAtTheBoundaryWithTheStopLineAndNoTrailer)
{
    for (const StopCase& c : kStopCases) {
        SCOPED_TRACE(c.name);
        Start("chip0.sectors = 8\nchip0.bad_blocks = 2");
        const std::string source = PatternSectors(0, 8);
        WriteFile(FilePath("source.bin"), source);
        const std::string chipBefore = ChipSectors(0, 8);
        host.stopAfterSteps = c.stopAfter;
        MarkCalls();

        EXPECT_EQ(Run(c), RunEnd::Stopped);

        EXPECT_EQ(Log(), Unfinished(c.startTitle, c.body));
        std::string message = c.message;
        if (std::size_t at = message.find("{part}"); at != std::string::npos)
            message.replace(at, 6, FilePath("dump.bin.part"));
        EXPECT_EQ(host.messages, std::vector<std::string>{message});
        EXPECT_EQ(host.steps, c.stopAfter);
        EXPECT_EQ(host.position, 0) << "the bar goes back to 0";
        // The progress line ends on how far the run got, with no time left, before the message.
        ASSERT_EQ(host.finalLines.size(), 1u);
        const std::string count = std::to_string(c.stopAfter) + " / " + std::to_string(c.sectors) + " sectors";
        EXPECT_EQ(host.finalLines[0].rfind(count, 0), 0u) << host.finalLines[0];
        EXPECT_EQ(host.finalLines[0].find("left"), std::string::npos) << host.finalLines[0];
        EXPECT_NE(host.finalLines[0].find("[0 messages before]"), std::string::npos) << host.finalLines[0];
        // No driver call reaches a sector at or past the border.
        const std::uint64_t border = std::uint64_t{c.firstSector + std::uint32_t(c.stopAfter)} * kSector;
        for (const std::string& call : Calls()) {
            const std::size_t comma = call.find(", ");
            if (comma == std::string::npos || call.rfind("KestFlashSetWVerify", 0) == 0)
                continue;
            EXPECT_LT(std::stoull(call.substr(comma + 2)), border) << call;
        }
        const std::uint32_t done = c.firstSector + std::uint32_t(c.stopAfter);
        if (c.kind == Kind::Read) {
            // The whole sectors read stay in the partial file; one with none is not left behind.
            EXPECT_FALSE(std::filesystem::exists(FilePath("dump.bin")));
            EXPECT_EQ(std::filesystem::exists(FilePath("dump.bin.part")), c.stopAfter > 0);
            EXPECT_TRUE(ReadFile(FilePath("dump.bin.part")) == ChipSectors(0, done).substr(c.firstSector * kSector));
        }
        if (c.kind == Kind::Write) {
            // Sector 2 is a bad block on the chip and is left alone.
            for (std::uint32_t sector = 0; sector < 8; ++sector) {
                bool restored = sector >= c.firstSector && sector < done && sector != 2;
                EXPECT_EQ(ChipSectors(sector, 1), (restored ? source : chipBefore).substr(sector * kSector, kSector))
                    << "sector " << sector;
            }
        }
        TearDown();
        host = FakeHost{};
        stampsTaken = 0;
    }
}

// A stopped restore never calls a sector restored that holds nothing from the file: the
// failed writes, the failed erases and the bad blocks of its near side are named.
TEST_F(StoppedRun, ARestoreNamesWhatFailedBeforeTheStop)
{
    Start("chip0.sectors = 8\nchip0.bad_blocks = 2\nchip0.erase_fails = 1\nfail.KestFlashWrite = call 1");
    WriteFile(FilePath("source.bin"), PatternSectors(0, 8));
    host.stopAfterSteps = 4;
    const DumpWriteCounts counts = RunDumpWrite(FlashFixture::Run(), {0, 8 * kSector, FilePath("source.bin")});
    EXPECT_EQ(counts.end, RunEnd::Stopped);
    EXPECT_EQ(counts.writeErrors, 1u);
    EXPECT_EQ(counts.eraseErrors, 1u);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Stopped by the user after 4 of 8 sectors.\n\n"
                                                      "Worked on: sectors 0 to 3.\nNot touched: sectors 4 to 7.\n\n"
                                                      "1 NAND bad block/s has been skipped.\n"
                                                      "0 File Dump bad block/s has been skipped.\n"
                                                      "1 NAND Write Error/s has occured.\n\n"
                                                      "1 NAND Erase Error/s has occured."});
}

// A stop asked for during the last sector comes too late: the run is complete.
TEST_F(StoppedRun, AStopDuringTheLastSectorLetsTheRunComplete)
{
    Start("chip0.sectors = 8");
    host.stopAfterSteps = 3;
    EXPECT_EQ(RunSectorErase(FlashFixture::Run(), {0, 3}).end, RunEnd::Completed);
    EXPECT_EQ(Log(), Block("START ERASE SECTORS PROCESS: ",
                           "\n> Flash0 3 sectors erased, 0 bad block/s has been skipped.\n"
                           "\n> Write Verify: SELECTED\n\n> Skip Bad Blocks: SELECTED\n",
                           "END ERASE SECTORS PROCESS: "));
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].rfind("3 Sector/s Erased.", 0), 0u) << host.messages[0];
    ASSERT_EQ(host.finalLines.size(), 1u) << "one final line: after the last sector, none at the stop check";
    EXPECT_EQ(host.finalLines[0].rfind("3 / 3 sectors", 0), 0u) << host.finalLines[0];
    EXPECT_NE(host.finalLines[0].find("[0 messages before]"), std::string::npos) << host.finalLines[0];
}

// The stop message does not hide a log that could not be written.
TEST_F(StoppedRun, SaysSoWhenTheLogCouldNotBeWritten)
{
    Start("chip0.sectors = 8");
    std::filesystem::create_directory(FilePath("KestruneLog.txt"));
    host.stopAfterSteps = 1;
    EXPECT_EQ(RunSectorErase(FlashFixture::Run(), {0, 3}).end, RunEnd::Stopped);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Stopped by the user after 1 of 3 sectors.\n\n"
                                                      "The log KestruneLog.txt could not be written."});
}

}  // namespace
}  // namespace kest::test
