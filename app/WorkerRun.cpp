#include "app/WorkerRun.h"

#include <QEventLoop>
#include <QThread>

#include <exception>
#include <memory>

ForwardingHost::ForwardingHost(QObject& windowThreadContext, kest::OperationHost& window,
                               const RunControls& controls, int flashIndex)
    : context_(windowThreadContext), window_(window), controls_(controls), flashIndex_(flashIndex)
{
}

void ForwardingHost::Post(std::function<void()> call)
{
    QMetaObject::invokeMethod(&context_, std::move(call), Qt::QueuedConnection);
}

void ForwardingHost::SetProgressRange(int maximum)
{
    Post([this, maximum] { window_.SetProgressRange(maximum); });
}

void ForwardingHost::StepProgress()
{
    Post([this] { window_.StepProgress(); });
}

void ForwardingHost::ResetProgress()
{
    Post([this] { window_.ResetProgress(); });
}

void ForwardingHost::ShowMessage(const std::string& text)
{
    QMetaObject::invokeMethod(&context_, [this, &text] { window_.ShowMessage(text); },
                              Qt::BlockingQueuedConnection);
}

void ForwardingHost::ShowProgressText(const std::string& text)
{
    Post([this, text] { window_.ShowProgressText(text); });
}

void ForwardingHost::ShowFinalProgressText(const std::string& text)
{
    Post([this, text] { window_.ShowFinalProgressText(text); });
}

void ForwardingHost::SectorOutcome(std::uint32_t sector, kest::SectorState state)
{
    Post([this, sector, state] { window_.SectorOutcome(sector, state); });
}

void RunOnWorkerThread(const std::function<void()>& work)
{
    std::exception_ptr error;
    std::unique_ptr<QThread> thread(QThread::create([&work, &error] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    }));
    QEventLoop loop;
    // Queued: the loop quits once every call the run sent before it ended has been made.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    thread->wait();
    if (error)
        std::rethrow_exception(error);
}
