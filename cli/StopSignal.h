// Ctrl-C, SIGTERM and SIGHUP (a lost terminal or SSH link) ask the running operation to
// stop at its next sector boundary; a second one ends the process at once, for a driver
// call that never returns.
#pragma once

namespace kest::cli {

void InstallStopHandlers();
bool StopSignalled();

// Once the run is wrapped up (log, partial dump, session closed, result printed): ends
// the process by the signal that asked for the stop, so that the calling script sees a
// death by that signal and ends too, as it would for any other program. Only a run the
// signal stopped (exitCode kStopped) ends so: one that came too late to stop anything has
// left a complete result, and its own exit code says so. Returns otherwise, and on
// Windows, where the exit code says it.
void EndByStopSignal(int exitCode);

}  // namespace kest::cli
