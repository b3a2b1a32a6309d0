// A subcommand makes the driver calls the window makes for the same work, from Load DLL
// to Unload DLL, and appends the same log block.
#include <QCheckBox>
#include <QLineEdit>

#include <algorithm>
#include <functional>

#include "CliFolder.h"
#include "DialogScripts.h"
#include "WindowFixture.h"
#include "app/FormChipMap.h"

namespace kest::test {
namespace {

// What one run leaves behind: the driver calls from the simulated programmer's journal and the
// text of its log, each filtered by Record so a command-line run and a window run can be compared.
struct Recorded {
    std::vector<std::string> calls;  // without the window's idle-time product queries
    std::string log;                 // without its stamps
};

// Runs each Case twice, first through the command line in a fresh folder, then through the
// window's actions, and compares the two Recorded results.
class CliAgainstWindow : public WindowFixture {
protected:
    struct Case {
        const char* name;
        std::string settings;  // after kSmallChips
        std::vector<std::string> args;
        std::function<void()> window;  // the same work in the window, after Start
        std::uint32_t dumpSectors = 0;  // a dump.bin there first, in both folders
        bool logs = false;              // a long operation: a log block is expected
    };

    // The window queries the product while idle and stamps its log lines; both are stripped here
    // so that only the work itself is compared.
    static Recorded Record(const SimFolder& folder)
    {
        return {WithoutIdleQueries(folder.Journal()), WithoutStamps(folder.Log())};
    }

    // The folder lives only for this call; Record copies its journal and log before it goes out of
    // scope.
    Recorded RunCliCase(const Case& c)
    {
        SimFolder cliFolder(kSmallChips + c.settings);
        if (c.dumpSectors > 0)
            WriteDump("dump.bin", c.dumpSectors);
        // The command line runs the whole session itself, from loading the driver to unloading it,
        // so nothing else is invoked here.
        RunCli(c.args);
        return Record(cliFolder);
    }

    // The window is left connected after c.window(), so disconnect and unload are invoked
    // explicitly, in that order, to end its journal at the same Unload DLL step as the command
    // line's.
    Recorded RunWindowCase(const Case& c)
    {
        Start(kSmallChips + c.settings);
        if (c.dumpSectors > 0)
            WriteDump("dump.bin", c.dumpSectors);
        c.window();
        Invoke("actKestruneDisconnect");
        Invoke("actDLLUnload");
        // Recorded before TearDown, so the journal and log come from this session's folder.
        Recorded recorded = Record(*folder);
        TearDown();
        return recorded;
    }

    // The file name and the dialog answer are queued before the action is invoked, since the
    // action takes them when it opens its dialogs; startsAtFirst stands for
    // --file-starts-at-first-sector.
    void Verify(const QString& address, const QString& size, bool startsAtFirst = false)
    {
        dialogs.openNames.push_back("dump.bin");
        dialogs.dialogScripts.push_back(VerifyAnswer(address, size, startsAtFirst));
        Invoke("actFlashVerify");
    }
    // Opens the chip map, which offers the whole chip, and scans the range given.
    void Scan(std::optional<std::pair<int, int>> range = std::nullopt)
    {
        // The scan fields live in the chip map window, so it is opened first; without a range the
        // fields keep the whole chip it offers.
        Invoke("actChipMap");
        if (range) {
            // The pair is the first sector and the count, for example {3, 4} fills "3" and "4", as
            // --first 3 --sectors 4 does.
            window->ChipMapWindow()->findChild<QLineEdit*>("edtScanFirst")->setText(QString::number(range->first));
            window->ChipMapWindow()->findChild<QLineEdit*>("edtScanCount")->setText(QString::number(range->second));
        }
        Invoke("actFlashBadBlockScan");
    }

    // A click toggles the box; the cases use it to clear the boxes the --no-... options turn off.
    void Tick(const char* box) { window->findChild<QCheckBox*>(QString::fromLatin1(box))->click(); }
    // Answers the timeout dialog with the two values and presses Button1; it must be queued before
    // actKestruneSetTimeOut opens that dialog.
    void Timeouts(const QString& rx, const QString& tx)
    {
        dialogs.dialogScripts.push_back(Answer({{"edtRx", rx}, {"edtTx", tx}}, {}, "Button1"));
    }
};

TEST_F(CliAgainstWindow, EverySubcommandMakesTheWindowsCalls)
{
    // The window's dialogs take sizes in bytes where the command line takes --sectors 3, so three
    // sectors become 3 * kSector here.
    const QString threeSectors = QString::number(3 * kSector);
    const std::vector<Case> cases = {
        {"info", "", {"info"}, [&] { LoadConnectSelect(0); SelectFlash(1); }},
        {"read", "", {"read", "--flash", "1", "--sectors", "3", "dump.bin"},
         [&] {
             // The selected chip matches --flash; cases whose command works on no chip pass -1.
             LoadConnectSelect(1);
             dialogs.saveNames.push_back("dump.bin");
             // Address 0 and a size of three sectors in bytes, the same range as --sectors 3.
             dialogs.dialogScripts.push_back(ReadAnswer("0", threeSectors));
             Invoke("actFlashRead");
         },
         0, true},
        {"read from inside a sector", "", {"read", "--flash", "0", "--address", "135000", "--bytes", "300000", "dump.bin"},
         [&] {
             LoadConnectSelect(0);
             dialogs.saveNames.push_back("dump.bin");
             // The dialog gets the same byte address and length as --address and --bytes, neither
             // a sector boundary.
             dialogs.dialogScripts.push_back(ReadAnswer("135000", "300000"));
             Invoke("actFlashRead");
         },
         0, true},
        // Without a range the command line reads the whole chip, which the window's dialog names.
        {"read of the whole chip stopped by a driver error", "fail.KestFlashRead = call 2",
         {"read", "--flash", "0", "dump.bin"},
         [&] {
             LoadConnectSelect(0);
             dialogs.saveNames.push_back("dump.bin");
             // The dialog is answered with 16 sectors, the whole chip; the settings make the
             // second KestFlashRead call fail, so both runs stop at the same point.
             dialogs.dialogScripts.push_back(ReadAnswer("0", QString::number(16 * kSector)));
             Invoke("actFlashRead");
         },
         0, true},
        {"write", "chip0.bad_blocks = 1", {"write", "--flash", "0", "--sectors", "3", "dump.bin"},
         [&] {
             // Three sectors of dump are written first, and one bad block on chip 0 makes the
             // write skip over it.
             LoadConnectSelect(0);
             dialogs.openNames.push_back("dump.bin");
             dialogs.dialogScripts.push_back(WriteAnswer("0", threeSectors));
             Invoke("actFlashProgram");
         },
         3, true},
        {"write, both boxes cleared", "chip0.bad_blocks = 1",
         {"write", "--flash", "0", "--sectors", "3", "--no-write-verify", "--no-skip-bad-blocks", "dump.bin"},
         [&] {
             LoadConnectSelect(0);
             Tick("cbxFlashVerifyWrite");
             Tick("cbxSkipBadBlocks");
             dialogs.openNames.push_back("dump.bin");
             dialogs.dialogScripts.push_back(WriteAnswer("0", threeSectors));
             Invoke("actFlashProgram");
         },
         3, true},
        // The sectors differ from the erased chip: each is read, then erased and written.
        {"write, blank and unchanged sectors skipped", "chip0.bad_blocks = 1",
         {"write", "--flash", "0", "--sectors", "3", "--skip-blank", "--only-changed", "dump.bin"},
         [&] {
             LoadConnectSelect(0);
             dialogs.openNames.push_back("dump.bin");
             dialogs.dialogScripts.push_back(
                 WriteAnswer("0", threeSectors, {"cbxSkipBlankSectors", "cbxOnlyChangedSectors"}));
             Invoke("actFlashProgram");
         },
         3, true},
        {"erase", "chip0.erase_fails = 6", {"erase", "--flash", "0", "--first", "4", "--sectors", "3"},
         [&] {
             LoadConnectSelect(0);
             // The erase dialog takes its start as a byte address, 4 * kSector for --first 4, but
             // its length as a sector count, "3".
             dialogs.dialogScripts.push_back(EraseAnswer(QString::number(4 * kSector), "3"));
             Invoke("actFlashEraseSector");
         },
         0, true},
        {"erase, bad blocks counted", "", {"erase", "--flash", "0", "--sectors", "7", "--no-skip-bad-blocks"},
         [&] {
             LoadConnectSelect(0);
             Tick("cbxSkipBadBlocks");
             dialogs.dialogScripts.push_back(EraseAnswer("0", "7"));
             Invoke("actFlashEraseSector");
         },
         0, true},
        // The dump holds sectors the chip does not (5 is bad on the chip only): mismatches
        // and a skipped bad block show in the log.
        {"verify", "", {"verify", "--flash", "0", "--sectors", "7", "dump.bin"},
         [&] {
             LoadConnectSelect(0);
             Verify("0", QString::number(7 * kSector));
         },
         7, true},
        {"verify, bad blocks compared, file from the first sector", "",
         {"verify", "--flash", "0", "--first", "4", "--sectors", "3", "--no-skip-bad-blocks",
          "--file-starts-at-first-sector", "dump.bin"},
         [&] {
             LoadConnectSelect(0);
             Tick("cbxSkipBadBlocks");
             // The third argument ticks the dialog's box for a file that starts at the first
             // sector.
             Verify(QString::number(4 * kSector), threeSectors, true);
         },
         3, true},
        {"verify stopped by a driver error", "fail.KestFlashRead = call 3",
         {"verify", "--flash", "1", "--sectors", "5", "dump.bin"},
         [&] {
             LoadConnectSelect(1);
             // The third KestFlashRead call fails, ending the verify early in both runs.
             Verify("0", QString::number(5 * kSector));
         },
         5, true},
        {"scan of the whole chip", "chip1.bad_blocks = 2, 9", {"scan", "--flash", "1"},
         [&] {
             LoadConnectSelect(1);
             Scan();
         },
         0, true},
        {"scan of a range", "", {"scan", "--flash", "0", "--first", "3", "--sectors", "4"},
         [&] {
             LoadConnectSelect(0);
             // The same range as --first 3 --sectors 4.
             Scan(std::pair{3, 4});
         },
         0, true},
        {"blank", "", {"blank", "--flash", "0"}, [&] { LoadConnectSelect(0); Invoke("actFlashBlank"); }},
        {"size", "", {"size", "--flash", "1"}, [&] { LoadConnectSelect(1); Invoke("actFlashGetDeviceSize"); }},
        {"reset", "", {"reset", "--flash", "1"}, [&] { LoadConnectSelect(1); Invoke("actFlashFlashReset"); }},
        {"counter", "counter.busy_polls = 2", {"counter", "--flash", "0"},
         [&] { LoadConnectSelect(0); Invoke("actCounter"); }},
        {"reset-pld", "", {"reset-pld"}, [&] { LoadConnectSelect(-1); Invoke("actPLDReset"); }},
        {"reset-programmer", "", {"reset-programmer"}, [&] { LoadConnectSelect(-1); Invoke("actKestruneReset"); }},
        {"dev-enter", "dev_enter_states = 0, 0, 0x81", {"dev-enter"},
         [&] { LoadConnectSelect(-1); Invoke("actPLDDevEnter"); }},
        {"dev-exit", "", {"dev-exit"}, [&] { LoadConnectSelect(-1); Invoke("actPLDDevExit"); }},
        {"set-timeout", "", {"set-timeout", "--rx", "1000", "--tx", "250"},
         [&] {
             LoadConnectSelect(-1);
             Timeouts("1000", "250");
             Invoke("actKestruneSetTimeOut");
         }},
    };
    // The command-line run always comes first, then the window run of the same case.
    for (const Case& c : cases) {
        const Recorded cli = RunCliCase(c);
        const Recorded window = RunWindowCase(c);
        // Before a read, write, erase or verify the command line asks the chip's size, to
        // keep the range inside the chip; the window's dialogs leave that to the user.
        std::vector<std::string> cliCalls = cli.calls;
        // The subcommand is always the first argument.
        const std::string command = c.args.front();
        if (command == "read" || command == "write" || command == "erase" || command == "verify") {
            // rfind(..., 0) == 0 is a prefix test: the first call whose text starts with
            // "KestFlashGetDeviceSize(" is the command line's own size query.
            auto size = std::find_if(cliCalls.begin(), cliCalls.end(), [](const std::string& call) {
                return call.rfind("KestFlashGetDeviceSize(", 0) == 0;
            });
            // The command line must ask the size for these four commands; ASSERT ends the whole
            // test if it did not.
            ASSERT_NE(size, cliCalls.end()) << c.name;
            // Only the first size query is removed, so a second one would still show as a
            // difference from the window's calls.
            cliCalls.erase(size);
        }
        EXPECT_EQ(cliCalls, window.calls) << c.name;
        EXPECT_EQ(cli.log, window.log) << c.name;
        // Cases without the logs flag (info, size, reset and the like) must leave no log block at
        // all.
        EXPECT_EQ(cli.log.empty(), !c.logs) << c.name;
        // Each case reaches the operation itself, not only the session around it.
        EXPECT_GT(cli.calls.size(), 12u) << c.name;
    }
}

}  // namespace
}  // namespace kest::test
