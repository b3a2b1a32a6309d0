/*
 * Tests RunBadBlockScan on the simulated chip: which sectors it reports, its log block, its
 * closing message, its read calls, and the progress and chip map it leaves on the host. Each test
 * configures the chip's size, bad blocks or failing reads through Start, then scans a range. A
 * scan reads each sector once. Cycle numbers count from the range's first sector, and addresses
 * are sector times kSector. Errors end the scan with the driver's text and an unfinished log.
 */
#include "FlashFixture.h"

#include "driver/KestruneError.h"
#include "flash/BadBlockScan.h"

namespace kest::test {
namespace {

const std::string kStart = "START BAD BLOCK SCAN: ";
const std::string kEnd = "END BAD BLOCK SCAN: ";

class BadBlockScan : public FlashFixture {
protected:
    // The range is given as a first sector and a count.
    ScanResult Scan(std::uint32_t first, std::uint32_t count) { return RunBadBlockScan(Run(), {first, count}); }
};

TEST_F(BadBlockScan, FindsExactlyTheChipsBadBlocks)
{
    Start("chip0.sectors = 16\nchip0.bad_blocks = 0, 5, 15");
    const ScanResult result = Scan(0, 16);

    EXPECT_EQ(result.badBlocks, (std::vector<std::uint32_t>{0, 5, 15}));
    EXPECT_EQ(result.scanned, 16u);
    // Cycle numbers run from 1, so sector 5 is cycle #6 at 5 * 135168 = 675840 and sector 15 is at
    // 2027520.
    EXPECT_EQ(Log(), Block(kStart,
                           "\n> Scan cycle #1/16, NAND Bad Block #1 found at Address: 0 (dec)\n"
                           "\n> Scan cycle #6/16, NAND Bad Block #2 found at Address: 675840 (dec)\n"
                           "\n> Scan cycle #16/16, NAND Bad Block #3 found at Address: 2027520 (dec)\n"
                           "\n> Flash0 16 sectors scanned, 3 bad block/s found: 0, 5, 15\n",
                           kEnd));
    EXPECT_EQ(host.messages,
              std::vector<std::string>{
                  "Bad block scan done: 16 sectors scanned, 3 bad block/s found.\n\nBad blocks: sectors 0, 5, 15.\n\n"
                  "Check the log for the details."});
    EXPECT_EQ(Calls().size(), 16u);
    EXPECT_EQ(Calls().at(5), Call("KestFlashRead", {flash, 5 * kSector, kSector}, 1));
    // One progress step per sector; the position is back at 0 once the scan is over.
    EXPECT_EQ(host.steps, 16);
    EXPECT_EQ(host.position, 0);
    // Every sector read is recorded: the bad ones as MarkedBad, the others as ReadGood.
    for (std::uint32_t sector = 0; sector < 16; ++sector)
        EXPECT_EQ(host.chipMap.StateOf(sector),
                  sector == 0 || sector == 5 || sector == 15 ? SectorState::MarkedBad : SectorState::ReadGood);
}

// The message names the bad sectors while the list is short; the log always does.
TEST_F(BadBlockScan, TheMessageNamesUpToTenBadSectors)
{
    struct Case {
        const char* badBlocks;
        std::string named;  // the message's paragraph, or nothing
    };
    // No bad block gives no paragraph and one gives the singular "sector". Ten are all named; with
    // eleven, the list is left to the log.
    const Case cases[] = {
        {"", ""},
        {"7", "Bad blocks: sector 7.\n\n"},
        {"0, 1, 2, 3, 4, 5, 6, 7, 8, 15", "Bad blocks: sectors 0, 1, 2, 3, 4, 5, 6, 7, 8, 15.\n\n"},
        {"0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.badBlocks);
        // Each case starts from a fresh host and simulator and tears down at its end, so messages
        // and the chip map do not carry over.
        host = FakeHost{};
        Start(std::string("chip0.sectors = 16\nchip0.bad_blocks = ") + c.badBlocks);
        const ScanResult result = Scan(0, 16);
        const std::string message = host.messages.at(0);
        EXPECT_EQ(message, "Bad block scan done: 16 sectors scanned, " + std::to_string(result.badBlocks.size()) +
                               " bad block/s found.\n\n" + c.named + "Check the log for the details.");
        TearDown();
    }
}

TEST_F(BadBlockScan, APartOfTheChip)
{
    Start("chip0.sectors = 16\nchip0.bad_blocks = 0, 5, 15");
    // Scanning sectors 4 to 6 finds only 5, and a count of 0 reads nothing but still logs a
    // summary with "none".
    EXPECT_EQ(Scan(4, 3).badBlocks, std::vector<std::uint32_t>{5});
    EXPECT_EQ(Scan(6, 0).scanned, 0u);
    // Sectors 3 and 7 lie just outside the first range and were never read.
    EXPECT_EQ(host.chipMap.StateOf(3), SectorState::NotSeen);
    EXPECT_EQ(host.chipMap.StateOf(7), SectorState::NotSeen);
    EXPECT_NE(Log().find(Crlf("\n> Flash0 0 sectors scanned, 0 bad block/s found: none\n")), std::string::npos);
}

TEST_F(BadBlockScan, ARangeBeyondTheAddressSpaceIsRefusedBeforeAnyRead)
{
    Start("chip0.sectors = 16");
    // 31775 * 135168 = 4294963200, just under 2^32; the second sector of that range runs past it.
    EXPECT_THROW(Scan(31775, 2), KestruneError);
    EXPECT_THROW(Scan(40000, 1), KestruneError);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(Log(), "");
}

TEST_F(BadBlockScan, AReadErrorEndsTheScanWithTheDriversError)
{
    // The third read is sector 2, at 2 * 135168 = 270336, as the log line shows; the scan writes
    // no summary, end line or message.
    Start("chip0.sectors = 16\nfail.KestFlashRead = call 3\nerror.KestFlashRead = Bus timeout");
    try {
        Scan(0, 16);
        FAIL() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_STREQ(error.what(), "Bus timeout");
    }
    EXPECT_EQ(Log(), Unfinished(kStart, "\n> Scan cycle #3/16, Read Error occured at Address: 270336 (dec)\n"));
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(BadBlockScan, StopEndsTheScanAtASectorBoundary)
{
    Start("chip0.sectors = 16\nchip0.bad_blocks = 1, 9");
    // After three steps only sectors 0 to 2 are read: bad block 1 is found, 9 is never reached,
    // and the stop is logged as cycle #4.
    host.stopAfterSteps = 3;
    const ScanResult result = Scan(0, 16);

    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.scanned, 3u);
    EXPECT_EQ(Log(), Block(kStart,
                           "\n> Scan cycle #2/16, NAND Bad Block #1 found at Address: 135168 (dec)\n"
                           "\n> Scan cycle #4/16, Stopped by the user\n"
                           "\n> Flash0 3 sectors scanned, 1 bad block/s found: 1\n",
                           kEnd));
    EXPECT_EQ(host.messages.back(), "Stopped by the user after 3 of 16 sectors.\n\nBad block scan done: 3 sectors scanned, "
                                    "1 bad block/s found.\n\nBad blocks: sector 1.\n\nCheck the log for the details.");
    EXPECT_EQ(Calls().size(), 3u);
}

}  // namespace
}  // namespace kest::test
