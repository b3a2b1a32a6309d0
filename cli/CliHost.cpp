#include "cli/CliHost.h"

#include <string_view>

#include "cli/StopSignal.h"
#include "flash/FlashRun.h"

namespace kest::cli {

void CliHost::StepProgress()
{
    ++sectorsDone_;
    progress_.Step();
}

bool CliHost::StopRequested() const
{
    return StopSignalled();
}

void CliHost::SectorOutcome(std::uint32_t sector, SectorState state)
{
    // Runs walk their sectors in order; the check keeps a list of sectors, not of reports.
    const bool bad = state == SectorState::MarkedBad || state == SectorState::BadMissingData;
    if (bad && (badSectors_.empty() || badSectors_.back() != sector))
        badSectors_.push_back(sector);
}

bool CliHost::LogWritten() const
{
    return !std::string_view(message_).ends_with(kLogNotWritten);
}

}  // namespace kest::cli
