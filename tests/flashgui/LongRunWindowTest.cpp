// Long runs as a technician meets them in the window, against the simulated programmer
// at device speed: Stop (button, Esc, closing the window) and the progress line.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <functional>

#include "DialogScripts.h"
#include "SimChip.h"
#include "WindowFixture.h"
#include "flash/SectorState.h"

namespace kest::test {
namespace {

constexpr int kSectors = 8;

// At device speed a sector takes 1.5 ms to erase, 5 ms to read and 17.7 ms to restore.
constexpr const char* kTimedErase = "chip0.sectors = 8\nchip0.bad_blocks = 2\ntiming = datasheet";
constexpr const char* kTimedRead = "chip0.sectors = 8\nchip0.bad_blocks =\ntiming = datasheet";
constexpr const char* kTimedWrite = "chip0.sectors = 8\nchip0.bad_blocks =\ntiming = datasheet";

class LongRuns : public WindowFixture {
protected:
    QProgressBar& Bar() { return *window->findChild<QProgressBar*>("ProgressBar1"); }
    std::string Path(const char* name) { return (folder->Path() / name).string(); }
    std::string Sector(std::uint32_t sector) { return ChipSector(folder->Path(), 0, sector); }

    // Chip 0 filled with content of its own, then loaded, connected and selected.
    void StartFilled(const char* settings)
    {
        Start(settings);
        chipBefore = FilledSectors(0, kSectors, 1, 0xFF);
        WriteChipImage(folder->Path(), 0, chipBefore);
        LoadConnectSelect(0);
    }

    // Runs `act` again and again while the run goes on, as often as the window's thread
    // comes round to it.
    void DuringTheRun(std::function<void()> act)
    {
        watch_ = [this, act = std::move(act)] {
            if (!window->IsRunningOperation())
                return;
            act();
            QMetaObject::invokeMethod(window.get(), watch_, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(window.get(), watch_, Qt::QueuedConnection);
    }

    // Does `act` while the run is inside its done-th sector: every run reads from the
    // chip once per sector (a dump read the sector, erase and write its bad-block byte),
    // and the simulator holds that read open meanwhile. The sector then ends as usual,
    // so a Stop pressed here ends the run after `done` sectors.
    void AfterSectors(int done, std::function<void()> act) { WhileHeld("KestFlashRead", done, std::move(act)); }

    void PressStop() { EXPECT_TRUE(Press(*window, "btnStop")) << "Stop is enabled during a run"; }

    void PressEscape()
    {
        // The focus sits on an option box; the box leaves Esc to the window.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(window->findChild<QCheckBox*>("cbxSkipBadBlocks"), &press);
    }

    // The last characters of the log, as many as the expected text has.
    std::string LogEnd(const std::string& expected)
    {
        const std::string log = folder->Log();
        return log.substr(log.size() - std::min(log.size(), expected.size()));
    }

    // The chip's sectors against what they should hold, without printing megabytes.
    void ExpectSector(std::uint32_t sector, const std::string& content)
    {
        EXPECT_TRUE(Sector(sector) == content) << "sector " << sector;
    }

    std::string chipBefore;

private:
    std::function<void()> watch_;
};

TEST_F(LongRuns, ToolsGroupHoldsStopWhichOnlyARunEnables)
{
    Start();
    auto* tools = window->findChild<QGroupBox*>("gbxTools");
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->title(), "Tools");
    EXPECT_EQ(tools->geometry(), QRect(453, 409, 316, 124));
    auto* stop = tools->findChild<QPushButton*>("btnStop");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), "Stop");
    EXPECT_EQ(stop->geometry(), QRect(12, 30, 92, 33));
    EXPECT_FALSE(stop->isEnabled());
    LoadConnectSelect(0);
    EXPECT_FALSE(IsEnabled("actRunStop"));
    EXPECT_FALSE(stop->isEnabled());
}

TEST_F(LongRuns, EscOutsideARunDoesNothing)
{
    Start("chip0.sectors = 8");
    LoadConnectSelect(0);
    const std::size_t calls = folder->Journal().size();
    PressEscape();
    Idle();
    const std::vector<std::string> journal = folder->Journal();
    for (std::size_t i = calls; i < journal.size(); ++i)
        EXPECT_NE(journal[i].rfind("KestDev", 0), std::string::npos) << "only the idle queries: " << journal[i];
    EXPECT_TRUE(dialogs.informations.isEmpty());
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_EQ(folder->Log(), "");
    EXPECT_TRUE(window->State().IsConnected());
    EXPECT_FALSE(IsEnabled("actRunStop"));
    // A run started afterwards is not stopped by the earlier Esc.
    dialogs.dialogScripts.push_back(EraseAnswer("0", "2"));
    Invoke("actFlashEraseSector");
    EXPECT_EQ(dialogs.informations.value(0).left(18), "2 Sector/s Erased.");
}

TEST_F(LongRuns, EscStopsAnEraseAtTheNextSector)
{
    StartFilled(kTimedErase);
    dialogs.dialogScripts.push_back(EraseAnswer("0", "8"));
    AfterSectors(3, [this] { PressEscape(); });
    Invoke("actFlashEraseSector");

    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(dialogs.informations, QStringList{"Stopped by the user after 3 of 8 sectors."});
    const std::string end = "---\r\n\r\n> Erase cycle #3/8, NAND Bad Block #1 found at Address: 270336 (dec)\r\n"
                            "\r\n> Erase cycle #4/8, Stopped by the user\r\n";
    EXPECT_EQ(LogEnd(end), end) << "the block ends with the stop: no summary, no trailer";
    std::string badSector = chipBefore.substr(2 * kSector, kSector);
    badSector[2048] = '\0';  // the factory mark, set when the chip was opened
    ExpectSector(0, ErasedSector());
    ExpectSector(1, ErasedSector());
    ExpectSector(2, badSector);  // a bad block is left alone
    for (std::uint32_t sector = 3; sector < kSectors; ++sector)
        ExpectSector(sector, chipBefore.substr(sector * kSector, kSector));
    EXPECT_EQ(Bar().value(), 0);
    EXPECT_FALSE(window->IsRunningOperation());
    Idle();
    EXPECT_FALSE(IsEnabled("actRunStop"));
    EXPECT_TRUE(IsEnabled("actFlashEraseSector"));
}

// The technician's earlier dump of the same name survives, byte for byte; the sectors
// read before the stop wait in "<name>.part".
TEST_F(LongRuns, StopEndsAReadAndAnEarlierDumpSurvives)
{
    StartFilled(kTimedRead);
    const std::string dump = Path("chip0.bin");
    const std::string earlier = FilledSectors(0, 2, 7, 0xFF) + "and a tail that is no whole sector";
    WriteFile(dump, earlier);
    dialogs.saveNames.push_back(QString::fromStdString(dump));
    dialogs.dialogScripts.push_back(ReadAnswer("0", QString::number(kSectors * kSector)));
    AfterSectors(3, [this] { PressStop(); });
    Invoke("actFlashRead");

    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(dialogs.informations,
              QStringList{QString::fromStdString("Stopped by the user after 3 of 8 sectors.\n\nThe 3 whole sector/s "
                                                 "read are kept in " + dump + ".part.\nThe file " + dump +
                                                 " has been left as it was.")});
    const std::string end = "---\r\n\r\n> Read cycle #4/8, Stopped by the user\r\n";
    EXPECT_EQ(LogEnd(end), end);
    EXPECT_TRUE(ReadFile(dump) == earlier) << "the earlier dump is untouched";
    const std::string part = ReadFile(dump + ".part");
    EXPECT_EQ(part.size(), 3 * kSector);
    EXPECT_TRUE(part == chipBefore.substr(0, 3 * kSector)) << "exactly the whole sectors read";
}

TEST_F(LongRuns, StopEndsAWriteBetweenTwoSectors)
{
    StartFilled(kTimedWrite);
    const std::string source = FilledSectors(0, kSectors, 2, 0xFF);
    WriteFile(Path("source.bin"), source);
    dialogs.openNames.push_back(QString::fromStdString(Path("source.bin")));
    dialogs.dialogScripts.push_back(WriteAnswer("0", QString::number(kSectors * kSector)));
    AfterSectors(4, [this] { PressStop(); });
    Invoke("actFlashProgram");

    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(dialogs.informations, QStringList{"Stopped by the user after 4 of 8 sectors.\n\n"
                                                "Worked on: sectors 0 to 3.\n"
                                                "Not touched: sectors 4 to 7.\n\n"
                                                "0 NAND bad block/s has been skipped.\n"
                                                "0 File Dump bad block/s has been skipped.\n"
                                                "0 NAND Write Error/s has occured."});
    const std::string end = "---\r\n\r\n> Write cycle #5/8, Stopped by the user\r\n";
    EXPECT_EQ(LogEnd(end), end);
    for (std::uint32_t sector = 0; sector < kSectors; ++sector)
        ExpectSector(sector, (sector < 4 ? source : chipBefore).substr(sector * kSector, kSector));
}

// Closing the window during a run stops the run like Stop, shows what was done, then
// closes the window, unloading the driver library on the way.
TEST_F(LongRuns, ClosingTheWindowStopsTheRunThenCloses)
{
    StartFilled(kTimedRead);
    window->show();
    dialogs.saveNames.push_back(QString::fromStdString(Path("chip0.bin")));
    dialogs.dialogScripts.push_back(ReadAnswer("0", QString::number(kSectors * kSector)));
    bool closedAtOnce = true;
    AfterSectors(2, [this, &closedAtOnce] { closedAtOnce = window->close(); });
    Invoke("actFlashRead");

    EXPECT_FALSE(closedAtOnce) << "the window waits for the run to end";
    EXPECT_EQ(dialogs.informations.value(0).left(42), "Stopped by the user after 2 of 8 sectors.\n");
    const std::string end = "---\r\n\r\n> Read cycle #3/8, Stopped by the user\r\n";
    EXPECT_EQ(LogEnd(end), end);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->State().IsDLLOpen());
}

// A read of 8 sectors of 0.2 s each: the bar shows no text in its first second, then
// sectors, rate and time left. Stop turns the line into "Stopping after this sector…" at
// once; under the message the line shows where the run ended, and no time left; once the
// run is over, no text again.
TEST_F(LongRuns, TheBarShowsRateAndTimeLeftOnceASecondHasPassed)
{
    StartFilled("chip0.sectors = 8\nchip0.bad_blocks =\ntiming = datasheet\nslowdown = 40");  // 199 ms a sector
    dialogs.saveNames.push_back(QString::fromStdString(Path("chip0.bin")));
    dialogs.dialogScripts.push_back(ReadAnswer("0", QString::number(kSectors * kSector)));
    // The run is timed by the programmer's own progress, not by the machine's clock: each
    // sector read so far counts its 199 ms, whatever the load of the machine.
    const kest::SteadyClock::time_point start{};
    const std::size_t before = folder->Journal().size();
    const auto deviceTime = [this, before] {
        const std::vector<std::string> journal = folder->Journal();
        const auto reads = std::count_if(journal.begin() + long(before), journal.end(), [](const std::string& line) {
            return line.rfind("KestFlashRead(", 0) == 0;
        });
        return std::chrono::milliseconds(199) * reads;
    };
    window->SetRunClockForTests([start, deviceTime] { return start + deviceTime(); });
    struct Seen {
        double seconds;
        QString text;
    };
    std::vector<Seen> seen;
    QString afterStop;
    DuringTheRun([&] {
        if (!afterStop.isEmpty())
            return;
        const double seconds = std::chrono::duration<double>(deviceTime()).count();
        seen.push_back({seconds, Bar().isTextVisible() ? Bar().text() : QString()});
        if (!seen.back().text.isEmpty()) {
            PressStop();
            afterStop = Bar().text();
        }
    });
    QString underTheMessage;
    dialogs.onInformation = [&](const QString&) { underTheMessage = Bar().isTextVisible() ? Bar().text() : "-"; };
    Invoke("actFlashRead");

    const QRegularExpression line(QString::fromUtf8("^[4-7] / 8 sectors \u00B7 0\\.[3-7][0-9] MB/s \u00B7 0:0[0-9] left$"));
    int lines = 0;
    for (const Seen& s : seen) {
        if (s.seconds < 0.95) {
            EXPECT_EQ(s.text, "") << "at " << s.seconds << " s";
        } else if (!s.text.isEmpty()) {
            ++lines;
            EXPECT_TRUE(line.match(s.text).hasMatch()) << s.text.toStdString();
        }
    }
    EXPECT_GT(lines, 0);
    EXPECT_EQ(afterStop, QString::fromUtf8("Stopping after this sector\u2026"));
    const QRegularExpression final(QString::fromUtf8("^[4-8] / 8 sectors \u00B7 0\\.[3-7][0-9] MB/s$"));
    EXPECT_TRUE(final.match(underTheMessage).hasMatch()) << underTheMessage.toStdString();
    EXPECT_FALSE(Bar().isTextVisible());
    EXPECT_EQ(Bar().text(), "");
    EXPECT_EQ(dialogs.informations.size(), 1);
}

// The proof that the window does not wait on the programmer: the read is caught inside
// its second sector's driver call, and meanwhile the window takes Stop, greys it, says
// so, and follows the options; the run then ends at the next sector boundary.
TEST_F(LongRuns, TheWindowAnswersWhileADriverCallGoesOn)
{
    StartFilled("chip0.sectors = 8\nchip0.bad_blocks =");
    const std::string dump = Path("chip0.bin");
    dialogs.saveNames.push_back(QString::fromStdString(dump));
    dialogs.dialogScripts.push_back(ReadAnswer("0", QString::number(kSectors * kSector)));
    auto* stop = window->findChild<QPushButton*>("btnStop");
    bool held = false;
    std::size_t callsWhenHeld = 0;
    AfterSectors(2, [&] {
        held = true;
        callsWhenHeld = folder->Journal().size();
        EXPECT_TRUE(window->IsRunningOperation());
        EXPECT_TRUE(stop->isEnabled());
        // What the run sent before the held call reaches the window on its next turns of
        // the event loop (a posted wake-up, or the end of a frame); the platform does not
        // order them against this watch's timer, and on Windows the timer may come first.
        QDeadlineTimer deadline(5000);
        while (window->ChipMapModel().StateOf(0) != SectorState::ReadGood && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(window->ChipMapModel().StateOf(0), SectorState::ReadGood)
            << "the first sector is shown while the driver holds the next call";
        PressEscape();
        EXPECT_FALSE(stop->isEnabled()) << "greyed at once";
        EXPECT_FALSE(IsEnabled("actRunStop"));
        EXPECT_TRUE(Bar().isTextVisible());
        EXPECT_EQ(Bar().text(), QString::fromUtf8("Stopping after this sector\u2026"));
        PressEscape();  // a second press changes nothing
        EXPECT_FALSE(stop->isEnabled());
        Idle();  // an idle pass during the run asks the driver nothing
        EXPECT_FALSE(stop->isEnabled());
        EXPECT_EQ(folder->Journal().size(), callsWhenHeld);
    });
    Invoke("actFlashRead");

    EXPECT_TRUE(held);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(dialogs.informations.value(0).left(42), "Stopped by the user after 2 of 8 sectors.\n");
    const std::string end = "---\r\n\r\n> Read cycle #3/8, Stopped by the user\r\n";
    EXPECT_EQ(LogEnd(end), end);
    EXPECT_EQ(ReadFile(dump + ".part").size(), 2 * kSector);
    EXPECT_FALSE(window->IsRunningOperation());
    EXPECT_FALSE(stop->isEnabled());
    Idle();
    EXPECT_TRUE(IsEnabled("actFlashRead"));
}

// Every run ends with the line showing where it ended and Stop greyed before its message
// comes up: complete or stopped, whatever the run.
TEST_F(LongRuns, UnderTheMessageTheLineShowsTheFinalCountAndStopIsGreyed)
{
    StartFilled("chip0.sectors = 8\nchip0.bad_blocks =");
    WriteFile(Path("source.bin"), FilledSectors(0, kSectors, 3, 0xFF));
    struct RunCase {
        const char* action;
        FakeDialogs::DialogScript answer;
        int stopInSector;  // 0: runs to its end
        const char* finalCount;
    };
    const QString all = QString::number(kSectors * kSector);
    const RunCase cases[] = {
        {"actFlashEraseSector", EraseAnswer("0", "8"), 0, "8 / 8 sectors"},
        {"actFlashRead", ReadAnswer("0", all), 0, "8 / 8 sectors"},
        {"actFlashProgram", WriteAnswer("0", all), 3, "3 / 8 sectors"},
        {"actFlashVerify", VerifyAnswer("0", all), 5, "5 / 8 sectors"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.action);
        dialogs.saveNames.push_back(QString::fromStdString(Path("chip0.bin")));
        dialogs.openNames.push_back(QString::fromStdString(Path("source.bin")));
        dialogs.dialogScripts.push_back(c.answer);
        if (c.stopInSector > 0)
            AfterSectors(c.stopInSector, [this] { PressStop(); });
        QString line;
        bool stopEnabled = true;
        dialogs.onInformation = [&](const QString&) {
            line = Bar().isTextVisible() ? Bar().text() : "-";
            stopEnabled = window->findChild<QPushButton*>("btnStop")->isEnabled();
        };
        Invoke(c.action);
        EXPECT_TRUE(line == c.finalCount || line.startsWith(QString::fromUtf8(c.finalCount) + QString::fromUtf8(" \u00B7 ")))
            << line.toStdString();
        EXPECT_FALSE(line.contains("left")) << line.toStdString();
        EXPECT_FALSE(stopEnabled);
        EXPECT_FALSE(Bar().isTextVisible());
        dialogs.saveNames.clear();
        dialogs.openNames.clear();
        Idle();
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
}

// A blank check is one driver call over the whole chip: while it goes on, the bar turns
// busy once a second has passed and the line counts the time; there is nothing to stop.
TEST_F(LongRuns, ALongSingleCallShowsABusyBarAndTheTimeTaken)
{
    StartFilled("chip0.sectors = 8\nchip0.bad_blocks =");
    bool sawBusy = false;
    QString text;
    WhileHeld("KestFlashBlank", 1, [&] {
        EXPECT_TRUE(window->IsRunningOperation());
        EXPECT_FALSE(IsEnabled("actRunStop")) << "a blank check cannot be stopped";
        // Waits for the window to show it, however long a busy machine takes.
        while (Bar().maximum() != 0 && window->IsRunningOperation())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        sawBusy = Bar().maximum() == 0;
        text = Bar().text();
    });
    Invoke("actFlashBlank");

    EXPECT_TRUE(sawBusy);
    EXPECT_TRUE(QRegularExpression(QString::fromUtf8("^Blank check \u00B7 [0-9]+:[0-9][0-9] elapsed$")).match(text).hasMatch())
        << text.toStdString();
    EXPECT_EQ(dialogs.informations, QStringList{"Device is not Blank!"});
    EXPECT_NE(Bar().maximum(), 0) << "the bar is itself again";
    EXPECT_FALSE(Bar().isTextVisible());
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
}

}  // namespace
}  // namespace kest::test
