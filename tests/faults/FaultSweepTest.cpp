// Every command of the window against a programmer that fails one entry point at a
// time: the program must stay up, say what the driver said (or log and count it where
// the operation goes on), keep its log well formed and leave chip and dump as they
// should be, and take the next command afterwards.
#include <algorithm>
#include <filesystem>
#include <map>

#include "DialogScripts.h"
#include "FaultCases.h"
#include "JournalMark.h"
#include "LogBlock.h"
#include "SimChip.h"
#include "WindowFixture.h"
#include "base/Geometry.h"

namespace kest::test {
namespace {

// The chip and the dump differ in their filling and in their good byte, so ExpectTheChip can tell
// a sector that took the dump from one that kept its old content.
constexpr std::uint8_t kChipFilling = 1;
constexpr std::uint8_t kChipGoodByte = 0xA5;  // programming 0xFF over it cannot pass the verification
constexpr std::uint8_t kDumpFilling = 2;
constexpr std::uint8_t kDumpGoodByte = 0xFF;
// Both files sit in the test folder (see DumpPath): the read command saves into kReadDump, and the
// write command restores from kWriteDump.
constexpr const char* kReadDump = "dump.bin";
constexpr const char* kWriteDump = "restore.bin";
// The error text expected when KestGetLastError is among the faults, so the driver's own text
// cannot be fetched.
constexpr const char* kFallbackText = "TFormMain::RaiseLastKestruneError";

// Dev mode answers "not yet" once before the wanted status, so that a run makes a second attempt.
const std::string kBaseSettings = "chip0.sectors = " + std::to_string(kChipSectors) +
                                  "\nchip0.bad_blocks =\ndev_enter_states = 0x00, 0x81\n"
                                  "dev_exit_states = 0x00, 0x80\n";

// The opening and closing titles of one long operation's log block, which ExpectTheLog checks with
// IsStartLine and IsEndLine.
struct Titles {
    const char* start;
    const char* end;
};

// The default branch also covers Operation::None, but ExpectTheLog returns before asking for
// titles when there is no operation.
Titles TitlesOf(Operation operation)
{
    switch (operation) {
    case Operation::Erase:
        return {"START ERASE SECTORS PROCESS: ", "END ERASE SECTORS PROCESS: "};
    case Operation::Read:
        return {"START DUMP READING PROCESS: ", "END DUMP READING PROCESS: "};
    default:
        return {"START DUMP WRITING PROCESS: ", "END DUMP WRITING PROCESS: "};
    }
}

// For example, 6 sectors with 1 erase error and 0 unchecked gives 5. The counts are unsigned, so a
// case whose errors and unchecked sectors add up to more than kRangeSectors would wrap around.
std::uint32_t ErasedSectors(const Expectation& expect)
{
    return kRangeSectors - expect.eraseErrors - expect.unchecked;
}

// Builds the information message of a completed run. The closing gets an erase-error paragraph
// only for a write and an unchecked paragraph only when one is set. For an erase with 1 error this
// gives "5 Sector/s Erased.\n\n0 bad block/s has been skipped.\n1 NAND Erase Error/s has
// occured.\n\nCheck the log for the details."
std::string CompletedMessage(Operation operation, const Expectation& expect)
{
    std::string closing = "\n\n";
    if (operation == Operation::Write && expect.eraseErrors > 0)
        closing += std::to_string(expect.eraseErrors) + " NAND Erase Error/s has occured.\n\n";
    if (expect.unchecked > 0)
        closing += std::to_string(expect.unchecked) + " sector/s could not be checked and were left alone.\n\n";
    closing += "Check the log for the details.";
    if (operation == Operation::Erase)
        return std::to_string(ErasedSectors(expect)) + " Sector/s Erased.\n\n0 bad block/s has been " +
               "skipped.\n" + std::to_string(expect.eraseErrors) + " NAND Erase Error/s has occured." + closing;
    return "NAND Dump has been restored!\n\n0 NAND bad block/s has been skipped.\n0 File Dump bad block/s has been "
           "skipped.\n" +
           std::to_string(expect.writeErrors) + " NAND Write Error/s has occured." + closing;
}

// Converts the dialog records to std::string, so they compare with std::vector<std::string> and
// print readably in failures.
std::vector<std::string> Texts(const QStringList& list)
{
    std::vector<std::string> texts;
    for (const QString& text : list)
        texts.push_back(text.toStdString());
    return texts;
}

// An entry point that the setup never called counts 0, so its Nth call within the command is
// simply call N.
long CountOf(const std::map<std::string, long>& counts, const std::string& name)
{
    auto found = counts.find(name);
    return found == counts.end() ? 0 : found->second;
}

// Matches a journal line of a failed call, "NAME(...) -> 0". The "(" in the prefix keeps one entry
// point from matching another whose name merely starts with it.
bool FailedCallOf(const std::string& journalLine, const std::string& entryPoint)
{
    const std::string failed = ") -> 0";
    return journalLine.rfind(entryPoint + "(", 0) == 0 && journalLine.size() >= failed.size() &&
           journalLine.compare(journalLine.size() - failed.size(), failed.size(), failed) == 0;
}

// One instance runs per FaultCase. The fixture's folder, window and dialog record are rebuilt by
// Start, which is why the dry run can tear down and start again.
class FaultSweep : public WindowFixture, public testing::WithParamInterface<FaultCase> {
protected:
    const CommandInfo& Info() const { return InfoOf(GetParam().command); }
    Operation Op() const { return Info().operation; }
    std::string DumpPath(const char* name) const { return (folder->Path() / name).string(); }

    // The window as the user leaves it right before the command: the library loaded,
    // connected and chip 0 selected, as far as the command needs.
    void StartBeforeTheCommand(const std::string& settings)
    {
        Start(settings);
        // All 16 chip sectors hold the chip pattern. The dump covers sectors 0 to 7 (kFirstSector
        // + kRangeSectors = 8), so the whole range 2 to 7 lies inside it.
        WriteChipImage(folder->Path(), 0, FilledSectors(0, kChipSectors, kChipFilling, kChipGoodByte));
        WriteFile(DumpPath(kWriteDump), FilledSectors(0, kFirstSector + kRangeSectors, kDumpFilling, kDumpGoodByte));
        // Load needs nothing before it and Connect only a loaded library. SelectFlash needs a
        // connection with no chip chosen yet (-1); every other command expects chip 0 selected.
        switch (GetParam().command) {
        case Command::Load:
            break;
        case Command::Connect:
            Invoke("actDLLLoad");
            break;
        case Command::SelectFlash:
            LoadConnectSelect(-1);
            break;
        default:
            LoadConnectSelect(0);
        }
        // Lets the idle rules make their calls now, so they are counted as part of the setup and
        // not of the command.
        Idle();
    }

    // The Nth call within the command is the Nth after those made before it. The setup is
    // the same every time, so a dry run of it with no fault injected tells how many
    // calls of each entry point come first; the real run then checks that it agrees.
    std::map<std::string, long> CallsBeforeTheCommand()
    {
        // The dialogs are cleared after TearDown so that the real run's checks see only its own
        // errors and messages.
        StartBeforeTheCommand(kBaseSettings);
        std::map<std::string, long> counts = CallCounts();
        TearDown();
        dialogs.errors.clear();
        dialogs.informations.clear();
        return counts;
    }

    std::map<std::string, long> CallCounts() const
    {
        std::map<std::string, long> counts;
        // The journal holds one name per call, so counting names gives the calls of each entry
        // point.
        for (const std::string& name : folder->JournalNames())
            ++counts[name];
        return counts;
    }

    // Each fault gives two setting lines. "fail.NAME" is either "call N" or "address A". N adds
    // the setup's calls to the wanted number: 3 calls before and Call(1) give "call 4". A is the
    // bad-block byte of the sector. "error.NAME" gives the text that ExpectWhatTheUserSaw later
    // expects.
    std::string FaultSettings(const std::map<std::string, long>& before) const
    {
        std::string settings;
        for (const Fault& fault : GetParam().faults) {
            const std::string name = fault.entryPoint;
            settings += "fail." + name + " = ";
            if (fault.where.kind == Where::Kind::Sector)
                settings += "address " + std::to_string(SectorAddress(fault.where.number) + BadBlockByteOffset);
            else
                settings += "call " + std::to_string(CountOf(before, name) + fault.where.number);
            settings += "\nerror." + name + " = " + ErrorTextOf(name) + "\n";
        }
        return settings;
    }

    void AnswerTheDialogs()
    {
        // The range's start address and its length of 6 * SectorSize bytes, entered into the
        // erase, read and write dialogs.
        const QString address = QString::number(SectorAddress(kFirstSector));
        const QString bytes = QString::number(std::uint64_t{kRangeSectors} * SectorSize);
        switch (GetParam().command) {
        case Command::SetTimeOut:
            // SetTimeOut only needs its dialog closed with Button1; no values are typed.
            dialogs.dialogScripts.push_back(Answer({}, {}, "Button1"));
            break;
        case Command::Erase:
            dialogs.dialogScripts.push_back(EraseAnswer(address, QString::number(kRangeSectors)));
            break;
        case Command::Read:
            dialogs.saveNames.push_back(QString::fromStdString(DumpPath(kReadDump)));
            dialogs.dialogScripts.push_back(ReadAnswer(address, bytes));
            break;
        case Command::Write:
            dialogs.openNames.push_back(QString::fromStdString(DumpPath(kWriteDump)));
            dialogs.dialogScripts.push_back(WriteAnswer(address, bytes));
            break;
        default:
            break;
        }
    }

    void RunTheCommand()
    {
        // The answers are queued first, because the command opens its dialogs while it runs.
        AnswerTheDialogs();
        // A command without an action is the click on "Flash 0", made through SelectFlash(0).
        if (Info().action != nullptr)
            Invoke(Info().action);
        else
            SelectFlash(0);
    }

    void ExpectEachFaultStruckInTheCommand(const JournalMark& mark)
    {
        // Only calls after the mark count, so a failure during the setup cannot satisfy this
        // check. Without the check, a case could pass while its fault never struck.
        const std::vector<std::string> calls = mark.Calls(*folder);
        for (const Fault& fault : GetParam().faults) {
            const std::string name = fault.entryPoint;
            EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                    [&name](const std::string& line) { return FailedCallOf(line, name); }))
                << name << " never failed within the command";
        }
    }

    void ExpectWhatTheUserSaw()
    {
        const Expectation& expect = GetParam().expect;
        if (expect.outcome == Outcome::Raised) {
            // When KestGetLastError itself fails, the program cannot learn the driver's text and
            // shows kFallbackText. Otherwise the first fault's text is expected.
            bool unexplained = std::any_of(GetParam().faults.begin(), GetParam().faults.end(), [](const Fault& f) {
                return std::string(f.entryPoint) == "KestGetLastError";
            });
            std::string text = unexplained ? kFallbackText : ErrorTextOf(GetParam().faults.front().entryPoint);
            text += ".";
            // A read that failed after whole sectors adds a second sentence naming the partial
            // file and how many sectors it kept.
            if (expect.dumpSectors > 0)
                text += "\nThe " + std::to_string(expect.dumpSectors) + " whole sector/s read before are kept in " +
                        DumpPath(kReadDump) + ".part.";
            EXPECT_EQ(Texts(dialogs.errors), std::vector<std::string>{text});
        } else {
            EXPECT_EQ(Texts(dialogs.errors), std::vector<std::string>{});
        }
        std::vector<std::string> messages;
        // Only a Logged outcome shows the completion message. Raised shows only the error and
        // Ignored shows nothing, and none of them beep.
        if (expect.outcome == Outcome::Logged)
            messages.push_back(CompletedMessage(Op(), expect));
        EXPECT_EQ(Texts(dialogs.informations), messages);
        EXPECT_EQ(dialogs.beeps, 0);
    }

    void ExpectTheSessionState()
    {
        EXPECT_TRUE(window->State().IsDLLOpen());
        EXPECT_EQ(window->State().IsConnected(), GetParam().expect.connected);
        EXPECT_FALSE(window->IsRunningOperation());
        EXPECT_FALSE(window->Actions().IsBlocked());
    }

    // The summary and option entries that a completed run writes after its events; a read has no
    // option lines.
    std::vector<std::string> EntriesAfterTheEvents() const
    {
        const Expectation& expect = GetParam().expect;
        if (Op() == Operation::Erase)
            return {"> Flash0 " + std::to_string(ErasedSectors(expect)) +
                        " sectors erased, 0 bad block/s has been skipped.",
                    "> Write Verify: SELECTED", "> Skip Bad Blocks: SELECTED"};
        if (Op() == Operation::Read)
            return {"> Flash0 NAND dump saved on file: " + DumpPath(kReadDump)};
        return {"> Flash0 NAND dump restored from file: " + DumpPath(kWriteDump), "> Write Verify: SELECTED",
                "> Skip Bad Blocks: SELECTED"};
    }

    void ExpectTheLog()
    {
        const Expectation& expect = GetParam().expect;
        const std::string log = folder->Log();
        // A Raised case with no events failed before its run began, so the log must be empty and
        // ParseOnlyBlock is not called.
        if (Op() == Operation::None || (expect.outcome == Outcome::Raised && expect.events.empty())) {
            EXPECT_EQ(log, "") << "no run was started, yet the log has a block";
            return;
        }
        const bool completed = expect.outcome != Outcome::Raised;
        const LogBlock block = ParseOnlyBlock(log);
        EXPECT_TRUE(IsStartLine(block.startLine, TitlesOf(Op()).start)) << block.startLine;
        std::vector<std::string> entries = expect.events;
        // A run that raised stops after its events, with no summary and no end line; a completed
        // one has both.
        if (completed) {
            const std::vector<std::string> closing = EntriesAfterTheEvents();
            entries.insert(entries.end(), closing.begin(), closing.end());
        }
        EXPECT_EQ(block.entries, entries);
        EXPECT_EQ(block.endLine.has_value(), completed);
        // The end line is dereferenced only if it exists, so a missing one fails the previous
        // check instead of crashing.
        if (completed && block.endLine) {
            EXPECT_TRUE(IsEndLine(*block.endLine, TitlesOf(Op()).end)) << *block.endLine;
        }
    }

    // What a chip sector must hold after the run: its old content unless the run got
    // through to it.
    void ExpectTheChip()
    {
        const Expectation& expect = GetParam().expect;
        // Only a Logged run reaches the chip; Raised and Ignored cases must leave every sector as
        // it was.
        const bool changed = expect.outcome == Outcome::Logged;
        for (std::uint32_t sector = 0; sector < kChipSectors; ++sector) {
            const std::string content = ChipSector(folder->Path(), 0, sector);
            const bool inRange = sector >= kFirstSector && sector < kFirstSector + kRangeSectors;
            const bool spoiled = static_cast<int>(sector) == expect.spoiledSector;
            // The spoiled sector keeps its old content in an erase, and in a write whose check
            // read failed before writing. In a write that failed after that, it must merely not
            // hold the dump.
            const bool leftAlone = spoiled && (Op() == Operation::Erase || expect.unchecked > 0);
            if (!changed || !inRange || leftAlone) {
                EXPECT_TRUE(content == FilledSector(sector, kChipFilling, kChipGoodByte))
                    << "chip sector " << sector << " lost its old content";
            } else if (Op() == Operation::Erase) {
                EXPECT_TRUE(content == ErasedSector()) << "chip sector " << sector << " is not erased";
            } else if (!spoiled) {
                EXPECT_TRUE(content == FilledSector(sector, kDumpFilling, kDumpGoodByte))
                    << "chip sector " << sector << " does not hold the dump";
            } else {
                EXPECT_FALSE(content == FilledSector(sector, kDumpFilling, kDumpGoodByte))
                    << "chip sector " << sector << " holds the dump although its writing failed";
            }
        }
    }

    // A failed read never makes the dump itself; the whole sectors read before wait in
    // the partial file, which is not left behind empty.
    void ExpectTheDump()
    {
        const int sectors = GetParam().expect.dumpSectors;
        // The final dump is never made: the failed read leaves at most the partial file.
        EXPECT_FALSE(std::filesystem::exists(DumpPath(kReadDump)));
        const std::string partial = DumpPath(kReadDump) + std::string(".part");
        if (sectors <= 0) {
            EXPECT_FALSE(std::filesystem::exists(partial));
            return;
        }
        const std::string dump = ReadFile(partial);
        EXPECT_EQ(dump.size(), std::uint64_t(sectors) * SectorSize) << "the dump holds more or less than whole sectors";
        // The partial file holds chip content, not the restore dump, starting at kFirstSector.
        EXPECT_TRUE(dump == FilledSectors(kFirstSector, sectors, kChipFilling, kChipGoodByte))
            << "the dump does not hold the chip's sectors from the range's start";
    }

    // The failure was one call: the idle rules and the next command work as usual. A
    // connect that left no device object is the exception: the rules still ask the
    // driver about the product of device 0, and this driver refuses that handle.
    void ExpectTheWindowCarriesOn()
    {
        // Errors from the idle pass are accepted only in the no-device case, by moving the
        // baseline after Idle. The unload itself must add no error in every case.
        const bool noDevice = window->State().IsConnected() && window->State().DevHandle == 0;
        qsizetype errors = dialogs.errors.size();
        Idle();
        if (noDevice)
            errors = dialogs.errors.size();
        Invoke("actDLLUnload");
        EXPECT_EQ(dialogs.errors.size(), errors) << testing::PrintToString(Texts(dialogs.errors));
        EXPECT_FALSE(window->State().IsDLLOpen());
    }
};

TEST_P(FaultSweep, TheWindowReportsTheFailureAndCarriesOn)
{
    // The dry run supplies the setup's call counts before the faults are configured against them.
    const std::map<std::string, long> before = CallsBeforeTheCommand();
    StartBeforeTheCommand(kBaseSettings + FaultSettings(before));
    ASSERT_EQ(Texts(dialogs.errors), std::vector<std::string>{}) << "a fault struck before the command";
    // If the faulted setup makes other calls than the dry run, every "call N" would point at the
    // wrong call, so the test stops here.
    ASSERT_EQ(CallCounts(), before) << "the setup made other calls than its dry run";
    JournalMark mark;
    // Marks the journal so that the fault check looks only at calls made by the command.
    mark.Set(*folder);

    EXPECT_NO_THROW(RunTheCommand());

    ExpectEachFaultStruckInTheCommand(mark);
    ExpectWhatTheUserSaw();
    ExpectTheSessionState();
    ExpectTheLog();
    if (Op() != Operation::None)
        ExpectTheChip();
    if (Op() == Operation::Read)
        ExpectTheDump();
    ExpectTheWindowCarriesOn();
}

// One test per FaultCase, each named by CaseName.
INSTANTIATE_TEST_SUITE_P(EveryCommand, FaultSweep, testing::ValuesIn(AllFaultCases()),
                         [](const testing::TestParamInfo<FaultCase>& info) { return CaseName(info.param); });

}  // namespace
}  // namespace kest::test
