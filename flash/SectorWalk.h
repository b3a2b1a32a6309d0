// The walk over a run's sectors that erase, dump read and dump write share: the stop
// check at every sector boundary, the pause that lets the window breathe after each
// sector, the bar's step and the progress line, and the end of a stopped run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "flash/FlashRun.h"
#include "flash/RunProgress.h"

namespace kest {

// How a run ended when it raised no error.
enum class RunEnd { Completed, Stopped };

class SectorWalk {
public:
    SectorWalk(OperationHost& host, const SectorRange& range);

    // Asked before each sector: once the user has asked for a stop, the run ends here,
    // so that no sector is ever left half done; the progress line then takes its final
    // count.
    bool StopRequested();
    // After each sector: let the window breathe, advance the bar and the progress line
    // (its final count after the last sector), let it breathe again.
    void SectorDone();

    std::uint32_t Done() const { return progress_.Done(); }
    // The sectors the run walks, which a range that starts inside a sector can make one
    // more than its cycle count.
    std::uint32_t Total() const { return progress_.Total(); }

private:
    OperationHost& host_;
    RunProgress progress_;
};

// "Stopped by the user after K of N sectors."
std::string StoppedMessage(const SectorWalk& walk);

// Ends a run stopped before `sector`: the stop goes into the log as that sector's cycle
// line, the log closes the way an error leaves it (no summary, no trailer), then the
// message is shown (saying so when the log could not be written) and the bar goes back
// to 0.
RunEnd EndStoppedRun(OperationLog& log, const FlashRun& run, std::string_view cycleKind, std::uint32_t sector,
                     std::uint32_t cycleCount, const std::string& message);

}  // namespace kest
