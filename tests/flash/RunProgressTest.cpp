// The progress line: sectors, the rate over the last seconds and the time left, driven
// by a clock the test moves by hand.
#include <gtest/gtest.h>

#include "base/Geometry.h"
#include "flash/RunProgress.h"

namespace kest::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A stretch of a run: this many sectors a second for this long.
struct Stretch {
    double sectorsPerSecond;
    milliseconds length;
};

struct LineCase {
    const char* name;
    std::uint32_t total;
    std::vector<Stretch> stretches;
    const char* line;
};

class FakeClock {
public:
    SteadyNow Now()
    {
        return [this] { return now_; };
    }
    void Advance(std::chrono::nanoseconds step) { now_ += step; }

private:
    SteadyClock::time_point now_{seconds(1000)};
};

void Play(FakeClock& clock, RunProgress& progress, const Stretch& stretch)
{
    if (stretch.sectorsPerSecond == 0) {
        clock.Advance(stretch.length);
        return;
    }
    const auto perSector = std::chrono::nanoseconds(static_cast<long long>(1e9 / stretch.sectorsPerSecond));
    for (auto spent = std::chrono::nanoseconds(0); spent + perSector <= stretch.length; spent += perSector) {
        clock.Advance(perSector);
        progress.SectorDone();
    }
}

// Sectors of 135168 bytes: 200 sectors a second are 27.0 MB/s, a datasheet chip's read.
TEST(RunProgress, RateAndTimeLeft)
{
    const LineCase cases[] = {
        {"start: nothing done, no time passed", 1024, {}, "0 / 1024 sectors"},
        {"steady rate", 1024, {{200, milliseconds(2000)}}, "400 / 1024 sectors \xC2\xB7 27.0 MB/s \xC2\xB7 0:04 left"},
        // The whole run's average would say 16.2 MB/s and 0:26; the last seconds say
        // what the programmer does now.
        {"rate change: only the last seconds count", 4096, {{200, milliseconds(5000)}, {20, milliseconds(4000)}},
         "1080 / 4096 sectors \xC2\xB7 2.7 MB/s \xC2\xB7 2:31 left"},
        {"speeding up again", 4096, {{20, milliseconds(4000)}, {200, milliseconds(3000)}},
         "680 / 4096 sectors \xC2\xB7 27.0 MB/s \xC2\xB7 0:18 left"},
        {"last sector", 10, {{1, milliseconds(10000)}}, "10 / 10 sectors \xC2\xB7 0.14 MB/s \xC2\xB7 0:00 left"},
        {"a slow USB programmer on a large chip", 31775, {{3, milliseconds(10000)}},
         "30 / 31775 sectors \xC2\xB7 0.41 MB/s \xC2\xB7 2:56:22 left"},
        {"a stall: no sector for longer than the window", 100, {{10, milliseconds(1000)}, {0, milliseconds(4000)}},
         "10 / 100 sectors \xC2\xB7 0.000 MB/s"},
    };
    for (const LineCase& c : cases) {
        FakeClock clock;
        RunProgress progress(c.total, SectorSize, clock.Now());
        for (const Stretch& stretch : c.stretches)
            Play(clock, progress, stretch);
        EXPECT_EQ(progress.Line(), c.line) << c.name;
    }
}

// The rate follows the last three seconds: long enough to steady a jittery programmer,
// short enough to show a slow-down within a few seconds. After 2 s at 200 sectors a
// second and 2.5 s at 20, the window holds 0.5 s of the fast stretch: 150 sectors in
// 3 s. A window of 2.5 s would say 20, one of 3.5 s 71, the whole run's average 98.
TEST(RunProgress, TheRateIsTakenOverTheLastThreeSeconds)
{
    struct Point {
        milliseconds slowFor;  // time at 20 sectors a second, after 2 s at 200
        double sectorsPerSecond;
    };
    const Point points[] = {
        {milliseconds(1000), 420.0 / 3},          // the run is 3 s old: all of it
        {milliseconds(2000), (200.0 + 40) / 3},   // 1 s of the fast stretch left in the window
        {milliseconds(2500), (100.0 + 50) / 3},
        {milliseconds(3000), 60.0 / 3},           // the fast stretch has left the window
    };
    for (const Point& point : points) {
        FakeClock clock;
        RunProgress progress(4096, SectorSize, clock.Now());
        Play(clock, progress, {200, milliseconds(2000)});
        Play(clock, progress, {20, point.slowFor});
        const double rate = progress.BytesPerSecond().value_or(0) / SectorSize;
        // Samples 50 ms apart in the fast stretch: the window may start up to 10 sectors early.
        EXPECT_NEAR(rate, point.sectorsPerSecond, 10.0 / 3) << point.slowFor.count() << " ms at 20 sectors a second";
    }
}

TEST(RunProgress, FirstLineAfterOneSecondThenAtMostFourASecond)
{
    FakeClock clock;
    RunProgress progress(1024, SectorSize, clock.Now());
    std::vector<int> shownAt;  // milliseconds since the start
    for (int at = 5; at <= 2000; at += 5) {
        clock.Advance(milliseconds(5));
        progress.SectorDone();
        if (progress.LineIfDue())
            shownAt.push_back(at);
    }
    EXPECT_EQ(shownAt, (std::vector<int>{1000, 1250, 1500, 1750, 2000}));
}

TEST(RunProgress, Formatting)
{
    struct Case {
        std::uint32_t done;
        std::uint32_t total;
        std::optional<double> rate;
        std::optional<seconds> left;
        const char* line;
    };
    const Case cases[] = {
        {312, 1024, 26.8e6, seconds(19), "312 / 1024 sectors \xC2\xB7 26.8 MB/s \xC2\xB7 0:19 left"},
        {0, 7, std::nullopt, std::nullopt, "0 / 7 sectors"},
        {1, 7, 135.2e6, seconds(0), "1 / 7 sectors \xC2\xB7 135.2 MB/s \xC2\xB7 0:00 left"},
        {1, 7, 0.45e6, seconds(59), "1 / 7 sectors \xC2\xB7 0.45 MB/s \xC2\xB7 0:59 left"},
        {1, 7, 0.05e6, seconds(600), "1 / 7 sectors \xC2\xB7 0.050 MB/s \xC2\xB7 10:00 left"},
        {1, 7, 2e6, seconds(3600), "1 / 7 sectors \xC2\xB7 2.0 MB/s \xC2\xB7 1:00:00 left"},
        {1, 7, 2e6, std::nullopt, "1 / 7 sectors \xC2\xB7 2.0 MB/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatProgress(c.done, c.total, c.rate, c.left), c.line);
}

}  // namespace
}  // namespace kest::test
