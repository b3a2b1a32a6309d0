// Chosen calls fail on purpose: by call number, from a call on, always, at an
// address, or per chip for listed sectors' erases.
#include "SimHarness.h"

namespace kest::test {
namespace {

// The helper turns a run of calls into one string, so a single expectation covers a whole sequence
// of results.
class FaultInjection : public SimTest {
protected:
    // The results of count calls of KestUsbDeviceCount, as "1" and "0".
    std::string DeviceCountResults(int count)
    {
        std::string results;
        std::uint32_t devices = 0;
        // Each call adds '1' when KestUsbDeviceCount returns nonzero and '0' when it fails. So
        // "10111" means only the second of five calls failed.
        for (int call = 0; call < count; ++call)
            results += sim->KestUsbDeviceCount(&devices) != 0 ? '1' : '0';
        return results;
    }
};

TEST_F(FaultInjection, CallNumberRules)
{
    struct Case {
        const char* rule;
        const char* results;
    };
    // Calls are numbered from 1. "call 2" fails the second call, "from 3" fails the third call and
    // every later one, and "always" fails all of them. Comma-separated parts combine, so "call 1,
    // from 4" gives 01100. "call 0x3" shows that hexadecimal numbers are read too.
    for (Case c : {Case{"call 2", "10111"}, Case{"from 3", "11000"}, Case{"always", "00000"},
                   Case{"call 1, from 4", "01100"}, Case{"call 0x3", "11011"},
                   // Rules that do not parse are dropped whole.
                   Case{"call 0", "11111"}, Case{"sometimes", "11111"}, Case{"call", "11111"},
                   Case{"call 2, never", "11111"}, Case{"always 3", "11111"}, Case{"", "11111"}}) {
        // Each Load starts the call counters afresh. Without that, "from 3" would see all five
        // calls past the third and give 00000 instead of 11000.
        Load(std::string("fail.KestUsbDeviceCount = ") + c.rule);
        EXPECT_EQ(DeviceCountResults(5), c.results) << c.rule;
    }
}

TEST_F(FaultInjection, CallsAreCountedPerEntryPointIncludingThoseThatFailAnyway)
{
    Load("fail.KestUsbClose = call 2");
    // This close fails on its bad handle, yet it is still counted as call 1. That makes the
    // injected failure land on the second close, the one of a live connection.
    EXPECT_EQ(sim->KestUsbClose(12345), 0);
    EXPECT_EQ(sim->LastError(), "Invalid USB handle 12345");
    // Calls of KestUsbDeviceCount neither advance KestUsbClose's counter nor fall under its rule.
    EXPECT_EQ(DeviceCountResults(3), "111");
    Handle usbHandle = Connect();
    EXPECT_EQ(sim->KestUsbClose(usbHandle), 0);
    EXPECT_EQ(sim->LastError(), "KestUsbClose failed");
    // The injected failure did not close the connection, so this third close still finds it open
    // and succeeds.
    EXPECT_NE(sim->KestUsbClose(usbHandle), 0) << "an injected failure leaves the connection open";
}

TEST_F(FaultInjection, AddressRulesHitEveryCallWhoseBytesContainTheAddress)
{
    // The first byte of sector 2, since sectors are numbered from 0.
    const std::uint32_t at = 2 * kSector;  // 270336
    Load("fail.KestFlashRead = address 270336\nfail.KestFlashWrite = address 270336\n"
         "fail.KestFlashEraseSector = address 0x42001");  // inside sector 2
    Handle flash = OpenFlash(1);
    std::vector<std::uint8_t> buffer(kSector);
    struct Case {
        std::uint32_t address;
        std::uint32_t length;
        bool fails;
    };
    // A read fails when its bytes [address, address + length) include `at`. So at-1 with length 2
    // fails, at-336 with length 336 ends just before `at` and succeeds, and at-5 with length 10
    // spans it and fails.
    for (Case c : {Case{at, 1, true}, Case{at - 1, 2, true}, Case{at - 336, 336, false}, Case{at + 1, 1, false},
                   Case{kSector, kSector, false}, Case{at - 5, 10, true}}) {
        EXPECT_EQ(sim->KestFlashRead(flash, c.address, buffer.data(), c.length) == 0, c.fails)
            << c.address << "+" << c.length;
    }
    EXPECT_EQ(sim->KestFlashRead(flash, at - 1, buffer.data(), 2), 0);
    // The error text gives the call's start address, 270335, not the faulted address 270336.
    EXPECT_EQ(sim->LastError(), "KestFlashRead failed at address 270335");

    EXPECT_FALSE(WriteSector(flash, 2, Filled(0x00)));
    EXPECT_EQ(sim->LastError(), "KestFlashWrite failed at address 270336");
    EXPECT_EQ(Read(flash, at + 1, 1)[0], 0xFF) << "an injected write failure writes nothing";
    // Sector 1 does not contain 270336, so its write goes through.
    EXPECT_TRUE(WriteSector(flash, 1, Filled(0x00)));

    // 0x42001 is 270337, one byte into sector 2. Erasing sector 2 covers it, and the error reports
    // the erase's start address.
    EXPECT_EQ(sim->KestFlashEraseSector(flash, at), 0);
    EXPECT_EQ(sim->LastError(), "KestFlashEraseSector failed at address 270336");
    EXPECT_NE(sim->KestFlashEraseSector(flash, kSector), 0);
}

TEST_F(FaultInjection, ConfiguredErrorTextsReplaceTheDefaults)
{
    // An error.<name> line replaces the failure text of that entry point only. KestDevCreate has
    // no such line, so it keeps the default "<name> failed". The lines for an unknown entry point
    // do not stop the other settings from applying.
    Load("fail.KestUsbOpen = call 1\nerror.KestUsbOpen = Programmer is busy\n"
         "fail.KestDevCreate = always\nerror.NoSuchEntry = ignored\nfail.NoSuchEntry = always");
    EXPECT_EQ(sim->KestUsbOpen(), 0u);
    EXPECT_EQ(sim->LastError(), "Programmer is busy");
    EXPECT_NE(sim->KestUsbOpen(), 0u);
    EXPECT_EQ(sim->KestDevCreate(), 0u);
    EXPECT_EQ(sim->LastError(), "KestDevCreate failed");
}

TEST_F(FaultInjection, ListedSectorsFailToEraseAndKeepTheirContent)
{
    // Only chip 1's list applies to a flash handle of chip 1. 405504 is 3 × 135168, the start of
    // sector 3.
    Load("chip1.erase_fails = 3, 5\nchip0.erase_fails = 1");
    Handle flash = OpenFlash(1);
    for (std::uint32_t sector : {2u, 3u, 5u})
        ASSERT_TRUE(WriteSector(flash, sector, Filled(0x00)));

    EXPECT_EQ(sim->KestFlashEraseSector(flash, 3 * kSector), 0);
    EXPECT_EQ(sim->LastError(), "KestFlashEraseSector failed at address 405504");
    EXPECT_NE(sim->KestFlashEraseSector(flash, 2 * kSector), 0);

    // EraseAll reports the first failing sector but keeps going. Sector 4 between the failing ones
    // and sector 7 after them are erased, while sectors 3 and 5 keep their zeros.
    EXPECT_EQ(sim->KestFlashEraseAll(flash), 0);
    EXPECT_EQ(sim->LastError(), "KestFlashEraseAll failed at address 405504");
    EXPECT_EQ(Read(flash, 3 * kSector, kSector), Filled(0x00));
    EXPECT_EQ(Read(flash, 5 * kSector, kSector), Filled(0x00));
    EXPECT_EQ(Read(flash, 2 * kSector, kSector), Filled(0xFF));
    EXPECT_EQ(Read(flash, 4 * kSector, kSector), Filled(0xFF)) << "sectors between failing ones are erased";
    EXPECT_EQ(Read(flash, 7 * kSector, kSector), Filled(0xFF));
}

TEST_F(FaultInjection, AFailingLastErrorQueryKeepsTheTextForTheNextQuery)
{
    Load("fail.KestGetLastError = call 1\nfail.KestUsbReset = always\nerror.KestUsbReset = Reset refused");
    EXPECT_EQ(sim->KestUsbReset(Connect()), 0);
    EXPECT_EQ(sim->LastError(), "(none)");
    EXPECT_EQ(sim->LastError(), "Reset refused");
}

// A flaky sector: its first M reads each flip one bit, each read a different one; any
// read that touches the sector counts, and reads of other sectors stay exact.
TEST_F(FaultInjection, FlakySectorsFlipABitOnTheirFirstReads)
{
    struct Case {
        const char* setting;
        std::vector<bool> exact;  // per read of sector 2, in order
    };
    // "2:1" makes one read of sector 2 inexact, and "2:3, 5:1" makes three of sector 2 and one of
    // sector 5 inexact. A count of 0, an unparsable entry or an empty setting leaves every read
    // exact.
    const Case cases[] = {
        {"2:1", {false, true, true}},
        {"2:3, 5:1", {false, false, false, true}},
        {"2:0", {true, true}},
        {"2:x", {true, true}},  // does not parse: no flaky sector
        {"", {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Load(std::string("chip0.flaky = ") + c.setting);
        Handle flash = OpenFlash(0);
        std::vector<std::vector<std::uint8_t>> reads;
        for (std::size_t read = 0; read < c.exact.size(); ++read) {
            reads.push_back(Read(flash, 2 * kSector, kSector));
            EXPECT_EQ(reads.back() == Filled(0xFF), c.exact[read]) << "read " << read + 1;
            // Any two inexact reads must differ, which shows each read flips a different bit.
            for (std::size_t earlier = 0; earlier < read; ++earlier)
                if (!c.exact[read] && !c.exact[earlier]) {
                    EXPECT_NE(reads[earlier], reads[read]);
                }
        }
        // Sector 3 is listed in no case, so it reads exactly every time.
        EXPECT_EQ(Read(flash, 3 * kSector, kSector), Filled(0xFF));
    }
}

}  // namespace
}  // namespace kest::test
