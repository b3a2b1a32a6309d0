#include "FileSizeLimit.h"
#include "FlashFixture.h"

#include "driver/KestruneError.h"
#include "flash/DumpRead.h"

namespace kest::test {
namespace {

const std::string kStart = "START DUMP READING PROCESS: ";
const std::string kEnd = "END DUMP READING PROCESS: ";

std::string Message(int badBlocks)
{
    return "NAND Dump has been created!\n\n" + std::to_string(badBlocks) +
           " bad block/s has been counted.\n\nCheck the log for the details.";
}

class DumpRead : public FlashFixture {
protected:
    void Read(std::uint32_t address, std::uint32_t size)
    {
        RunDumpRead(Run(), {address, size, dumpPath});
    }
    std::string Dump() const { return ReadFile(dumpPath); }
    std::string dumpPath;

    void StartWith(const std::string& settings)
    {
        Start(settings);
        dumpPath = FilePath("chip0.bin");
    }
};

TEST_F(DumpRead, DefaultRangeWithOneBadBlock)
{
    StartWith("chip0.bad_blocks = 5");
    host.writeVerify = true;  // a dump read never writes option lines
    Read(0, DefaultRangeBytes);

    EXPECT_EQ(Log(), Block(kStart,
                           "\n> Read cycle #6/1024, NAND Bad Block #1 found at Address: 675840 (dec)\n"
                           "\n> Flash0 NAND dump saved on file: " + dumpPath + "\n",
                           kEnd));
    EXPECT_EQ(host.messages, std::vector<std::string>{Message(1)});
    const std::string dump = Dump();
    ASSERT_EQ(dump.size(), 138412032u);
    EXPECT_EQ(dump[5 * kSector + 2048], '\0');  // the bad sector is stored like any other
    EXPECT_EQ(dump[2048], '\xFF');
    EXPECT_EQ(host.maximum, 1024);
    EXPECT_EQ(host.steps, 1024);
    EXPECT_EQ(host.resets, 1);
    EXPECT_EQ(Calls().size(), 1024u);
    EXPECT_EQ(Calls().back(), Call("KestFlashRead", {flash, 1023ull * kSector, kSector}, 1));
}

TEST_F(DumpRead, AStartInsideASectorReadsThatWholeSector)
{
    StartWith("chip0.sectors = 16\nchip0.bad_blocks = 1, 2");
    host.flashIndex = 1;
    Read(kSector + 100, 2 * kSector);

    EXPECT_EQ(Log(), Block(kStart,
                           "\n> Read cycle #2/2, NAND Bad Block #1 found at Address: 135168 (dec)\n"
                           "\n> Read cycle #3/2, NAND Bad Block #2 found at Address: 270336 (dec)\n"
                           "\n> Flash1 NAND dump saved on file: " + dumpPath + "\n",
                           kEnd));
    EXPECT_EQ(Dump(), ChipSectors(1, 2));
    EXPECT_EQ(host.messages.at(0), Message(2));
}

// A range without a whole sector reads nothing: a new name becomes an empty dump, an
// existing file keeps its content and the message says so.
TEST_F(DumpRead, ByteCountBelowOneSectorReadsNothingAndKeepsAnExistingFile)
{
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing file" : "new file");
        host = FakeHost{};
        StartWith("chip0.sectors = 16");
        if (existing)
            WriteFile(dumpPath, "an older file of that name");
        Read(0, kSector - 1);

        EXPECT_EQ(Log(), Block(kStart, "\n> Flash0 NAND dump saved on file: " + dumpPath + "\n", kEnd));
        EXPECT_EQ(Dump(), existing ? "an older file of that name" : "");
        EXPECT_FALSE(std::filesystem::exists(dumpPath + ".part"));
        EXPECT_TRUE(Calls().empty());
        EXPECT_EQ(host.messages.at(0), existing ? "No whole sector lies in the range, so nothing has been read.\n"
                                                  "The file " + dumpPath + " has been left as it was.\n\n"
                                                  "Check the log for the details."
                                                : Message(0));
        EXPECT_EQ(host.resets, 1);
        TearDown();
    }
}

// The earlier dump of that name, perhaps the only copy of a chip, survives the failed
// run; the sectors read before wait in "<name>.part".
TEST_F(DumpRead, AReadErrorKeepsTheEarlierDumpAndTheSectorsBeforeInThePartialFile)
{
    StartWith("chip0.sectors = 16\nfail.KestFlashRead = call 3\nerror.KestFlashRead = USB transfer failed");
    WriteFile(dumpPath, "the earlier dump");
    try {
        Read(0, 5 * kSector);
        FAIL() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "USB transfer failed.\nThe 2 whole sector/s read before are kept in " + dumpPath + ".part.");
    }
    EXPECT_EQ(Log(), Unfinished(kStart, "\n> Read cycle #3/5, Read Error occured at Address: 270336 (dec)\n"));
    EXPECT_EQ(Dump(), "the earlier dump");
    EXPECT_EQ(ReadFile(dumpPath + ".part"), ChipSectors(0, 2));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.steps, 2);
    EXPECT_EQ(host.resets, 0);
}

// Nothing read, nothing to point at: no empty partial file is left behind.
TEST_F(DumpRead, AReadErrorOnTheFirstSectorLeavesNoPartialFile)
{
    StartWith("chip0.sectors = 16\nfail.KestFlashRead = call 1\nerror.KestFlashRead = USB transfer failed");
    EXPECT_THROW(Read(0, 2 * kSector), KestruneError);
    EXPECT_FALSE(std::filesystem::exists(dumpPath));
    EXPECT_FALSE(std::filesystem::exists(dumpPath + ".part"));
}

TEST_F(DumpRead, AFileThatCannotBeCreatedStopsAfterTheHeader)
{
    StartWith("chip0.sectors = 16");
    dumpPath = FilePath("no-such-folder/chip0.bin");
    try {
        Read(0, kSector);
        FAIL() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_EQ(error.what(), "Cannot create file " + dumpPath + ". " + kNoSuchFile);
    }
    EXPECT_EQ(Log(), Unfinished(kStart, ""));
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(host.maximum, 1);
}

// A finished dump replaces the file of its name, which a folder or a device cannot be.
TEST_F(DumpRead, ATargetThatIsNoRegularFileIsRefusedBeforeTheChipIsRead)
{
#ifdef _WIN32
    const char* const targets[] = {"folder"};  // no device there is always full
#else
    const char* const targets[] = {"/dev/full", "folder"};
#endif
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        StartWith("chip0.sectors = 16");
        dumpPath = target[0] == '/' ? std::string(target) : FilePath(target);
        std::filesystem::create_directories(FilePath("folder"));
        try {
            Read(0, 3 * kSector);
            ADD_FAILURE() << "no error raised";
        } catch (const KestruneError& error) {
            const std::string reason = target[0] == '/'
                                           ? "Not a regular file"
                                           : std::make_error_code(std::errc::is_a_directory).message();
            EXPECT_EQ(std::string(error.what()), "Cannot create file " + dumpPath + ". " + reason);
        }
        EXPECT_EQ(Log(), Unfinished(kStart, ""));
        EXPECT_TRUE(host.messages.empty());
        EXPECT_TRUE(Calls().empty());
        TearDown();
    }
}

// The driver library in use and the log are never a dump's target: refused before the
// log block starts and before the chip is read, both files left as they were.
TEST_F(DumpRead, TheDriverLibraryAndTheLogAreRefusedAsTarget)
{
    for (const char* name : {"Kestrune.dll", "KestruneLog.txt", "./Kestrune.dll"}) {
        SCOPED_TRACE(name);
        StartWith("chip0.sectors = 16");
        WriteFile(FilePath("KestruneLog.txt"), "earlier runs\r\n");
        const std::string library = ReadFile(FilePath("Kestrune.dll"));
        dumpPath = name[0] == '.' ? name : FilePath(name);
        EXPECT_THROW(Read(0, 2 * kSector), KestruneError);
        EXPECT_EQ(Log(), "earlier runs\r\n");
        EXPECT_TRUE(ReadFile(FilePath("Kestrune.dll")) == library);
        EXPECT_FALSE(std::filesystem::exists(FilePath(name) + ".part"));
        EXPECT_TRUE(Calls().empty());
        TearDown();
    }
}

#ifndef _WIN32
TEST_F(DumpRead, ADumpCutShortKeepsOnlyTheWholeSectorsBefore)
{
    StartWith("chip0.sectors = 16");
    try {
        FileSizeLimit limit(2 * kSector + kSector / 2);
        Read(0, 4 * kSector);
        ADD_FAILURE() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot write file " + dumpPath + ".part; it keeps only the first 2 "
                                                 "sectors of " + dumpPath + " (is the disk full?)");
    }
    EXPECT_FALSE(std::filesystem::exists(dumpPath));
    EXPECT_EQ(ReadFile(dumpPath + ".part"), ChipSectors(0, 2));
    EXPECT_EQ(Log(), Unfinished(kStart, "\n> Read cycle #3/4, File Write Error occured at position: 270336 (dec)\n"));
}
#endif

TEST_F(DumpRead, TwoRunsAppendTwoBlocks)
{
    StartWith("chip0.sectors = 16");
    Read(0, kSector);
    Read(0, 0);
    const std::string block = Block(kStart, "\n> Flash0 NAND dump saved on file: " + dumpPath + "\n", kEnd);
    EXPECT_EQ(Log(), block + block);
    EXPECT_EQ(host.messages.size(), 2u);
}

TEST_F(DumpRead, ATrailerCarriesTheDateTakenAfterTheLoop)
{
    StartWith("chip0.sectors = 16");
    stamps = {{"12/31/24", "23:59:59"}, {"01/01/25", "00:00:02"}};
    Read(0, kSector);
    EXPECT_NE(Log().find("START DUMP READING PROCESS: 12/31/24 (23:59:59) - Tolvarn 1.41\r\n"), std::string::npos);
    EXPECT_NE(Log().find("END DUMP READING PROCESS: 01/01/25 (00:00:02)\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kest::test
