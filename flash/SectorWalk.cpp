/*
 * Wraps a RunProgress around the host, with the host's Now as the progress clock. The stop check
 * and each sector step push text to the host. EndStoppedRun closes the log and shows the message
 * of a stopped run.
 */
#include "flash/SectorWalk.h"

#include <optional>

#include "base/Geometry.h"

namespace kest {

SectorWalk::SectorWalk(OperationHost& host, const SectorRange& range)
    : host_(host),
      progress_(range.IsEmpty() ? 0 : range.end - range.first, SectorSize, [&host] { return host.Now(); })
{
}

bool SectorWalk::StopRequested()
{
    if (!host_.StopRequested())
        return false;
    // A stopped run's line shows the count reached, without a time left.
    host_.ShowFinalProgressText(progress_.FinalLine());
    return true;
}

void SectorWalk::SectorDone()
{
    host_.ProcessEvents();
    host_.StepProgress();
    progress_.SectorDone();
    // The last sector gets the final line at once, without waiting for LineIfDue's interval.
    if (progress_.Done() == progress_.Total())
        host_.ShowFinalProgressText(progress_.FinalLine());
    else if (std::optional<std::string> line = progress_.LineIfDue())
        host_.ShowProgressText(*line);
    host_.ProcessEvents();
}

std::string StoppedMessage(const SectorWalk& walk)
{
    return "Stopped by the user after " + std::to_string(walk.Done()) + " of " + std::to_string(walk.Total()) +
           " sectors.";
}

RunEnd EndStoppedRun(OperationLog& log, const FlashRun& run, std::string_view cycleKind, std::uint32_t sector,
                     std::uint32_t cycleCount, const std::string& message)
{
    log.WriteLine(CycleLine(cycleKind, sector, cycleCount) + ", Stopped by the user");
    // A log that could not be written is not hidden, here as after a complete run.
    const std::string shown = log.Failed() ? message + "\n\n" + ClosingSentence(log) : message;
    log.Close();
    run.host.ShowMessage(shown);
    run.host.ResetProgress();
    return RunEnd::Stopped;
}

}  // namespace kest
