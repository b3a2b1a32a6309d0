// A run on the worker thread as the window's thread sees it: what it sends arrives in
// order and while the run goes on, a call it waits for has been made when it goes on,
// and its error comes back to the caller.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/WorkerRun.h"
#include "driver/KestruneError.h"
#include "flash/ChipMap.h"

namespace {

TEST(WorkerRun, CallsArriveInOrderOnTheCallersThreadWhileTheRunGoesOn)
{
    RunMailbox mailbox;
    const std::thread::id window = std::this_thread::get_id();
    std::vector<int> arrived;
    bool allOnTheWindowsThread = true;
    int seenByTheRun = -1;
    RunOnWorkerThread(mailbox, [&] {
        EXPECT_NE(std::this_thread::get_id(), window);
        for (int i = 0; i < 1000; ++i)
            mailbox.Post([&, i] {
                arrived.push_back(i);
                allOnTheWindowsThread = allOnTheWindowsThread && std::this_thread::get_id() == window;
            });
        // Waits until every call before it, and itself, has been made.
        mailbox.PostAndWait([&] { seenByTheRun = int(arrived.size()); });
        mailbox.Post([&] { arrived.push_back(1000); });
    });
    ASSERT_EQ(arrived.size(), 1001u) << "every call is made before the caller goes on";
    for (int i = 0; i <= 1000; ++i)
        EXPECT_EQ(arrived[std::size_t(i)], i);
    EXPECT_TRUE(allOnTheWindowsThread);
    EXPECT_EQ(seenByTheRun, 1000);
}

TEST(WorkerRun, AnErrorOfTheRunIsRaisedOnTheCallersThread)
{
    RunMailbox mailbox;
    bool sentBeforeTheError = false;
    try {
        RunOnWorkerThread(mailbox, [&] {
            mailbox.Post([&] { sentBeforeTheError = true; });
            throw kest::KestruneError("Flash is busy");
        });
        ADD_FAILURE() << "no error raised";
    } catch (const kest::KestruneError& error) {
        EXPECT_STREQ(error.what(), "Flash is busy");
    }
    EXPECT_TRUE(sentBeforeTheError) << "what the run sent before its error is not lost";
}

// The run's options are read live: a change made on the window's thread while the run
// goes on is what the run reads next.
TEST(WorkerRun, TheHostReadsTheControlsAsTheyAreWhenItAsks)
{
    RunControls controls;
    struct NullHost : RunWindow {
        bool WriteVerifyChecked() const override { return true; }
        bool SkipBadBlocksChecked() const override { return true; }
        int SelectedFlashIndex() const override { return 0; }
        void SetProgressRange(int) override {}
        void StepProgress() override {}
        void ResetProgress() override {}
        void ProcessEvents() override {}
        void ShowMessage(const std::string&) override {}
    } window;
    RunMailbox mailbox(&window);
    ForwardingHost host(mailbox, window, controls, 1);
    std::vector<bool> read;
    RunOnWorkerThread(mailbox, [&] {
        read.push_back(host.SkipBadBlocksChecked());
        read.push_back(host.StopRequested());
        mailbox.PostAndWait([&] {
            controls.skipBadBlocks = false;
            controls.stop = true;
        });
        read.push_back(host.SkipBadBlocksChecked());
        read.push_back(host.StopRequested());
        EXPECT_EQ(host.SelectedFlashIndex(), 1);
    });
    EXPECT_EQ(read, (std::vector<bool>{true, false, false, true}));
}

// A window that keeps what a run shows: the chip map's model, the bar's position and the
// line, and how the outcomes came (one call per batch).
struct RecordingWindow : RunWindow {
    bool WriteVerifyChecked() const override { return true; }
    bool SkipBadBlocksChecked() const override { return true; }
    int SelectedFlashIndex() const override { return 0; }
    void SetProgressRange(int maximum) override
    {
        this->maximum = maximum;
        position = 0;
    }
    void StepProgress() override { position = std::min(position + 1, maximum); }
    void ResetProgress() override { position = 0; }
    void ProcessEvents() override {}
    void ShowMessage(const std::string& text) override { messages.push_back({text, position, map.SectorCount()}); }
    void ShowProgressText(const std::string& text) override { line = text; }
    void ShowFinalProgressText(const std::string& text) override { finalLine = text + " at " + std::to_string(position); }
    void SectorOutcome(std::uint32_t sector, kest::SectorState state) override { map.Record(sector, state); }
    void SectorOutcomes(std::span<const SectorNews> news) override
    {
        ++batches;
        RunWindow::SectorOutcomes(news);
        std::lock_guard lock(mutex);
        outcomesSeen += news.size();
        arrived.notify_all();
    }

    // Worker thread: waits until this many outcomes have reached the map, without asking
    // the window for anything. A generous guard keeps a lost outcome from hanging the test.
    bool AwaitOutcomes(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(60), [&] { return outcomesSeen >= count; });
    }

    struct Message {
        std::string text;
        int position;
        std::uint32_t mapSectors;
    };
    kest::ChipMap map;
    int maximum = 0;
    int position = 0;
    std::string line;
    std::string finalLine;
    std::vector<Message> messages;
    int batches = 0;

    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t outcomesSeen = 0;
};

// Something the window's thread waits on inside a call, until the worker opens it.
class Latch {
public:
    void Wait()
    {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void AwaitEntered()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

kest::SectorState StateFor(std::uint32_t sector)
{
    return sector % 7 == 3 ? kest::SectorState::MarkedBad : kest::SectorState::ReadGood;
}

// A frame that never ends within a test: the window looks only when it is woken.
constexpr std::chrono::hours kNoFrame{1};

// A burst of a thousand sectors, sent while the window's thread is held up, costs it no
// wake of its own, and every outcome, step and the newest line arrive, in one batch.
TEST(WorkerRun, ABurstWakesTheWindowOnceAndEveryOutcomeReachesTheMap)
{
    RecordingWindow window;
    RunMailbox mailbox(&window, kNoFrame);
    RunControls controls;
    ForwardingHost host(mailbox, window, controls, 0);
    Latch latch;
    constexpr std::uint32_t kSectors = 1000;
    window.maximum = int(kSectors);
    RunOnWorkerThread(mailbox, [&] {
        mailbox.Post([&] { latch.Wait(); });
        latch.AwaitEntered();
        for (std::uint32_t sector = 0; sector < kSectors; ++sector) {
            host.SectorOutcome(sector, StateFor(sector));
            host.StepProgress();
            host.ShowProgressText("line " + std::to_string(sector));
        }
        latch.Open();
    });
    EXPECT_LE(mailbox.Wakes(), 2u) << "the held call's wake and the run's end";
    EXPECT_EQ(window.batches, 1);
    ASSERT_EQ(window.map.SectorCount(), kSectors);
    for (std::uint32_t sector = 0; sector < kSectors; ++sector)
        EXPECT_EQ(window.map.StateOf(sector), StateFor(sector)) << "sector " << sector;
    EXPECT_EQ(window.position, int(kSectors));
    EXPECT_EQ(window.line, "line 999");
}

// Calls sent while the window's thread is held up cost it no wake of their own: a hundred
// progress lines wake it once, and the last one is what it shows.
TEST(WorkerRun, ABurstOfCallsWakesTheWindowOnce)
{
    RecordingWindow window;
    RunMailbox mailbox(&window, kNoFrame);
    RunControls controls;
    ForwardingHost host(mailbox, window, controls, 0);
    Latch latch;
    RunOnWorkerThread(mailbox, [&] {
        mailbox.Post([&] { latch.Wait(); });
        latch.AwaitEntered();
        for (int i = 0; i < 100; ++i)
            host.ShowFinalProgressText("line " + std::to_string(i));
        latch.Open();
    });
    EXPECT_LE(mailbox.Wakes(), 2u) << "the held call's wake and the run's end";
    EXPECT_EQ(window.finalLine, "line 99 at 0");
}

// What a run updated reaches the window before any call it sends next: the bar's
// position under the final line and the message, and a map whose outcomes were recorded
// in the order they were learned (a sector seen bad stays bad through a later write).
TEST(WorkerRun, UpdatesReachTheWindowBeforeTheCallsSentAfterThem)
{
    RecordingWindow window;
    RunMailbox mailbox(&window, kNoFrame);
    RunControls controls;
    ForwardingHost host(mailbox, window, controls, 0);
    RunOnWorkerThread(mailbox, [&] {
        host.SetProgressRange(4);
        host.SectorOutcome(0, kest::SectorState::ReadGood);
        host.StepProgress();
        host.SectorOutcome(1, kest::SectorState::MarkedBad);
        host.SectorOutcome(1, kest::SectorState::Written);
        host.StepProgress();
        host.ShowFinalProgressText("2 / 4 sectors");
        host.StepProgress();
        host.SectorOutcome(2, kest::SectorState::ReadGood);
        host.ShowMessage("done");
        host.ResetProgress();
        host.StepProgress();
    });
    EXPECT_EQ(window.finalLine, "2 / 4 sectors at 2");
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].position, 3);
    EXPECT_EQ(window.messages[0].mapSectors, 3u);
    EXPECT_EQ(window.map.StateOf(1), kest::SectorState::MarkedBad);
    EXPECT_EQ(window.position, 1) << "the step after the reset counts from 0";
}

// While updates keep coming the window looks again once a frame, unasked: the run sends
// no call and waits for its outcomes to arrive. Once a frame passes with nothing new,
// the next update wakes the window again.
TEST(WorkerRun, TheWindowTakesUpdatesOnItsOwnWhileTheyKeepComing)
{
    RecordingWindow window;
    RunMailbox mailbox(&window, std::chrono::milliseconds(1));
    RunControls controls;
    ForwardingHost host(mailbox, window, controls, 0);
    std::vector<bool> arrived;
    RunOnWorkerThread(mailbox, [&] {
        for (std::uint32_t sector = 0; sector < 20; ++sector) {
            host.SectorOutcome(sector, kest::SectorState::Erased);
            arrived.push_back(window.AwaitOutcomes(sector + 1));
        }
    });
    EXPECT_EQ(arrived, std::vector<bool>(20, true));
    EXPECT_EQ(window.map.CountOf(kest::SectorState::Erased), 20u);
}

// With the frame running, an update wakes nobody: the window will look anyway.
TEST(WorkerRun, AnUpdateDuringAFrameWakesNobody)
{
    RecordingWindow window;
    RunMailbox mailbox(&window, kNoFrame);
    RunControls controls;
    ForwardingHost host(mailbox, window, controls, 0);
    unsigned wakesAfterTheFirst = 0;
    unsigned wakesAfterTheRest = 0;
    RunOnWorkerThread(mailbox, [&] {
        host.SectorOutcome(0, kest::SectorState::Erased);
        ASSERT_TRUE(window.AwaitOutcomes(1));
        wakesAfterTheFirst = mailbox.Wakes();
        for (std::uint32_t sector = 1; sector < 500; ++sector)
            host.SectorOutcome(sector, kest::SectorState::Erased);
        wakesAfterTheRest = mailbox.Wakes();
        host.ShowMessage("done");
    });
    EXPECT_EQ(wakesAfterTheFirst, 1u);
    EXPECT_EQ(wakesAfterTheRest, 1u);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].mapSectors, 500u);
}

}  // namespace
