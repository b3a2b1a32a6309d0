// A run on the worker thread as the window's thread sees it: what it sends arrives in
// order and while the run goes on, a call it waits for has been made when it goes on,
// and its error comes back to the caller.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <stdexcept>
#include <thread>
#include <vector>

#include "app/WorkerRun.h"
#include "driver/KestruneError.h"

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
    RunMailbox mailbox;
    RunControls controls;
    struct NullHost : kest::OperationHost {
        bool WriteVerifyChecked() const override { return true; }
        bool SkipBadBlocksChecked() const override { return true; }
        int SelectedFlashIndex() const override { return 0; }
        void SetProgressRange(int) override {}
        void StepProgress() override {}
        void ResetProgress() override {}
        void ProcessEvents() override {}
        void ShowMessage(const std::string&) override {}
    } window;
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

}  // namespace
