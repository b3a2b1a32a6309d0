// Loading, connecting, disconnecting and unloading through the window's commands.
#include <QGroupBox>

#include <algorithm>

#include "WindowFixture.h"
#include "driver/DriverLibrary.h"

#include <filesystem>

namespace kest::test {
namespace {

// Adds helpers that read the identity labels and search the journal of driver calls that the
// simulated library keeps, one entry name per call.
class Connection : public WindowFixture {
protected:
    // The order is fixed: device count, DLL version, driver version, PLD ID, loader version, PLD
    // status. The tests compare whole vectors in this order.
    std::vector<QString> InfoLabels()
    {
        return {Label("lblDeviceCount"), Label("lblDLLVersion"),    Label("lblDriverVersion"),
                Label("lblPldId"),       Label("lblLoaderVersion"), Label("lblPLDStatus")};
    }
    // Re-reads the journal on each call, so it counts every call made since the window started,
    // including those after an earlier check.
    long Count(const std::string& name)
    {
        auto names = folder->JournalNames();
        return std::count(names.begin(), names.end(), name);
    }
    // Gives the position of the first entry with that name. A name that is absent gives the
    // journal's size, so callers assert the count first.
    std::ptrdiff_t IndexOf(const std::string& name)
    {
        auto names = folder->JournalNames();
        return std::find(names.begin(), names.end(), name) - names.begin();
    }
};

// Key = value lines for the simulated driver. After connecting, loader_version 1.10 shows as it
// is, pld_status 0 shows as "Programmed" and pld_id 3 shows as "NAND x8 dual".
const char* kIdentity =
    "device_count = 1\ndll_version = 1.2.3.4\ndriver_version = 5.6.7.8\nloader_version = 1.10\n"
    "pld_status = 0\npld_id = 3";

TEST_F(Connection, LoadThenConnectFillsTheInfoGroup)
{
    Start(kIdentity);
    Invoke("actDLLLoad");
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
    EXPECT_EQ(InfoLabels(), (std::vector<QString>{"1", "1.2.3.4", "5.6.7.8", "????", "????", "????"}));
    // The enabled states are checked only after an idle pass has run the rules again.
    Idle();
    EXPECT_FALSE(IsEnabled("actDLLLoad"));
    EXPECT_TRUE(IsEnabled("actDLLUnload"));
    EXPECT_TRUE(IsEnabled("actKestruneConnect"));
    EXPECT_FALSE(IsEnabled("actKestruneDisconnect"));

    Invoke("actKestruneConnect");
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
    EXPECT_EQ(InfoLabels(),
              (std::vector<QString>{"1", "1.2.3.4", "5.6.7.8", "NAND x8 dual", "1.10", "Programmed"}));
    EXPECT_TRUE(window->findChild<QGroupBox*>("rgrpSelFlash")->isEnabled());
    // The flash choice becomes available, but connecting selects no flash, which reads as -1.
    EXPECT_EQ(window->SelectedFlashIndex(), -1);
    Idle();
    EXPECT_FALSE(IsEnabled("actKestruneConnect"));
    EXPECT_TRUE(IsEnabled("actKestruneDisconnect"));
}

TEST_F(Connection, DisconnectAndUnloadBringBackThePlaceholders)
{
    Start(kIdentity);
    // Passing -1 connects without choosing a flash, matching the index the window reports when
    // nothing is selected.
    LoadConnectSelect(-1);
    Invoke("actKestruneDisconnect");
    EXPECT_EQ(InfoLabels(), (std::vector<QString>{"1", "1.2.3.4", "5.6.7.8", "????", "????", "????"}));
    EXPECT_FALSE(window->findChild<QGroupBox*>("rgrpSelFlash")->isEnabled());
    Invoke("actDLLUnload");
    EXPECT_EQ(InfoLabels(), (std::vector<QString>{"??", "??.??", "??.??", "????", "????", "????"}));
    Idle();
    EXPECT_TRUE(IsEnabled("actDLLLoad"));
    EXPECT_FALSE(IsEnabled("actDLLUnload"));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
}

TEST_F(Connection, DisconnectDestroysTheDeviceBeforeClosing)
{
    Start();
    LoadConnectSelect(-1);
    Invoke("actKestruneDisconnect");
    ASSERT_EQ(Count("KestDevDestroy"), 1);
    ASSERT_EQ(Count("KestUsbClose"), 1);
    // Both calls were asserted to occur once, so both indexes are real positions and the
    // comparison checks their order in the journal.
    EXPECT_LT(IndexOf("KestDevDestroy"), IndexOf("KestUsbClose"));
}

TEST_F(Connection, UnloadWhileConnectedClosesWithoutDestroying)
{
    Start();
    LoadConnectSelect(-1);
    Invoke("actDLLUnload");
    EXPECT_EQ(Count("KestUsbClose"), 1);
    // The device handle is left alone here: only the USB connection is closed before the library
    // goes.
    EXPECT_EQ(Count("KestDevDestroy"), 0);
    EXPECT_FALSE(window->State().IsDLLOpen());
    EXPECT_EQ(window->State().UsbHandle, 0u);
}

TEST_F(Connection, ClosingTheWindowWhileConnectedClosesAndUnloads)
{
    Start();
    LoadConnectSelect(-1);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(Count("KestUsbClose"), 1);
    EXPECT_FALSE(window->State().IsDLLOpen());
}

// Unloading fails when the connection cannot be closed: the library stays loaded, so the
// window stays open and says why, and a later close goes through.
TEST_F(Connection, ClosingStaysOpenWhileUnloadingFails)
{
    // "call 1" makes only the first KestUsbClose fail. That is why the second close attempt at the
    // end succeeds.
    Start("fail.KestUsbClose = call 1\nerror.KestUsbClose = programmer busy");
    LoadConnectSelect(-1);
    EXPECT_FALSE(window->close());
    // The driver's text is shown with a full stop added.
    EXPECT_EQ(dialogs.errors, QStringList{"programmer busy."});
    EXPECT_TRUE(window->State().IsDLLOpen());
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->State().IsDLLOpen());
}

// The system's error text carries CR LF; the box shows plain line breaks.
TEST_F(Connection, ASystemErrorIsShownWithPlainLineBreaks)
{
    Start();
    // Replacing the library file with plain text makes the load fail at the system level rather
    // than in the driver.
    WriteFile(folder->Path() / "Kestrune.dll", "not a library at all");
    Invoke("actDLLLoad");
    ASSERT_EQ(dialogs.errors.size(), 1);
    const QString shown = dialogs.errors[0];
    EXPECT_TRUE(shown.startsWith("System Error.  Code: ")) << shown.toStdString();
    EXPECT_TRUE(shown.contains('\n')) << shown.toStdString();
    EXPECT_FALSE(shown.contains('\r')) << shown.toStdString();
    EXPECT_FALSE(window->State().IsDLLOpen());
}

TEST_F(Connection, ClosingWithoutALibraryCallsNoDriver)
{
    Start();
    EXPECT_TRUE(window->close());
    // An empty journal means not a single driver call was made, not even a close.
    EXPECT_TRUE(folder->Journal().empty());
}

TEST_F(Connection, NoProgrammerAttachedIsNoErrorAndStillCreatesADevice)
{
    // With no programmer counted, connecting skips KestUsbOpen but still calls KestDevCreate. The
    // connect command stays offered, and a second try creates a second device.
    Start("device_count = 0");
    Invoke("actDLLLoad");
    auto before = InfoLabels();
    Invoke("actKestruneConnect");
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
    EXPECT_EQ(InfoLabels(), before);
    EXPECT_FALSE(window->State().IsConnected());
    EXPECT_EQ(Count("KestUsbOpen"), 0);
    EXPECT_EQ(Count("KestDevCreate"), 1);
    Idle();
    EXPECT_TRUE(IsEnabled("actKestruneConnect"));
    Invoke("actKestruneConnect");
    EXPECT_EQ(Count("KestDevCreate"), 2);
}

TEST_F(Connection, MissingLibraryFileKeepsLoadOfferedAndAddsNoFullStop)
{
    Start();
    std::filesystem::remove(folder->Path() / "Kestrune.dll");
    Invoke("actDLLLoad");
    // The path as the platform writes it: .\Kestrune.dll on Windows.
    EXPECT_EQ(dialogs.errors, QStringList{QString::fromStdString("File " + kest::DriverPath() + " doesn't exists!")});
    Idle();
    EXPECT_TRUE(IsEnabled("actDLLLoad"));
}

TEST_F(Connection, DriverErrorsGetAFullStopAndTheFallbackText)
{
    // "always" fails every KestUsbOpen, so the connect stops before KestDevCreate is ever called.
    Start("fail.KestUsbOpen = always\nerror.KestUsbOpen = Programmer is busy");
    Invoke("actDLLLoad");
    Invoke("actKestruneConnect");
    EXPECT_EQ(dialogs.errors, QStringList{"Programmer is busy."});
    EXPECT_FALSE(window->State().IsConnected());
    EXPECT_EQ(Count("KestDevCreate"), 0);
}

TEST_F(Connection, FallbackMessageWhenTheDriverHasNoErrorText)
{
    // If the driver cannot give its own error text either, the fixed fallback text is shown, again
    // with a full stop added.
    Start("fail.KestUsbOpen = always\nfail.KestGetLastError = always");
    Invoke("actDLLLoad");
    Invoke("actKestruneConnect");
    EXPECT_EQ(dialogs.errors, QStringList{"TFormMain::RaiseLastKestruneError."});
}

TEST_F(Connection, PldStatusAndUnknownPldId)
{
    // pld_status 1 reads "Empty", and an ID the window has no name for, here 8, reads "UNKNOWN".
    Start("pld_status = 1\npld_id = 8\nloader_version = 2.3");
    LoadConnectSelect(-1);
    EXPECT_EQ(Label("lblPLDStatus"), "Empty");
    EXPECT_EQ(Label("lblPldId"), "UNKNOWN");
    EXPECT_EQ(Label("lblLoaderVersion"), "2.3");
}

TEST_F(Connection, PartialLibraryLoadsAndShowsWhatItLacks)
{
    // The partial library loads without error, yet its DLL version keeps the placeholder while the
    // driver version is read.
    Start({}, SimVariant("Kestrune_partial.dll"));
    Invoke("actDLLLoad");
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
    EXPECT_EQ(Label("lblDLLVersion"), "??.??");
    EXPECT_NE(Label("lblDriverVersion"), "??.??");
    Invoke("actKestruneConnect");
    Idle();
    EXPECT_TRUE(IsEnabled("actPLDDevEnter"));
    EXPECT_FALSE(IsEnabled("actPLDDevExit"));
}

TEST_F(Connection, WithoutSelectFlashTheChoiceStaysDisabled)
{
    Start({}, SimVariantWithout("KestUsbSelectFlash"));
    LoadConnectSelect(-1);
    EXPECT_TRUE(window->State().IsConnected());
    EXPECT_FALSE(window->findChild<QGroupBox*>("rgrpSelFlash")->isEnabled());
}

TEST_F(Connection, ConnectNeedsItsFourEntryPoints)
{
    // Each round removes one entry point and starts a fresh window. Missing any one of the four
    // leaves connect disabled.
    for (const char* missing : {"KestUsbOpen", "KestUsbGetPldStatus", "KestUsbGetLoaderVersion", "KestDevCreate"}) {
        Start({}, SimVariantWithout(missing));
        Invoke("actDLLLoad");
        Idle();
        EXPECT_FALSE(IsEnabled("actKestruneConnect")) << missing;
        TearDown();
    }
}

TEST_F(Connection, ARefreshFailureAfterLoadKeepsTheLibraryLoaded)
{
    // The driver version fails after the library has loaded. The error is reported, but the
    // library stays loaded and the DLL version that was already read stays on screen.
    Start("fail.KestUsbGetDriverVersion = always\nerror.KestUsbGetDriverVersion = no driver");
    Invoke("actDLLLoad");
    EXPECT_EQ(dialogs.errors, QStringList{"no driver."});
    EXPECT_TRUE(window->State().IsDLLOpen());
    EXPECT_NE(Label("lblDLLVersion"), "??.??");
    EXPECT_EQ(Label("lblDriverVersion"), "??.??");
}

}  // namespace
}  // namespace kest::test
