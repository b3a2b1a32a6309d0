// The simulated programmer at device speed: each call lasts what the datasheet of a
// 2 Gbit SLC chip says, scaled by the slowdown, and waits by sleeping.
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include "SimHarness.h"

namespace kest::test {
namespace {

using Clock = std::chrono::steady_clock;

// Per sector: a read is 64 pages x (25 us + 2112 x 25 ns) = 4.9792 ms, a program
// 64 x (200 us + 2112 x 25 ns) = 16.1792 ms, an erase 1.5 ms, any other call 25 us.
class DeviceTiming : public SimTest {
public:
    using SimTest::Read;
    using SimTest::sim;
    using SimTest::WriteSector;
};

struct TimedCase {
    const char* name;
    const char* settings;
    int calls;
    double modelMs;  // device time of all the calls together; 0: no timing at all
    std::function<void(DeviceTiming&, Handle flash, int call)> call;
};

void ReadSector(DeviceTiming& test, Handle flash, int call)
{
    test.Read(flash, std::uint32_t(call % 8) * kSector, kSector);
}

void ReadBadBlockByte(DeviceTiming& test, Handle flash, int call)
{
    test.Read(flash, std::uint32_t(call % 8) * kSector + 2048, 1);
}


TEST_F(DeviceTiming, EachCallLastsItsDatasheetTimeScaledByTheSlowdown)
{
    const TimedCase cases[] = {
        {"sector read", "timing = datasheet", 8, 8 * 4.9792, ReadSector},
        {"sector read, a quarter of the time", "timing = datasheet\nslowdown = 0.25", 24, 24 * 4.9792 / 4, ReadSector},
        {"bad-block byte, slowed 100 times", "timing = datasheet\nslowdown = 100", 12, 12 * 100 * 0.025025,
         ReadBadBlockByte},
        {"sector program", "timing = datasheet", 2, 2 * 16.1792,
         [](DeviceTiming& test, Handle flash, int call) { EXPECT_TRUE(test.WriteSector(flash, call, Pattern(call))); }},
        {"sector erase", "timing = datasheet", 20, 20 * 1.5,
         [](DeviceTiming& test, Handle flash, int call) {
             EXPECT_NE(test.sim->KestFlashEraseSector(flash, std::uint32_t(call % 8) * kSector), 0);
         }},
        {"whole chip of 8 sectors", "timing = datasheet", 3, 3 * 8 * 1.5,
         [](DeviceTiming& test, Handle flash, int) { EXPECT_NE(test.sim->KestFlashEraseAll(flash), 0); }},
        {"any other call, slowed 100 times", "timing = datasheet\nslowdown = 100", 12, 12 * 100 * 0.025,
         [](DeviceTiming& test, Handle flash, int) {
             std::uint32_t size = 0;
             EXPECT_NE(test.sim->KestFlashGetDeviceSize(flash, &size), 0);
         }},
        {"a failing call costs its time too", "timing = datasheet\nfail.KestFlashRead = always", 8, 8 * 4.9792,
         [](DeviceTiming& test, Handle flash, int) {
             std::vector<std::uint8_t> data(kSector);
             EXPECT_EQ(test.sim->KestFlashRead(flash, 0, data.data(), kSector), 0);
         }},
        {"a slowdown that does not parse keeps 1", "timing = datasheet\nslowdown = -2", 8, 8 * 4.9792, ReadSector},
        {"off by default", "", 40, 0, ReadSector},
        {"an unknown model keeps it off", "timing = fast\nslowdown = 5", 40, 0, ReadSector},
    };
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.settings);
        Handle flash = OpenFlash(0);
        ASSERT_NE(flash, 0u);
        // Late wakings are made up for by the calls that follow at once; after a pause
        // there is nothing left to make up, so the calls below last their full time.
        if (c.modelMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const std::clock_t cpuBefore = std::clock();
        const Clock::time_point start = Clock::now();
        for (int call = 0; call < c.calls; ++call)
            c.call(*this, flash, call);
        const double elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        [[maybe_unused]] const double cpuMs = 1000.0 * double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        if (c.modelMs == 0) {
            // Forty sector reads at device speed would take 200 ms.
            EXPECT_LT(elapsedMs, 100) << "no timing model is on";
            continue;
        }
        // A busy machine only ever makes calls slower; the upper bound catches a wrong
        // unit or factor.
        EXPECT_GE(elapsedMs, c.modelMs - 0.1);
        EXPECT_LT(elapsedMs, 3 * c.modelMs + 100);
#ifndef _WIN32  // there std::clock() tells wall time, not processor time
        EXPECT_LT(cpuMs, elapsedMs / 2) << "the simulator waits by sleeping";
#endif
    }
}

}  // namespace
}  // namespace kest::test
