#include "app/WorkerRun.h"

#include <QEventLoop>

#include <exception>
#include <thread>

void RunMailbox::Post(Call call)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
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

void RunMailbox::Deliver()
{
    // A call that opens a box runs an event loop of its own; the calls after it wait for
    // the box, as they did when the run was on this thread.
    if (delivering_)
        return;
    delivering_ = true;
    for (;;) {
        Call call;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty()) {
                wakePending_ = false;
                break;
            }
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
    }
    delivering_ = false;
}

ForwardingHost::ForwardingHost(RunMailbox& mailbox, kest::OperationHost& window, const RunControls& controls,
                               int flashIndex)
    : mailbox_(mailbox), window_(window), controls_(controls), flashIndex_(flashIndex)
{
}

void ForwardingHost::SetProgressRange(int maximum)
{
    mailbox_.Post([this, maximum] { window_.SetProgressRange(maximum); });
}

void ForwardingHost::StepProgress()
{
    mailbox_.Post([this] { window_.StepProgress(); });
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
    mailbox_.Post([this, text] { window_.ShowProgressText(text); });
}

void ForwardingHost::ShowFinalProgressText(const std::string& text)
{
    mailbox_.Post([this, text] { window_.ShowFinalProgressText(text); });
}

void ForwardingHost::SectorOutcome(std::uint32_t sector, kest::SectorState state)
{
    mailbox_.Post([this, sector, state] { window_.SectorOutcome(sector, state); });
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
