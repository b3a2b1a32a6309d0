/*
 * Drives RunSectorErase against the fixture's simulated chip, then checks the log block, the
 * closing message, the driver calls in order and the host counters. Each run first sets Write
 * Verify from the host's box. Then, for every sector, it reads one byte at offset 2048 to look for
 * a bad block and erases the sector unless it is skipped. The Start settings choose which sectors
 * are bad, which erases fail and which driver calls fail. The cases cover skipping against
 * counting, failed check reads, a rejected Write Verify, ranges past 32 bits and missing entry
 * points.
 */
#include "FlashFixture.h"

#include "driver/KestruneError.h"
#include "flash/SectorErase.h"

namespace kest::test {
namespace {

class SectorErase : public FlashFixture {
protected:
    // Run() is called on every erase, so each erase gets its own run over the same fixture state.
    // The address need not be sector aligned.
    void Erase(std::uint32_t address, std::uint32_t sectors) { RunSectorErase(Run(), {address, sectors}); }
};

TEST_F(SectorErase, SkipsABadSectorAndCountsAFailedErase)
{
    // Sector 2 is bad and the erase of sector 3 fails. Of the four sectors, two are erased, one is
    // skipped and one is counted as an erase error.
    Start("chip0.sectors = 16\nchip0.bad_blocks = 2\nchip0.erase_fails = 3");
    Erase(0, 4);

    EXPECT_EQ(Log(), Block(kEraseStart,
                           "\n> Erase cycle #3/4, NAND Bad Block #1 found at Address: 270336 (dec)\n"
                           "\n> Erase cycle #4/4, Flash Erase Error #1 occured at Address: 405504 (dec)\n"
                           "\n> Flash0 2 sectors erased, 1 bad block/s has been skipped.\n" +
                               kBothOptions,
                           kEraseEnd));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
              "2 Sector/s Erased.\n\n1 bad block/s has been skipped.\n1 NAND Erase Error/s has occured.\n\n"
              "Check the log for the details.");
    // Every sector gets its one-byte check read at sector start + 2048 before any erase. Sector 2
    // gets the read but no erase. The erase of sector 3 returns 0, and that return is what turns
    // it into an erase error.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           Call("KestFlashSetWVerify", {flash, 1}, 1),
                           Call("KestFlashRead", {flash, 2048, 1}, 1),
                           Call("KestFlashEraseSector", {flash, 0}, 1),
                           Call("KestFlashRead", {flash, kSector + 2048, 1}, 1),
                           Call("KestFlashEraseSector", {flash, kSector}, 1),
                           Call("KestFlashRead", {flash, 2 * kSector + 2048, 1}, 1),
                           Call("KestFlashRead", {flash, 3 * kSector + 2048, 1}, 1),
                           Call("KestFlashEraseSector", {flash, 3 * kSector}, 0),
                       }));
    // There is one step per sector, whether that sector was erased, skipped or failed.
    EXPECT_EQ(host.steps, 4);
    EXPECT_EQ(host.processEventsCalls, 8);
    EXPECT_EQ(host.resets, 1);
}

TEST_F(SectorErase, ZeroSectorsTouchNothingAfterWriteVerify)
{
    Start("chip0.sectors = 16");
    host.writeVerify = false;
    host.skipBadBlocks = false;
    // With both boxes clear, Write Verify is still set, to 0, and nothing else reaches the driver.
    // The option lines drop out of the log, and the message says counted instead of skipped.
    Erase(0, 0);

    EXPECT_EQ(Log(), Block(kEraseStart, "\n> Flash0 0 sectors erased, 0 bad block/s has been skipped.\n", kEraseEnd));
    EXPECT_EQ(Calls(), std::vector<std::string>{Call("KestFlashSetWVerify", {flash, 0}, 1)});
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
              "0 Sector/s Erased.\n\n0 bad block/s has been counted.\n0 NAND Erase Error/s has occured.\n\n"
              "Check the log for the details.");
    EXPECT_EQ(host.steps, 0);
}

TEST_F(SectorErase, WithoutSkipBadBlocksABadSectorIsErasedAndCounted)
{
    // bad_blocks = 0 marks sector 0 itself as bad.
    Start("chip0.sectors = 16\nchip0.bad_blocks = 0");
    host.skipBadBlocks = false;
    Erase(0, 1);

    // The log still says skipped while the message says counted. Only the ticked option gets its
    // line.
    EXPECT_EQ(Log(), Block(kEraseStart,
                           "\n> Erase cycle #1/1, NAND Bad Block #1 found at Address: 0 (dec)\n"
                           "\n> Flash0 1 sectors erased, 1 bad block/s has been skipped.\n"
                           "\n> Write Verify: SELECTED\n",
                           kEraseEnd));
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"KestFlashSetWVerify", "KestFlashRead", "KestFlashEraseSector"}));
    EXPECT_EQ(host.messages.at(0),
              "1 Sector/s Erased.\n\n1 bad block/s has been counted.\n0 NAND Erase Error/s has occured.\n\n"
              "Check the log for the details.");
}

TEST_F(SectorErase, WriteVerifyRejectedStopsBeforeAnySector)
{
    // SetWVerify fails on every call, and the error raised carries the text that KestGetLastError
    // hands back.
    Start("chip0.sectors = 16\nfail.KestFlashSetWVerify = always\nerror.KestFlashSetWVerify = Flash is busy");
    try {
        Erase(0, 4);
        FAIL() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_STREQ(error.what(), "Flash is busy");
    }
    // The log block is opened but left unfinished, no message is shown and no sector is stepped.
    EXPECT_EQ(Log(), Unfinished(kEraseStart, "\n> An Error occured while setting Write Verify!\n"));
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"KestFlashSetWVerify", "KestGetLastError"}));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.steps, 0);
}

TEST_F(SectorErase, StartsAtTheWholeSectorHoldingTheAddressAndNumbersCyclesByChipSector)
{
    Start("chip0.sectors = 16\nchip0.erase_fails = 1");
    // Address kSector + 1 lies inside sector 1, so the erase starts at kSector. The cycle is
    // numbered 2 from the chip sector, while the count after the slash stays 1.
    Erase(kSector + 1, 1);

    EXPECT_EQ(Log(), Block(kEraseStart,
                           "\n> Erase cycle #2/1, Flash Erase Error #1 occured at Address: 135168 (dec)\n"
                           "\n> Flash0 0 sectors erased, 0 bad block/s has been skipped.\n" +
                               kBothOptions,
                           kEraseEnd));
    // Index 0 is Write Verify and index 1 is the check read, so index 2 is the first erase, at the
    // sector's start.
    EXPECT_EQ(Calls().at(2), Call("KestFlashEraseSector", {flash, kSector}, 0));
}

// Sector 1 is bad; the check reads of sectors 0 and 2 fail, the first before any byte
// was read, the other right after the bad sector's 0x00. With Skip Bad Blocks ticked,
// a sector that could not be checked is left alone and counted apart; with it clear, it
// is erased like any other, and the bad sector's 0x00 left in the check buffer never
// makes it a bad block of its own.
TEST_F(SectorErase, FailedCheckReadsLeaveTheSectorAloneOnlyWhileSkipping)
{
    const std::string readError0 =
        "\n> Erase cycle #1/3, Flash Read Error occured at Address: 2048  (dec), while checking OOB bad block byte.\n";
    const std::string badBlock1 = "\n> Erase cycle #2/3, NAND Bad Block #1 found at Address: 135168 (dec)\n";
    const std::string readError2 = "\n> Erase cycle #3/3, Flash Read Error occured at Address: 272384  (dec), while "
                                   "checking OOB bad block byte.\n";
    struct Case {
        bool skip;
        std::string events;
        std::vector<std::string> calls;
        std::string message;
    };
    const Case cases[] = {
        {true, readError0 + badBlock1 + readError2 + "\n> Flash0 0 sectors erased, 1 bad block/s has been skipped.\n" +
                   kBothOptions,
         {"KestFlashSetWVerify", "KestFlashRead", "KestFlashRead", "KestFlashRead"},
         "0 Sector/s Erased.\n\n1 bad block/s has been skipped.\n0 NAND Erase Error/s has occured.\n\n"
         "2 sector/s could not be checked and were left alone.\n\nCheck the log for the details."},
        {false,
         readError0 + badBlock1 + readError2 + "\n> Flash0 3 sectors erased, 1 bad block/s has been skipped.\n\n> "
                                               "Write Verify: SELECTED\n",
         {"KestFlashSetWVerify", "KestFlashRead", "KestFlashEraseSector", "KestFlashRead", "KestFlashEraseSector",
          "KestFlashRead", "KestFlashEraseSector"},
         "3 Sector/s Erased.\n\n1 bad block/s has been counted.\n0 NAND Erase Error/s has occured.\n\n"
         "Check the log for the details."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip ? "Skip Bad Blocks ticked" : "Skip Bad Blocks clear");
        // Both cases share one fixture, so the host is reset before Start and TearDown is run by
        // hand at the end of each pass.
        host = FakeHost{};
        host.skipBadBlocks = c.skip;
        // The failing reads are the check bytes of sector 0 and sector 2: 2048, and 2 * 135168 +
        // 2048 = 272384.
        Start("chip0.sectors = 16\nchip0.bad_blocks = 1\nfail.KestFlashRead = address 2048, address 272384");
        Erase(0, 3);
        EXPECT_EQ(Log(), Block(kEraseStart, c.events, kEraseEnd));
        EXPECT_EQ(CallNames(), c.calls);
        EXPECT_EQ(host.messages.at(0), c.message);
        TearDown();
    }
}

TEST_F(SectorErase, SkipBadBlocksIsReadAgainForEverySectorAndAtTheEnd)
{
    Start("chip0.sectors = 16\nchip0.bad_blocks = 0, 2");
    // The box is cleared while the first sector's step lets the window breathe.
    host.onProcessEvents = [](FakeHost& window, int call) {
        // Call 1 comes during sector 0's step, after its check has already found it bad and
        // skipped it. From sector 1 on the cleared box holds, so bad sector 2 is erased.
        if (call == 1)
            window.skipBadBlocks = false;
    };
    Erase(0, 3);

    // Sector 0 is skipped, sector 2 erased; the counts agree with what really happened.
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"KestFlashSetWVerify", "KestFlashRead", "KestFlashRead",
                                                     "KestFlashEraseSector", "KestFlashRead",
                                                     "KestFlashEraseSector"}));
    // The closing lines show only Write Verify, so the box is read again when the summary is
    // written. Both bad blocks are counted, though only one was skipped.
    EXPECT_NE(Log().find(Crlf("\n> Flash0 2 sectors erased, 2 bad block/s has been skipped.\n"
                              "\n> Write Verify: SELECTED\n\n---")),
              std::string::npos);
    EXPECT_EQ(host.messages.at(0),
              "2 Sector/s Erased.\n\n2 bad block/s has been counted.\n0 NAND Erase Error/s has occured.\n\n"
              "Check the log for the details.");
}

TEST_F(SectorErase, EveryEraseFailingIsCountedAndTheRunGoesOn)
{
    Start("chip0.sectors = 16\nfail.KestFlashEraseSector = always");
    Erase(0, 3);
    // Each failing erase takes the next error number. Here the error numbers match the cycle
    // numbers only because the run starts at sector 0.
    for (int error = 1; error <= 3; ++error)
        EXPECT_NE(Log().find("Erase cycle #" + std::to_string(error) + "/3, Flash Erase Error #" +
                             std::to_string(error) + " occured"),
                  std::string::npos);
    // The first 19 characters are the whole first line, newline included, which pins the count to
    // exactly 0.
    EXPECT_EQ(host.messages.at(0).substr(0, 19), "0 Sector/s Erased.\n");
    EXPECT_NE(host.messages.at(0).find("3 NAND Erase Error/s"), std::string::npos);
}

// Sectors past the chip are still asked for (the range is not checked against the chip);
// a range whose sectors cannot all be addressed in 32 bits is refused outright.
TEST_F(SectorErase, RangeBeyondThe32BitAddressSpaceIsRefusedBeforeAnything)
{
    Start("chip0.sectors = 16");
    // 0x7FFFFFFF sectors can never fit. In the second call, 4,294,000,000 lies in sector 31767, so
    // nine sectors run through sector 31775. That sector ends at 4,295,098,368, past 2^32 =
    // 4,294,967,296.
    EXPECT_THROW(Erase(0, 0x7FFFFFFF), KestruneError);
    EXPECT_THROW(Erase(4'294'000'000u, 9), KestruneError);
    // Both ranges are refused before Write Verify is set and before the log block opens.
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(Log().empty());
}

TEST_F(SectorErase, AMissingEntryPointIsNeverCalled)
{
    Start("chip0.sectors = 16");
    // This is a copy of the library's entry points with only the read cleared. It is put into a
    // run that keeps the fixture's host and clock.
    DriverEntryPoints partial = library.Entry();
    partial.KestFlashRead = nullptr;
    FlashRun run = Run();
    FlashRun withoutRead{FlashAccess{partial, flash}, host, run.clock};
    EXPECT_THROW(RunSectorErase(withoutRead, {0, 1}), KestruneError);
    // Not even Write Verify is called, so the entry points are checked before the first driver
    // call.
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(CanRunSectorErase(partial));
    EXPECT_TRUE(CanRunSectorErase(library.Entry()));
}

}  // namespace
}  // namespace kest::test
