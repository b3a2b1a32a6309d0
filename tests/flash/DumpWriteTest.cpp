#include "FlashFixture.h"
#include "SimChip.h"

#include <algorithm>

#include "driver/KestruneError.h"
#include "driver/Utf8Path.h"
#include "flash/DumpWrite.h"
#include "flash/SectorErase.h"

namespace kest::test {
namespace {

// moreParagraphs: what comes between the counts and the closing sentence, each ending in "\n\n".
std::string Message(const char* verb, int nandBad, int fileBad, int writeErrors, const std::string& moreParagraphs = "")
{
    return "NAND Dump has been restored!\n\n" + std::to_string(nandBad) + " NAND bad block/s has been " + verb +
           ".\n" + std::to_string(fileBad) + " File Dump bad block/s has been " + verb + ".\n" +
           std::to_string(writeErrors) + " NAND Write Error/s has occured.\n\n" + moreParagraphs +
           "Check the log for the details.";
}

class DumpWrite : public FlashFixture {
protected:
    void StartWith(const std::string& settings, const std::string& dump)
    {
        Start(settings);
        dumpPath = FilePath("restore.bin");
        WriteFile(dumpPath, dump);
    }
    void Write(std::uint32_t address, std::uint32_t size) { RunDumpWrite(Run(), {address, size, dumpPath}); }
    std::string Summary() const { return "\n> Flash0 NAND dump restored from file: " + dumpPath + "\n"; }
    // The chip's first sectors straight from its image, past any fault the driver injects.
    std::string ImageSectors(std::uint32_t count) const
    {
        std::string content;
        for (std::uint32_t sector = 0; sector < count; ++sector)
            content += ChipSector(folder->Path(), 0, sector);
        return content;
    }

    std::string dumpPath;
};

// Sector 12 is bad on the chip, sector 14 in the file: with Skip Bad Blocks both stay as they were.
TEST_F(DumpWrite, FileOffsetsEqualChipAddressesFromAStartInTheMiddle)
{
    const std::string dump = PatternSectors(0, 16, {14});
    StartWith("chip0.sectors = 16\nchip0.bad_blocks = 12", dump);
    const std::string before = ChipSectors(0, 16);
    MarkCalls();
    Write(10 * kSector, 5 * kSector);

    EXPECT_EQ(Log(), Block(kWriteStart,
                           "\n> Write cycle #13/5, NAND Bad Block #1 found at Address: 1622016 (dec)\n"
                           "\n> Write cycle #15/5, File Bad Block #1 found at position: 1892352 (dec)\n" +
                               Summary() + kBothOptions,
                           kWriteEnd));
    EXPECT_EQ(host.messages, std::vector<std::string>{Message("skipped", 1, 1, 0)});
    EXPECT_EQ(host.maximum, 5);
    EXPECT_EQ(host.steps, 5);
    EXPECT_EQ(host.resets, 1);

    const std::string after = ChipSectors(0, 16);
    for (std::uint32_t sector = 0; sector < 16; ++sector) {
        bool written = sector == 10 || sector == 11 || sector == 13;
        const std::string& expected = written ? dump : before;
        EXPECT_EQ(after.compare(sector * kSector, kSector, expected, sector * kSector, kSector), 0) << sector;
    }
    EXPECT_EQ(Calls().at(0), Call("KestFlashSetWVerify", {flash, 1}, 1));
    EXPECT_EQ(Calls().at(1), Call("KestFlashRead", {flash, 10 * kSector + 2048, 1}, 1));
    EXPECT_EQ(Calls().at(2), Call("KestFlashEraseSector", {flash, 10 * kSector}, 1));
    EXPECT_EQ(Calls().at(3), Call("KestFlashWrite", {flash, 10 * kSector, kSector}, 1));
}

TEST_F(DumpWrite, ChipAndFileBadInOneSectorGiveTwoLinesNandFirst)
{
    StartWith("chip0.sectors = 16\nchip0.bad_blocks = 0", PatternSectors(0, 1, {0}));
    host.skipBadBlocks = false;
    Write(0, kSector);

    EXPECT_EQ(Log(), Block(kWriteStart,
                           "\n> Write cycle #1/1, NAND Bad Block #1 found at Address: 0 (dec)\n"
                           "\n> Write cycle #1/1, File Bad Block #1 found at position: 0 (dec)\n" +
                               Summary() + "\n> Write Verify: SELECTED\n",
                           kWriteEnd));
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"KestFlashSetWVerify", "KestFlashRead", "KestFlashEraseSector",
                                                     "KestFlashWrite"}));
    EXPECT_EQ(host.messages.at(0), Message("counted", 1, 1, 0));
}

// The write of a sector whose erase failed is still made; an erase failure gets a
// paragraph of its own in the message, since the sector may now hold old AND new data.
TEST_F(DumpWrite, EraseAndWriteFailuresAreLoggedAndTheRunGoesOn)
{
    StartWith("chip0.sectors = 16\nchip0.erase_fails = 1\nfail.KestFlashWrite = call 1", PatternSectors(0, 3));
    Write(0, 3 * kSector);

    EXPECT_EQ(Log(), Block(kWriteStart,
                           "\n> Write cycle #1/3, Flash Write Error #1 occured at Address: 0 (dec)\n"
                           "\n> Erase cycle #2/3, Flash Erase Error #1 occured at Address: 135168 (dec)\n" +
                               Summary() + kBothOptions,
                           kWriteEnd));
    EXPECT_EQ(host.messages.at(0), Message("skipped", 0, 0, 1, "1 NAND Erase Error/s has occured.\n\n"));
    EXPECT_EQ(ChipSectors(1, 2), PatternSectors(0, 3).substr(kSector));
}

// Sector 1 is bad on the chip; the check read of sector 2 fails right after it, with
// the bad sector's 0x00 still in the check buffer. Nothing is known about sector 2:
// while skipping it is left as it was and counted apart, else it is restored like any
// other; it is never logged or counted as a bad block.
TEST_F(DumpWrite, ASectorWhoseCheckReadFailedIsNeverCalledBad)
{
    const std::string readError = "\n> Write cycle #3/3, Flash Read Error occured at Address: 272384  (dec), while "
                                  "checking OOB bad block byte.\n";
    const std::string badBlock = "\n> Write cycle #2/3, NAND Bad Block #1 found at Address: 135168 (dec)\n";
    struct Case {
        bool skip;
        std::vector<std::uint32_t> restored;  // chip sectors that now hold the file's data
        std::uint32_t unchecked;
        std::string message;
    };
    const Case cases[] = {
        {true, {0}, 1, Message("skipped", 1, 0, 0, "1 sector/s could not be checked and were left alone.\n\n")},
        {false, {0, 1, 2}, 0, Message("counted", 1, 0, 0)},
    };
    const std::string dump = PatternSectors(0, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip ? "Skip Bad Blocks ticked" : "Skip Bad Blocks clear");
        host = FakeHost{};
        host.skipBadBlocks = c.skip;
        host.writeVerify = false;  // the factory-bad sector keeps its mark, which a verify would call a failure
        StartWith("chip0.sectors = 16\nchip0.bad_blocks = 1\nfail.KestFlashRead = address 272384", dump);
        const std::string before = ImageSectors(3);
        const DumpWriteCounts counts = RunDumpWrite(Run(), {0, 3 * kSector, dumpPath});

        EXPECT_EQ(Log(), Block(kWriteStart, badBlock + readError + Summary() +
                                           (c.skip ? "\n> Skip Bad Blocks: SELECTED\n" : ""),
                               kWriteEnd));
        EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(counts.nandBadBlocks, 1u);
        EXPECT_EQ(counts.unchecked, c.unchecked);
        const std::string after = ImageSectors(3);
        for (std::uint32_t sector = 0; sector < 3; ++sector) {
            const bool restored = std::find(c.restored.begin(), c.restored.end(), sector) != c.restored.end();
            // A factory-bad sector keeps its mark whatever is written into it.
            if (sector == 1 && restored)
                continue;
            const std::string& expected = restored ? dump : before;
            EXPECT_TRUE(after.compare(sector * kSector, kSector, expected, sector * kSector, kSector) == 0)
                << "sector " << sector;
        }
        EXPECT_EQ(host.chipMap.StateOf(2), c.skip ? SectorState::NotSeen : SectorState::Written);
        TearDown();
    }
}

TEST_F(DumpWrite, OptionsAreReadLiveDuringTheRun)
{
    StartWith("chip0.sectors = 16\nchip0.bad_blocks = 0, 2", PatternSectors(0, 3));
    // Both boxes are cleared while the first sector's step lets the window breathe.
    host.onProcessEvents = [](FakeHost& window, int call) {
        if (call == 1) {
            window.skipBadBlocks = false;
            window.writeVerify = false;
        }
    };
    Write(0, 3 * kSector);

    // Sector 0 is skipped; the bad sector 2 is written, and since verification was sent
    // on at the start, the chip's kept bad-block mark makes that write fail.
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"KestFlashSetWVerify", "KestFlashRead", "KestFlashRead",
                                                     "KestFlashEraseSector", "KestFlashWrite", "KestFlashRead",
                                                     "KestFlashEraseSector", "KestFlashWrite"}));
    EXPECT_EQ(Calls().at(0), Call("KestFlashSetWVerify", {flash, 1}, 1));
    EXPECT_EQ(Log(), Block(kWriteStart,
                           "\n> Write cycle #1/3, NAND Bad Block #1 found at Address: 0 (dec)\n"
                           "\n> Write cycle #3/3, NAND Bad Block #2 found at Address: 270336 (dec)\n"
                           "\n> Write cycle #3/3, Flash Write Error #1 occured at Address: 270336 (dec)\n" +
                               Summary(),
                           kWriteEnd));
    EXPECT_EQ(host.messages.at(0), Message("counted", 2, 0, 1));
}

TEST_F(DumpWrite, WriteVerifyRejectedStopsBeforeTheFileIsOpened)
{
    StartWith("chip0.sectors = 16\nfail.KestFlashSetWVerify = always\nerror.KestFlashSetWVerify = Verify refused", "");
    dumpPath = FilePath("missing.bin");
    host.writeVerify = false;
    try {
        Write(0, kSector);
        FAIL() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_STREQ(error.what(), "Verify refused");
    }
    EXPECT_EQ(Log(), Unfinished(kWriteStart, "\n> An Error occured while setting Write Verify!\n"));
    EXPECT_EQ(Calls().at(0), Call("KestFlashSetWVerify", {flash, 0}, 0));
    EXPECT_EQ(host.maximum, -1);
}

struct FileCase {
    const char* name;
    std::string content;
    std::uint32_t address;
    std::uint32_t size;
    std::string error;  // with %s for the file path
};

// A file that cannot be opened, or that ends before the range, leaves the chip untouched.
TEST_F(DumpWrite, AFileThatCannotServeTheRangeStopsBeforeAnySector)
{
    Start("chip0.sectors = 16");
    const FileCase cases[] = {
        {"missing.bin", {}, 0, kSector, "Cannot open file %s. " + kNoSuchFile},
        {"short.bin", PatternSectors(0, 3), 0, 5 * kSector,
         "The file %s holds 405504 bytes, but the range needs 675840 bytes"},
        {"cut.bin", PatternSectors(0, 12).substr(0, 12 * kSector - 1), 10 * kSector, 2 * kSector,
         "The file %s holds 1622015 bytes, but the range needs 1622016 bytes"},
    };
    const std::string chipBefore = ChipSectors(0, 16);
    MarkCalls();
    stamps = {kStartStamp};
    for (const FileCase& c : cases) {
        dumpPath = FilePath(c.name);
        if (!c.content.empty())
            WriteFile(dumpPath, c.content);
        std::string expected = c.error;
        expected.replace(expected.find("%s"), 2, dumpPath);
        try {
            Write(c.address, c.size);
            ADD_FAILURE() << c.name << ": no error raised";
        } catch (const KestruneError& error) {
            EXPECT_EQ(error.what(), expected);
        }
    }
    EXPECT_EQ(CallNames(), std::vector<std::string>(3, "KestFlashSetWVerify"));
    EXPECT_EQ(Log(), Unfinished(kWriteStart, "") + Unfinished(kWriteStart, "") + Unfinished(kWriteStart, ""));
    EXPECT_EQ(ChipSectors(0, 16), chipBefore);
    EXPECT_TRUE(host.messages.empty());
}

// A dump cut short while the run goes on (another program truncates it) stops the run
// before the missing sector is erased: nothing is written from a stale buffer.
TEST_F(DumpWrite, ADumpCutShortDuringTheRunStopsBeforeTheMissingSector)
{
    StartWith("chip0.sectors = 16\nchip0.bad_blocks =", PatternSectors(0, 3));
    const std::string before = ChipSectors(1, 2);
    host.onProcessEvents = [this](FakeHost&, int call) {
        if (call == 1)
            std::filesystem::resize_file(dumpPath, kSector + 100);
    };
    try {
        Write(0, 3 * kSector);
        FAIL() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot read file " + dumpPath + " at position 135168");
    }
    EXPECT_EQ(ChipSectors(0, 1), PatternSectors(0, 1));
    EXPECT_EQ(ChipSectors(1, 2), before);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(Log(), Unfinished(kWriteStart, ""));
}

TEST_F(DumpWrite, ByteCountZeroStillNeedsTheFile)
{
    StartWith("chip0.sectors = 16", "");
    Write(kSector, 0);
    EXPECT_EQ(Log(), Block(kWriteStart, Summary() + kBothOptions, kWriteEnd));
    EXPECT_EQ(CallNames(), std::vector<std::string>{"KestFlashSetWVerify"});
    EXPECT_EQ(host.messages.at(0), Message("skipped", 0, 0, 0));
}

}  // namespace
}  // namespace kest::test

namespace kest::test {
namespace {

class RoundTrip : public FlashFixture {};

// Dump, erase, write back, dump again: the chip ends as it began, bad sector included.
TEST_F(RoundTrip, ADumpWrittenBackGivesTheSameDump)
{
    Start("chip0.sectors = 16\nchip0.bad_blocks = 3, 9");
    const std::string original = FilePath("original.bin");
    WriteFile(original, PatternSectors(0, 16, {5}));
    RunDumpWrite(Run(), {0, 16 * kSector, original});

    const std::string first = FilePath("first.bin");
    const std::string second = FilePath("second.bin");
    RunDumpRead(Run(), {0, 16 * kSector, first});
    RunSectorErase(Run(), {0, 16});
    EXPECT_NE(ChipSectors(0, 16), ReadFile(first));
    RunDumpWrite(Run(), {0, 16 * kSector, first});
    RunDumpRead(Run(), {0, 16 * kSector, second});

    EXPECT_EQ(ReadFile(second), ReadFile(first));
    const std::string pattern = ReadFile(original);
    for (std::uint32_t sector : {0u, 1u, 2u, 4u, 6u, 15u})
        EXPECT_EQ(ReadFile(second).compare(sector * kSector, kSector, pattern, sector * kSector, kSector), 0)
            << sector;
    ASSERT_EQ(host.messages.size(), 5u);
    EXPECT_EQ(host.messages[4],
              "NAND Dump has been created!\n\n2 bad block/s has been counted.\n\nCheck the log for the details.");
}

// The window and the command line pass dump names as UTF-8 text; the file system must
// see those very names, not their bytes read in some local code page.
TEST_F(RoundTrip, DumpFileNamesWithNonAsciiCharactersAreKept)
{
    Start("chip0.sectors = 4");
    const std::string restored = Utf8FromPath(folder->Path() / PathFromUtf8("Pr\xC3\xBC" "fung \xCE\xA9.bin"));
    const std::string saved = Utf8FromPath(folder->Path() / PathFromUtf8("\xE6\xB5\x8B\xE8\xAF\x95.bin"));
    WriteFile(PathFromUtf8(restored), PatternSectors(0, 4));
    RunDumpWrite(Run(), {0, 4 * kSector, restored});
    RunDumpRead(Run(), {0, 4 * kSector, saved});
    EXPECT_EQ(ReadFile(PathFromUtf8(saved)), PatternSectors(0, 4));
    EXPECT_NE(Log().find("restored from file: " + restored + "\r\n"), std::string::npos);
    EXPECT_NE(Log().find("saved on file: " + saved + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kest::test
