// A run on a thread of its own. While a long operation talks to the programmer, the
// window's thread goes on handling events: it repaints, takes Stop at once and never
// calls the driver until the run is over. The core run stays as it is, single-threaded
// and free of Qt; what it tells its host travels to the window as queued calls, in the
// order it was said.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <string>

#include "flash/OperationHost.h"

// What the window's thread changes during a run and the run reads as it goes: the
// option boxes (read live at the moment the run asks, as ever) and Stop.
struct RunControls {
    std::atomic<bool> writeVerify{true};
    std::atomic<bool> skipBadBlocks{true};
    std::atomic<bool> stop{false};
};

// The run's host on the worker thread. The answers come from the controls and the chip
// fixed when the run began; everything shown goes to the window's own host on the
// window's thread. The message waits until the window has shown it, so that a run ends
// after its message as it always has.
class ForwardingHost : public kest::OperationHost {
public:
    ForwardingHost(QObject& windowThreadContext, kest::OperationHost& window, const RunControls& controls,
                   int flashIndex);

    bool WriteVerifyChecked() const override { return controls_.writeVerify.load(); }
    bool SkipBadBlocksChecked() const override { return controls_.skipBadBlocks.load(); }
    int SelectedFlashIndex() const override { return flashIndex_; }
    bool StopRequested() const override { return controls_.stop.load(); }
    // The window's thread handles its own events all the time.
    void ProcessEvents() override {}

    void SetProgressRange(int maximum) override;
    void StepProgress() override;
    void ResetProgress() override;
    void ShowMessage(const std::string& text) override;
    void ShowProgressText(const std::string& text) override;
    void ShowFinalProgressText(const std::string& text) override;
    void SectorOutcome(std::uint32_t sector, kest::SectorState state) override;
    kest::SteadyClock::time_point Now() const override { return window_.Now(); }

private:
    void Post(std::function<void()> call);

    QObject& context_;
    kest::OperationHost& window_;
    const RunControls& controls_;
    int flashIndex_;
};

// Runs `work` on a new thread and handles the window's events until it has ended; an
// error it raised is raised again here, on the caller's thread.
void RunOnWorkerThread(const std::function<void()>& work);
