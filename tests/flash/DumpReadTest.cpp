#include "FlashFixture.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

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

TEST_F(DumpRead, ByteCountBelowOneSectorMakesAnEmptyDump)
{
    StartWith("chip0.sectors = 16");
    WriteFile(dumpPath, "an older file of that name");
    Read(0, kSector - 1);

    EXPECT_EQ(Log(), Block(kStart, "\n> Flash0 NAND dump saved on file: " + dumpPath + "\n", kEnd));
    EXPECT_TRUE(std::filesystem::exists(dumpPath));
    EXPECT_EQ(Dump(), "");
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(host.messages.at(0), Message(0));
}

TEST_F(DumpRead, AReadErrorStopsTheRunKeepingTheSectorsBefore)
{
    StartWith("chip0.sectors = 16\nfail.KestFlashRead = call 3\nerror.KestFlashRead = USB transfer failed");
    try {
        Read(0, 5 * kSector);
        FAIL() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_STREQ(error.what(), "USB transfer failed");
    }
    EXPECT_EQ(Log(), Unfinished(kStart, "\n> Read cycle #3/5, Read Error occured at Address: 270336 (dec)\n"));
    EXPECT_EQ(Dump().size(), 2u * kSector);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.steps, 2);
    EXPECT_EQ(host.resets, 0);
}

TEST_F(DumpRead, AFileThatCannotBeCreatedStopsAfterTheHeader)
{
    StartWith("chip0.sectors = 16");
    dumpPath = FilePath("no-such-folder/chip0.bin");
    try {
        Read(0, kSector);
        FAIL() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_EQ(error.what(), "Cannot create file " + dumpPath);
    }
    EXPECT_EQ(Log(), Unfinished(kStart, ""));
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(host.maximum, 1);
}

#ifndef _WIN32  // a full device and a file size limit are POSIX means
// A full disk must not pass for a finished dump.
TEST_F(DumpRead, ADumpThatCannotBeWrittenStopsWithAnError)
{
    StartWith("chip0.sectors = 16");
    dumpPath = "/dev/full";
    try {
        Read(0, 3 * kSector);
        FAIL() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot write file /dev/full"), std::string::npos) << error.what();
    }
    EXPECT_EQ(Log(), Unfinished(kStart, "\n> Read cycle #1/3, File Write Error occured at position: 0 (dec)\n"));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(Calls().size(), 1u);
}

// Lets no file of the process grow past a limit, as a nearly full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }

private:
    rlimit previous_{};
    void (*previousSignal_)(int) = nullptr;
};

TEST_F(DumpRead, ADumpCutShortKeepsOnlyTheWholeSectorsBefore)
{
    StartWith("chip0.sectors = 16");
    try {
        FileSizeLimit limit(2 * kSector + kSector / 2);
        Read(0, 4 * kSector);
        ADD_FAILURE() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot write file " + dumpPath +
                                                 "; it keeps only the first 2 sectors (is the disk full?)");
    }
    EXPECT_EQ(Dump(), ChipSectors(0, 2));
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
