// The progress line of a long run: sectors done, the rate over the last few seconds and
// the time left, as "312 / 1024 sectors · 26.8 MB/s · 0:19 left". The window shows it on
// its progress bar and a terminal front end on its status line.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace kest {

using SteadyClock = std::chrono::steady_clock;
// Where a progress line takes the time from; tests put a clock of their own here.
using SteadyNow = std::function<SteadyClock::time_point()>;

// The line for the figures given; UTF-8 (the separators are middle dots). Without a
// rate, only the sectors; without a time left, no "left" part.
std::string FormatProgress(std::uint32_t done, std::uint32_t total, std::optional<double> bytesPerSecond,
                           std::optional<std::chrono::seconds> timeLeft);

// "0:19", "12:05", "1:02:03".
std::string FormatDuration(std::chrono::seconds duration);

class RunProgress {
public:
    // The rate is taken over this much of the latest past, so that it follows a
    // programmer that slows down or speeds up instead of averaging the whole run.
    static constexpr std::chrono::seconds kRateWindow{3};
    // No line before the run has gone on this long: the first sectors say nothing yet.
    static constexpr std::chrono::seconds kFirstLine{1};
    // At most four lines a second: more would only flicker.
    static constexpr std::chrono::milliseconds kLineInterval{250};

    RunProgress(std::uint32_t totalSectors, std::uint64_t bytesPerSector,
                SteadyNow now = [] { return SteadyClock::now(); });

    void SectorDone();
    std::uint32_t Done() const { return done_; }
    std::uint32_t Total() const { return total_; }

    // Bytes a second over the rate window; nothing until time has passed.
    std::optional<double> BytesPerSecond() const;
    // Whole seconds, rounded up; zero once every sector is done.
    std::optional<std::chrono::seconds> TimeLeft() const;
    // The line as of now.
    std::string Line() const;
    // The line when a new one is due (see kFirstLine and kLineInterval), else nothing.
    std::optional<std::string> LineIfDue();
    // The line of a run that has ended, however far it got: no time left in it.
    std::string FinalLine() const;

private:
    struct Sample {
        SteadyClock::time_point at;
        std::uint32_t done;
    };

    std::uint32_t total_;
    std::uint64_t bytesPerSector_;
    SteadyNow now_;
    SteadyClock::time_point start_;
    std::optional<SteadyClock::time_point> lastLine_;
    std::uint32_t done_ = 0;
    // The oldest kept sample lies at or before the start of the rate window.
    std::deque<Sample> samples_;
};

}  // namespace kest
