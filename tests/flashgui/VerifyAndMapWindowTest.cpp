// Verify, the bad-block scan and the chip map as the user meets them: through the window.
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>

#include "DialogScripts.h"
#include "WindowFixture.h"
#include "app/ChipMapView.h"
#include "app/FormChipMap.h"

namespace kest::test {
namespace {

using S = SectorState;

// Fixture helpers that drive the main window and its chip map through the scripted dialogs, then
// read back the map's model, its labels and the log the run wrote.
class VerifyAndMap : public WindowFixture {
protected:
    QString Path(const char* name) { return QString::fromStdString((folder->Path() / name).string()); }
    std::string Log() { return folder->Log(); }
    const ChipMap& Map() { return window->ChipMapModel(); }
    // Dereferences the map window pointer without a check, so it is only usable after actChipMap
    // has opened the map; MapText below dereferences the label lookup in the same way.
    TFormChipMap& MapWindow() { return *window->ChipMapWindow(); }
    QString MapText(const char* name) { return MapWindow().findChild<QLabel*>(QString::fromLatin1(name))->text(); }

    // The save name and the dialog answer are queued before the action runs, because the read's
    // dialogs take them from these queues; the read starts at address 0 and covers sectors whole
    // sectors of kSector bytes.
    void ReadChip(const QString& dump, std::uint32_t sectors)
    {
        dialogs.saveNames.push_back(dump);
        dialogs.dialogScripts.push_back(ReadAnswer("0", QString::number(sectors * kSector)));
        Invoke("actFlashRead");
    }
    // Same as ReadChip, but the dump is offered as the file to open and compared against the chip
    // instead of written.
    void VerifyChip(const QString& dump, std::uint32_t sectors)
    {
        dialogs.openNames.push_back(dump);
        dialogs.dialogScripts.push_back(VerifyAnswer("0", QString::number(sectors * kSector)));
        Invoke("actFlashVerify");
    }
    // The states of the first sectors, as the map's model holds them.
    std::vector<S> States(std::uint32_t count)
    {
        std::vector<S> states;
        for (std::uint32_t sector = 0; sector < count; ++sector)
            states.push_back(Map().StateOf(sector));
        return states;
    }
    // Builds the expected map: every sector gets usual and each listed index becomes MarkedBad, so
    // every index in bad must be below count.
    std::vector<S> AllBut(std::uint32_t count, S usual, std::initializer_list<std::uint32_t> bad)
    {
        std::vector<S> states(count, usual);
        for (std::uint32_t sector : bad)
            states[sector] = S::MarkedBad;
        return states;
    }
    // Moves the mouse over a sector's cell and returns the hover label; a sector past the end uses
    // a point far below the grid, where the label is expected to be empty.
    QString HoverOver(std::uint32_t sector)
    {
        ChipMapView& view = MapWindow().View();
        // CellRect is only asked for sectors the model holds, so an out-of-range index never
        // reaches it.
        const QPointF at(sector < Map().SectorCount() ? view.CellRect(sector).center() : QPoint(5, 4000));
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
        return MapText("lblHover");
    }
};

// Dump the chip, verify it against the dump, break one byte of the dump and verify again.
TEST_F(VerifyAndMap, VerifyADumpThenFindOneChangedByte)
{
    // Sixteen sectors with sectors 5 and 12 marked bad, which gives 14 readable sectors.
    Start("chip0.sectors = 16\nchip0.bad_blocks = 5, 12");
    LoadConnectSelect(0);
    const QString dump = Path("chip0.bin");
    ReadChip(dump, 16);
    EXPECT_EQ(States(16), AllBut(16, S::ReadGood, {5, 12}));

    VerifyChip(dump, 16);
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    // Index 1 is the second information box, because the read above showed the first one.
    EXPECT_EQ(dialogs.informations.value(1),
              "Chip and file match: 14 sectors compared, 2 skipped as bad blocks.\n\nBad blocks on the chip: sectors 5, "
              "12.\nBad blocks in the file: sectors 5, 12.\n\nCheck the log for the details.");
    EXPECT_EQ(States(16), AllBut(16, S::VerifiedEqual, {5, 12}));
    EXPECT_NE(Log().find("START DUMP VERIFYING PROCESS: "), std::string::npos);

    std::string content = ReadFile(dump.toStdString());
    // Sector 9, page 2 of 2112-byte pages, byte 17, which is the place the mismatch message below
    // names.
    const std::size_t at = 9 * std::size_t{kSector} + 2 * 2112 + 17;
    const char found = content[at];
    // XOR with 0x40 flips one bit, so the byte always differs from the chip's byte, whatever it
    // was.
    content[at] = static_cast<char>(found ^ 0x40);
    WriteFile(dump.toStdString(), content);
    VerifyChip(dump, 16);
    const QString message = dialogs.informations.value(2);
    EXPECT_TRUE(message.startsWith("Chip and file differ: 1 of 14 sectors compared differ in 1 byte/s, 2 skipped as "
                                   "bad blocks.\n"))
        << message.toStdString();
    // Formats a byte as two upper-case hex digits with a 0x prefix; the cast to unsigned char
    // keeps bytes of 0x80 and above from turning negative.
    const auto hex = [](char byte) {
        return QStringLiteral("0x%1").arg(QString::number(static_cast<unsigned char>(byte), 16).toUpper(), 2, '0');
    };
    // content[at] now holds the changed file byte, so "expected" is the file's value and "found"
    // is the original byte still on the chip.
    EXPECT_TRUE(message.endsWith("First mismatch: sector 9, page 2, byte 17 (data area), file offset " +
                                 QString::number(at) + ", expected " + hex(content[at]) + ", found " + hex(found) +
                                 ".\n\nBad blocks on the chip: sectors 5, 12.\nBad blocks in the file: sectors 5, "
                                 "12.\n\nCheck the log for the details."))
        << message.toStdString();
    // Only the sector with the changed byte becomes VerifyMismatch.
    EXPECT_EQ(Map().StateOf(9), S::VerifyMismatch);
    EXPECT_FALSE(window->IsRunningOperation());
}

// A sector marked bad on the chip while the dump holds data there: the data is not on
// the chip, so the verify is no match, and the map says what is missing where.
TEST_F(VerifyAndMap, ABadBlockOnTheChipWithDataInTheFileIsAMismatchOnTheMap)
{
    Start("chip0.sectors = 8\nchip0.bad_blocks = 2");
    LoadConnectSelect(0);
    // The map is opened first so that HoverOver can reach its view after the verify.
    Invoke("actChipMap");
    const QString dump = Path("erased.bin");
    // The file covers sectors 0 to 3 and is all 0xFF. The chip's bad sector 2 is not counted as
    // skipped but as missing data, so 3 sectors are compared.
    WriteFile(dump.toStdString(), std::string(4 * std::size_t{kSector}, '\xFF'));
    VerifyChip(dump, 4);

    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(dialogs.informations.value(0),
              "Chip and file differ: 0 of 3 sectors compared differ in 0 byte/s, 0 skipped as bad blocks.\n\n1 sector/s "
              "are marked bad on the chip but hold data in the file.\n\nBad blocks on the chip: sector 2.\n\nCheck "
              "the log for the details.");
    EXPECT_EQ(States(4), (std::vector<S>{S::VerifiedEqual, S::VerifiedEqual, S::BadMissingData, S::VerifiedEqual}));
    // 2 × 135168 = 270336, which is 0x42000 in hex.
    EXPECT_EQ(HoverOver(2), "Sector 2, address 270336 (0x00042000): bad, file data missing");
    // The missing-data state has a colour of its own, distinct from both a plain bad mark and a
    // mismatch.
    EXPECT_NE(ChipMapView::ColorOf(S::BadMissingData), ChipMapView::ColorOf(S::MarkedBad));
    EXPECT_NE(ChipMapView::ColorOf(S::BadMissingData), ChipMapView::ColorOf(S::VerifyMismatch));
}

// A dump read from a later address verifies with "File starts at the first sector";
// without it the file is read as a restore would read it, and is too short.
TEST_F(VerifyAndMap, ADumpFromALaterAddressNeedsTheFileStartBox)
{
    Start("chip0.sectors = 16\nchip0.bad_blocks = 5");
    LoadConnectSelect(0);
    const QString dump = Path("part.bin");
    // Sectors 4 to 6 are read; bad sector 5 among them leaves 2 sectors compared and 1 skipped.
    const QString address = QString::number(4 * kSector);
    const QString size = QString::number(3 * kSector);
    dialogs.saveNames.push_back(dump);
    dialogs.dialogScripts.push_back(ReadAnswer(address, size));
    Invoke("actFlashRead");

    dialogs.openNames.push_back(dump);
    // The third argument ticks "File starts at the first sector", so the file's first byte is
    // taken as sector 4.
    dialogs.dialogScripts.push_back(VerifyAnswer(address, size, true));
    Invoke("actFlashVerify");
    EXPECT_EQ(dialogs.informations.value(1),
              "Chip and file match: 2 sectors compared, 1 skipped as bad blocks.\n\nBad blocks on the chip: sector "
              "5.\nBad blocks in the file: sector 5.\n\nCheck the log for the details.");

    dialogs.openNames.push_back(dump);
    dialogs.dialogScripts.push_back(VerifyAnswer(address, size));
    Invoke("actFlashVerify");
    // Without the box, the file is taken as starting at address 0. It holds 3 × 135168 = 405504
    // bytes, but the range ends at 7 × 135168 = 946176.
    EXPECT_EQ(dialogs.errors, QStringList{"The file " + dump + " holds 405504 bytes, but the range needs 946176 bytes."});
    // The refused verify adds an error box only, so only the read's and the first verify's reports
    // are there.
    EXPECT_EQ(dialogs.informations.size(), 2);
}

// Verify and Chip Map sit in the Tools group. Both are enabled only once a flash chip is selected,
// and a verify whose dialog is cancelled calls no KestFlash entry point.
TEST_F(VerifyAndMap, VerifyIsOfferedLikeReadAndACancelledDialogDoesNothing)
{
    Start("chip0.sectors = 16");
    auto* tools = window->findChild<QGroupBox*>("gbxTools");
    ASSERT_NE(tools, nullptr);
    // Each tuple holds a button's object name, its caption and its expected geometry inside
    // gbxTools.
    for (const auto& [name, caption, place] :
         {std::tuple{"btnFlashVerify", "Verify", QRect(112, 30, 92, 33)}, {"btnChipMap", "Chip Map", QRect(212, 30, 92, 33)}}) {
        auto* button = tools->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), caption);
        EXPECT_EQ(button->geometry(), place);
    }
    Invoke("actDLLLoad");
    Invoke("actKestruneConnect");
    Idle();
    EXPECT_FALSE(IsEnabled("actFlashVerify"));
    EXPECT_FALSE(IsEnabled("actChipMap"));
    SelectFlash(0);
    Idle();
    EXPECT_TRUE(IsEnabled("actFlashVerify"));
    EXPECT_TRUE(IsEnabled("actChipMap"));
    // The scan is started from the map window, so it stays disabled until the map is open.
    EXPECT_FALSE(IsEnabled("actFlashBadBlockScan"));  // no map open

    // Marks the journal length so that only calls made after this point are checked.
    const std::size_t calls = folder->Journal().size();
    // No dialog script is queued, so the dialog closes rejected.
    Invoke("actFlashVerify");  // no script: cancelled
    EXPECT_EQ(Log(), "");
    EXPECT_TRUE(dialogs.informations.isEmpty());
    // rfind with position 0 is a prefix test: no journal entry from the cancelled run may start
    // with KestFlash.
    for (std::size_t i = calls; i < folder->Journal().size(); ++i)
        EXPECT_EQ(folder->Journal()[i].rfind("KestFlash", 0), std::string::npos) << folder->Journal()[i];
}

TEST_F(VerifyAndMap, TheMapScansShowsHoversAndSavesAPicture)
{
    // Chip 0 has 40 sectors with 5 and 33 bad; chip 1 exists but is never selected here.
    Start("chip0.sectors = 40\nchip0.bad_blocks = 5, 33\nchip1.sectors = 8");
    LoadConnectSelect(0);
    Invoke("actChipMap");
    ASSERT_NE(window->ChipMapWindow(), nullptr);
    EXPECT_TRUE(MapWindow().isVisible());
    EXPECT_EQ(MapText("lblChip"), "Flash 0: 40 sectors");
    EXPECT_EQ(Map().SectorCount(), 40u);
    // The scan count field starts at the selected chip's sector count.
    EXPECT_EQ(MapWindow().findChild<QLineEdit*>("edtScanCount")->text(), "40");
    // There is one legend label per state, named lblLegend0 upward, and each shows that state's
    // name.
    for (int index = 0; index < kSectorStateCount; ++index)
        EXPECT_EQ(MapText(QStringLiteral("lblLegend%1").arg(index).toLatin1().constData()),
                  SectorStateName(static_cast<S>(index)));
    Idle();
    ASSERT_TRUE(IsEnabled("actFlashBadBlockScan"));
    // Verify and the scan take Read's answer: even with the scan usable, an idle pass asks
    // the driver for product support seven times and nothing else.
    const std::size_t passStart = folder->Journal().size();
    Idle();
    const std::vector<std::string> journal = folder->Journal();
    // Keeps only the journal entries written during the second idle pass.
    const std::vector<std::string> pass(journal.begin() + static_cast<std::ptrdiff_t>(passStart), journal.end());
    EXPECT_EQ(pass.size(), 7u);
    for (const std::string& call : pass)
        EXPECT_EQ(call.rfind("KestDevIsProdSupported(", 0), 0u) << call;

    // The scan marks every readable sector ReadGood and the two bad ones MarkedBad.
    Invoke("actFlashBadBlockScan");
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(States(40), AllBut(40, S::ReadGood, {5, 33}));
    EXPECT_EQ(dialogs.informations.value(0),
              "Bad block scan done: 40 sectors scanned, 2 bad block/s found.\n\nBad blocks: sectors 5, 33.\n\nCheck "
              "the log for the details.");
    EXPECT_NE(Log().find("\r\n> Flash0 40 sectors scanned, 2 bad block/s found: 5, 33\r\n"), std::string::npos);

    // 5 × 135168 = 675840 (0xA5000), and 34 × 135168 = 4595712 (0x462000).
    EXPECT_EQ(HoverOver(5), "Sector 5, address 675840 (0x000A5000): marked bad");
    EXPECT_EQ(HoverOver(34), "Sector 34, address 4595712 (0x00462000): read good");
    EXPECT_EQ(HoverOver(1000), "");  // past the last sector

    const QString picture = Path("map.png");
    dialogs.saveNames.push_back(picture);
    Press(MapWindow(), "btnSaveImage");
    QImage saved(picture, "PNG");
    ASSERT_FALSE(saved.isNull());
    // The saved picture has the size of the view's full render, not of the widget on screen.
    EXPECT_EQ(saved.size(), MapWindow().View().Render().size());
    const QRect bad = MapWindow().View().CellRect(33);
    EXPECT_EQ(saved.pixelColor(bad.center()), ChipMapView::ColorOf(S::MarkedBad));
    // The render is taller than the grid by more than two cells, which leaves room for the legend.
    EXPECT_GT(saved.height(), bad.bottom() + 2 * ChipMapView::kCell);  // the legend lies below the grid
    // A path inside a folder that does not exist cannot be written, so the save ends in an error
    // box.
    dialogs.saveNames.push_back(Path("no-such-folder/map.png"));
    Press(MapWindow(), "btnSaveImage");
    EXPECT_EQ(dialogs.errors, QStringList{"Cannot write file " + Path("no-such-folder/map.png") + "."});
}

TEST_F(VerifyAndMap, TheScanFieldsMustHoldNumbers)
{
    Start("chip0.sectors = 16");
    LoadConnectSelect(0);
    Invoke("actChipMap");
    // A count of 0 still enables the scan, while a negative first sector, a non-number or an empty
    // field disables it.
    for (const auto& [first, count, enabled] : {std::tuple{"0", "16", true}, {"3", "0", true}, {"-1", "4", false},
                                                {"0", "x", false}, {"", "4", false}}) {
        MapWindow().findChild<QLineEdit*>("edtScanFirst")->setText(first);
        MapWindow().findChild<QLineEdit*>("edtScanCount")->setText(count);
        Idle();
        EXPECT_EQ(IsEnabled("actFlashBadBlockScan"), enabled) << first << " / " << count;
    }
}

// Stop, in the main window or by Esc in the map, ends a verify or a scan at the next sector
// boundary with the report of what it did.
TEST_F(VerifyAndMap, StopEndsAVerifyAndAScan)
{
    Start("chip0.sectors = 16\nchip0.bad_blocks = 5");
    LoadConnectSelect(0);
    const QString dump = Path("chip0.bin");
    ReadChip(dump, 16);
    // Runs while the next run reads its first sector, which then ends as usual.
    const auto duringTheRun = [this](std::function<void()> act) { WhileHeld("KestFlashRead", 1, std::move(act)); };

    duringTheRun([this] { EXPECT_TRUE(Press(*window, "btnStop")); });
    VerifyChip(dump, 16);
    // The stop takes effect at the sector boundary, so the report covers the one sector already
    // read.
    EXPECT_EQ(dialogs.informations.value(1), "Stopped by the user after 1 of 16 sectors.\n\nChip and file match: 1 "
                                             "sectors compared, 0 skipped as bad blocks.\n\nCheck the log for the "
                                             "details.");
    EXPECT_NE(Log().find("\r\n> Verify cycle #2/16, Stopped by the user\r\n"), std::string::npos);
    // Sector 1 keeps the ReadGood left by the earlier read, because the stopped verify never
    // reached it.
    EXPECT_EQ(Map().StateOf(1), S::ReadGood);

    Invoke("actChipMap");
    duringTheRun([this] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Esc sent to the map window stops the scan, as the Stop button does in the main window.
        QCoreApplication::sendEvent(&MapWindow(), &press);
    });
    Invoke("actFlashBadBlockScan");
    EXPECT_EQ(dialogs.informations.value(2), "Stopped by the user after 1 of 16 sectors.\n\nBad block scan done: 1 "
                                             "sectors scanned, 0 bad block/s found.\n\nCheck the log for the details.");
    EXPECT_NE(Log().find("\r\n> Scan cycle #2/16, Stopped by the user\r\n"), std::string::npos);
    EXPECT_FALSE(window->IsRunningOperation());
    Idle();
    // With nothing running, the Stop action is disabled again.
    EXPECT_FALSE(IsEnabled("actRunStop"));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
}

// Another chip, a new connection or unloading the library: what the map knew is gone.
TEST_F(VerifyAndMap, TheMapClearsWithTheChipTheConnectionAndTheLibrary)
{
    Start("chip0.sectors = 16\nchip0.bad_blocks = 5\nchip1.sectors = 8");
    LoadConnectSelect(0);
    ReadChip(Path("chip0.bin"), 16);
    // 15 is the 16 sectors minus bad sector 5.
    EXPECT_EQ(Map().CountOf(S::ReadGood), 15u);

    SelectFlash(1);  // the map is closed: no size is asked for
    EXPECT_EQ(Map().SectorCount(), 0u);

    Invoke("actChipMap");
    SelectFlash(0);
    // Reads two sectors of chip 0, so that switching chips has states to clear.
    ReadChip(Path("again.bin"), 2);
    SelectFlash(1);  // the map is open: it shows the new chip at once
    EXPECT_EQ(MapText("lblChip"), "Flash 1: 8 sectors");
    // The new chip's sectors all start as NotSeen.
    EXPECT_EQ(States(8), std::vector<S>(8, S::NotSeen));

    ReadChip(Path("chip1.bin"), 2);
    // Disconnecting and connecting again leaves no chip selected and empties the map.
    Invoke("actKestruneDisconnect");
    Invoke("actKestruneConnect");
    EXPECT_EQ(Map().SectorCount(), 0u);
    EXPECT_EQ(MapText("lblChip"), "No chip selected");

    SelectFlash(0);
    ReadChip(Path("last.bin"), 2);
    // Unloading the library empties the map as well.
    Invoke("actDLLUnload");
    EXPECT_EQ(Map().SectorCount(), 0u);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
}

}  // namespace
}  // namespace kest::test
