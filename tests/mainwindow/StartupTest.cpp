// The window as it starts, its composition and the enabling after the first idle pass.
#include <QCheckBox>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QEventLoop>
#include <QIcon>
#include <QImage>

#include "WindowFixture.h"

namespace kest::test {
namespace {

// Every test starts through WindowFixture; the name only groups these startup checks.
class Startup : public WindowFixture {};

TEST_F(Startup, CaptionAndFixedClientArea)
{
    Start();
    // The caption carries the program name, version and a suffix, all fixed in one string.
    EXPECT_EQ(window->windowTitle(), "Marrowfen v1.42 Beta - Vek");
    // Equal minimum and maximum sizes fix the client area at 793 by 581, and with no maximize hint
    // the user cannot resize it at all.
    EXPECT_EQ(window->minimumSize(), QSize(793, 581));
    EXPECT_EQ(window->maximumSize(), QSize(793, 581));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
}

// Window managers show the icon the window carries; a task bar asks for small sizes, a
// switcher for large ones, and each must be drawn, not an empty square.
TEST_F(Startup, TheWindowCarriesTheProgramIconInEverySize)
{
    Start();
    const QIcon icon = window->windowIcon();
    ASSERT_FALSE(icon.isNull());
    // 16 and 32 stand for the small sizes, 48 and 256 for the large; each pixmap must come back at
    // exactly the requested size, not a smaller image padded out.
    for (int size : {16, 32, 48, 256}) {
        SCOPED_TRACE(size);
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        // The centre must be fully opaque, so an empty or transparent square fails here.
        const QColor middle = image.pixelColor(size / 2, size / 2);
        EXPECT_EQ(middle.alpha(), 255) << "the chip covers the middle";
        // The top-left pixel must be fully transparent, which holds only if the drawn corner is
        // rounded.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the rounded corner is clear";
    }
}

TEST_F(Startup, GroupsStandWhereTheLayoutPutsThem)
{
    Start();
    struct Group {
        const char* name;
        const char* caption;
        QRect place;
    };
    // Each rectangle is x, y, width, height in the parent's coordinates, so moving a group in the
    // layout means updating its row here.
    const Group groups[] = {
        {"gbxDLL", "DLL", {20, 20, 129, 129}},
        {"gbxKestrune", "Kestrune", {20, 167, 129, 130}},
        {"rgrpSelFlash", "Selected flash", {20, 315, 129, 60}},
        {"gbxInfo", "Info", {167, 20, 258, 181}},
        {"gbxMisc", "Misc", {167, 217, 258, 178}},
        {"gbxCounter", "PostBus Counter", {172, 409, 248, 124}},
        {"gboxFlash", "Flash info", {453, 20, 316, 181}},
        {"gbxFlashOperations", "Flash Operations", {453, 217, 316, 178}},
    };
    for (const Group& expected : groups) {
        // Groups are found by object name; ASSERT_NE ends the test on a missing one, so the checks
        // after it never dereference null.
        auto* group = window->findChild<QGroupBox*>(expected.name);
        ASSERT_NE(group, nullptr) << expected.name;
        EXPECT_EQ(group->title(), expected.caption);
        EXPECT_EQ(group->geometry(), expected.place) << expected.name;
    }
    auto* bar = window->findChild<QProgressBar*>("ProgressBar1");
    ASSERT_NE(bar, nullptr);
    // The bar spans nearly the full width below the groups and starts empty on a 0 to 100 scale.
    EXPECT_EQ(bar->geometry(), QRect(8, 552, 777, 21));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->maximum(), 100);
}

TEST_F(Startup, LabelsShowTheirPlaceholders)
{
    Start();
    // The question-mark placeholders stand until a device reports real values; the counter labels
    // start at "Ready" and "0".
    const std::pair<const char*, const char*> labels[] = {
        {"lblDeviceCount", "??"},   {"lblDLLVersion", "??.??"},     {"lblDriverVersion", "??.??"},
        {"lblPLDStatus", "????"},   {"lblLoaderVersion", "????"},   {"lblPldId", "????"},
        {"lblFlashID", "??"},       {"lblFlashFullName", "??"},     {"lblFlashProdName", "??"},
        {"lblFlashSupported", "??"}, {"lblFlashProductorSupported", "??"},
        {"lblCntStatus", "Ready"},  {"lblCnt", "0"},                {"lblTiming", "0"},
        {"lblValue", "0"},
    };
    for (const auto& [name, text] : labels)
        EXPECT_EQ(Label(name), text) << name;
}

// Each action is checked for object name, the "category" dynamic property, its caption with the
// ampersand mnemonic marker, and its status-bar hint.
TEST_F(Startup, TwentyFourActionsWithTheirCaptionsCategoriesAndHints)
{
    Start();
    struct Expected {
        const char* name;
        const char* category;
        const char* caption;
        const char* hint;
    };
    const Expected actions[] = {
        {"actDLLLoad", "DLL", "&Load DLL", "Load DLL"},
        {"actDLLUnload", "DLL", "&Unload DLL", "Unload DLL"},
        {"actKestruneConnect", "Kestrune", "&Connect", "Connect"},
        {"actKestruneDisconnect", "Kestrune", "&Disconnect", "Disconnect"},
        {"actPLDReset", "PLD", "&Reset PLD", "Reset PLD"},
        {"actKestruneReset", "Kestrune", "&Reset", "Reset"},
        {"actKestruneSetTimeOut", "Kestrune", "Set &Timeout", "Set Timeout"},
        {"actPLDDevEnter", "PLD", "Dev&Enter", "DevEnter"},
        {"actPLDDevExit", "PLD", "DevE&xit", "DevExit"},
        {"actDevSetWriteVerify", "Device", "Write Verify", ""},
        {"actFlashBlank", "Flash", "Blank Check", "Blank Check"},
        {"actFlashEraseAll", "Flash", "Erase All", "Erase All"},
        {"actFlashEraseSector", "Flash", "Erase Flash", "Erase Sector"},
        {"actFlashRead", "Flash", "Read", "Read"},
        {"actFlashProgram", "Flash", "Program", "Program"},
        {"actFlashFlashReset", "Flash", "Flash Reset", "Flash Reset"},
        {"actFlashGetDeviceSize", "Flash", "Get Size", "Get Size"},
        {"actCounter", "Counter", "Start Counter", ""},
        {"actSkipBadBlocks", "Flash", "Skip Bad Blocks", ""},
        {"actRunStop", "Run", "Stop", "Stop the running operation at the next sector (Esc)"},
        {"actFlashVerify", "Flash", "Verify", "Verify"},
        {"actChipMap", "Flash", "Chip Map", "Chip Map"},
        {"actFlashBadBlockScan", "Flash", "Scan", "Bad Block Scan"},
        {"actExportImage", "Tools", "Export Image\u2026", "Export a dump as a data-only or spare-only image"},
        {"actViewDump", "Tools", "View Dump\u2026", "Look into a dump page by page, without a programmer"},
    };
    const auto& list = window->Actions().Actions();
    // The size check comes first so that indexing by position is in range; the list order itself
    // is part of what is tested.
    ASSERT_EQ(list.size(), std::size(actions));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->objectName(), actions[i].name);
        EXPECT_EQ(list[i]->property("category").toString(), actions[i].category) << actions[i].name;
        EXPECT_EQ(list[i]->text(), actions[i].caption) << actions[i].name;
        EXPECT_EQ(list[i]->statusTip(), actions[i].hint) << actions[i].name;
    }
}

TEST_F(Startup, NoControlOffersEraseAllAndWriteReadsWrite)
{
    Start();
    // Every button in the window is scanned, so no control may carry the "Erase All" caption even
    // though the action exists.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        EXPECT_NE(button->text(), "Erase All");
    auto* write = window->findChild<QPushButton*>("btnFlashProgram");
    ASSERT_NE(write, nullptr);
    // The program button is labelled "Write" although its action's caption is "Program".
    EXPECT_EQ(write->text(), "Write");
}

TEST_F(Startup, AfterTheFirstIdlePassOnlyLoadDllIsEnabled)
{
    Start();
    for (QAction* action : window->Actions().Actions()) {
        if (action->objectName() == "actFlashEraseAll")
            continue;  // bound to no control, never evaluated
        // Export Image and View Dump need no programmer, so they are offered from the start.
        EXPECT_EQ(action->isEnabled(), action->objectName() == "actDLLLoad" || action->objectName() == "actExportImage" ||
                                           action->objectName() == "actViewDump")
            << action->objectName().toStdString();
    }
    // Both options start checked but disabled, so their values hold until a device makes them
    // usable.
    for (const char* box : {"cbxFlashVerifyWrite", "cbxSkipBadBlocks"}) {
        auto* check = window->findChild<QCheckBox*>(box);
        ASSERT_NE(check, nullptr);
        EXPECT_FALSE(check->isEnabled()) << box;
        EXPECT_TRUE(check->isChecked()) << box;
    }
    auto* choice = window->findChild<QGroupBox*>("rgrpSelFlash");
    // The flash choice is disabled with no radio button selected, so no chip is picked before one
    // is known.
    EXPECT_FALSE(choice->isEnabled());
    for (QRadioButton* item : choice->findChildren<QRadioButton*>())
        EXPECT_FALSE(item->isChecked());
}

TEST_F(Startup, TheIdlePassRunsWhenTheEventLoopWaits)
{
    Start();
    window.reset();
    // The window is rebuilt directly rather than through Start, so no idle pass has run yet and
    // the actions are in their declared states.
    window = std::make_unique<TFormMain>(dialogs);
    EXPECT_TRUE(IsEnabled("actDLLUnload"));  // as declared, before any idle pass
    QEventLoop loop;
    // The loop quits after 20ms; while it waits the idle pass gets its turn, and that pass alone
    // flips Unload off and leaves Load on.
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(IsEnabled("actDLLUnload"));
    EXPECT_TRUE(IsEnabled("actDLLLoad"));
}

}  // namespace
}  // namespace kest::test
