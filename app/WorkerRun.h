// A run on a thread of its own. While a long operation talks to the programmer, the
// window's thread goes on handling events: it repaints, takes Stop at once and never
// calls the driver until the run is over. The core run stays as it is, single-threaded
// and free of Qt; what it tells its host reaches the window's thread in the order it
// was said.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "flash/OperationHost.h"
#include "flash/SectorState.h"

class QTimer;

// What the window's thread changes during a run and the run reads as it goes: the
// option boxes (read live at the moment the run asks, as ever) and Stop.
struct RunControls {
    std::atomic<bool> writeVerify{true};
    std::atomic<bool> skipBadBlocks{true};
    std::atomic<bool> stop{false};
};

// One sector's outcome as a run reports it.
struct SectorNews {
    std::uint32_t sector = 0;
    kest::SectorState state = kest::SectorState::NotSeen;
};

// The window a run on the worker thread shows itself in: a host that also takes the
// sector outcomes in batches.
class RunWindow : public kest::OperationHost {
public:
    // In the order the run learned them. A window with a chip map records them all and
    // repaints the map once.
    virtual void SectorOutcomes(std::span<const SectorNews> news);
};

// What a run has shown since the window last looked. Of the progress line only the
// newest counts; every step and every sector outcome must arrive.
struct RunUpdate {
    int steps = 0;
    bool hasLine = false;
    std::string line;
    std::vector<SectorNews> outcomes;

    bool Empty() const { return steps == 0 && !hasLine && outcomes.empty(); }
    // Keeps the memory, so that a run in its stride allocates nothing.
    void Clear();
    void ApplyTo(RunWindow& window) const;
};

// What a run on the worker thread sends to the window's thread. Calls are made there in
// the order they were sent, and the worker wakes the window for them at once; a run's
// steady stream (steps, its line, sector outcomes) collects as one RunUpdate, which the
// window takes at most once a frame. Everything is handed over under a standard mutex,
// which a thread checker follows; Qt's event queue only wakes the window's thread, and a
// run that sends much while the window is busy wakes it once.
class RunMailbox : public QObject {
public:
    using Call = std::function<void()>;
    // About forty looks a second: a progress line and a map that move smoothly, and a
    // fast chip whose sectors take a few milliseconds costs no repaint per sector.
    static constexpr std::chrono::milliseconds kFrame{25};

    // window: where updates go; none for a run that sends only calls. frame: how long
    // the window waits before it looks again after taking an update.
    explicit RunMailbox(RunWindow* window = nullptr, std::chrono::milliseconds frame = kFrame);

    // Worker thread: sends a call and goes on. What was updated before it reaches the
    // window before it.
    void Post(Call call);
    // Worker thread: sends a call and waits until it has been made.
    void PostAndWait(const Call& call);
    // Worker thread: changes the update the window takes next. The window is woken only
    // when it is not going to look anyway.
    template <class Change>
    void Update(Change&& change);
    // Window's thread: makes the calls sent so far and takes the update.
    void Deliver();
    // How often the window's thread was asked to look: by a wake from the worker or by
    // the frame's timer. Far fewer times than calls and updates were sent when the run
    // sends faster than a frame.
    unsigned Wakes() const { return wakes_.load(); }

private:
    void WakeWindow();
    // Under the mutex: queues the update so far as a call, ahead of the call that follows.
    void SealUpdate();
    void FrameEnded();

    RunWindow* window_;
    QTimer* frameTimer_;  // window's thread; runs while updates keep coming
    std::mutex mutex_;
    std::condition_variable answered_;
    std::deque<Call> calls_;
    RunUpdate pending_;
    bool wakePending_ = false;  // a wake is on its way to the window's thread
    bool frameRunning_ = false;  // the window looks again when the frame ends
    RunUpdate taken_;           // only on the window's thread
    bool delivering_ = false;   // only on the window's thread
    std::atomic<unsigned> wakes_{0};
};

template <class Change>
void RunMailbox::Update(Change&& change)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        change(pending_);
        wake = !wakePending_ && !frameRunning_;
        wakePending_ = wakePending_ || wake;
    }
    if (wake)
        WakeWindow();
}

// The run's host on the worker thread. The answers come from the controls and the chip
// fixed when the run began; everything shown goes to the window on the window's thread.
// The message waits until the window has shown it, so that a run ends after its message
// as it always has.
class ForwardingHost : public kest::OperationHost {
public:
    ForwardingHost(RunMailbox& mailbox, RunWindow& window, const RunControls& controls, int flashIndex);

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
    RunWindow& window_;
    const RunControls& controls_;
    int flashIndex_;
};

// Runs `work` on a new thread and handles the window's events until it has ended; an
// error it raised is raised again here, on the caller's thread. `mailbox` carries what
// the work sends meanwhile.
void RunOnWorkerThread(RunMailbox& mailbox, const std::function<void()>& work);
