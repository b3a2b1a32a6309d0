#include "FileSizeLimit.h"
#include "FlashFixture.h"

#include "driver/KestruneError.h"
#include "dump/DumpFamily.h"
#include "flash/DumpRead.h"

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace kest::test {
namespace {

std::string Message(int badBlocks)
{
    return "NAND Dump has been created!\n\n" + std::to_string(badBlocks) +
           " bad block/s has been counted.\n\nCheck the log for the details.";
}

class DumpRead : public FlashFixture {
protected:
    void Read(std::uint32_t address, std::uint32_t size)
    {
        RunDumpRead(Run(), {address, size, dumpPath});
    }
    std::string Dump() const { return ReadFile(dumpPath); }
    std::string dumpPath;

    void StartWith(const std::string& settings)
    {
        Start(settings);
        dumpPath = FilePath("chip0.bin");
    }
};

TEST_F(DumpRead, DefaultRangeWithOneBadBlock)
{
    StartWith("chip0.bad_blocks = 5");
    host.writeVerify = true;  // a dump read never writes option lines
    Read(0, DefaultRangeBytes);

    EXPECT_EQ(Log(), Block(kReadStart,
                           "\n> Read cycle #6/1024, NAND Bad Block #1 found at Address: 675840 (dec)\n"
                           "\n> Flash0 NAND dump saved on file: " + dumpPath + "\n",
                           kReadEnd));
    EXPECT_EQ(host.messages, std::vector<std::string>{Message(1)});
    const std::string dump = Dump();
    ASSERT_EQ(dump.size(), 138412032u);
    EXPECT_EQ(dump[5 * kSector + 2048], '\0');  // the bad sector is stored like any other
    EXPECT_EQ(dump[2048], '\xFF');
    EXPECT_EQ(host.maximum, 1024);
    EXPECT_EQ(host.steps, 1024);
    EXPECT_EQ(host.resets, 1);
    EXPECT_EQ(Calls().size(), 1024u);
    EXPECT_EQ(Calls().back(), Call("KestFlashRead", {flash, 1023ull * kSector, kSector}, 1));
}

TEST_F(DumpRead, AStartInsideASectorReadsThatWholeSector)
{
    StartWith("chip0.sectors = 16\nchip0.bad_blocks = 1, 2");
    host.flashIndex = 1;
    Read(kSector + 100, 2 * kSector);

    EXPECT_EQ(Log(), Block(kReadStart,
                           "\n> Read cycle #2/2, NAND Bad Block #1 found at Address: 135168 (dec)\n"
                           "\n> Read cycle #3/2, NAND Bad Block #2 found at Address: 270336 (dec)\n"
                           "\n> Flash1 NAND dump saved on file: " + dumpPath + "\n",
                           kReadEnd));
    EXPECT_EQ(Dump(), ChipSectors(1, 2));
    EXPECT_EQ(host.messages.at(0), Message(2));
}

// A range without a whole sector reads nothing: a new name becomes an empty dump, an
// existing file keeps its content and the message says so.
TEST_F(DumpRead, ByteCountBelowOneSectorReadsNothingAndKeepsAnExistingFile)
{
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing file" : "new file");
        host = FakeHost{};
        StartWith("chip0.sectors = 16");
        if (existing)
            WriteFile(dumpPath, "an older file of that name");
        Read(0, kSector - 1);

        EXPECT_EQ(Log(), Block(kReadStart, "\n> Flash0 NAND dump saved on file: " + dumpPath + "\n", kReadEnd));
        EXPECT_EQ(Dump(), existing ? "an older file of that name" : "");
        EXPECT_FALSE(std::filesystem::exists(dumpPath + ".part"));
        EXPECT_TRUE(Calls().empty());
        EXPECT_EQ(host.messages.at(0), existing ? "No whole sector lies in the range, so nothing has been read.\n"
                                                  "The file " + dumpPath + " has been left as it was.\n\n"
                                                  "Check the log for the details."
                                                : Message(0));
        EXPECT_EQ(host.resets, 1);
        TearDown();
    }
}

// The earlier dump of that name, perhaps the only copy of a chip, survives the failed
// run; the sectors read before wait in "<name>.part".
TEST_F(DumpRead, AReadErrorKeepsTheEarlierDumpAndTheSectorsBeforeInThePartialFile)
{
    StartWith("chip0.sectors = 16\nfail.KestFlashRead = call 3\nerror.KestFlashRead = USB transfer failed");
    WriteFile(dumpPath, "the earlier dump");
    try {
        Read(0, 5 * kSector);
        FAIL() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "USB transfer failed.\nThe 2 whole sector/s read before are kept in " + dumpPath + ".part.");
    }
    EXPECT_EQ(Log(), Unfinished(kReadStart, "\n> Read cycle #3/5, Read Error occured at Address: 270336 (dec)\n"));
    EXPECT_EQ(Dump(), "the earlier dump");
    EXPECT_EQ(ReadFile(dumpPath + ".part"), ChipSectors(0, 2));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.steps, 2);
    EXPECT_EQ(host.resets, 0);
}

// Nothing read, nothing to point at: no empty partial file is left behind.
TEST_F(DumpRead, AReadErrorOnTheFirstSectorLeavesNoPartialFile)
{
    StartWith("chip0.sectors = 16\nfail.KestFlashRead = call 1\nerror.KestFlashRead = USB transfer failed");
    EXPECT_THROW(Read(0, 2 * kSector), KestruneError);
    EXPECT_FALSE(std::filesystem::exists(dumpPath));
    EXPECT_FALSE(std::filesystem::exists(dumpPath + ".part"));
}

TEST_F(DumpRead, AFileThatCannotBeCreatedStopsAfterTheHeader)
{
    StartWith("chip0.sectors = 16");
    dumpPath = FilePath("no-such-folder/chip0.bin");
    try {
        Read(0, kSector);
        FAIL() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_EQ(error.what(), "Cannot create file " + dumpPath + ". " + kNoSuchFile);
    }
    EXPECT_EQ(Log(), Unfinished(kReadStart, ""));
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(host.maximum, 1);
}

// A finished dump replaces the file of its name, which a folder or a device cannot be.
TEST_F(DumpRead, ATargetThatIsNoRegularFileIsRefusedBeforeTheChipIsRead)
{
#ifdef _WIN32
    const char* const targets[] = {"folder"};  // no device there is always full
#else
    const char* const targets[] = {"/dev/full", "folder"};
#endif
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        StartWith("chip0.sectors = 16");
        dumpPath = target[0] == '/' ? std::string(target) : FilePath(target);
        std::filesystem::create_directories(FilePath("folder"));
        try {
            Read(0, 3 * kSector);
            ADD_FAILURE() << "no error raised";
        } catch (const KestruneError& error) {
            const std::string reason = target[0] == '/'
                                           ? "Not a regular file"
                                           : std::make_error_code(std::errc::is_a_directory).message();
            EXPECT_EQ(std::string(error.what()), "Cannot create file " + dumpPath + ". " + reason);
        }
        EXPECT_EQ(Log(), Unfinished(kReadStart, ""));
        EXPECT_TRUE(host.messages.empty());
        EXPECT_TRUE(Calls().empty());
        TearDown();
    }
}

// The driver library in use and the log are never a dump's target: refused before the
// log block starts and before the chip is read, both files left as they were.
TEST_F(DumpRead, TheDriverLibraryAndTheLogAreRefusedAsTarget)
{
    for (const char* name : {"Kestrune.dll", "KestruneLog.txt", "./Kestrune.dll"}) {
        SCOPED_TRACE(name);
        StartWith("chip0.sectors = 16");
        WriteFile(FilePath("KestruneLog.txt"), "earlier runs\r\n");
        const std::string library = ReadFile(FilePath("Kestrune.dll"));
        dumpPath = name[0] == '.' ? name : FilePath(name);
        EXPECT_THROW(Read(0, 2 * kSector), KestruneError);
        EXPECT_EQ(Log(), "earlier runs\r\n");
        EXPECT_TRUE(ReadFile(FilePath("Kestrune.dll")) == library);
        EXPECT_FALSE(std::filesystem::exists(FilePath(name) + ".part"));
        EXPECT_TRUE(Calls().empty());
        TearDown();
    }
}

// What a read would write (the dump and its partial file) is compared with the library
// really loaded and with the log by identity: another spelling of the path, a link, or a
// log that does not exist yet are refused all the same, before anything is touched.
TEST_F(DumpRead, FilesInUseAreRecognisedByIdentity)
{
    struct Case {
        const char* target;
        const char* error;  // after the target's path
    };
    const Case cases[] = {
        {"sub/../Kestrune.dll", " is the driver library in use; a dump cannot be saved over it"},
        {"KestruneLog.txt", " is the operation log; a dump cannot be saved over it"},
        {"sub/../KestruneLog.txt", " is the operation log; a dump cannot be saved over it"},
#ifndef _WIN32
        {"linked.dll", " is the driver library in use; a dump cannot be saved over it"},
        {"lib", ".part, kept beside the dump {}, is the driver library in use; a dump cannot be saved over it"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        StartWith("chip0.sectors = 16");
        std::filesystem::create_directory(FilePath("sub"));
#ifndef _WIN32
        std::filesystem::create_hard_link(FilePath("Kestrune.dll"), FilePath("linked.dll"));
        std::filesystem::create_hard_link(FilePath("Kestrune.dll"), FilePath("lib.part"));
#endif
        const std::string library = ReadFile(FilePath("Kestrune.dll"));
        dumpPath = FilePath(c.target);
        std::string error = c.error;
        if (const std::size_t at = error.find("{}"); at != std::string::npos)
            error.replace(at, 2, dumpPath);
        try {
            Read(0, 2 * kSector);
            ADD_FAILURE() << "no error raised";
        } catch (const KestruneError& raised) {
            EXPECT_EQ(std::string(raised.what()), "The file " + dumpPath + error);
        }
        // The log is not even created: the run ends before its block starts.
        EXPECT_FALSE(std::filesystem::exists(FilePath("KestruneLog.txt")));
        EXPECT_TRUE(ReadFile(FilePath("Kestrune.dll")) == library);
        EXPECT_TRUE(Calls().empty());
        EXPECT_TRUE(host.messages.empty());
        TearDown();
    }
}

#ifndef _WIN32
TEST_F(DumpRead, ADumpCutShortKeepsOnlyTheWholeSectorsBefore)
{
    StartWith("chip0.sectors = 16");
    try {
        FileSizeLimit limit(2 * kSector + kSector / 2);
        Read(0, 4 * kSector);
        ADD_FAILURE() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot write file " + dumpPath + ".part; it keeps only the first 2 "
                                                 "sectors of " + dumpPath + " (is the disk full?)");
    }
    EXPECT_FALSE(std::filesystem::exists(dumpPath));
    EXPECT_EQ(ReadFile(dumpPath + ".part"), ChipSectors(0, 2));
    EXPECT_EQ(Log(), Unfinished(kReadStart, "\n> Read cycle #3/4, File Write Error occured at position: 270336 (dec)\n"));
}
#endif

// A read that did not finish leaves its sectors in NAME.part with a record of where they
// come from. They are never overwritten without the user's say.
class PartialRead : public DumpRead {
protected:
    // Sectors 2 to 9 of a chip with bad sectors 3 and 7; the first read ends after 3 sectors.
    static constexpr std::uint32_t kFirst = 2;
    static constexpr std::uint32_t kCount = 8;
    void StartInterrupted(bool byError)
    {
        host = FakeHost{};
        StartWith(std::string("chip0.sectors = 16\nchip0.bad_blocks = 3, 7") +
                  (byError ? "\nfail.KestFlashRead = call 4\nerror.KestFlashRead = USB transfer failed" : ""));
        host.stopAfterSteps = byError ? -1 : 3;
        try {
            ReadRange({});
            if (byError)
                ADD_FAILURE() << "no error raised";
        } catch (const KestruneError&) {
        }
        host = FakeHost{};
        MarkCalls();
    }
    DumpReadCounts ReadRange(const ReadStart& start, std::uint32_t passes = 1)
    {
        DumpRequest request{kFirst * kSector, kCount * kSector, dumpPath};
        request.passes = passes;
        return RunDumpRead(Run(), request, start);
    }
    std::string LastBlock() const
    {
        const std::string log = Log();
        return log.substr(log.rfind(Crlf("\n" + std::string(72, '-') + "\n" + kReadStart)));
    }
    static constexpr std::uint16_t kChipId = 0x00EC;  // what the simulator's chip 0 answers
};

TEST_F(PartialRead, IsKeptWithItsRecordAndNeverOverwrittenWithoutTheUsersSay)
{
    StartInterrupted(true);
    const std::string kept = ReadFile(dumpPath + ".part");
    const std::optional<PartialDump> partial = DumpFamily(dumpPath).FindPartial();
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->wholeSectors, 3u);
    EXPECT_EQ(partial->record, (PartRecord{0, 0, kFirst, kFirst + kCount, kCount, 3}));
    const std::string log = Log();

    try {
        ReadRange({});
        ADD_FAILURE() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The file " + dumpPath + ".part holds sectors 2 to 4 of Flash 0 (chip ID 0x0000) from an earlier "
                  "read, which is kept until you choose to continue that read or to start over");
    }
    EXPECT_EQ(ReadFile(dumpPath + ".part"), kept);
    EXPECT_EQ(Log(), log);
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(std::filesystem::exists(dumpPath));
    EXPECT_EQ(kept, ChipSectors(kFirst, 3));
}

// Continued, the read takes only the sectors the partial file lacks from the chip and
// ends as a read in one go does: the same dump, log block and message.
TEST_F(PartialRead, ContinuedItEndsAsAReadInOneGo)
{
    for (bool byError : {true, false}) {
        SCOPED_TRACE(byError ? "the first read failed" : "the first read was stopped");
        StartInterrupted(byError);
        const DumpReadCounts counts = ReadRange({PartialChoice::Continue, 0});
        const std::string block = LastBlock();
        const std::vector<std::string> calls = Calls();
        const std::vector<std::string> messages = host.messages;
        const int steps = host.steps;

        EXPECT_EQ(counts.badBlocks, 2u);
        EXPECT_EQ(ReadFile(dumpPath), ChipSectors(kFirst, kCount));
        EXPECT_FALSE(std::filesystem::exists(dumpPath + ".part"));
        EXPECT_FALSE(std::filesystem::exists(dumpPath + ".part.json"));
        ASSERT_EQ(calls.size(), kCount - 3);
        EXPECT_EQ(calls.front(), Call("KestFlashRead", {flash, (kFirst + 3) * kSector, kSector}, 1));
        EXPECT_EQ(host.chipMap.StateOf(3), SectorState::MarkedBad);  // known from the partial file
        EXPECT_EQ(host.chipMap.StateOf(7), SectorState::MarkedBad);

        std::filesystem::remove(dumpPath);
        host = FakeHost{};
        ReadRange({});
        EXPECT_EQ(block, LastBlock());
        EXPECT_EQ(messages, host.messages);
        EXPECT_EQ(steps, host.steps);
        EXPECT_EQ(ReadFile(dumpPath), ChipSectors(kFirst, kCount));
        EXPECT_NE(block.find(Crlf("\n> Read cycle #4/8, NAND Bad Block #1 found at Address: 405504 (dec)\n")),
                  std::string::npos);
        TearDown();
    }
}

// The record must name the chip, flash and range asked for now; else nothing is touched.
TEST_F(PartialRead, ContinuingIsRefusedWhenTheRecordDoesNotMatch)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        std::uint16_t chipId;
        std::string why;  // after the partial file's name
    };
    const Case cases[] = {
        {"another flash", [this] { host.flashIndex = 1; }, 0, " was read from Flash 0, not from Flash 1"},
        {"another chip", [] {}, 0x00DA, " was read from a chip with the ID 0x0000, not 0x00DA"},
        {"another range",
         [this] { DumpFamily(dumpPath).WritePartRecord({0, 0, 1, 9, 8, 3}); },
         0, " holds a read of sectors 1 to 8 (8 in the log's count), not of sectors 2 to 9 (8 in the log's count)"},
        {"another count in the log",
         [this] { DumpFamily(dumpPath).WritePartRecord({0, 0, kFirst, kFirst + kCount, kCount + 1, 3}); }, 0,
         " holds a read of sectors 2 to 9 (9 in the log's count), not of sectors 2 to 9 (8 in the log's count)"},
        {"two passes, continued with one",
         [this] { DumpFamily(dumpPath).WritePartRecord({0, 0, kFirst, kFirst + kCount, kCount, 3, 2}); }, 0,
         " holds two reads that agree on each sector, not one read of each sector; a continued read would hold "
         "sectors checked in two ways"},
        {"no record", [this] { std::filesystem::remove(dumpPath + ".part.json"); }, 0,
         " has no record of the chip and range its sectors come from"},
        {"an unreadable record", [this] { WriteFile(dumpPath + ".part.json", "{\"chip_id\": "); }, 0,
         " has a record that is not usable (@.part.json: it is not a JSON object)"},
        {"a chip ID past 16 bits",
         [this] {
             WriteFile(dumpPath + ".part.json", "{\"chip_id\": 65709, \"flash\": 0, \"first_sector\": 2, "
                                                "\"end_sector\": 10, \"cycle_count\": 8, \"sectors\": 3}");
         },
         0xAD, " has a record that is not usable (@.part.json: \"chip_id\" is not a number from 0 to 65535)"},
        {"fewer sectors than recorded",
         [this] { std::filesystem::resize_file(dumpPath + ".part", 2 * kSector + 5); }, 0,
         " holds 2 whole sector/s, fewer than the 3 its record names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartInterrupted(true);
        c.change();
        const std::string kept = ReadFile(dumpPath + ".part");
        const std::string log = Log();
        try {
            ReadRange({PartialChoice::Continue, c.chipId});
            ADD_FAILURE() << "no error raised";
        } catch (const KestruneError& error) {
            std::string why = c.why;  // '@': the dump's name, known only once the case has started
            if (why.find('@') != std::string::npos)
                why.replace(why.find('@'), 1, dumpPath);
            EXPECT_EQ(std::string(error.what()), "The read cannot be continued: " + dumpPath + ".part" + why);
        }
        EXPECT_EQ(ReadFile(dumpPath + ".part"), kept);
        EXPECT_EQ(Log(), log);
        EXPECT_TRUE(Calls().empty());
        TearDown();
    }
}

// Starting over discards the partial file and its record and reads the whole range; a
// record left without its partial file describes nothing and goes too.
TEST_F(PartialRead, StartingOverReadsTheWholeRange)
{
    StartInterrupted(true);
    ReadRange({PartialChoice::StartOver, kChipId});
    EXPECT_EQ(Calls().size(), kCount);
    EXPECT_EQ(ReadFile(dumpPath), ChipSectors(kFirst, kCount));
    EXPECT_FALSE(std::filesystem::exists(dumpPath + ".part"));
    EXPECT_FALSE(std::filesystem::exists(dumpPath + ".part.json"));

    DumpFamily(dumpPath).WritePartRecord({kChipId, 0, kFirst, kFirst + kCount, kCount, 3});
    ReadRange({});
    EXPECT_FALSE(std::filesystem::exists(dumpPath + ".part.json"));
    // Continue without a partial file is a read in one go.
    ReadRange({PartialChoice::Continue, kChipId});
    EXPECT_EQ(ReadFile(dumpPath), ChipSectors(kFirst, kCount));
}

// Each value of the record must have its type and range, as the manifest's: a value cut
// to fit would pass the chip check with another chip's ID, or count sectors never read.
// A record from before the passes were kept names none: its sectors were read once.
TEST_F(PartialRead, TheRecordIsTakenOnlyWithItsTypesAndRanges)
{
    StartWith("chip0.sectors = 16");
    WriteFile(dumpPath + ".part", ChipSectors(kFirst, 3));
    const std::string good =
        R"({"chip_id": 236, "flash": 1, "first_sector": 2, "end_sector": 10, "cycle_count": 8, "sectors": 3)";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"chip_id": 65709, "flash": 1, "first_sector": 2, "end_sector": 10, "cycle_count": 8, "sectors": 3})",
         "\"chip_id\" is not a number from 0 to 65535"},
        {R"({"chip_id": 236, "flash": 1, "first_sector": 2, "end_sector": 10, "cycle_count": 8, "sectors": -1})",
         "\"sectors\" is not a number from 0 to 8"},
        {R"({"chip_id": 236, "flash": 1, "first_sector": 0.7, "end_sector": 10, "cycle_count": 8, "sectors": 3})",
         "\"first_sector\" is not a number from 0 to 4294967295"},
        {R"({"chip_id": 236, "flash": 1, "first_sector": 2, "end_sector": 10, "cycle_count": 8, "sectors": 9})",
         "\"sectors\" is not a number from 0 to 8"},
        {R"({"chip_id": 236, "flash": 1, "first_sector": 2, "end_sector": 1, "cycle_count": 8, "sectors": 0})",
         "\"end_sector\" is not a number from 2 to 4294967295"},
        {R"({"chip_id": 236, "flash": 2, "first_sector": 2, "end_sector": 10, "cycle_count": 8, "sectors": 3})",
         "\"flash\" is not a number from 0 to 1"},
        {R"({"chip_id": "236", "flash": 1, "first_sector": 2, "end_sector": 10, "cycle_count": 8, "sectors": 3})",
         "\"chip_id\" is not a number from 0 to 65535"},
        {R"({"chip_id": 236, "flash": 1, "first_sector": 2, "end_sector": 10, "sectors": 3})",
         "it has no \"cycle_count\""},
        {good + R"(, "passes": 3})", "\"passes\" is not a number from 1 to 2"},
        {good + R"(, "passes": 0})", "\"passes\" is not a number from 1 to 2"},
        {"[1, 2]", "it is not a JSON object"},
        {good + "}", ""},
        {good + R"(, "passes": 2})", ""},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(text);
        WriteFile(dumpPath + ".part.json", text);
        const std::optional<PartialDump> partial = DumpFamily(dumpPath).FindPartial();
        ASSERT_TRUE(partial.has_value());
        EXPECT_EQ(partial->recordProblem, problem);
        EXPECT_EQ(partial->record.has_value(), problem.empty());
        if (partial->record) {
            const std::uint32_t passes = text.find("\"passes\": 2") != std::string::npos ? 2 : 1;
            EXPECT_EQ(*partial->record, (PartRecord{0xEC, 1, 2, 10, 8, 3, passes}));
        }
    }
}

// A read of one pass cannot continue two, nor two one: the dump would hold sectors
// checked in two ways.
TEST_F(PartialRead, ContinuingWithOtherPassesIsRefused)
{
    StartInterrupted(true);
    const std::string kept = ReadFile(dumpPath + ".part");
    try {
        ReadRange({PartialChoice::Continue, 0}, 2);
        ADD_FAILURE() << "no error raised";
    } catch (const KestruneError& error) {
        EXPECT_EQ(std::string(error.what()), "The read cannot be continued: " + dumpPath +
                                                 ".part holds one read of each sector, not two reads that agree on "
                                                 "each sector; a continued read would hold sectors checked in two "
                                                 "ways");
    }
    EXPECT_EQ(ReadFile(dumpPath + ".part"), kept);
    EXPECT_TRUE(Calls().empty());
}

// Continued, a read takes exactly the sectors its record vouches for: what lies after
// them (here the zeros a power loss can leave) is cut and read again.
TEST_F(PartialRead, ContinuedItTakesOnlyTheSectorsItsRecordVouchesFor)
{
    StartInterrupted(true);
    WriteFile(dumpPath + ".part", ReadFile(dumpPath + ".part") + std::string(5 * kSector, '\0'));
    const DumpReadCounts counts = ReadRange({PartialChoice::Continue, 0});
    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), kCount - 3);
    EXPECT_EQ(calls.front(), Call("KestFlashRead", {flash, (kFirst + 3) * kSector, kSector}, 1));
    EXPECT_EQ(ReadFile(dumpPath), ChipSectors(kFirst, kCount));
    EXPECT_EQ(counts.badBlocks, 2u);
}

// The record as it stands while the writer's thread may be renaming a new one over it: on
// Windows a file that is being replaced cannot be opened for that moment, and there is
// always a record (the read writes its first one before any sector).
std::string ReadRecordBeingReplaced(const std::string& name)
{
    std::string record = ReadFile(name);
    for (int attempt = 0; record.empty() && attempt < 1000; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        record = ReadFile(name);
    }
    return record;
}

// The record is rewritten as the read goes, every two seconds of the run's clock, each time
// after the sectors it counts: a read killed at any point, with whatever a power loss left
// after its sectors, continues into the dump a read in one go makes.
TEST_F(PartialRead, AReadKilledAnywhereLosesOnlyItsLastSecondsNeverCorrectness)
{
    StartWith("chip0.sectors = 16\nchip0.bad_blocks = 3, 7");
    struct Snapshot {
        std::string part;
        std::string record;
    };
    std::vector<Snapshot> snapshots;
    host.now = [this] { return SteadyClock::time_point{} + std::chrono::seconds(host.steps); };  // a second a sector
    host.onProcessEvents = [&](FakeHost&, int call) {
        if (call % 2 == 0)  // once the sector is written and counted
            snapshots.push_back({ReadFile(dumpPath + ".part"), ReadRecordBeingReplaced(dumpPath + ".part.json")});
    };
    ReadRange({});
    ASSERT_EQ(snapshots.size(), kCount);
    EXPECT_EQ(ReadFile(dumpPath), ChipSectors(kFirst, kCount));

    for (std::uint32_t done = 1; done <= kCount; ++done) {
        SCOPED_TRACE("killed after " + std::to_string(done) + " sectors");
        host = FakeHost{};
        std::filesystem::remove(dumpPath);
        WriteFile(dumpPath + ".part", snapshots[done - 1].part + std::string(2 * kSector, '\x5A'));
        WriteFile(dumpPath + ".part.json", snapshots[done - 1].record);
        const std::optional<PartialDump> partial = DumpFamily(dumpPath).FindPartial();
        ASSERT_TRUE(partial && partial->record);
        const std::uint32_t vouched = partial->record->sectors;
        EXPECT_LE(vouched, done);
        // Records go to the disk on a thread of their own, each one waited for when the
        // next is due: the one on the disk is at most two intervals behind.
        EXPECT_LE(done - vouched, 4u);
        MarkCalls();
        ReadRange({PartialChoice::Continue, 0});
        EXPECT_EQ(Calls().size(), kCount - vouched);
        EXPECT_EQ(ReadFile(dumpPath), ChipSectors(kFirst, kCount));
    }
}

// A partial file that already holds the whole range (the last rename failed) is recorded as
// complete, and completes with no read at all.
TEST_F(PartialRead, AWholeRangeWhoseRenameFailedCompletesWithNoRead)
{
    StartWith("chip0.sectors = 16\nchip0.bad_blocks = 3, 7");
    host.onProcessEvents = [this](FakeHost& h, int call) {
        if (call == 2 * static_cast<int>(kCount)) {  // the last sector is in: a folder takes the dump's name
            std::filesystem::create_directory(dumpPath);
            WriteFile(dumpPath + "/in the way", "");
            (void)h;
        }
    };
    EXPECT_THROW(ReadRange({}), KestruneError);
    std::filesystem::remove_all(dumpPath);
    const std::optional<PartialDump> partial = DumpFamily(dumpPath).FindPartial();
    ASSERT_TRUE(partial && partial->record);
    EXPECT_EQ(partial->record->sectors, kCount);

    host = FakeHost{};
    MarkCalls();
    const DumpReadCounts counts = ReadRange({PartialChoice::Continue, 0});
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(counts.badBlocks, 2u);
    EXPECT_EQ(ReadFile(dumpPath), ChipSectors(kFirst, kCount));
    EXPECT_FALSE(std::filesystem::exists(dumpPath + ".part"));
    EXPECT_FALSE(std::filesystem::exists(dumpPath + ".part.json"));
    EXPECT_EQ(host.messages, std::vector<std::string>{Message(2)});
}

TEST_F(DumpRead, TwoRunsAppendTwoBlocks)
{
    StartWith("chip0.sectors = 16");
    Read(0, kSector);
    Read(0, 0);
    const std::string block = Block(kReadStart, "\n> Flash0 NAND dump saved on file: " + dumpPath + "\n", kReadEnd);
    EXPECT_EQ(Log(), block + block);
    EXPECT_EQ(host.messages.size(), 2u);
}

TEST_F(DumpRead, ATrailerCarriesTheDateTakenAfterTheLoop)
{
    StartWith("chip0.sectors = 16");
    stamps = {{"12/31/24", "23:59:59"}, {"01/01/25", "00:00:02"}};
    Read(0, kSector);
    EXPECT_NE(Log().find("START DUMP READING PROCESS: 12/31/24 (23:59:59) - Tolvarn 1.41\r\n"), std::string::npos);
    EXPECT_NE(Log().find("END DUMP READING PROCESS: 01/01/25 (00:00:02)\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kest::test
