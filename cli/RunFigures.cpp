/*
 * Copies a long run's shared figures from the CliHost into its result, and raises the exit code to
 * at least kProblemFound when the log was lost.
 */
#include "cli/RunFigures.h"

#include <algorithm>

namespace kest::cli {

void AddRunFigures(CommandResult& result, const CliHost& host, bool stopped)
{
    result.stopped = stopped;
    Json& figures = result.figures;
    figures["sectors"] = host.SectorsDone();
    figures["stopped"] = stopped;
    figures["bad_blocks"] = host.BadSectors();
    figures["bad_block_count"] = host.BadSectors().size();
    figures["log_written"] = host.LogWritten();
    if (!host.LogWritten())
        result.code = std::max(result.code, kProblemFound);
}

}  // namespace kest::cli
