/*
 * Builds the progress line from the run's own line, the stop state and the end state. Heard and
 * RunLine record when the run last spoke; Text compares that with kLongCall and, from then on,
 * appends the elapsed time. Ended freezes the text the first time it is called.
 */
#include "app/RunStatusLine.h"

#include "flash/RunProgress.h"

namespace {

constexpr const char* kSeparator = " \xC2\xB7 ";  // a middle dot between blanks
constexpr const char* kStopping = "Stopping after this sector\xE2\x80\xA6";

}  // namespace

RunStatusLine::RunStatusLine(Clock::time_point start, std::string caption)
    : start_(start), lastHeard_(start), caption_(std::move(caption))
{
}

void RunStatusLine::Heard(Clock::time_point now)
{
    lastHeard_ = now;
}

void RunStatusLine::RunLine(std::string line, Clock::time_point now)
{
    runLine_ = std::move(line);
    Heard(now);
}

void RunStatusLine::Ended(std::optional<std::string> finalLine, Clock::time_point now)
{
    // Only the first Ended counts; without a final line, the text as it stands now is frozen.
    if (!ended_)
        ended_ = finalLine ? std::move(*finalLine) : Text(now);
}

std::string RunStatusLine::Text(Clock::time_point now)
{
    if (ended_)
        return *ended_;
    if (stopping_)
        return kStopping;
    // This is why Text is not const: it latches longCall_, which no call resets.
    if (now - lastHeard_ >= kLongCall)
        longCall_ = true;
    if (!longCall_)
        return runLine_;
    // Before the run has sent any line, the caption stands in for it; if both are empty, only the
    // elapsed time is shown.
    const std::string base = runLine_.empty() ? caption_ : runLine_;
    const std::string elapsed =
        kest::FormatDuration(std::chrono::duration_cast<std::chrono::seconds>(now - start_)) + " elapsed";
    return base.empty() ? elapsed : base + kSeparator + elapsed;
}
