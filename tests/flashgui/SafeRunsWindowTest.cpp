// The long operations through the window when something goes wrong on the way: a check
// read that fails, an erase that fails during a restore, a dump read that fails or reads
// nothing over an earlier dump, a log that cannot be written, a chip toggled mid-run.
#include <QAbstractButton>

#include <filesystem>
#include <ostream>

#include "DialogScripts.h"
#include "JournalMark.h"
#include "SimChip.h"
#include "WindowFixture.h"
#include "base/Geometry.h"
#include "dump/DumpFamily.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;

const std::string kSmallChip = "chip0.sectors = 16\nchip0.bad_blocks =";

class SafeRuns : public WindowFixture {
protected:
    std::string In(const char* name) const { return (folder->Path() / name).string(); }
    std::string Sectors(std::uint32_t first, std::uint32_t count) const
    {
        std::string content;
        for (std::uint32_t sector = first; sector < first + count; ++sector)
            content += ChipSector(folder->Path(), 0, sector);
        return content;
    }
    void Erase(std::uint32_t sectors)
    {
        dialogs.dialogScripts.push_back(EraseAnswer("0", QString::number(sectors)));
        Invoke("actFlashEraseSector");
    }
    void Read(const std::string& path, std::uint32_t bytes)
    {
        dialogs.saveNames.push_back(QString::fromStdString(path));
        dialogs.dialogScripts.push_back(ReadAnswer("0", QString::number(bytes)));
        Invoke("actFlashRead");
    }
    void Write(const std::string& path, std::uint32_t bytes)
    {
        dialogs.openNames.push_back(QString::fromStdString(path));
        dialogs.dialogScripts.push_back(WriteAnswer("0", QString::number(bytes)));
        Invoke("actFlashProgram");
    }
    std::string Errors() const { return dialogs.errors.join('|').toStdString(); }
};

// Sector 2's check read fails, right after a bad sector 1 (so the stale byte says bad
// while sector 2 is good) or right after a good sector 1 (stale byte good while sector 2
// is factory-bad). Either way sector 2 is left as it is and counted on its own.
struct CheckCase {
    const char* name;
    bool restore;  // a Write; else an Erase
    int badSector;
    const char* message;
};

const CheckCase kCheckCases[] = {
    {"EraseAfterABadSector", false, 1,
     "1 Sector/s Erased.\n\n1 bad block/s has been skipped.\n0 NAND Erase Error/s has occured.\n\n"
     "1 sector/s could not be checked and were left alone.\n\nCheck the log for the details."},
    {"EraseAfterAGoodSector", false, 2,
     "2 Sector/s Erased.\n\n0 bad block/s has been skipped.\n0 NAND Erase Error/s has occured.\n\n"
     "1 sector/s could not be checked and were left alone.\n\nCheck the log for the details."},
    {"RestoreAfterABadSector", true, 1,
     "NAND Dump has been restored!\n\n1 NAND bad block/s has been skipped.\n0 File Dump bad block/s has been "
     "skipped.\n0 NAND Write Error/s has occured.\n\n1 sector/s could not be checked and were left alone.\n\n"
     "Check the log for the details."},
    {"RestoreAfterAGoodSector", true, 2,
     "NAND Dump has been restored!\n\n0 NAND bad block/s has been skipped.\n0 File Dump bad block/s has been "
     "skipped.\n0 NAND Write Error/s has occured.\n\n1 sector/s could not be checked and were left alone.\n\n"
     "Check the log for the details."},
};

class FailedCheckRead : public SafeRuns, public testing::WithParamInterface<CheckCase> {};

void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

TEST_P(FailedCheckRead, LeavesTheSectorAloneAndSaysSo)
{
    const CheckCase& c = GetParam();
    Start("chip0.sectors = 16\nchip0.bad_blocks = " + std::to_string(c.badSector) +
          "\nfail.KestFlashRead = address " + std::to_string(2 * kSector + BadBlockByteOffset));
    WriteChipImage(folder->Path(), 0, FilledSectors(0, 16, 1, 0xA5));
    WriteFile(In("restore.bin"), FilledSectors(0, 3, 2, 0xFF));
    LoadConnectSelect(0);
    const std::string sector2 = ChipSector(folder->Path(), 0, 2);
    JournalMark mark;
    mark.Set(*folder);

    if (c.restore)
        Write(In("restore.bin"), 3 * kSector);
    else
        Erase(3);

    EXPECT_EQ(dialogs.errors, QStringList{}) << Errors();
    EXPECT_EQ(dialogs.informations, QStringList{c.message});
    EXPECT_TRUE(ChipSector(folder->Path(), 0, 2) == sector2) << "sector 2 was changed";
    EXPECT_EQ(ChipSector(folder->Path(), 0, 2)[BadBlockByteOffset] == '\0', c.badSector == 2);
    EXPECT_EQ(folder->Log().find("NAND Bad Block #2"), std::string::npos);
    for (const std::string& call : mark.Calls(*folder))
        EXPECT_EQ(call.find("(2, 270336"), std::string::npos) << call;
}

INSTANTIATE_TEST_SUITE_P(Sector2, FailedCheckRead, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// With Write Verify off nothing notices that a sector whose erase failed now holds old
// AND new data; the message must.
TEST_F(SafeRuns, ARestoreOverAFailedEraseSaysSo)
{
    Start(kSmallChip + "\nchip0.erase_fails = 2");
    const std::string old = FilledSectors(0, 16, 1, 0xA5);
    WriteChipImage(folder->Path(), 0, old);
    const std::string dump = FilledSectors(0, 3, 2, 0xFF);
    WriteFile(In("restore.bin"), dump);
    LoadConnectSelect(0);
    window->findChild<QAbstractButton*>("cbxFlashVerifyWrite")->click();

    Write(In("restore.bin"), 3 * kSector);

    EXPECT_EQ(dialogs.errors, QStringList{}) << Errors();
    EXPECT_EQ(dialogs.informations,
              QStringList{"NAND Dump has been restored!\n\n0 NAND bad block/s has been skipped.\n0 File Dump bad "
                          "block/s has been skipped.\n0 NAND Write Error/s has occured.\n\n1 NAND Erase Error/s has "
                          "occured.\n\nCheck the log for the details."});
    std::string mixed = old.substr(2 * kSector, kSector);
    for (std::uint32_t at = 0; at < kSector; ++at)
        mixed[at] = static_cast<char>(mixed[at] & dump[2 * kSector + at]);
    EXPECT_TRUE(Sectors(0, 2) == dump.substr(0, 2 * kSector));
    EXPECT_TRUE(ChipSector(folder->Path(), 0, 2) == mixed);
}

// The earlier dump of the name survives a read that fails and one that reads nothing.
TEST_F(SafeRuns, AnEarlierDumpSurvivesAFailedReadAndAnEmptyOne)
{
    Start(kSmallChip + "\nfail.KestFlashRead = address " + std::to_string(2 * kSector) +
          "\nerror.KestFlashRead = USB transfer failed");
    LoadConnectSelect(0);
    const std::string dump = In("chip0.bin");
    WriteFile(dump, "the only copy of a chip");

    Read(dump, 4 * kSector);
    EXPECT_EQ(dialogs.errors, QStringList{QString::fromStdString("USB transfer failed.\nThe 2 whole sector/s read "
                                                                 "before are kept in " + dump + ".part.")});
    EXPECT_EQ(ReadFile(dump), "the only copy of a chip");
    EXPECT_TRUE(ReadFile(dump + ".part") == Sectors(0, 2));
    EXPECT_TRUE(dialogs.informations.isEmpty());

    // Asked about the sectors the failed read left, the user starts over.
    dialogs.questionAnswers = {QStringLiteral("Start Over")};
    Read(dump, kSector - 1);
    EXPECT_EQ(dialogs.questions.size(), 1);
    EXPECT_FALSE(fs::exists(dump + ".part"));
    EXPECT_EQ(ReadFile(dump), "the only copy of a chip");
    EXPECT_EQ(dialogs.informations,
              QStringList{QString::fromStdString("No whole sector lies in the range, so nothing has been read.\nThe "
                                                 "file " + dump + " has been left as it was.\n\nCheck the log for "
                                                 "the details.")});
    EXPECT_NE(folder->Log().find("> Flash0 NAND dump saved on file: " + dump + "\r\n"), std::string::npos);
}

// A second read of the same name asks before it touches what an unfinished first one
// left in its partial file, naming the sectors it holds.
TEST_F(SafeRuns, AReadAsksBeforeItTouchesAnUnfinishedEarlierRead)
{
    Start(kSmallChip + std::string("\nfail.KestFlashRead = call 3\nerror.KestFlashRead = USB transfer failed"));
    LoadConnectSelect(0);
    const std::string dump = In("chip0.bin");
    Read(dump, 4 * kSector);
    ASSERT_EQ(dialogs.errors.size(), 1) << Errors();
    const std::string kept = ReadFile(dump + ".part");
    const std::string log = folder->Log();
    const std::string holds = "The file " + dump + ".part holds sectors 0 to 1 of Flash 0 (chip ID 0x00EC) from an "
                              "earlier read that did not finish.\n\n";

    dialogs.questionAnswers = {QStringLiteral("Cancel")};
    Read(dump, 4 * kSector);
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0].toStdString(), holds + "Continue reads only the sectors it lacks and adds them. "
                                                          "Start Over discards it and reads the whole range anew.");
    EXPECT_EQ(dialogs.questionChoices[0], QStringList({"Continue", "Start Over", "Cancel"}));
    EXPECT_TRUE(ReadFile(dump + ".part") == kept);
    EXPECT_EQ(folder->Log(), log);

    dialogs.questionAnswers = {QStringLiteral("Continue")};
    Read(dump, 4 * kSector);
    EXPECT_EQ(dialogs.errors.size(), 1) << Errors();
    EXPECT_TRUE(ReadFile(dump) == Sectors(0, 4));
    EXPECT_FALSE(fs::exists(dump + ".part"));
    EXPECT_EQ(dialogs.informations.value(0).toStdString(),
              "NAND Dump has been created!\n\n0 bad block/s has been counted.\n\nCheck the log for the details.");

    // Read from the other chip, the partial file cannot be continued: only Start Over is offered.
    WriteFile(dump + ".part", kept);
    kest::DumpFamily(dump).WritePartRecord({0x00EC, 1, 0, 4, 4, 2});
    dialogs.questionAnswers = {QStringLiteral("Start Over")};
    Read(dump, 4 * kSector);
    ASSERT_EQ(dialogs.questions.size(), 3);
    EXPECT_EQ(dialogs.questions[2].toStdString(),
              "The file " + dump + ".part holds sectors 0 to 1 of Flash 1 (chip ID 0x00EC) from an earlier read that "
              "did not finish.\n\nIt cannot be continued: " + dump + ".part was read from Flash 1, not from Flash "
              "0.\n\nStart Over discards it and reads the whole range anew.");
    EXPECT_EQ(dialogs.questionChoices[2], QStringList({"Start Over", "Cancel"}));
    EXPECT_TRUE(ReadFile(dump) == Sectors(0, 4));
    EXPECT_FALSE(fs::exists(dump + ".part"));
    EXPECT_FALSE(fs::exists(dump + ".part.json"));

    // A record that is not usable vouches for nothing: only Start Over is offered, and why.
    WriteFile(dump + ".part", kept);
    WriteFile(dump + ".part.json", R"({"chip_id": 65709, "flash": 0, "first_sector": 0, "end_sector": 4, )"
                                   R"("cycle_count": 4, "sectors": 2})");
    dialogs.questionAnswers = {QStringLiteral("Cancel")};
    Read(dump, 4 * kSector);
    ASSERT_EQ(dialogs.questions.size(), 4);
    EXPECT_NE(dialogs.questions[3].toStdString().find(
                  "It cannot be continued: " + dump + ".part has a record that is not usable (" + dump +
                  ".part.json: \"chip_id\" is not a number from 0 to 65535).\n\n"),
              std::string::npos)
        << dialogs.questions[3].toStdString();
    EXPECT_EQ(dialogs.questionChoices[3], QStringList({"Start Over", "Cancel"}));
    EXPECT_TRUE(ReadFile(dump + ".part") == kept);
}

TEST_F(SafeRuns, AReadNeverWritesOverTheDriverLibraryOrTheLog)
{
    Start(kSmallChip);
    LoadConnectSelect(0);
    WriteFile(In("KestruneLog.txt"), "earlier runs\r\n");
    const std::string library = ReadFile(In("Kestrune.dll"));
    JournalMark mark;
    mark.Set(*folder);

    Read(In("Kestrune.dll"), 2 * kSector);
    Read(In("KestruneLog.txt"), 2 * kSector);

    ASSERT_EQ(dialogs.errors.size(), 2) << Errors();
    EXPECT_TRUE(dialogs.errors[0].contains("driver library")) << Errors();
    EXPECT_TRUE(dialogs.errors[1].contains("operation log")) << Errors();
    EXPECT_TRUE(ReadFile(In("Kestrune.dll")) == library);
    EXPECT_EQ(folder->Log(), "earlier runs\r\n");
    for (const std::string& call : mark.Calls(*folder))
        EXPECT_EQ(call.rfind("KestFlashRead(", 0), std::string::npos) << call;
    Idle();
    EXPECT_TRUE(IsEnabled("actFlashRead"));
}

// A log that cannot be opened or written never stops a run, and the message says the
// details are lost instead of pointing at them.
struct LogCase {
    const char* name;
    const char* command;
    bool writesFail;  // the log opens but every write fails; else it cannot be opened
};

const LogCase kLogCases[] = {
    {"EraseLogIsAFolder", "actFlashEraseSector", false}, {"ReadLogIsAFolder", "actFlashRead", false},
    {"WriteLogIsAFolder", "actFlashProgram", false},     {"EraseDiskFull", "actFlashEraseSector", true},
    {"ReadDiskFull", "actFlashRead", true},              {"WriteDiskFull", "actFlashProgram", true},
};

class UnwritableLog : public SafeRuns, public testing::WithParamInterface<LogCase> {};

void PrintTo(const LogCase& c, std::ostream* out)
{
    *out << c.name;
}

TEST_P(UnwritableLog, TheRunGoesOnAndItsMessageSaysTheLogWasLost)
{
    const LogCase& c = GetParam();
    Start(kSmallChip);
    WriteChipImage(folder->Path(), 0, FilledSectors(0, 16, 1, 0xA5));
    const std::string dump = FilledSectors(0, 2, 2, 0xFF);
    WriteFile(In("restore.bin"), dump);
    if (c.writesFail)
        fs::create_symlink("/dev/full", In("KestruneLog.txt"));
    else
        fs::create_directory(In("KestruneLog.txt"));
    LoadConnectSelect(0);
    const std::string command = c.command;

    if (command == "actFlashEraseSector")
        Erase(2);
    else if (command == "actFlashRead")
        Read(In("chip0.bin"), 2 * kSector);
    else
        Write(In("restore.bin"), 2 * kSector);

    EXPECT_EQ(dialogs.errors, QStringList{}) << Errors();
    ASSERT_EQ(dialogs.informations.size(), 1);
    EXPECT_TRUE(dialogs.informations[0].endsWith("\n\nThe log KestruneLog.txt could not be written."))
        << dialogs.informations[0].toStdString();
    EXPECT_FALSE(dialogs.informations[0].contains("Check the log"));
    if (command == "actFlashEraseSector")
        EXPECT_TRUE(Sectors(0, 2) == ErasedSector() + ErasedSector());
    else if (command == "actFlashRead")
        EXPECT_TRUE(ReadFile(In("chip0.bin")) == FilledSectors(0, 2, 1, 0xA5));
    else
        EXPECT_TRUE(Sectors(0, 2) == dump);
}

INSTANTIATE_TEST_SUITE_P(Runs, UnwritableLog, testing::ValuesIn(kLogCases),
                         [](const testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

// The group is disabled during a run, yet a program can still toggle an item: the choice
// goes back at once, and the log names the chip the run worked on.
TEST_F(SafeRuns, AToggleDuringARunIsUndone)
{
    Start(kSmallChip);
    LoadConnectSelect(0);
    dialogs.dialogScripts.push_back(EraseAnswer("0", "2"));
    bool toggled = false;
    QMetaObject::invokeMethod(
        window.get(),
        [&] {
            toggled = true;
            window->findChild<QAbstractButton*>("rbtFlash1")->toggle();
            EXPECT_EQ(window->SelectedFlashIndex(), 0);
        },
        Qt::QueuedConnection);
    JournalMark mark;
    mark.Set(*folder);

    Invoke("actFlashEraseSector");

    EXPECT_TRUE(toggled);
    EXPECT_EQ(window->SelectedFlashIndex(), 0);
    EXPECT_EQ(mark.Count(*folder, "KestUsbSelectFlash"), 0);
    EXPECT_NE(folder->Log().find("> Flash0 2 sectors erased"), std::string::npos);
}

}  // namespace
}  // namespace kest::test
