// What every long run (read, write, erase, verify, scan) reports besides its own counts.
#pragma once

#include "cli/CliHost.h"
#include "cli/Commands.h"

namespace kest::cli {

// The sectors walked, whether the user stopped the run, the chip's bad sectors as a
// list with their count, and whether the log was written. A run whose log is lost has
// found a problem: its details are gone.
void AddRunFigures(CommandResult& result, const CliHost& host, bool stopped);

}  // namespace kest::cli
