#include "app/WorkerRun.h"

#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <thread>
#include <utility>

void RunWindow::SectorOutcomes(std::span<const SectorNews> news)
{
    for (const SectorNews& one : news)
        SectorOutcome(one.sector, one.state);
}

void RunUpdate::Clear()
{
    steps = 0;
    hasLine = false;
    line.clear();
    outcomes.clear();
}

void RunUpdate::ApplyTo(RunWindow& window) const
{
    for (int step = 0; step < steps; ++step)
        window.StepProgress();
    if (hasLine)
        window.ShowProgressText(line);
    if (!outcomes.empty())
        window.SectorOutcomes(outcomes);
}

RunMailbox::RunMailbox(RunWindow* window, std::chrono::milliseconds frame)
    : window_(window), frameTimer_(new QTimer(this))
{
    frameTimer_->setSingleShot(true);
    frameTimer_->setInterval(frame);
    connect(frameTimer_, &QTimer::timeout, this, [this] { FrameEnded(); });
}

void RunMailbox::SealUpdate()
{
    if (pending_.Empty())
        return;
    calls_.push_back([this, update = std::move(pending_)] { update.ApplyTo(*window_); });
    pending_ = RunUpdate{};
}

void RunMailbox::Post(Call call)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        SealUpdate();
        calls_.push_back(std::move(call));
        wake = !wakePending_;
        wakePending_ = true;
    }
    if (wake)
        WakeWindow();
}

void RunMailbox::PostAndWait(const Call& call)
{
    bool made = false;
    Post([this, &call, &made] {
        call();
        std::lock_guard lock(mutex_);
        made = true;
        answered_.notify_all();
    });
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&made] { return made; });
}

namespace {

// Posts the wake-up itself. Out of line and touching memory of ours, so that a thread
// checker records the call from WakeWindow in its stacks (it keeps the callers of our
// own functions only, and Qt's are not ours).
Q_NEVER_INLINE void PostDelivery(RunMailbox* mailbox, std::atomic<unsigned>& wakes)
{
    wakes.fetch_add(1, std::memory_order_relaxed);
    QMetaObject::invokeMethod(mailbox, [mailbox] { mailbox->Deliver(); }, Qt::QueuedConnection);
}

}  // namespace

// Carries nothing but the mailbox: what the calls need travels under the mutex. Out of
// line, so that a thread checker's suppression can name it (tests/tsan.supp).
Q_NEVER_INLINE void RunMailbox::WakeWindow()
{
    PostDelivery(this, wakes_);
}

void RunMailbox::FrameEnded()
{
    wakes_.fetch_add(1, std::memory_order_relaxed);
    // Inside a box's own event loop the calls wait for the box; so does the update.
    if (delivering_) {
        frameTimer_->start();
        return;
    }
    Deliver();
}

void RunMailbox::Deliver()
{
    // A call that opens a box runs an event loop of its own; the calls after it wait for
    // the box, as they did when the run was on this thread.
    if (delivering_)
        return;
    delivering_ = true;
    bool took = false;
    for (;;) {
        Call call;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty()) {
                std::swap(pending_, taken_);
                took = !taken_.Empty();
                wakePending_ = false;
                // While updates keep coming the window looks once a frame, unasked.
                frameRunning_ = took;
                break;
            }
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
    }
    if (took) {
        Q_ASSERT(window_ != nullptr);
        taken_.ApplyTo(*window_);
        taken_.Clear();
        frameTimer_->start();
    } else {
        frameTimer_->stop();
    }
    delivering_ = false;
}

ForwardingHost::ForwardingHost(RunMailbox& mailbox, RunWindow& window, const RunControls& controls, int flashIndex)
    : mailbox_(mailbox), window_(window), controls_(controls), flashIndex_(flashIndex)
{
}

void ForwardingHost::SetProgressRange(int maximum)
{
    mailbox_.Post([this, maximum] { window_.SetProgressRange(maximum); });
}

void ForwardingHost::StepProgress()
{
    mailbox_.Update([](RunUpdate& update) { ++update.steps; });
}

void ForwardingHost::ResetProgress()
{
    mailbox_.Post([this] { window_.ResetProgress(); });
}

void ForwardingHost::ShowMessage(const std::string& text)
{
    mailbox_.PostAndWait([this, &text] { window_.ShowMessage(text); });
}

void ForwardingHost::ShowProgressText(const std::string& text)
{
    mailbox_.Update([&text](RunUpdate& update) {
        update.line = text;
        update.hasLine = true;
    });
}

void ForwardingHost::ShowFinalProgressText(const std::string& text)
{
    mailbox_.Post([this, text] { window_.ShowFinalProgressText(text); });
}

void ForwardingHost::SectorOutcome(std::uint32_t sector, kest::SectorState state)
{
    mailbox_.Update([sector, state](RunUpdate& update) { update.outcomes.push_back({sector, state}); });
}

void RunOnWorkerThread(RunMailbox& mailbox, const std::function<void()>& work)
{
    QEventLoop loop;
    std::exception_ptr error;
    std::thread worker([&mailbox, &work, &error, &loop] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // The last call: every call sent before it has been made when the loop ends.
        mailbox.Post([&loop] { loop.quit(); });
    });
    loop.exec();
    worker.join();
    if (error)
        std::rethrow_exception(error);
}
