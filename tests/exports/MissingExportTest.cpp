// The program against a driver library that lacks one of its 36 exports: the library
// loads without a word, exactly the commands that need the missing function are held
// back, and pressing everything that is offered never reaches it.
#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "DialogScripts.h"
#include "JournalMark.h"
#include "WindowFixture.h"
#include "app/FormChipMap.h"
#include "base/Geometry.h"
#include "driver/EntryPoints.h"

namespace kest::test {
namespace {

using Commands = std::vector<std::string>;
using Names = std::vector<std::string>;

Commands Join(std::initializer_list<Commands> parts)
{
    Commands all;
    for (const Commands& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What an open connection offers before any chip is involved.
const Commands kConnectionCommands = {"actKestruneDisconnect", "actPLDReset",    "actKestruneReset",
                                      "actKestruneSetTimeOut", "actPLDDevEnter", "actPLDDevExit"};
// The option boxes and the chip map follow the chip choice alone.
const Commands kOptions = {"actDevSetWriteVerify", "actSkipBadBlocks", "actChipMap"};
// The eight commands whose rule asks the driver about the chip's product and needs a
// flash object.
const Commands kFlashWork = {"actFlashGetDeviceSize", "actFlashRead",  "actFlashEraseSector", "actFlashFlashReset",
                             "actFlashProgram",       "actFlashBlank", "actCounter",          "actFlashVerify"};
// Everything an open connection brings.
const Commands kWithConnection = Join({kConnectionCommands, kOptions, kFlashWork});
const Names kCounterCalls = {"KestCounterGet", "KestCounterStart", "KestCounterReset"};

// How far Load DLL, Connect and choosing "Flash 0" get.
enum class Reach { Loaded, Connected, ChipChosen };

struct Shown {
    const char* label = nullptr;
    const char* text = nullptr;
};

struct MissingExport {
    const char* name;      // the export the library lacks; empty: the full library
    Reach reach;
    Commands off;          // enabled with the full library at that point, disabled without this export
    Shown shown = {};      // a label that shows its placeholder instead
    Names notCalled = {};  // besides the missing one: entry points no command may reach
    Commands on = {};      // disabled with the full library at that point, still offered without this export
};

// Names the row in test output instead of dumping its bytes, which change between builds.
void PrintTo(const MissingExport& row, std::ostream* out)
{
    *out << (*row.name ? row.name : "nothing missing");
}

// Derived from the enabling rules, one export at a time.
const MissingExport kMissingExports[] = {
    {"", Reach::ChipChosen, {}},
    // connection level
    {"KestUsbOpen", Reach::Loaded, kWithConnection},
    {"KestUsbClose", Reach::ChipChosen, {"actKestruneDisconnect"}},
    {"KestGetLastError", Reach::ChipChosen, {}},
    {"KestUsbGetDLLVersion", Reach::ChipChosen, {}, {"lblDLLVersion", "??.??"}},
    {"KestUsbGetDriverVersion", Reach::ChipChosen, {}, {"lblDriverVersion", "??.??"}},
    {"GetFlashID", Reach::ChipChosen, {}},
    {"KestUsbGetLoaderVersion", Reach::Loaded, kWithConnection},
    {"KestUsbGetPldStatus", Reach::Loaded, kWithConnection},
    {"KestUsbGetPLDID", Reach::ChipChosen, {}, {"lblPldId", "????"}},
    {"KestUsbResetPLD", Reach::ChipChosen, {"actPLDReset"}},
    {"KestUsbReset", Reach::ChipChosen, {"actKestruneReset"}},
    {"KestUsbSetTimeOut", Reach::ChipChosen, {"actKestruneSetTimeOut"}},
    // Connect stays offered but finds no programmer to open.
    {"KestUsbDeviceCount", Reach::Loaded, kWithConnection, {"lblDeviceCount", "??"}, {"KestUsbOpen"},
     {"actKestruneConnect"}},
    {"KestUsbDEVEnter", Reach::ChipChosen, {"actPLDDevEnter"}},
    {"KestUsbDEVExit", Reach::ChipChosen, {"actPLDDevExit"}},
    // No chip can be chosen: no identifier (FlashId 0 is no supported product), no flash object.
    {"KestUsbSelectFlash", Reach::Connected, Join({kOptions, kFlashWork}), {},
     {"KestDevGetFlashID", "KestDevCreateFlash"}},
    // device level
    {"KestDevCreate", Reach::Loaded, kWithConnection},
    {"KestDevDestroy", Reach::ChipChosen, {"actKestruneDisconnect"}},
    {"KestDevIsSupported", Reach::ChipChosen, kFlashWork, {"lblFlashSupported", "??"}, {"KestDevCreateFlash"}},
    {"KestDevIsProdSupported", Reach::ChipChosen, kFlashWork, {"lblFlashProductorSupported", "No"}},
    {"KestDevGetFullName", Reach::ChipChosen, {}, {"lblFlashFullName", "??"}},
    {"KestDevGetProdName", Reach::ChipChosen, {}, {"lblFlashProdName", "??"}},
    {"KestDevSetWVerify", Reach::ChipChosen, {}},
    {"KestDevGetFlashID", Reach::ChipChosen, kFlashWork, {"lblFlashID", "??"}, {"KestDevCreateFlash"}},
    {"KestDevCreateFlash", Reach::ChipChosen, kFlashWork, {"lblFlashSupported", "Yes"}},
    // flash level
    {"KestFlashBlank", Reach::ChipChosen, {"actFlashBlank"}},
    {"KestFlashEraseAll", Reach::ChipChosen, {}},
    {"KestFlashEraseSector", Reach::ChipChosen, {"actFlashEraseSector", "actFlashProgram"}},
    {"KestFlashReset", Reach::ChipChosen, {"actFlashFlashReset"}},
    {"KestFlashGetDeviceSize", Reach::ChipChosen, {"actFlashGetDeviceSize", "actFlashBlank"}},
    {"KestFlashSetWVerify", Reach::ChipChosen, {"actFlashEraseSector", "actFlashProgram"}},
    {"KestFlashRead", Reach::ChipChosen, {"actFlashEraseSector", "actFlashRead", "actFlashProgram", "actFlashVerify"}},
    {"KestFlashWrite", Reach::ChipChosen, {"actFlashProgram"}},
    // bus counter: Start Counter stays offered and does nothing
    {"KestCounterGet", Reach::ChipChosen, {}, {}, kCounterCalls},
    {"KestCounterStart", Reach::ChipChosen, {}, {}, kCounterCalls},
    {"KestCounterReset", Reach::ChipChosen, {}, {}, kCounterCalls},
};

// Enabled with the full library once a chip is chosen: everything but Load DLL, Connect,
// "Erase All", which no control offers, Stop, which only a running operation enables, and
// the scan, which only an open chip map offers.
bool UsuallyEnabled(const std::string& action)
{
    return action != "actDLLLoad" && action != "actKestruneConnect" && action != "actFlashEraseAll" &&
           action != "actRunStop" && action != "actFlashBadBlockScan";
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

constexpr const char* kChipSettings = "chip0.sectors = 16";
const QString kDumpRange = QString::number(2 * SectorSize);

class WithoutExport : public WindowFixture, public testing::WithParamInterface<MissingExport> {
protected:
    void SetUp() override
    {
        const MissingExport& row = GetParam();
        Start(kChipSettings, *row.name ? SimVariantWithout(row.name) : SimLibraryPath());
        // A dump to restore: two erased sectors.
        WriteFile(folder->Path() / "restore.bin", std::string(2 * SectorSize, '\xFF'));
    }

    QString Path(const char* name) const { return QString::fromStdString((folder->Path() / name).string()); }

    // Load DLL, Connect and "Flash 0" where the window still offers it.
    void LoadConnectChoose()
    {
        Invoke("actDLLLoad");
        EXPECT_TRUE(dialogs.errors.isEmpty()) << "loading: " << dialogs.errors.join("|").toStdString();
        Invoke("actKestruneConnect");
        if (FlashChoice()->isEnabled())
            SelectFlash(0);
        Idle();
    }

    QGroupBox* FlashChoice() { return window->findChild<QGroupBox*>("rgrpSelFlash"); }

    std::set<std::string> EnabledCommands()
    {
        std::set<std::string> enabled;
        for (QAction* action : window->Actions().Actions())
            if (action->isEnabled())
                enabled.insert(action->objectName().toStdString());
        return enabled;
    }

    std::set<std::string> ExpectedEnabled(const MissingExport& row)
    {
        std::set<std::string> enabled;
        for (QAction* action : window->Actions().Actions()) {
            std::string name = action->objectName().toStdString();
            if ((UsuallyEnabled(name) && !Contains(row.off, name)) || Contains(row.on, name))
                enabled.insert(name);
        }
        return enabled;
    }

    // Answers the dialog a command opens with a small job on the 16-sector chip.
    void PrepareAnswers(const std::string& command)
    {
        dialogs.dialogScripts.clear();
        dialogs.saveNames.clear();
        dialogs.openNames.clear();
        if (command == "actKestruneSetTimeOut") {
            dialogs.dialogScripts.push_back(Answer({{"edtRx", "1000"}, {"edtTx", "250"}}, {}, "Button1"));
        } else if (command == "actFlashRead") {
            dialogs.dialogScripts.push_back(ReadAnswer("0", kDumpRange));
            dialogs.saveNames.push_back(Path("dump.bin"));
        } else if (command == "actFlashProgram") {
            dialogs.dialogScripts.push_back(WriteAnswer("0", kDumpRange));
            dialogs.openNames.push_back(Path("restore.bin"));
        } else if (command == "actFlashEraseSector") {
            dialogs.dialogScripts.push_back(EraseAnswer("0", "2"));
        } else if (command == "actFlashBadBlockScan") {
            window->ChipMapWindow()->SetScanRange(0, 2);
        }
    }

    void PressIfEnabled(const std::string& command)
    {
        Idle();
        if (!IsEnabled(command.c_str()))
            return;
        PrepareAnswers(command);
        Invoke(command.c_str());
    }

    // Every command in the list's order, then leaving: connect again, disconnect, unload.
    void PressEveryCommand()
    {
        const Commands leaving = {"actDLLLoad", "actKestruneConnect", "actKestruneDisconnect", "actDLLUnload"};
        for (QAction* action : window->Actions().Actions()) {
            std::string name = action->objectName().toStdString();
            if (!Contains(leaving, name))
                PressIfEnabled(name);
        }
        for (const std::string& name : leaving)
            PressIfEnabled(name);
    }
};

TEST_P(WithoutExport, OffersExactlyWhatTheLibraryCanDoAndNeverCallsTheMissingFunction)
{
    const MissingExport& row = GetParam();
    LoadConnectChoose();

    EXPECT_TRUE(window->State().IsDLLOpen());
    EXPECT_EQ(window->State().IsConnected(), row.reach != Reach::Loaded);
    EXPECT_EQ(FlashChoice()->isEnabled(), row.reach == Reach::ChipChosen);
    EXPECT_EQ(EnabledCommands(), ExpectedEnabled(row));
    if (row.shown.label != nullptr) {
        EXPECT_EQ(Label(row.shown.label), row.shown.text) << row.shown.label;
    }

    PressEveryCommand();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
    EXPECT_FALSE(window->State().IsDLLOpen()) << "Unload DLL";

    Names neverCalled = row.notCalled;
    if (*row.name)
        neverCalled.push_back(row.name);
    Names called = folder->JournalNames();
    for (const std::string& name : neverCalled)
        EXPECT_FALSE(Contains(called, name)) << name << " was called";
}

INSTANTIATE_TEST_SUITE_P(Exports, WithoutExport, testing::ValuesIn(kMissingExports),
                         [](const testing::TestParamInfo<MissingExport>& info) {
                             return std::string(*info.param.name ? info.param.name : "NothingMissing");
                         });

TEST(MissingExportTable, HasOneRowForEachExport)
{
    std::set<std::string> rows;
    for (const MissingExport& row : kMissingExports)
        if (*row.name)
            rows.insert(row.name);
    EXPECT_EQ(rows, std::set<std::string>(std::begin(kEntryPointNames), std::end(kEntryPointNames)));
}

}  // namespace
}  // namespace kest::test
