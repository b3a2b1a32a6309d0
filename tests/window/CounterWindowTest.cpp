// The "PostBus Counter" group in the window.
#include <QLocale>
#include <QTimer>

#include "JournaledWindow.h"
#include "app/Text.h"

namespace kest::test {
namespace {

// Counter tests on the journaled window, with a way to change the simulator settings partway
// through a test.
class CounterWindow : public JournaledWindow {
protected:
    // Order: status, count, timing, value.
    QStringList CounterLabels() { return {Label("lblCntStatus"), Label("lblCnt"), Label("lblTiming"), Label("lblValue")}; }
    // Settings are read when the library loads: new ones need a reload and a new selection.
    void Reload(const std::string& settings)
    {
        // Replaces the whole ini, including Start's hold_file line, so only the journal and the
        // new settings remain.
        WriteFile(folder->Path() / "KestruneSim.ini", "journal = calls.journal\n" + settings + "\n");
        Invoke("actDLLUnload");
        LoadConnectSelect(0);
    }
};

QString Time(const char* integer, const char* fraction)
{
    // The decimal point comes from the current locale, so the expected texts hold in any locale.
    return QString::fromLatin1(integer) + QLocale().decimalPoint() + QString::fromLatin1(fraction) + "uS";
}

TEST_F(CounterWindow, FinishedMeasurementShowsItsFourResults)
{
    Start("counter.busy_polls = 2\ncounter.count = 1000\ncounter.value = 10");
    LoadConnectSelect(0);
    ASSERT_TRUE(IsEnabled("actCounter"));
    Invoke("actCounter");
    // A count of 1000 shows as 41.6uS, and a value of 10 shows as two-digit hex, "0A".
    EXPECT_EQ(CounterLabels(), (QStringList{"Ready", "1000", Time("41", "6"), "0A"}));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
}

TEST_F(CounterWindow, BusyIsShownAndPaintedBeforeTheCounterIsTouched)
{
    Start("counter.busy_polls = 0");
    LoadConnectSelect(0);
    Mark();
    QString statusWhilePainting;
    long counterCallsWhilePainting = -1;
    // This runs at the first turn of the event loop inside Invoke, while the run is showing BUSY.
    // It counts every journaled call that is not KestDevIsProdSupported.
    QTimer::singleShot(0, window.get(), [&] {
        statusWhilePainting = Label("lblCntStatus");
        counterCallsWhilePainting = static_cast<long>(CallNames().size()) - CallsOf("KestDevIsProdSupported");
    });
    Invoke("actCounter");
    EXPECT_EQ(statusWhilePainting, "BUSY");
    EXPECT_EQ(counterCallsWhilePainting, 0);
    EXPECT_EQ(Label("lblCntStatus"), "Ready");
}

TEST_F(CounterWindow, TimeOutKeepsTheLastResults)
{
    Start("counter.busy_polls = 0\ncounter.count = 12\ncounter.value = 255");
    LoadConnectSelect(0);
    Invoke("actCounter");
    QStringList finished{"Ready", "12", Time("0", "5"), "FF"};
    EXPECT_EQ(CounterLabels(), finished);

    // The run times out in two ways: once when the simulator reports it, and once when polling
    // gives up against 100000 busy polls. The second case checks that at most 1001 KestCounterGet
    // calls were made.
    for (const char* settings : {"counter.busy_polls = 0\ncounter.timed_out = 1\ncounter.count = 99",
                                 "counter.busy_polls = 100000\ncounter.count = 99"}) {
        SCOPED_TRACE(settings);
        Reload(settings);
        Mark();
        Invoke("actCounter");
        // Only the status changes; the count, timing and value are still those of the first run.
        finished[0] = "Time Out";
        EXPECT_EQ(CounterLabels(), finished);
        EXPECT_LE(CallsOf("KestCounterGet"), 1 + 1000);
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
}

TEST_F(CounterWindow, DriverFailureLeavesBusyAndTheErrorShown)
{
    // The second KestCounterStart call fails, so the first run finishes normally and the second
    // one fails.
    Start("counter.busy_polls = 0\nfail.KestCounterStart = call 2\nerror.KestCounterStart = counter stuck");
    LoadConnectSelect(0);
    Invoke("actCounter");
    QStringList finished = CounterLabels();
    Invoke("actCounter");
    EXPECT_EQ(dialogs.errors, QStringList{"counter stuck."});
    // The status stays BUSY, and the other three labels keep what the first run showed.
    finished[0] = "BUSY";
    EXPECT_EQ(CounterLabels(), finished);
    // Nothing stays blocked after the error.
    Idle();
    EXPECT_TRUE(IsEnabled("actCounter"));
    EXPECT_TRUE(IsEnabled("actKestruneDisconnect"));
}

TEST_F(CounterWindow, NeedsASupportedChipWithAFlashObject)
{
    // Chip 1 is not prod-supported. With no chip selected, and then with chip 1, the command stays
    // off; only chip 0 turns it on.
    Start("chip1.prod_supported = 0");
    LoadConnectSelect(-1);
    EXPECT_FALSE(IsEnabled("actCounter"));
    SelectFlash(1);
    Idle();
    EXPECT_FALSE(IsEnabled("actCounter"));
    SelectFlash(0);
    Idle();
    EXPECT_TRUE(IsEnabled("actCounter"));
}

// The rule does not look at the counter's entry points; the command itself does.
TEST_F(CounterWindow, MissingCounterEntryPointLeavesTheButtonDoingNothing)
{
    Start({}, SimVariantWithout("KestCounterGet"));
    LoadConnectSelect(0);
    EXPECT_TRUE(IsEnabled("actCounter"));
    Mark();
    Invoke("actCounter");
    // The labels keep their first values, and the only calls journaled are KestDevIsProdSupported.
    EXPECT_EQ(CounterLabels(), (QStringList{"Ready", "0", "0", "0"}));
    for (const std::string& name : CallNames())
        EXPECT_EQ(name, "KestDevIsProdSupported");
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

}  // namespace
}  // namespace kest::test
