// The option boxes and the short flash commands in the window, and what a reconnect
// does to the flash object they use.
#include <QCheckBox>

#include "JournaledWindow.h"

namespace kest::test {
namespace {

class FlashCommandsWindow : public JournaledWindow {
protected:
    // The name must match a QCheckBox child of the window, because findChild returns null when no
    // such child exists and the result is used at once.
    bool BoxEnabled(const char* name) { return window->findChild<QCheckBox*>(name)->isEnabled(); }
    // True only when both boxes are on. Positive checks use this and negative checks use
    // AnyBoxEnabled, so a box stuck in the wrong state fails either way.
    bool BoxesEnabled() { return BoxEnabled("cbxFlashVerifyWrite") && BoxEnabled("cbxSkipBadBlocks"); }
    bool AnyBoxEnabled() { return BoxEnabled("cbxFlashVerifyWrite") || BoxEnabled("cbxSkipBadBlocks"); }
    // Stops at the first enabled command. A false result therefore means all four commands in
    // kFlashCommands are off.
    bool AnyFlashCommandEnabled()
    {
        for (const char* command : kFlashCommands)
            if (IsEnabled(command))
                return true;
        return false;
    }
    // Every command that hands the flash object to the driver.
    static constexpr const char* kFlashCommands[] = {"actFlashBlank", "actFlashFlashReset", "actFlashGetDeviceSize",
                                                     "actCounter"};
};

TEST_F(FlashCommandsWindow, OptionBoxesNeedAConnectionAndAChosenChip)
{
    Start();
    Idle();
    EXPECT_FALSE(AnyBoxEnabled());
    // Index -1 leaves no chip chosen, so a loaded, connected library alone must not enable the
    // boxes or any flash command.
    LoadConnectSelect(-1);
    EXPECT_FALSE(AnyBoxEnabled());
    EXPECT_FALSE(AnyFlashCommandEnabled());
    // Choosing chip 0 and running an idle pass is what turns the boxes and commands on.
    SelectFlash(0);
    Idle();
    EXPECT_TRUE(BoxesEnabled());
    EXPECT_TRUE(AnyFlashCommandEnabled());
    Invoke("actKestruneDisconnect");
    Idle();
    EXPECT_FALSE(AnyBoxEnabled());
    // They stay checked throughout.
    EXPECT_TRUE(window->WriteVerifyChecked());
    EXPECT_TRUE(window->SkipBadBlocksChecked());
}

TEST_F(FlashCommandsWindow, UnsupportedProductEnablesTheBoxesButNoCommand)
{
    // Product support is switched off for chip1. Selecting index 1 then shows "No", while the
    // boxes still follow the chosen chip.
    Start("chip1.prod_supported = 0");
    LoadConnectSelect(1);
    EXPECT_EQ(Label("lblFlashProductorSupported"), "No");
    EXPECT_TRUE(BoxesEnabled());
    EXPECT_FALSE(AnyFlashCommandEnabled());
}

// Seven rules ask for product support on every idle pass; the query must stay alone.
// Verify and the scan share Read's answer instead of asking again.
TEST_F(FlashCommandsWindow, AnIdlePassAsksTheDriverOnlyForProductSupport)
{
    Start();
    LoadConnectSelect(0);
    // Mark before Idle so that only the calls of this one pass are counted. Names(7, ...) is seven
    // copies of one name, so any other call or a different count fails.
    Mark();
    Idle();
    EXPECT_EQ(CallNames(), Names(7, "KestDevIsProdSupported"));
}

TEST_F(FlashCommandsWindow, TogglingTheBoxesSendsNothing)
{
    Start();
    LoadConnectSelect(0);
    Mark();
    // Both boxes start checked, so each click unchecks one. The following commands then show that
    // neither the clicks nor the commands send a write-verify call.
    window->findChild<QCheckBox*>("cbxFlashVerifyWrite")->click();
    window->findChild<QCheckBox*>("cbxSkipBadBlocks")->click();
    Invoke("actFlashFlashReset");
    Invoke("actFlashGetDeviceSize");
    EXPECT_FALSE(window->WriteVerifyChecked());
    EXPECT_FALSE(window->SkipBadBlocksChecked());
    EXPECT_EQ(CallsOf("KestFlashSetWVerify"), 0);
    EXPECT_EQ(CallsOf("KestDevSetWVerify"), 0);
    // The device's own write-verify action keeps its checked state, apart from the boxes.
    EXPECT_TRUE(window->Actions().Find("actDevSetWriteVerify")->isChecked());
}

TEST_F(FlashCommandsWindow, CommandsAnswerWithTheirMessages)
{
    // 4294967295 is 2^32-1 and must appear in full in the size message. A blank value differing
    // from the default makes the chip report not blank.
    Start("chip1.device_size = 4294967295\nchip1.blank_value = 4294967294");
    LoadConnectSelect(1);
    Invoke("actFlashGetDeviceSize");
    Invoke("actFlashBlank");
    Invoke("actFlashFlashReset");
    // Messages arrive in the order the commands were invoked.
    EXPECT_EQ(dialogs.informations,
              (QStringList{"Device Size is 4294967295", "Device is not Blank!", "Reset OK!"}));
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(FlashCommandsWindow, BlankChipIsBlank)
{
    Start();
    LoadConnectSelect(1);
    Invoke("actFlashBlank");
    EXPECT_EQ(dialogs.informations, QStringList{"Device is Blank!"});
}

TEST_F(FlashCommandsWindow, FailedCommandShowsTheErrorInsteadOfItsMessage)
{
    // The reset fails on every call with the given text. The dialog shows that text with a period
    // added and no success message.
    Start("fail.KestFlashReset = always\nerror.KestFlashReset = chip did not answer");
    LoadConnectSelect(0);
    Invoke("actFlashFlashReset");
    EXPECT_TRUE(dialogs.informations.isEmpty());
    EXPECT_EQ(dialogs.errors, QStringList{"chip did not answer."});
}

TEST_F(FlashCommandsWindow, MissingSizeQueryDisablesGetSizeAndBlankCheck)
{
    // The simulator lacks the size query. Both size and blank check depend on it, while reset does
    // not.
    Start({}, SimVariantWithout("KestFlashGetDeviceSize"));
    LoadConnectSelect(0);
    EXPECT_FALSE(IsEnabled("actFlashGetDeviceSize"));
    EXPECT_FALSE(IsEnabled("actFlashBlank"));
    EXPECT_TRUE(IsEnabled("actFlashFlashReset"));
}

TEST_F(FlashCommandsWindow, EraseAllIsInTheListButDoesNothing)
{
    Start();
    LoadConnectSelect(0);
    // Mark first so CallsOf counts only what the erase action sends.
    Mark();
    Invoke("actFlashEraseAll");
    EXPECT_EQ(CallsOf("KestFlashEraseAll"), 0);
    EXPECT_TRUE(dialogs.informations.isEmpty());
}

// Chip 1 answers to id 0, so after a reconnect (FlashId 0) the product test passes and
// only the flash object test stands between the commands and a stale object.
TEST_F(FlashCommandsWindow, AfterAReconnectNoOldFlashObjectReachesTheDriver)
{
    struct Way {
        const char* name;
        std::vector<const char*> undo;
        // Only a library that stays loaded can be expected to hand out a different handle. A
        // reloaded one may reuse the old number.
        bool sameLibrary;  // a reloaded library numbers its objects afresh
    };
    const Way ways[] = {
        {"disconnect", {"actKestruneDisconnect"}, true},
        {"unload", {"actDLLUnload", "actDLLLoad"}, false},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way starts from a fresh window and simulator, so the second way inherits no handles
        // or journal lines from the first.
        TearDown();
        Start("chip1.id = 0\ncounter.busy_polls = 0");
        LoadConnectSelect(0);
        Handle old = window->State().FlashHandle;
        // A zero handle would make the later comparisons meaningless.
        ASSERT_NE(old, 0u);
        for (const char* command : way.undo)
            Invoke(command);
        Invoke("actKestruneConnect");
        Idle();
        // Reconnected without choosing a chip again. Marking after the idle pass keeps the
        // reconnect's own calls out of the checks.
        Mark();

        ASSERT_TRUE(window->SessionLogic().IsFlashProdSupported());
        EXPECT_FALSE(AnyFlashCommandEnabled());
        // Each command is invoked while disabled. The journal may then hold nothing but
        // product-support queries.
        for (const char* command : kFlashCommands)
            Invoke(command);
        for (const std::string& name : CallNames())
            EXPECT_TRUE(name == "KestDevIsProdSupported") << name;

        SelectFlash(0);
        Idle();
        Handle fresh = window->State().FlashHandle;
        if (way.sameLibrary) {
            EXPECT_NE(fresh, old);
        }
        Invoke("actFlashGetDeviceSize");
        Invoke("actCounter");
        EXPECT_EQ(CallsOf("KestFlashGetDeviceSize"), 1);
        EXPECT_EQ(CallsOf("KestCounterStart"), 1);
        // Appended piece by piece: GCC 12 at -O3 misreads `"(" + std::to_string(...)` as an
        // overlapping copy (-Wrestrict).
        std::string freshCall = "(";
        freshCall += std::to_string(fresh);
        freshCall += ") -> 1";
        for (const std::string& line : Calls()) {
            // rfind with position 0 tests whether the line starts with the prefix. It matches
            // every flash and counter call.
            bool usesFlashObject = line.rfind("KestFlash", 0) == 0 || line.rfind("KestCounter", 0) == 0;
            if (usesFlashObject) {
                // Everything from the first parenthesis must equal the suffix, so each such call
                // carried only the fresh handle and returned 1.
                EXPECT_EQ(line.substr(line.find('(')), freshCall);
            }
        }
        EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
    }
}

}  // namespace
}  // namespace kest::test
