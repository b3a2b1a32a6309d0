// The progress line during a run, on a clock the test moves.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/RunStatusLine.h"

namespace {

using namespace std::chrono_literals;
using Clock = RunStatusLine::Clock;

// The separator between parts of the status line; every expected string below is built from it, so
// a change to the separator changes them all alike.
const std::string kDot = " \xC2\xB7 ";
const std::string kStopping = "Stopping after this sector\xE2\x80\xA6";
const std::string kLine = "3 / 8 sectors" + kDot + "0.10 MB/s" + kDot + "0:07 left";

// One scenario: the caption passed to the constructor, the events fed at times counted from the
// start, the moment Text is asked for, and the line expected then.
struct StatusCase {
    const char* name;
    const char* caption;
    std::function<void(RunStatusLine&, Clock::time_point start)> events;
    Clock::duration at;  // after the start
    std::string expected;
};

TEST(RunStatusLine, ShowsTheRunsLineStopAndTheTimeOfALongCall)
{
    // Traced from the cases: with nothing heard, 900ms shows an empty line but 1000ms shows "0:01
    // elapsed". A line heard at 1400ms and asked for at 2400ms gains the time, 2.4s shown as
    // "0:02". In "TheRunsLine" the line is only 700ms old when read, so no time shows. 61s reads
    // "1:01". After Ended at 3s, the time stays at "0:03" even when read at 9s.
    const StatusCase cases[] = {
        {"NothingYet", "", [](RunStatusLine&, Clock::time_point) {}, 900ms, ""},
        {"TheRunsLine", "", [](RunStatusLine& s, Clock::time_point t) { s.RunLine(kLine, t + 1200ms); }, 1900ms,
         kLine},
        // Steps a second apart or closer: a fast programmer, no time shown.
        {"StepsKeepItQuiet", "",
         [](RunStatusLine& s, Clock::time_point t) {
             s.Heard(t + 900ms);
             s.RunLine(kLine, t + 1800ms);
         },
         2700ms, kLine},
        {"ALongSectorAddsTheTime", "", [](RunStatusLine& s, Clock::time_point t) { s.RunLine(kLine, t + 1400ms); },
         2400ms, kLine + kDot + "0:02 elapsed"},
        {"TheTimeBeforeAnyLine", "", [](RunStatusLine&, Clock::time_point) {}, 1000ms, "0:01 elapsed"},
        {"ACaptionForASingleCall", "Blank check", [](RunStatusLine&, Clock::time_point) {}, 61s,
         "Blank check" + kDot + "1:01 elapsed"},
        {"StopWins", "", [](RunStatusLine& s, Clock::time_point t) {
             s.RunLine(kLine, t + 1200ms);
             s.StopPressed();
         },
         5s, kStopping},
        {"TheFinalLineWinsOverStop", "", [](RunStatusLine& s, Clock::time_point t) {
             s.StopPressed();
             s.Ended("4 / 8 sectors", t + 2s);
         },
         5s, "4 / 8 sectors"},
        {"AnEndWithoutALineKeepsTheLastOne", "Blank check",
         [](RunStatusLine& s, Clock::time_point t) { s.Ended(std::nullopt, t + 3s); }, 9s,
         "Blank check" + kDot + "0:03 elapsed"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The default time point is the clock's epoch, and each case gets a fresh RunStatusLine,
        // so no state carries over between rows.
        const Clock::time_point start{};
        RunStatusLine status(start, c.caption);
        c.events(status, start);
        EXPECT_EQ(status.Text(start + c.at), c.expected);
    }
}

// Once a call has been long, the time stays in the line: it would flicker otherwise on
// a programmer whose sectors take about a second.
TEST(RunStatusLine, ALongCallKeepsTheTimeShownForTheRestOfTheRun)
{
    const Clock::time_point start{};
    RunStatusLine status(start, "");
    // Nothing has been heard for 1500ms, so the time shows, truncated to whole seconds, and the
    // long call is remembered.
    EXPECT_EQ(status.Text(start + 1500ms), "0:01 elapsed");
    EXPECT_TRUE(status.LongCallSeen());
    status.RunLine(kLine, start + 1600ms);
    // The line is 100ms old here, yet the time stays because a long call was already seen; 1.7s
    // still reads "0:01".
    EXPECT_EQ(status.Text(start + 1700ms), kLine + kDot + "0:01 elapsed");
}

}  // namespace
