/*
 * Runs a job's work on a new QThread and turns its progress reports into bar steps for the
 * object's own thread. Start creates and starts the thread. End runs when the thread finishes: it
 * joins and deletes the thread, then emits Finished. The destructor instead asks for a stop and
 * joins the thread itself. A second Start while a job runs is ignored.
 */
#include "app/BackgroundJob.h"

#include <QProgressBar>
#include <QThread>

#include "app/Text.h"
#include "driver/KestruneError.h"

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob()
{
    if (thread_ != nullptr) {
        stop_ = true;
        thread_->wait();
        delete thread_;
    }
}

void BackgroundJob::Start(std::function<void(const Progress&)> work)
{
    if (Running())
        return;
    stop_ = false;
    error_.clear();
    thread_ = QThread::create([this, work = std::move(work)] {
        // Only this thread touches it: a step is posted once, not once a chunk, so a
        // file of gigabytes does not flood the window with thousands of events.
        int shown = -1;
        const Progress progress = [this, &shown](std::uint64_t done, std::uint64_t total) {
            // Scales progress to kBarSteps: done 250 of total 1000 gives step 250, and a total of
            // 0 counts as a full bar rather than dividing by zero.
            const int step = total == 0 ? kBarSteps : static_cast<int>(done * kBarSteps / total);
            if (step != shown) {
                shown = step;
                QMetaObject::invokeMethod(this, [this, step] { emit Advanced(step); }, Qt::QueuedConnection);
            }
            if (onWorkerStep)
                onWorkerStep(done);
            return !stop_.load();
        };
        try {
            work(progress);
        } catch (const std::exception& error) {
            error_ = ToQt(kest::WithFullStop(error.what()));
        }
    });
    // The thread emits finished from itself, while this object lives on the starting thread, so
    // End is queued there and runs on that thread.
    connect(thread_, &QThread::finished, this, &BackgroundJob::End);
    thread_->start();
}

void BackgroundJob::End()
{
    // The thread may still be unwinding after emitting finished; wait joins it before it is
    // deleted.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    emit Finished();
}

void BackgroundJob::ShowOn(QProgressBar& bar, int step)
{
    bar.setRange(0, kBarSteps);
    bar.setValue(step);
}
