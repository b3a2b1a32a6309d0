// The long flash operations as the user meets them: through the main window.
#include <QCheckBox>
#include <QMetaObject>
#include <QProgressBar>

#include "DialogScripts.h"
#include "WindowFixture.h"

namespace kest::test {
namespace {

// The three long operations whose actions are disabled and enabled together.
const char* const kLongOperations[] = {"actFlashEraseSector", "actFlashRead", "actFlashProgram"};

// Fixture over the main window with shortcuts to its progress bar, option boxes, folder paths and
// the operation log.
class FlashOperations : public WindowFixture {
protected:
    QProgressBar& Bar() { return *window->findChild<QProgressBar*>("ProgressBar1"); }
    QCheckBox& Box(const char* name) { return *window->findChild<QCheckBox*>(QString::fromLatin1(name)); }
    QString Path(const char* name) { return QString::fromStdString((folder->Path() / name).string()); }
    std::string Log() { return folder->Log(); }
    // Substring search, since the log holds the whole run as one text.
    bool LogHas(const std::string& text) { return Log().find(text) != std::string::npos; }
    // Runs once the operation lets the window handle its pending events.
    void DuringTheRun(std::function<void()> check)
    {
        // The call is queued on the window's thread, so it runs only when that thread's event loop
        // next turns; during a run, that is while the operation processes events.
        QMetaObject::invokeMethod(window.get(), std::move(check), Qt::QueuedConnection);
    }
};

TEST_F(FlashOperations, EraseThroughTheWindow)
{
    // Sector 2 is bad and erasing sector 3 fails. Erasing 4 sectors from 0 erases 0 and 1, skips 2
    // (its mark is found at 2 × 135168 = 270336) and counts one erase error at 3, which are the
    // numbers the message reports.
    Start("chip0.sectors = 16\nchip0.bad_blocks = 2\nchip0.erase_fails = 3");
    LoadConnectSelect(0);
    // The box starts checked. Clearing it makes the run pass 0, which the journal check below
    // finds as the last argument of a KestFlashSetWVerify call that returned 1.
    Box("cbxFlashVerifyWrite").click();  // cleared: the driver is told 0
    dialogs.dialogScripts.push_back(EraseAnswer("0", "4"));
    Invoke("actFlashEraseSector");

    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(dialogs.informations,
              QStringList{"2 Sector/s Erased.\n\n1 bad block/s has been skipped.\n1 NAND Erase Error/s has occured.\n\n"
                          "Check the log for the details."});
    EXPECT_TRUE(LogHas("\r\n> Erase cycle #3/4, NAND Bad Block #1 found at Address: 270336 (dec)\r\n"));
    EXPECT_TRUE(LogHas("\r\n> Flash0 2 sectors erased, 1 bad block/s has been skipped.\r\n"
                       "\r\n> Skip Bad Blocks: SELECTED\r\n\r\n---"));
    std::vector<std::string> journal = folder->Journal();
    EXPECT_NE(std::find_if(journal.begin(), journal.end(),
                           [](const std::string& line) { return line.rfind("KestFlashSetWVerify(", 0) == 0 &&
                                                                line.find(", 0) -> 1") != std::string::npos; }),
              journal.end());
    // The erase bar's scale is 1024 whatever the count, and the bar is back at 0 after the run.
    EXPECT_EQ(Bar().maximum(), 1024);
    EXPECT_EQ(Bar().value(), 0);
}

TEST_F(FlashOperations, ACancelledEraseOnlySetsTheProgressScale)
{
    Start("chip0.sectors = 16");
    LoadConnectSelect(0);
    // Journal length before the command, so only the calls it made are examined.
    const std::size_t calls = folder->Journal().size();
    // No script is queued, so the fake dialog answers as cancelled.
    Invoke("actFlashEraseSector");  // no script: the dialog is cancelled
    EXPECT_EQ(Bar().maximum(), 1024);
    EXPECT_EQ(Bar().value(), 0);
    EXPECT_EQ(Log(), "");
    for (std::size_t i = calls; i < folder->Journal().size(); ++i)
        EXPECT_EQ(folder->Journal()[i].rfind("KestFlash", 0), std::string::npos) << folder->Journal()[i];
}

TEST_F(FlashOperations, ReadAndWriteThroughTheWindow)
{
    // Chip 1 has a bad block at sector 1, inside the 3 sectors read.
    Start("chip0.sectors = 16\nchip1.sectors = 16\nchip1.bad_blocks = 1");
    LoadConnectSelect(1);
    const QString dump = Path("chip1.bin");
    dialogs.saveNames.push_back(dump);
    dialogs.dialogScripts.push_back(ReadAnswer("0", QString::number(3 * kSector)));
    Invoke("actFlashRead");

    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(ReadFile(dump.toStdString()).size(), 3u * kSector);
    // The dump is read from that chip, so the write-back message reports the bad sector once on
    // the chip and once in the file.
    EXPECT_EQ(dialogs.informations.value(0),
              "NAND Dump has been created!\n\n1 bad block/s has been counted.\n\nCheck the log for the details.");
    EXPECT_TRUE(LogHas("\r\n> Flash1 NAND dump saved on file: " + dump.toStdString() + "\r\n\r\n---"));

    dialogs.openNames.push_back(dump);
    dialogs.dialogScripts.push_back(WriteAnswer("0", QString::number(3 * kSector)));
    Invoke("actFlashProgram");
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(dialogs.informations.value(1),
              "NAND Dump has been restored!\n\n1 NAND bad block/s has been skipped.\n1 File Dump bad block/s has been "
              "skipped.\n0 NAND Write Error/s has occured.\n\nCheck the log for the details.");
    EXPECT_TRUE(LogHas("\r\n> Flash1 NAND dump restored from file: " + dump.toStdString() + "\r\n"));
    // Read and write scale the bar by sectors, 3 here, unlike the erase's fixed 1024.
    EXPECT_EQ(Bar().maximum(), 3);
    EXPECT_EQ(Bar().value(), 0);
}

TEST_F(FlashOperations, AnErrorIsShownAndTheWindowIsFreedAgain)
{
    // The simulator makes every KestFlashSetWVerify fail with that text, and the window shows it
    // with a full stop added.
    Start("chip0.sectors = 16\nfail.KestFlashSetWVerify = always\nerror.KestFlashSetWVerify = Flash is busy");
    LoadConnectSelect(0);
    dialogs.dialogScripts.push_back(EraseAnswer("0", "4"));
    Invoke("actFlashEraseSector");
    EXPECT_EQ(dialogs.errors, QStringList{"Flash is busy."});
    EXPECT_TRUE(LogHas("\r\n> An Error occured while setting Write Verify!\r\n"));
    // After the failure the run is over. Once an idle pass updates them, the commands and
    // Disconnect are usable again.
    EXPECT_FALSE(window->IsRunningOperation());
    Idle();
    for (const char* action : kLongOperations)
        EXPECT_TRUE(IsEnabled(action)) << action;
    EXPECT_TRUE(IsEnabled("actKestruneDisconnect"));
}

// While a run goes on, nothing but the option boxes and Stop may be used: no second
// operation, no other command, no new flash choice and no unload. The run is caught in
// its first sector's check read, after it took the first sector's options.
TEST_F(FlashOperations, ARunBlocksEverythingButTheOptionBoxesAndStop)
{
    // Sectors 0 and 2 are bad. Sector 0 is taken with Skip Bad Blocks on, and the box is cleared
    // while that sector's check read is held. Sectors 1 and 2 are then erased, giving 2 erased and
    // 2 bad blocks counted.
    Start("chip0.sectors = 16\nchip0.bad_blocks = 0, 2");
    LoadConnectSelect(0);
    dialogs.dialogScripts.push_back(EraseAnswer("0", "3"));
    bool checked = false;
    // Holds the first KestFlashRead of the run, in sector 0, and runs the checks meanwhile.
    WhileHeld("KestFlashRead", 1, [&] {
        checked = true;
        EXPECT_TRUE(window->IsRunningOperation());
        for (QAction* action : window->Actions().Actions()) {
            const QString name = action->objectName();
            // Only write verify, skip bad blocks and Stop stay usable.
            bool usable = name == "actDevSetWriteVerify" || name == "actSkipBadBlocks" || name == "actRunStop";
            EXPECT_EQ(action->isEnabled(), usable) << name.toStdString();
        }
        bool secondDialogShown = false;
        // A script that notes whether any dialog opened; actFlashRead must not open one during a
        // run.
        dialogs.dialogScripts.push_back([&secondDialogShown](QDialog&) {
            secondDialogShown = true;
            return int(QDialog::Rejected);
        });
        Invoke("actFlashRead");
        EXPECT_FALSE(secondDialogShown);
        // Dropped so it cannot answer a dialog later in this test.
        dialogs.dialogScripts.clear();
        // Both commands are ignored during the run, so the window is still connected at the end.
        Invoke("actDLLUnload");
        Invoke("actKestruneDisconnect");
        EXPECT_FALSE(window->findChild<QWidget*>("rgrpSelFlash")->isEnabled());
        ASSERT_TRUE(Box("cbxSkipBadBlocks").isEnabled());
        Box("cbxSkipBadBlocks").click();  // cleared from the second sector on
    });
    Invoke("actFlashEraseSector");

    EXPECT_TRUE(checked);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_TRUE(window->State().IsConnected());
    EXPECT_EQ(dialogs.informations.size(), 1);
    EXPECT_EQ(dialogs.informations.value(0),
              "2 Sector/s Erased.\n\n2 bad block/s has been counted.\n0 NAND Erase Error/s has occured.\n\n"
              "Check the log for the details.");
    EXPECT_FALSE(window->IsRunningOperation());
    Idle();
    EXPECT_TRUE(window->findChild<QWidget*>("rgrpSelFlash")->isEnabled());
    for (const char* action : kLongOperations)
        EXPECT_TRUE(IsEnabled(action)) << action;
}

// More steps than the bar's 1024: it stops at its maximum.
TEST_F(FlashOperations, TheEraseBarStaysAtItsMaximumPastTheLastStep)
{
    Start("chip0.sectors = 16");
    LoadConnectSelect(0);
    // 1030 sectors, more than the bar's 1024 steps.
    dialogs.dialogScripts.push_back(EraseAnswer("0", "1030"));
    int highest = 0;
    // Samples the bar each time the window's loop turns, and queues itself again while the run
    // goes on. It refers to itself through the std::function it is stored in.
    std::function<void()> watch = [&] {
        highest = std::max(highest, Bar().value());
        EXPECT_LE(Bar().value(), Bar().maximum());
        if (window->IsRunningOperation())
            DuringTheRun(watch);
    };
    DuringTheRun(watch);
    // The run's calls reach the window in batches: the bar's last step may come with the
    // message, which is where the user sees it.
    dialogs.onInformation = [&](const QString&) { highest = std::max(highest, Bar().value()); };
    Invoke("actFlashEraseSector");
    // The bar reaches 1024 and no more, as EXPECT_LE checked at each sample.
    EXPECT_EQ(highest, 1024);
    EXPECT_EQ(Bar().maximum(), 1024);
    // Past the chip's 16 sectors no check read succeeds: those sectors are left alone.
    EXPECT_TRUE(LogHas("Erase cycle #1030/1030, Flash Read Error occured at Address: 139089920  (dec), while "
                       "checking OOB bad block byte."));
    // 1014 = 1030 − 16: every sector past the chip's 16.
    EXPECT_NE(dialogs.informations.value(0).indexOf("1014 sector/s could not be checked and were left alone."), -1);
}

// One library variant, with which of the three commands it should leave enabled.
struct EnablingCase {
    const char* without;  // the export the library lacks; none = the full simulator
    bool erase;
    bool read;
    bool program;
};

TEST_F(FlashOperations, ACommandStaysDisabledWhenItsRunWouldCallAMissingEntryPoint)
{
    // Without write verify or sector erase, erase and program are off. Without flash read or the
    // product-support query, all three are off. Without flash write, only program is off.
    const EnablingCase cases[] = {
        {nullptr, true, true, true},
        {"KestFlashSetWVerify", false, true, false},
        {"KestFlashRead", false, false, false},
        {"KestFlashEraseSector", false, true, false},
        {"KestFlashWrite", true, true, false},
        {"KestDevIsProdSupported", false, false, false},
    };
    for (const EnablingCase& c : cases) {
        // Each case loads the full simulator or a variant without one export. TearDown at the end
        // of the loop lets the next Start begin afresh.
        Start("chip0.sectors = 16", c.without ? SimVariantWithout(c.without) : SimLibraryPath());
        LoadConnectSelect(0);
        const std::string label = c.without ? c.without : "full";
        EXPECT_EQ(IsEnabled("actFlashEraseSector"), c.erase) << label;
        EXPECT_EQ(IsEnabled("actFlashRead"), c.read) << label;
        EXPECT_EQ(IsEnabled("actFlashProgram"), c.program) << label;
        TearDown();
    }
}

TEST_F(FlashOperations, EnabledOnlyOnceConnectedWithASupportedChipSelected)
{
    Start("chip0.sectors = 16\nchip1.prod_supported = 0");
    // Idle runs first because the enabled state is updated on an idle pass.
    auto expectAll = [this](bool enabled, const char* when) {
        Idle();
        for (const char* action : kLongOperations)
            EXPECT_EQ(IsEnabled(action), enabled) << action << " " << when;
    };
    expectAll(false, "at start");
    Invoke("actDLLLoad");
    expectAll(false, "loaded");
    Invoke("actKestruneConnect");
    expectAll(false, "connected, no chip selected");
    SelectFlash(0);
    expectAll(true, "chip 0 selected");
    // chip1 has prod_supported = 0, so selecting it disables the three commands again.
    SelectFlash(1);
    expectAll(false, "chip 1 selected, its product not supported");
    SelectFlash(0);
    Invoke("actKestruneDisconnect");
    expectAll(false, "disconnected");
}

}  // namespace
}  // namespace kest::test
