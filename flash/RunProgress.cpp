/*
 * Builds the progress line and the figures behind it. RunProgress records a timestamped sample for
 * each finished sector and takes the rate from the oldest sample still inside the rate window. The
 * time left comes from that rate. LineIfDue limits how often a fresh line is produced, and all
 * times come from the injected clock now_.
 */
#include "flash/RunProgress.h"

#include <cmath>
#include <cstdio>

namespace kest {

namespace {

constexpr const char* kSeparator = " \xC2\xB7 ";  // a middle dot between blanks
// Samples closer together than this are merged, so that a fast run keeps a few dozen
// samples in its rate window instead of thousands.
constexpr std::chrono::milliseconds kSampleSpacing{50};

// Three significant figures or so, from a fast programmer to the slowest USB ones.
std::string Megabytes(double bytesPerSecond)
{
    const double megabytes = bytesPerSecond / 1e6;
    // Decimals grow as the figure shrinks: 26.8e6 B/s gives "26.8 MB/s", 250000 gives "0.25 MB/s",
    // and 50000 gives "0.050 MB/s".
    const int decimals = megabytes >= 1 ? 1 : megabytes >= 0.1 ? 2 : 3;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f MB/s", decimals, megabytes);
    return text;
}

}  // namespace

std::string FormatDuration(std::chrono::seconds duration)
{
    const long long total = duration.count();
    // 3723 s gives 1 h, 62 % 60 = 2 min and 3 s, so "1:02:03"; 725 s has no hours and gives
    // "12:05".
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long seconds = total % 60;
    char text[64];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, seconds);
    return text;
}

std::string FormatProgress(std::uint32_t done, std::uint32_t total, std::optional<double> bytesPerSecond,
                           std::optional<std::chrono::seconds> timeLeft)
{
    std::string line = std::to_string(done) + " / " + std::to_string(total) + " sectors";
    if (!bytesPerSecond)
        return line;
    line += kSeparator + Megabytes(*bytesPerSecond);
    if (timeLeft)
        line += kSeparator + FormatDuration(*timeLeft) + " left";
    return line;
}

RunProgress::RunProgress(std::uint32_t totalSectors, std::uint64_t bytesPerSector, SteadyNow now)
    : total_(totalSectors), bytesPerSector_(bytesPerSector), now_(std::move(now)), start_(now_())
{
    samples_.push_back({start_, 0});
}

void RunProgress::SectorDone()
{
    ++done_;
    const SteadyClock::time_point now = now_();
    // The new time is compared with the second-to-last sample, so the last sample slides forward
    // and the kept samples stay about 50 ms apart. From [t0, t0+10ms], a sector at t0+20ms
    // overwrites the last sample instead of adding one.
    if (samples_.size() >= 2 && now - samples_[samples_.size() - 2].at < kSampleSpacing)
        samples_.back() = {now, done_};
    else
        samples_.push_back({now, done_});
    while (samples_.size() >= 2 && samples_[1].at <= now - kRateWindow)
        samples_.pop_front();
}

std::optional<double> RunProgress::BytesPerSecond() const
{
    const SteadyClock::time_point now = now_();
    std::size_t oldest = 0;
    while (oldest + 1 < samples_.size() && samples_[oldest + 1].at <= now - kRateWindow)
        ++oldest;
    const Sample& from = samples_[oldest];
    const std::chrono::duration<double> span = now - from.at;
    // A zero span, as with a clock that has not moved since the run started, gives no rate.
    if (span.count() <= 0)
        return std::nullopt;
    return double(done_ - from.done) * double(bytesPerSector_) / span.count();
}

std::optional<std::chrono::seconds> RunProgress::TimeLeft() const
{
    if (done_ >= total_)
        return std::chrono::seconds(0);
    const std::optional<double> rate = BytesPerSecond();
    if (!rate || *rate <= 0)
        return std::nullopt;
    // For example, 712 sectors left at 131072 bytes each and 26.8 MB/s give 3.48 s, which is
    // rounded up to 4.
    const double seconds = double(total_ - done_) * double(bytesPerSector_) / *rate;
    return std::chrono::seconds(static_cast<long long>(std::ceil(seconds)));
}

std::string RunProgress::Line() const
{
    return FormatProgress(done_, total_, BytesPerSecond(), TimeLeft());
}

std::optional<std::string> RunProgress::LineIfDue()
{
    const SteadyClock::time_point now = now_();
    // lastLine_ is set only when a line is returned, so the 250 ms interval counts from the last
    // line shown.
    if (now - start_ < kFirstLine || (lastLine_ && now - *lastLine_ < kLineInterval))
        return std::nullopt;
    lastLine_ = now;
    return Line();
}

std::string RunProgress::FinalLine() const
{
    return FormatProgress(done_, total_, BytesPerSecond(), std::nullopt);
}

}  // namespace kest
