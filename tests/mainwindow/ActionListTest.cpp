// The idle-time enabling and the error boundary of the command list.
#include <gtest/gtest.h>

#include <QPushButton>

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

}  // namespace
