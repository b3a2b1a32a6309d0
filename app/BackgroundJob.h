#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QProgressBar;
class QThread;

// A job on dump files alone (a search, an export, a compare, a merge) on a thread of its
// own, so that the window's thread never waits on a file of gigabytes. The job tells its
// progress in steps of a bar and stops at its next chunk once asked. It belongs to one
// dialog: the dialog's members that the job writes are read only after Finished, and the
// dialog declares the job after them, so that it is destroyed (and waits) before them.
class BackgroundJob : public QObject {
    Q_OBJECT
public:
    static constexpr int kBarSteps = 1000;  // whatever the size of the files

    // What the job's work reports after each chunk; answers false once Stop was asked.
    using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

    explicit BackgroundJob(QObject* parent = nullptr);
    // Stops a running job and waits for its end: its work writes into its dialog.
    ~BackgroundJob() override;

    // Runs `work` on a new thread. An exception it raises ends it; its text (with a full
    // stop) is Error() once Finished comes.
    void Start(std::function<void(const Progress&)> work);
    void Stop() { stop_ = true; }
    bool Running() const { return thread_ != nullptr; }
    const QString& Error() const { return error_; }

    // Called on the job's thread after each chunk, before Stop is looked at: lets a test
    // hold the job at a known point.
    std::function<void(std::uint64_t done)> onWorkerStep;

    // Sets a bar of kBarSteps to a step.
    static void ShowOn(QProgressBar& bar, int step);

signals:
    // The bar's new step, only when it moves.
    void Advanced(int step);
    void Finished();

private:
    void End();

    QThread* thread_ = nullptr;
    std::atomic<bool> stop_{false};
    QString error_;
};
