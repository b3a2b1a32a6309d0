#include "cli/CliHost.h"

#include "cli/StopSignal.h"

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

}  // namespace kest::cli
