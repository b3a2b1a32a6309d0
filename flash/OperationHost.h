#pragma once

#include <cstdint>
#include <string>

#include "flash/RunProgress.h"
#include "flash/SectorState.h"

namespace kest {

// What a long flash operation needs from the window around it. The window implements
// it; tests and benchmarks fake it.
class OperationHost {
public:
    virtual ~OperationHost() = default;
    // The option boxes, read live at the moment the operation asks.
    virtual bool WriteVerifyChecked() const = 0;
    virtual bool SkipBadBlocksChecked() const = 0;
    // The selected chip: 0, 1, or -1 when none is selected.
    virtual int SelectedFlashIndex() const = 0;

    virtual void SetProgressRange(int maximum) = 0;  // minimum 0, position 0
    virtual void StepProgress() = 0;                 // never past the maximum
    virtual void ResetProgress() = 0;                // position 0

    // Lets the window repaint and handle what the user did since the last call.
    virtual void ProcessEvents() = 0;
    virtual void ShowMessage(const std::string& text) = 0;

    // Asked at every sector boundary of a run; once it answers true, the run ends at
    // that boundary as stopped by the user. A host without a Stop never asks for one.
    virtual bool StopRequested() const { return false; }
    // The run's progress line (UTF-8), sent once the run has gone on for a second and
    // then a few times a second at most. A run that ends takes its line with it.
    virtual void ShowProgressText(const std::string& text) { (void)text; }
    // The clock that times the progress line: the steady clock; a test's clock in tests.
    // Asked on the thread that runs the operation.
    virtual SteadyClock::time_point Now() const { return SteadyClock::now(); }
    // The line a run that walked its sectors ends with: the sectors done and no time
    // left. It comes once, before the run's message, even from a run stopped early.
    virtual void ShowFinalProgressText(const std::string& text) { ShowProgressText(text); }

    // What a run has just learned about a sector; a host without a chip map ignores it.
    virtual void SectorOutcome(std::uint32_t /*sector*/, SectorState /*state*/) {}
};

}  // namespace kest
