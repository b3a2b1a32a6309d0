// Choosing "Flash 0" or "Flash 1" in the window.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QGroupBox>

#include <ostream>

#include "DialogScripts.h"
#include "JournaledWindow.h"
#include "SimChip.h"
#include "base/Geometry.h"

namespace kest::test {
namespace {

// Flash-choice tests on the journaled window.
class FlashChoice : public JournaledWindow {};

// Two chips with different ids and names, so the labels show which chip was read.
const char* kChips = "chip0.id = 236\nchip0.full_name = Samsung K9F1G08U0B\nchip0.prod_name = K9F1G08\n"
                     "chip1.id = 173\nchip1.full_name = Hynix <HY27UF081G2A>\nchip1.prod_name = HY27UF\n";

TEST_F(FlashChoice, ClickingFlashOneShowsTheChip)
{
    Start(kChips);
    LoadConnectSelect(-1);
    Mark();

    SelectFlash(1);

    Names names = CallNames();
    // The first seven calls must come in this order; more calls may follow.
    ASSERT_GE(names.size(), 7u);
    EXPECT_EQ(Names(names.begin(), names.begin() + 7),
              (Names{"KestUsbSelectFlash", "KestDevGetFlashID", "KestDevGetFullName", "KestDevGetProdName",
                     "KestDevIsSupported", "KestDevCreateFlash", "KestDevIsProdSupported"}));
    // The first call carries the USB handle and chip 1.
    EXPECT_EQ(Calls().front(), JournalLine("KestUsbSelectFlash", {window->State().UsbHandle, 1}, 1));
    // Id 173 is 0xAD, shown with four hex digits as 0x00AD.
    EXPECT_EQ(Label("lblFlashID"), "0x00AD");
    EXPECT_EQ(Label("lblFlashFullName"), "Hynix <HY27UF081G2A>");
    EXPECT_EQ(Label("lblFlashProdName"), "HY27UF");
    EXPECT_EQ(Label("lblFlashSupported"), "Yes");
    EXPECT_EQ(Label("lblFlashProductorSupported"), "Yes");
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();

    SelectFlash(0);
    EXPECT_EQ(Label("lblFlashID"), "0x00EC");
}

// How the user (or an assistive tool) gets to chip 1 after, or instead of, chip 0.
enum class WayIn { Click, AccessibleToggle, ArrowKey };

struct ChoiceCase {
    const char* name;
    std::string settings;
    bool clickFlash0First;
    WayIn wayIn;
    // What the window shows afterwards and what a Write then changes.
    int checked;  // -1: no item checked
    const char* flashId;
    const char* supported;
    QStringList errors;
    // Whether the Write commands are enabled and whether chip 1 receives the dump.
    bool writesChip1;  // false: Write is disabled and no chip changes
};

// Both chips have 16 sectors and no bad blocks, so each image is 16 filled sectors.
const std::string kTwoSmallChips = std::string(kChips) +
                                   "chip0.sectors = 16\nchip1.sectors = 16\nchip0.bad_blocks =\nchip1.bad_blocks =\n";

const ChoiceCase kChoiceCases[] = {
    {"UnsupportedChip", kTwoSmallChips + "chip1.supported = 0", true, WayIn::Click, 1, "0x00AD", "No", {}, false},
    {"FailedChipIdRead", kTwoSmallChips + "fail.KestDevGetFlashID = call 2\nerror.KestDevGetFlashID = id unreadable",
     true, WayIn::Click, -1, "??", "??", {"id unreadable."}, false},
    {"FailedSelect", kTwoSmallChips + "fail.KestUsbSelectFlash = call 2\nerror.KestUsbSelectFlash = no such chip",
     true, WayIn::Click, -1, "??", "??", {"no such chip."}, false},
    {"ToggleAfterAClick", kTwoSmallChips, true, WayIn::AccessibleToggle, 1, "0x00AD", "Yes", {}, true},
    {"ToggleWithNothingChosen", kTwoSmallChips, false, WayIn::AccessibleToggle, 1, "0x00AD", "Yes", {}, true},
    {"ArrowKeyFromFlash0", kTwoSmallChips, true, WayIn::ArrowKey, 1, "0x00AD", "Yes", {}, true},
};

class ChipYouSee : public FlashChoice, public testing::WithParamInterface<ChoiceCase> {
protected:
    QAbstractButton* Item(int index) { return window->findChild<QAbstractButton*>(QStringLiteral("rbtFlash%1").arg(index)); }

    // The "Toggle" action a screen reader runs: it sends no click.
    void ToggleAsAssistiveToolDoes(int index)
    {
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(Item(index));
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->actionInterface(), nullptr);
        // The toggle action sends no click, so any handler that reacts only to clicks is never
        // reached.
        item->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    }

    // The arrow keys move the check within the group, from the item that has the focus.
    // Showing the window lets the loop handle what is pending, the idle pass included.
    void FocusOn(int index)
    {
        // The window is shown and activated so the offscreen window can take the focus. Processing
        // events lets pending work, the idle pass included, run first.
        window->show();
        window->activateWindow();
        Item(index)->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), Item(index)) << "the offscreen window took no focus";
    }
    void PressDownArrowOn(int index)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        // The key goes straight to the item, which must already have the focus (see FocusOn).
        QApplication::sendEvent(Item(index), &press);
    }
};

// Failure output shows the case name instead of the raw bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* out)
{
    *out << c.name;
}

TEST_P(ChipYouSee, TheChipTheWindowNamesIsTheChipTheDriverWrites)
{
    const ChoiceCase& c = GetParam();
    Start(c.settings);
    // The fillings differ (1, 2 and 3), and the dump's bad-block byte is 0xFF where the chips have
    // 0xA5, so each chip's content can be told apart from the dump.
    const std::string chip0 = FilledSectors(0, 2, 1, 0xA5);
    const std::string chip1 = FilledSectors(0, 2, 2, 0xA5);
    // The first two sectors are followed by sectors 2 to 15, so each image holds all 16 sectors.
    WriteChipImage(folder->Path(), 0, chip0 + FilledSectors(2, 14, 1, 0xA5));
    WriteChipImage(folder->Path(), 1, chip1 + FilledSectors(2, 14, 2, 0xA5));
    const std::string dump = FilledSectors(0, 2, 3, 0xFF);
    const std::string dumpPath = (folder->Path() / "restore.bin").string();
    WriteFile(dumpPath, dump);
    LoadConnectSelect(c.clickFlash0First ? 0 : -1);
    if (c.wayIn == WayIn::ArrowKey)
        FocusOn(0);
    // The mark comes after setup, so the checks below count only the calls made by the choice.
    Mark();

    if (c.wayIn == WayIn::Click)
        SelectFlash(1);
    else if (c.wayIn == WayIn::ArrowKey)
        PressDownArrowOn(0);
    else
        ToggleAsAssistiveToolDoes(1);
    Idle();

    // One selection per change of the checked item, for chip 1.
    EXPECT_EQ(CallsOf("KestUsbSelectFlash"), 1);
    ASSERT_FALSE(Calls().empty());
    // rfind with position 0 only matches at the start, so this checks that the first call begins
    // with chip 1's select.
    EXPECT_EQ(Calls().front().rfind("KestUsbSelectFlash(" + std::to_string(window->State().UsbHandle) + ", 1)", 0),
              0u)
        << Calls().front();
    EXPECT_EQ(dialogs.errors, c.errors);
    EXPECT_EQ(window->SelectedFlashIndex(), c.checked);
    EXPECT_EQ(Label("lblFlashID"), c.flashId);
    EXPECT_EQ(Label("lblFlashSupported"), c.supported);
    for (const char* command : {"actFlashProgram", "actFlashRead", "actFlashEraseSector", "actFlashBlank"})
        EXPECT_EQ(IsEnabled(command), c.writesChip1) << command;
    // A flash object exists exactly when Write is expected to work.
    EXPECT_EQ(window->State().FlashHandle != 0, c.writesChip1);

    dialogs.openNames.push_back(QString::fromStdString(dumpPath));
    // The open dialog returns the dump's path, and the write dialog is answered with 0 and the
    // length of two sectors.
    dialogs.dialogScripts.push_back(WriteAnswer("0", QString::number(2 * SectorSize)));
    Invoke("actFlashProgram");
    // Chip 0 must never change, whichever case runs.
    EXPECT_TRUE(ChipSector(folder->Path(), 0, 0) + ChipSector(folder->Path(), 0, 1) == chip0)
        << "chip 0 was changed";
    EXPECT_TRUE(ChipSector(folder->Path(), 1, 0) + ChipSector(folder->Path(), 1, 1) == (c.writesChip1 ? dump : chip1))
        << "chip 1 does not hold what it should";
    const std::string log = folder->Log();
    // A write to chip 1 leaves a log line that names Flash1; when nothing is written, the log
    // stays empty.
    if (c.writesChip1)
        EXPECT_NE(log.find("> Flash1 NAND dump restored from file: "), std::string::npos) << log;
    else
        EXPECT_EQ(log, "");
}

INSTANTIATE_TEST_SUITE_P(WaysIn, ChipYouSee, testing::ValuesIn(kChoiceCases),
                         [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// After a failed selection the user simply tries again.
TEST_F(FlashChoice, AFailedSelectionCanBeRetried)
{
    // Only the first KestDevGetFlashID call fails, so the first try fails and the second succeeds.
    Start(std::string(kChips) + "fail.KestDevGetFlashID = call 1\nerror.KestDevGetFlashID = id unreadable");
    LoadConnectSelect(-1);
    SelectFlash(1);
    ASSERT_EQ(window->SelectedFlashIndex(), -1);
    SelectFlash(1);
    // Only the first try reported an error.
    EXPECT_EQ(dialogs.errors, QStringList{"id unreadable."});
    EXPECT_EQ(window->SelectedFlashIndex(), 1);
    EXPECT_EQ(Label("lblFlashID"), "0x00AD");
    // The idle pass enables Program now that chip 1 is chosen.
    Idle();
    EXPECT_TRUE(IsEnabled("actFlashProgram"));
}

TEST_F(FlashChoice, LabelsKeepTheLastChipAfterDisconnect)
{
    Start(kChips);
    LoadConnectSelect(0);
    Invoke("actKestruneDisconnect");
    // After Disconnect the labels still show chip 0's id and name, but the group is disabled, no
    // item is checked and the stored FlashId is 0.
    EXPECT_EQ(Label("lblFlashID"), "0x00EC");
    EXPECT_EQ(Label("lblFlashFullName"), "Samsung K9F1G08U0B");
    EXPECT_FALSE(window->findChild<QGroupBox*>("rgrpSelFlash")->isEnabled());
    EXPECT_EQ(window->SelectedFlashIndex(), -1);
    EXPECT_EQ(window->State().FlashId, 0);
}

}  // namespace
}  // namespace kest::test
