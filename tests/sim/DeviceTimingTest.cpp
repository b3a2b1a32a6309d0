// The simulated programmer at device speed: each call lasts what the datasheet of a
// 2 Gbit SLC chip says, scaled by the slowdown. The waits are checked to the nanosecond
// through the recording sleeper (the wait_log setting) and a fake one, never against the
// clock of a machine that may be busy; the real figures are bench/'s business.
#include <chrono>
#include <functional>
#include <sstream>

#include "SimHarness.h"
#include "sim/DeviceTiming.h"

namespace kest::test {
namespace {

// Per sector: a read is 64 pages x (25 us + 2112 x 25 ns) = 4.9792 ms, a program
// 64 x (200 us + 2112 x 25 ns) = 16.1792 ms, an erase 1.5 ms, any other call 25 us.
constexpr long long kSectorReadNs = 4'979'200;
// 64 × (200 µs + 52.8 µs), where 52.8 µs is 2112 bytes at 25 ns each.
constexpr long long kSectorProgramNs = 16'179'200;
constexpr long long kSectorEraseNs = 1'500'000;
// Serves both as the time to open one page and as the whole cost of a call that moves no data.
constexpr long long kPageAccessNs = 25'000;

// Re-exports protected members of SimTest, so that the lambdas in TimedCase, which receive a
// DeviceTiming&, can call them.
class DeviceTiming : public SimTest {
public:
    using SimTest::Read;
    using SimTest::sim;
    using SimTest::WriteSector;

    // The waits recorded so far, one "Name nanoseconds" line each.
    std::vector<std::string> Waits() const
    {
        // Reads waits.txt afresh on each call, so the result holds every wait logged since the
        // load.
        std::vector<std::string> lines;
        std::istringstream text(ReadFile(folder->Path() / "waits.txt"));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }
};

std::string Wait(const char* name, long long nanoseconds)
{
    return std::string(name) + " " + std::to_string(nanoseconds);
}

std::vector<std::string> Times(int count, const std::string& line)
{
    return std::vector<std::string>(std::size_t(count), line);
}

// The case's settings come after the datasheet and wait_log lines, and its calls run on chip 0
// once it is open; waits must match exactly and in order.
struct TimedCase {
    const char* name;
    const char* settings;
    std::function<void(DeviceTiming&, Handle flash)> calls;
    std::vector<std::string> waits;
};

TEST_F(DeviceTiming, EachCallWaitsItsDatasheetTimeScaledByTheSlowdown)
{
    auto readSectors = [](DeviceTiming& test, Handle flash) {
        for (std::uint32_t sector = 0; sector < 3; ++sector)
            test.Read(flash, sector * kSector, kSector);
    };
    auto blankCheck = [](DeviceTiming& test, Handle flash) {
        std::uint32_t value = 0;
        EXPECT_NE(test.sim->KestFlashBlank(flash, &value), 0);
    };
    // Worked values: one bad-block byte costs one page open plus one byte, (25 000 + 25) × 100 = 2
    // 502 500 ns. Bytes 2100 to 2119 cross the page end at 2112, so they cost two opens plus 20
    // bytes, 50 500 ns. A mark in sector 5 ends the blank check after 6 of the chip's 8 sectors. A
    // slowdown of -2 is refused and 1 is kept, while 0 writes no waits at all.
    const TimedCase cases[] = {
        {"sector read", "", readSectors, Times(3, Wait("KestFlashRead", kSectorReadNs))},
        {"sector read, a quarter of the time", "slowdown = 0.25", readSectors,
         Times(3, Wait("KestFlashRead", kSectorReadNs / 4))},
        {"bad-block byte, slowed 100 times", "slowdown = 100",
         [](DeviceTiming& test, Handle flash) { test.Read(flash, 2048, 1); },
         {Wait("KestFlashRead", 100 * (kPageAccessNs + 25))}},
        {"a read across a page boundary opens both pages", "",
         [](DeviceTiming& test, Handle flash) { test.Read(flash, 2100, 20); },
         {Wait("KestFlashRead", 2 * kPageAccessNs + 20 * 25)}},
        {"sector program", "",
         [](DeviceTiming& test, Handle flash) {
             EXPECT_TRUE(test.WriteSector(flash, 1, Pattern(1)));
             EXPECT_TRUE(test.WriteSector(flash, 2, Pattern(2)));
         },
         Times(2, Wait("KestFlashWrite", kSectorProgramNs))},
        {"sector erase", "",
         [](DeviceTiming& test, Handle flash) {
             EXPECT_NE(test.sim->KestFlashEraseSector(flash, 3 * kSector), 0);
         },
         {Wait("KestFlashEraseSector", kSectorEraseNs)}},
        {"whole chip of 8 sectors", "",
         [](DeviceTiming& test, Handle flash) { EXPECT_NE(test.sim->KestFlashEraseAll(flash), 0); },
         {Wait("KestFlashEraseAll", 8 * kSectorEraseNs)}},
        {"blank check of a blank chip reads all 8 sectors", "chip0.bad_blocks =", blankCheck,
         {Wait("KestFlashBlank", 8 * kSectorReadNs)}},
        {"blank check stops at the first byte in use (sector 5's bad-block mark)", "chip0.bad_blocks = 5",
         blankCheck, {Wait("KestFlashBlank", 6 * kSectorReadNs)}},
        {"blank check with a fixed answer still reads the chip", "chip0.blank_value = 7", blankCheck,
         {Wait("KestFlashBlank", 8 * kSectorReadNs)}},
        {"any other call, slowed 100 times", "slowdown = 100",
         [](DeviceTiming& test, Handle flash) {
             std::uint32_t size = 0;
             EXPECT_NE(test.sim->KestFlashGetDeviceSize(flash, &size), 0);
         },
         {Wait("KestFlashGetDeviceSize", 100 * kPageAccessNs)}},
        {"a failing call costs its time too", "fail.KestFlashRead = always",
         [](DeviceTiming& test, Handle flash) {
             std::vector<std::uint8_t> data(kSector);
             EXPECT_EQ(test.sim->KestFlashRead(flash, 0, data.data(), kSector), 0);
         },
         {Wait("KestFlashRead", kSectorReadNs)}},
        {"a slowdown that does not parse keeps 1", "slowdown = -2", readSectors,
         Times(3, Wait("KestFlashRead", kSectorReadNs))},
        {"slowdown 0: no waits", "slowdown = 0", readSectors, {}},
    };
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reloads the library with its own settings, so no wait or slowdown carries over
        // from the case before.
        Load(std::string("timing = datasheet\nwait_log = waits.txt\n") + c.settings);
        Handle flash = OpenFlash(0);
        ASSERT_NE(flash, 0u);
        // Taking the count first leaves out the waits that loading and opening chip 0 logged.
        const std::size_t before = Waits().size();
        c.calls(*this, flash);
        const std::vector<std::string> waits = Waits();
        EXPECT_EQ(std::vector<std::string>(waits.begin() + long(before), waits.end()), c.waits);
    }
}

// Without "timing = datasheet" nothing is logged, even when a slowdown is set.
TEST_F(DeviceTiming, NoModelNoWaits)
{
    for (const char* settings : {"wait_log = waits.txt", "timing = fast\nslowdown = 5\nwait_log = waits.txt"}) {
        SCOPED_TRACE(settings);
        Load(settings);
        Handle flash = OpenFlash(0);
        ASSERT_NE(flash, 0u);
        Read(flash, 0, kSector);
        EXPECT_EQ(ReadFile(folder->Path() / "waits.txt"), "");
    }
}

// The clock's own bookkeeping, against a sleeper whose wakings are as late as a test says.
class LateSleeper : public sim::Sleeper {
public:
    // Time is fake and starts an hour in. A sleep records the asked wait in microseconds, then
    // moves time to the due moment plus `lateness`, as a late waking would.
    sim::DeviceMoment Now() override { return now_; }
    void SleepUntil(sim::DeviceMoment due, sim::EntryPoint) override
    {
        asked.push_back(std::chrono::duration_cast<std::chrono::microseconds>(due - now_).count());
        now_ = due + lateness;
    }
    void Pass(std::chrono::microseconds time) { now_ += time; }

    std::chrono::microseconds lateness{};
    std::vector<long long> asked;  // microseconds

private:
    sim::DeviceMoment now_{std::chrono::hours(1)};
};

// The clock owns the sleeper and keeps a reference to it. sleeper is declared before clock, so it
// is bound to *owned before the pointer is moved into the clock.
struct ClockRun {
    LateSleeper& sleeper;  // owned by the clock
    sim::DeviceClock clock;

    explicit ClockRun(double slowdown = 1, sim::TimingModel model = sim::TimingModel::Datasheet)
        : ClockRun(std::make_unique<LateSleeper>(), slowdown, model)
    {
    }
    ClockRun(std::unique_ptr<LateSleeper> owned, double slowdown, sim::TimingModel model)
        : sleeper(*owned), clock(sim::TimingSettings{model, slowdown}, std::move(owned))
    {
    }

    // One erase of a sector (1.5 ms), with `work` spent inside the call.
    void Erase(std::chrono::microseconds work = {})
    {
        // BeginCall and EndCall bracket one call; Pass moves the fake time forward in between, as
        // work done inside the call.
        clock.BeginCall(sim::EntryPoint::KestFlashEraseSector, sim::ByteRange{0, kSector});
        sleeper.Pass(work);
        clock.EndCall();
    }
};

// Worked numbers: after 4000 µs of lateness, three erases absorb 1500, 1500 and 1000 µs of it, so
// only the last one asks, for 500. The 500 ms case is capped at 100 ms: 66 erases absorb 99 ms,
// the 67th asks for 500 µs and the 68th for the full 1500.
TEST(DeviceClock, LateWakingsAreMadeUpByTheCallsThatFollowAtOnce)
{
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    {
        SCOPED_TRACE("a waking 400 us late shortens the next wait by as much");
        ClockRun run;
        run.sleeper.lateness = microseconds(400);
        run.Erase();
        run.sleeper.lateness = {};
        run.Erase();
        run.Erase();
        EXPECT_EQ(run.sleeper.asked, (std::vector<long long>{1500, 1100, 1500}));
    }
    {
        SCOPED_TRACE("lateness is carried over calls too short to make it up");
        ClockRun run;
        run.sleeper.lateness = microseconds(4000);
        run.Erase();
        run.sleeper.lateness = {};
        run.Erase();
        run.Erase();
        run.Erase();
        EXPECT_EQ(run.sleeper.asked, (std::vector<long long>{1500, 500}));
    }
    {
        SCOPED_TRACE("at most 100 ms is made up for");
        ClockRun run;
        run.sleeper.lateness = milliseconds(500);
        run.Erase();
        run.sleeper.lateness = {};
        for (int call = 0; call < 68; ++call)
            run.Erase();
        EXPECT_EQ(run.sleeper.asked, (std::vector<long long>{1500, 500, 1500}));
    }
    {
        SCOPED_TRACE("a pause of more than 50 ms forgets it");
        ClockRun run;
        run.sleeper.lateness = microseconds(400);
        run.Erase();
        run.sleeper.lateness = {};
        run.sleeper.Pass(milliseconds(51));
        run.Erase();
        EXPECT_EQ(run.sleeper.asked, (std::vector<long long>{1500, 1500}));
    }
    {
        SCOPED_TRACE("work that outlasts its device time is never made up for");
        ClockRun run;
        // 20 ms of work passes the 1.5 ms due time, so this erase asks nothing. The overrun is not
        // owed back, and the next erase still asks for its full 1500 µs.
        run.Erase(milliseconds(20));
        run.Erase();
        EXPECT_EQ(run.sleeper.asked, (std::vector<long long>{1500}));
    }
    {
        SCOPED_TRACE("work inside the call is part of its device time");
        // A slowdown of 2 makes an erase 3000 µs, of which 1000 µs is already spent as work,
        // leaving 2000 µs to ask for.
        ClockRun run(2);
        run.Erase(microseconds(1000));
        EXPECT_EQ(run.sleeper.asked, (std::vector<long long>{2000}));
    }
    {
        SCOPED_TRACE("no model: the sleeper is never asked");
        ClockRun run(1, sim::TimingModel::Off);
        run.Erase();
        EXPECT_TRUE(run.sleeper.asked.empty());
    }
}

}  // namespace
}  // namespace kest::test
