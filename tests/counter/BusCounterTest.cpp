// The bus counter measurement and how its results are written.
#include <algorithm>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "counter/BusCounter.h"
#include "driver/KestruneError.h"

namespace kest::test {
namespace {

using Names = std::vector<std::string>;

// By these cases each count is worth 0.0416 uS: 12 gives 0.4992, shown rounded to one decimal as
// 0.5; the second argument of FormatCounterTime is the decimal separator.
TEST(BusCounterFormat, TimeCountAndValue)
{
    struct Case {
        std::uint32_t count;
        const char* time;
        const char* times;
    };
    const Case cases[] = {
        {0, "0.0uS", "0"},
        {1, "0.0uS", "1"},
        {12, "0.5uS", "12"},  // 0.4992 rounds up
        {1000, "41.6uS", "1000"},
        {4294967295u, "178670639.5uS", "4294967295"},  // 178670639.472
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatCounterTime(c.count, "."), c.time) << c.count;
        EXPECT_EQ(FormatCounterCount(c.count), c.times) << c.count;
    }
    EXPECT_EQ(FormatCounterTime(1000, ","), "41,6uS");

    struct ValueCase {
        std::uint8_t value;
        const char* shown;
    };
    // Values are shown as two uppercase hex digits, zero-padded: 10 gives "0A".
    for (ValueCase c : {ValueCase{0, "00"}, ValueCase{10, "0A"}, ValueCase{0x5A, "5A"}, ValueCase{255, "FF"}})
        EXPECT_EQ(FormatCounterValue(c.value), c.shown) << int(c.value);
}

class BusCounter : public SessionFixture {
protected:
    // After selecting chip 0 the journal is marked, so CallNames and Calls see only the
    // measurement's own calls.
    void StartSelected(const std::string& settings)
    {
        Start(settings);
        LoadAndConnect();
        Select(0);
        ASSERT_NE(state.FlashHandle, 0u);
        MarkJournal();
    }
    CounterMeasurement Measure() { return MeasureBusCounter(state.Entry(), state.FlashHandle); }
    // Counts every KestCounterGet, including the first one made before the reset.
    long Polls() const
    {
        Names names = CallNames();
        return std::count(names.begin(), names.end(), "KestCounterGet");
    }
};

TEST_F(BusCounter, EndOnTheFirstPollAfterTheStart)
{
    StartSelected("counter.busy_polls = 0\ncounter.count = 1000\ncounter.value = 10");
    CounterMeasurement measurement = Measure();
    EXPECT_FALSE(measurement.timedOut);
    EXPECT_EQ(measurement.last.count, 1000u);
    EXPECT_EQ(measurement.last.value, 10);
    // One get, then reset and start, then a single poll that already sees the end.
    EXPECT_EQ(CallNames(), (Names{"KestCounterGet", "KestCounterReset", "KestCounterStart", "KestCounterGet"}));
    // Appended piece by piece: GCC 12 at -O3 misreads `"(" + std::to_string(...)` as an
    // overlapping copy (-Wrestrict).
    std::string argument = "(";
    argument += std::to_string(state.FlashHandle);
    argument += ")";
    // Every call of the measurement carries the selected flash handle as its argument.
    for (const std::string& line : Calls())
        EXPECT_NE(line.find(argument), std::string::npos) << line;
}

TEST_F(BusCounter, PollsWhileBusy)
{
    StartSelected("counter.busy_polls = 3");
    EXPECT_FALSE(Measure().timedOut);
    // The first get, three busy polls and one poll that ends.
    EXPECT_EQ(Polls(), 1 + 4);
}

TEST_F(BusCounter, DeviceTimeOutInTheLastPollWins)
{
    StartSelected("counter.busy_polls = 2\ncounter.timed_out = 1");
    CounterMeasurement measurement = Measure();
    EXPECT_TRUE(measurement.timedOut);
    // Two busy polls and the ending poll; its device time-out flag sets timedOut.
    EXPECT_EQ(Polls(), 1 + 3);
}

TEST_F(BusCounter, ADeviceThatNeverEndsCostsExactlyAThousandPolls)
{
    StartSelected("counter.busy_polls = 5000");
    EXPECT_TRUE(Measure().timedOut);
    // At most 1000 polls follow the start; the device never ends within them, so the measurement
    // reports a time-out.
    EXPECT_EQ(Polls(), 1 + 1000);
}

TEST_F(BusCounter, AnEndSeenOnlyByTheLastAllowedPollStillCountsAsTimeOut)
{
    StartSelected("counter.busy_polls = 999");
    EXPECT_TRUE(Measure().timedOut);
    // With 999 busy polls the end is seen on the 1000th, the last allowed, and is still counted as
    // a time-out.
    EXPECT_EQ(Polls(), 1 + 1000);
}

TEST_F(BusCounter, DriverFailureEndsTheMeasurementAtOnce)
{
    struct Case {
        const char* settings;
        Names calls;
    };
    const Case cases[] = {
        {"fail.KestCounterGet = call 1", {"KestCounterGet", "KestGetLastError"}},
        {"fail.KestCounterReset = always", {"KestCounterGet", "KestCounterReset", "KestGetLastError"}},
        {"fail.KestCounterStart = always",
         {"KestCounterGet", "KestCounterReset", "KestCounterStart", "KestGetLastError"}},
        {"counter.busy_polls = 5\nfail.KestCounterGet = call 3",
         {"KestCounterGet", "KestCounterReset", "KestCounterStart", "KestCounterGet", "KestCounterGet",
          "KestGetLastError"}},
    };
    // In each case the failing call is followed by KestGetLastError and nothing more, not even
    // another poll.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        StartSelected(c.settings);
        EXPECT_THROW(Measure(), KestruneError);
        EXPECT_EQ(CallNames(), c.calls);
    }
}

}  // namespace
}  // namespace kest::test
