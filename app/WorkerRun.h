// A run on a thread of its own. While a long operation talks to the programmer, the
// window's thread goes on handling events: it repaints, takes Stop at once and never
// calls the driver until the run is over. The core run stays as it is, single-threaded
// and free of Qt; what it tells its host reaches the window's thread in the order it
// was said.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "flash/OperationHost.h"

// What the window's thread changes during a run and the run reads as it goes: the
// option boxes (read live at the moment the run asks, as ever) and Stop.
struct RunControls {
    std::atomic<bool> writeVerify{true};
    std::atomic<bool> skipBadBlocks{true};
    std::atomic<bool> stop{false};
};

// The calls a run on the worker thread sends to the window's thread, made there in the
// order they were sent. What they carry is handed over under a standard mutex, which a
// thread checker follows; Qt's event queue only wakes the window's thread, and a run
// that sends much while the window is busy wakes it once.
class RunMailbox : public QObject {
public:
    using Call = std::function<void()>;

    // Worker thread: sends a call and goes on.
    void Post(Call call);
    // Worker thread: sends a call and waits until it has been made.
    void PostAndWait(const Call& call);
    // Window's thread: makes the calls sent so far.
    void Deliver();
    // How often the window's thread was woken: far fewer times than calls were sent
    // when the run sends faster than the window takes them.
    unsigned Wakes() const { return wakes_.load(); }

private:
    void WakeWindow();

    std::mutex mutex_;
    std::condition_variable answered_;
    std::deque<Call> calls_;
    bool wakePending_ = false;
    bool delivering_ = false;  // only on the window's thread
    std::atomic<unsigned> wakes_{0};
};

// The run's host on the worker thread. The answers come from the controls and the chip
// fixed when the run began; everything shown goes to the window's own host on the
// window's thread. The message waits until the window has shown it, so that a run ends
// after its message as it always has.
class ForwardingHost : public kest::OperationHost {
public:
    ForwardingHost(RunMailbox& mailbox, kest::OperationHost& window, const RunControls& controls, int flashIndex);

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
    RunMailbox& mailbox_;
    kest::OperationHost& window_;
    const RunControls& controls_;
    int flashIndex_;
};

// Runs `work` on a new thread and handles the window's events until it has ended; an
// error it raised is raised again here, on the caller's thread. `mailbox` carries what
// the work sends meanwhile.
void RunOnWorkerThread(RunMailbox& mailbox, const std::function<void()>& work);
