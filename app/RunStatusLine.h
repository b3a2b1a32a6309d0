// What the progress line shows while a run goes on. Mostly the run's own line (sectors,
// rate, time left); from the moment Stop is pressed, "Stopping after this sector…";
// once a single driver call has gone on for a second (a slow programmer, a blank check
// of a whole chip), the time the run has taken too, ticking, so that a window waiting on
// the programmer still shows a sign of life. Plain text, UTF-8.
#pragma once

#include <chrono>
#include <optional>
#include <string>

class RunStatusLine {
public:
    using Clock = std::chrono::steady_clock;
    // A call without word from the run for this long counts as a long one.
    static constexpr std::chrono::seconds kLongCall{1};

    // caption: what a run without sectors shows before its time ("Blank check").
    RunStatusLine(Clock::time_point start, std::string caption);

    // The run has said something (a sector done, a line): the call it waited on is over.
    void Heard(Clock::time_point now);
    void RunLine(std::string line, Clock::time_point now);
    void StopPressed() { stopping_ = true; }
    // The run is over: its final line, or, without one, the line as it stood.
    void Ended(std::optional<std::string> finalLine, Clock::time_point now);

    // The text for now; empty: no text. A long call once seen keeps the time shown.
    std::string Text(Clock::time_point now);
    bool LongCallSeen() const { return longCall_; }
    bool IsStopping() const { return stopping_; }

private:
    Clock::time_point start_;
    Clock::time_point lastHeard_;
    std::string caption_;
    std::string runLine_;
    std::optional<std::string> ended_;
    bool stopping_ = false;
    bool longCall_ = false;
};
