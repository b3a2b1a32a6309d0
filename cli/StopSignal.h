// Ctrl-C and SIGTERM ask the running operation to stop at its next sector boundary;
// a second one ends the process at once, for a driver call that never returns.
#pragma once

namespace kest::cli {

void InstallStopHandlers();
bool StopSignalled();

}  // namespace kest::cli
