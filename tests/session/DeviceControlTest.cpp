// The programmer's maintenance commands at the session level.
#include <algorithm>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "driver/KestruneError.h"

namespace kest::test {
namespace {

using Names = std::vector<std::string>;

// What raising the driver's error asks of the driver.
const std::string kLastErrorQuery = JournalLine("KestGetLastError", {512}, 1);

// Adds a per-name count of the journal to the session fixture, so a test can check how often one
// entry point was called without fixing the order of all the calls.
class DeviceControl : public SessionFixture {
protected:
    // Counts the entries of CallNames() equal to name; std::count gives a signed difference, held
    // here as long.
    long CallsOf(const std::string& name) const
    {
        Names names = CallNames();
        return std::count(names.begin(), names.end(), name);
    }
};

// One row per development mode: the entry point the session polls, the settings key that scripts
// the simulator's status answers, the Session member that runs the mode, and the status that ends
// the polling.
struct DevModeCase {
    const char* entryPoint;
    const char* statesKey;
    // A pointer to a member function, called as (session.get()->*run)(), so that one test body
    // covers entering and leaving alike.
    bool (Session::*run)();
    // The other mode's status is wanted ^ 1: 0x81 ^ 1 is 0x80 and 0x80 ^ 1 is 0x81.
    int wanted;
};

const DevModeCase kDevModes[] = {
    {"KestUsbDEVEnter", "dev_enter_states", &Session::EnterDevMode, 0x81},
    {"KestUsbDEVExit", "dev_exit_states", &Session::ExitDevMode, 0x80},
};

// For entering, the script reads "dev_enter_states = 128, 7, 129", so the first two answers are
// unwanted and the third ends the polling with success.
TEST_F(DeviceControl, DevModeStopsAtTheFirstWantedStatus)
{
    for (const DevModeCase& mode : kDevModes) {
        SCOPED_TRACE(mode.entryPoint);
        // The other mode's status, then something unknown, then the wanted one.
        Start(std::string(mode.statesKey) + " = " + std::to_string(mode.wanted ^ 1) + ", 7, " +
              std::to_string(mode.wanted));
        LoadAndConnect();
        MarkJournal();
        EXPECT_TRUE((session.get()->*mode.run)());
        EXPECT_EQ(CallsOf(mode.entryPoint), 3);
    }
}

TEST_F(DeviceControl, DevModeSucceedingAtOnceMakesOneCall)
{
    for (const DevModeCase& mode : kDevModes) {
        SCOPED_TRACE(mode.entryPoint);
        Start(std::string(mode.statesKey) + " = " + std::to_string(mode.wanted));
        LoadAndConnect();
        MarkJournal();
        EXPECT_TRUE((session.get()->*mode.run)());
        EXPECT_EQ(Calls(), Names{JournalLine(mode.entryPoint, {state.UsbHandle}, 1)});
    }
}

// A list of one unwanted status is repeated for every call, so the session polls until it stops by
// itself. Fifty calls and nothing else in the journal mean the give-up neither queries an error
// nor drops the connection.
TEST_F(DeviceControl, DevModeGivesUpAfterFiftyAttempts)
{
    for (const DevModeCase& mode : kDevModes) {
        SCOPED_TRACE(mode.entryPoint);
        Start(std::string(mode.statesKey) + " = " + std::to_string(mode.wanted ^ 1));
        LoadAndConnect();
        MarkJournal();
        EXPECT_FALSE((session.get()->*mode.run)());
        EXPECT_EQ(CallsOf(mode.entryPoint), 50);
        EXPECT_EQ(CallNames().size(), 50u);
        EXPECT_TRUE(state.IsConnected());
    }
}

// Status 1 is never wanted, so polling goes on until "call 10" makes the tenth call fail. That
// call is journalled with result 0, and the error query that follows it is the last entry, which
// is where the message comes from.
TEST_F(DeviceControl, DevModeDriverFailureEndsTheAttemptsAtOnce)
{
    for (const DevModeCase& mode : kDevModes) {
        SCOPED_TRACE(mode.entryPoint);
        Start(std::string(mode.statesKey) + " = 1\nfail." + mode.entryPoint + " = call 10\nerror." +
              mode.entryPoint + " = PLD not answering");
        LoadAndConnect();
        MarkJournal();
        try {
            (session.get()->*mode.run)();
            FAIL() << "the failing attempt raised nothing";
        } catch (const KestruneError& error) {
            EXPECT_STREQ(error.what(), "PLD not answering");
        }
        EXPECT_EQ(CallsOf(mode.entryPoint), 10);
        Names calls = Calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], JournalLine(mode.entryPoint, {state.UsbHandle}, 0));
        EXPECT_EQ(CallNames().back(), "KestGetLastError");
    }
}

// The two values reach KestUsbSetTimeOut in the order they are given, after the connection's
// handle.
TEST_F(DeviceControl, TimeOutsGoToTheDriverReceiveFirst)
{
    Start();
    LoadAndConnect();
    MarkJournal();
    session->SetTimeOut(1000, 250);
    EXPECT_EQ(Calls(), Names{JournalLine("KestUsbSetTimeOut", {state.UsbHandle, 1000, 250}, 1)});
}

// Only KestUsbReset is set to fail, so ResetPLD goes through. The inner catch checks the message
// and rethrows, so that EXPECT_THROW still sees the exception's type.
TEST_F(DeviceControl, ResetsUseTheConnectionAndRaiseTheDriverError)
{
    Start("fail.KestUsbReset = always\nerror.KestUsbReset = reset refused");
    LoadAndConnect();
    MarkJournal();
    session->ResetPLD();
    EXPECT_THROW(
        {
            try {
                session->ResetProgrammer();
            } catch (const KestruneError& error) {
                EXPECT_STREQ(error.what(), "reset refused");
                throw;
            }
        },
        KestruneError);
    // The failed reset is followed by exactly one error query, and the connection survives it.
    EXPECT_EQ(Calls(), (Names{JournalLine("KestUsbResetPLD", {state.UsbHandle}, 1),
                              JournalLine("KestUsbReset", {state.UsbHandle}, 0), kLastErrorQuery}));
    EXPECT_TRUE(state.IsConnected());
}

}  // namespace
}  // namespace kest::test
