// The idle-time enabling and the error boundary of the command list.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <chrono>

#include "app/ActionList.h"
#include "driver/KestruneError.h"

namespace {

struct Recorder {
    std::vector<std::string> errors;
    ActionList::ErrorReporter Reporter()
    {
        return [this](const std::string& message) { errors.push_back(message); };
    }
};

TEST(ActionList, AFailingRuleIsShownOnceUntilItHasSucceededAgain)
{
    Recorder recorder;
    QObject owner;
    ActionList list(&owner, recorder.Reporter());
    QPushButton button;
    bool failing = true;
    QAction* action = list.Add("actProbe", "Test", "Probe", "Probe", true);
    list.SetHandlers(action, [] {}, [&failing]() -> bool {
        if (failing)
            throw kest::KestruneError("device gone");
        return true;
    });
    list.BindButton(&button, action);

    for (int pass = 0; pass < 5; ++pass)
        list.UpdateAll();
    EXPECT_EQ(recorder.errors, std::vector<std::string>{"device gone"});
    EXPECT_FALSE(action->isEnabled());
    EXPECT_FALSE(button.isEnabled());

    failing = false;
    list.UpdateAll();
    EXPECT_TRUE(button.isEnabled());
    failing = true;
    list.UpdateAll();
    list.UpdateAll();
    EXPECT_EQ(recorder.errors.size(), 2u);
}

TEST(ActionList, InvokeRunsTheRuleFirstAndExecutesOnlyWhenEnabled)
{
    Recorder recorder;
    QObject owner;
    ActionList list(&owner, recorder.Reporter());
    int executed = 0;
    bool enabled = false;
    QAction* action = list.Add("actProbe", "Test", "Probe", "Probe", true);
    list.SetHandlers(action, [&executed] { ++executed; }, [&enabled] { return enabled; });
    list.Invoke(action);
    EXPECT_EQ(executed, 0);
    enabled = true;
    list.Invoke(action);
    EXPECT_EQ(executed, 1);
}

TEST(ActionList, ErrorsOfACommandEndAtTheBoundary)
{
    Recorder recorder;
    QObject owner;
    ActionList list(&owner, recorder.Reporter());
    QAction* action = list.Add("actProbe", "Test", "Probe", "Probe", true);
    list.SetHandlers(action, [] { throw kest::KestruneError("bad"); }, [] { return true; });
    EXPECT_NO_THROW(list.Invoke(action));
    EXPECT_EQ(recorder.errors, std::vector<std::string>{"bad"});
}

TEST(ActionList, UnboundActionsAreNeverEvaluated)
{
    Recorder recorder;
    QObject owner;
    ActionList list(&owner, recorder.Reporter());
    int evaluated = 0;
    QAction* action = list.Add("actHidden", "Test", "Hidden", "Hidden", false);
    list.SetHandlers(action, [] {}, [&evaluated] { ++evaluated; return true; });
    list.UpdateAll();
    EXPECT_EQ(evaluated, 0);
}

TEST(ActionList, BlockingDisablesAllButTheKeptAndRestoresAfterwards)
{
    Recorder recorder;
    QObject owner;
    ActionList list(&owner, recorder.Reporter());
    QPushButton first, second;
    int executed = 0;
    QAction* command = list.Add("actCommand", "Test", "Command", "", true);
    QAction* option = list.Add("actOption", "Test", "Option", "", true);
    list.SetHandlers(command, [&executed] { ++executed; }, [] { return true; });
    list.BindButton(&first, command);
    list.BindButton(&second, option);

    list.SetBlocked(true, {option});
    EXPECT_FALSE(first.isEnabled());
    EXPECT_TRUE(second.isEnabled());
    list.UpdateAll();
    EXPECT_FALSE(first.isEnabled());
    first.click();
    list.Invoke(command);
    EXPECT_EQ(executed, 0);

    list.SetBlocked(false);
    EXPECT_TRUE(first.isEnabled());
    list.Invoke(command);
    EXPECT_EQ(executed, 1);
}

// Something wakes the event loop (a screen reader's question, a click), and the loop
// handles what is pending: timers aside, which only fire when their time has come.
void LoopGoesIdle()
{
    QObject anything;
    QEvent question(QEvent::User);
    QCoreApplication::sendEvent(&anything, &question);
    QCoreApplication::sendPostedEvents();
}

struct ProbeList {
    Recorder recorder;
    QObject owner;
    ActionList list{&owner, recorder.Reporter()};
    QPushButton button;
    QAction* action = nullptr;
    int passes = 0;
    bool enabled = false;
    ActionList::Clock::time_point now{};

    ProbeList()
    {
        action = list.Add("actProbe", "Test", "Probe", "Probe", false);
        list.SetHandlers(action, [] {}, [this] {
            ++passes;
            return enabled;
        });
        list.BindButton(&button, action);
        list.SetClock([this] { return now; });
    }
};

// A screen reader that asks about the window wakes its loop once per question; the
// rules, some of which ask the driver, must not run once per wake.
TEST(ActionList, WakesInQuickSuccessionShareOneIdlePass)
{
    using std::chrono::milliseconds;
    struct Case {
        milliseconds between;
        int wakes;
        int passes;
    };
    const Case cases[] = {
        {milliseconds(1), 1000, 10},  // a second of a polling client
        {milliseconds(0), 1000, 1},   // one burst
        {ActionList::kIdlePassSpacing, 5, 5},
        {ActionList::kIdlePassSpacing - milliseconds(1), 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.between.count()) + " ms apart");
        ProbeList probe;
        for (int wake = 0; wake < c.wakes; ++wake) {
            LoopGoesIdle();
            probe.now += c.between;
        }
        EXPECT_EQ(probe.passes, c.passes);
    }
}

// A wake that comes too soon defers the pass but never drops it: with no further wake
// and the clock standing still, the button still ends up in its rule's state.
TEST(ActionList, ADeferredIdlePassStillRuns)
{
    ProbeList probe;
    LoopGoesIdle();
    ASSERT_EQ(probe.passes, 1);
    ASSERT_FALSE(probe.button.isEnabled());

    probe.enabled = true;
    probe.now += std::chrono::milliseconds(10);
    LoopGoesIdle();
    EXPECT_EQ(probe.passes, 1) << "too soon after the last pass";
    EXPECT_FALSE(probe.button.isEnabled());

    // Only a wake of the list's own can end this wait; the guard ends a failed one.
    QEventLoop loop;
    QObject::connect(probe.action, &QAction::changed, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::seconds(10), &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(probe.button.isEnabled());
    EXPECT_EQ(probe.passes, 2);
}

// A command may let the loop handle events (a run's progress), and a blocked list waits
// for a run on another thread: no pass runs in the middle of either, however often the
// loop wakes, and the pass that fell due meanwhile follows at once.
TEST(ActionList, TheIdlePassWaitsForACommandAndForTheEndOfABlock)
{
    ProbeList probe;
    LoopGoesIdle();
    ASSERT_EQ(probe.passes, 1);
    probe.now += ActionList::kIdlePassSpacing;

    QAction* command = probe.list.Add("actCommand", "Test", "Command", "", true);
    int passesInside = -1;
    probe.list.SetHandlers(command, [&] {
        for (int wake = 0; wake < 3; ++wake) {
            LoopGoesIdle();
            QCoreApplication::processEvents();
            probe.now += ActionList::kIdlePassSpacing;
        }
        passesInside = probe.passes;
    }, [] { return true; });
    probe.list.Invoke(command);
    EXPECT_EQ(passesInside, 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(probe.passes, 2) << "the command's end brings the pass";

    probe.now += ActionList::kIdlePassSpacing;
    probe.list.SetBlocked(true);
    for (int wake = 0; wake < 3; ++wake) {
        LoopGoesIdle();
        probe.now += ActionList::kIdlePassSpacing;
    }
    EXPECT_EQ(probe.passes, 2);
    probe.enabled = true;
    probe.list.SetBlocked(false);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(probe.passes, 3) << "the end of the block brings the pass";
    EXPECT_TRUE(probe.button.isEnabled());
}

}  // namespace
