// Every subcommand through the real executable against the simulated programmer: what
// it prints, and the exit code a script goes by.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <sstream>

#include "CliFolder.h"

namespace kest::test {
namespace {

// One row of a table run by RunCases: the settings go after kSmallChips into the simulator's
// configuration, the arguments go to the executable, and the exit code and standard output must
// match exactly.
struct SubcommandCase {
    const char* name;
    std::string settings;  // after kSmallChips
    std::vector<std::string> args;
    // The exit codes these tables expect: 0 for success, 1 when the operation found a problem on
    // the chip, 2 when a read is refused before it starts, 3 for a library, connection or driver
    // error.
    int code;
    std::string out;
    // Checked by ExpectStandardError, line by line; an empty string means standard error must stay
    // empty.
    std::string err;  // the error line, and before it how each progress line begins
    // Zero writes no file. A write or verify case reads d.bin and needs this set, for example 3
    // for the write of sectors 1 and 2.
    std::uint32_t dumpSectors = 0;  // a d.bin of this many sectors is there first
};

#ifdef _WIN32
// Only the message for a missing library uses it, where the path is shown as given with this
// prefix.
const std::string kWorkingFolder = ".\\";  // the library path's prefix, with the platform's separator
#else
const std::string kWorkingFolder = "./";
#endif

// Progress lines carry a measured rate after the sectors: compared up to the sectors.
void ExpectStandardError(const std::string& err, const std::string& expected, const char* name)
{
    // Each expected line is used as a prefix of the line read at the same place, so a progress
    // line matches whatever rate follows its sector count.
    std::istringstream got(err);
    std::istringstream want(expected);
    std::string line;
    std::string prefix;
    while (std::getline(want, prefix)) {
        // ASSERT ends the helper at the first missing line, so no later prefix is compared against
        // nothing.
        ASSERT_TRUE(std::getline(got, line)) << name << ": no line for " << prefix;
        EXPECT_EQ(line.substr(0, prefix.size()), prefix) << name;
        // rfind at position 0 is a starts-with test. Error lines from the executable carry no
        // measured part, so they must match in full.
        if (prefix.rfind("marrowfen-cli: ", 0) == 0) {
            EXPECT_EQ(line, prefix) << name;
        }
    }
    // Any line left over, such as an extra progress line or a second error, fails the case.
    EXPECT_FALSE(std::getline(got, line)) << name << ": more on standard error: " << line;
}

// Each case runs in a fresh simulated folder, so no file, journal entry or setting carries from
// one case to the next. A test that needs a library lacking an entry point passes it as the second
// argument.
void RunCases(const std::vector<SubcommandCase>& cases, const std::string& library = SimLibraryPath())
{
    for (const SubcommandCase& c : cases) {
        // Destroyed at the end of each iteration, so the folder lasts for exactly one case.
        SimFolder folder(kSmallChips + c.settings, library);
        if (c.dumpSectors > 0)
            WriteDump("d.bin", c.dumpSectors);
        // Runs after the dump is written, because write and verify read d.bin when they start.
        CliRun run = RunCli(c.args);
        // Standard error is printed with a wrong code because it usually holds the reason.
        EXPECT_EQ(run.code, c.code) << c.name << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << c.name;
        ExpectStandardError(run.err, c.err, c.name);
        // Whatever happened, the session was closed: the library unloaded after the
        // connection, which the window's Disconnect closes last.
        std::vector<std::string> journal = folder.JournalNames();
        // Only a run that opened the connection must close it, and exactly once. A run that stops
        // earlier, for example for a missing library, has no close to check.
        if (std::count(journal.begin(), journal.end(), "KestUsbOpen") > 0) {
            EXPECT_EQ(std::count(journal.begin(), journal.end(), "KestUsbClose"), 1) << c.name;
        }
    }
}

// The percentages round down: 1 of 8 sectors prints 12%, 3 of 8 prints 37%. In flash 0's range,
// sector 5 is the bad block: read counts it, erase from address 540672 (sector 4, at 135168 bytes
// a sector) for 2 sectors skips it, and the scan of sectors 3 to 6 reports it.
TEST(Subcommands, PrintTheirResultAndExitZero)
{
    RunCases({
        {"info", "", {"info"}, 0,
         "Device Count: 1\nDLL Version: 2.1.0.7\nDriver Version: 3.0.1.12\nPLD ID: NAND x8 single\n"
         "Loader Version: 1.10\nPLD status: Programmed\n"
         "Flash 0: Flash ID: 0x00EC; Flash full name: Samsung K9F1G08U0B 128MB; Flash product name: K9F1G08; "
         "Flash supported: Yes; Productor supported: Yes\n"
         "Flash 1: Flash ID: 0x00AD; Flash full name: Hynix HY27UF081G2A 128MB; Flash product name: HY27UF081G2A; "
         "Flash supported: Yes; Productor supported: Yes\n",
         ""},
        {"size", "", {"size", "--flash", "1"}, 0, "Device Size is 2162688\n", ""},
        {"blank", "", {"blank", "--flash", "1"}, 0, "Device is Blank!\n", ""},
        {"reset", "", {"reset", "--flash", "0"}, 0, "Reset OK!\n", ""},
        {"counter", "", {"counter", "--flash", "0"}, 0, "Status: Ready; Times: 1000; Time: 41.6uS; Value: 5A\n", ""},
        {"reset-pld", "", {"reset-pld"}, 0, "PLD reset done.\n", ""},
        {"reset-programmer", "", {"reset-programmer"}, 0, "Programmer reset done.\n", ""},
        {"dev-enter", "", {"dev-enter"}, 0, "DevEnter done!\n", ""},
        {"dev-exit", "", {"dev-exit"}, 0, "DevExit done!\n", ""},
        {"set-timeout", "", {"set-timeout", "--rx", "1000", "--tx", "250"}, 0,
         "Timeout set: Rx timeout 1000, Tx timeout 250.\n", ""},
        {"read", "", {"read", "--flash", "0", "--sectors", "8", "d.bin"}, 0,
         "NAND Dump has been created! 1 bad block/s has been counted." + kCheckLog,
         "read: 12% (1 / 8 sectors\nread: 25% (2 / 8 sectors\nread: 37% (3 / 8 sectors\nread: 50% (4 / 8 sectors\n"
         "read: 62% (5 / 8 sectors\nread: 75% (6 / 8 sectors\nread: 87% (7 / 8 sectors\nread: 100% (8 / 8 sectors\n"},
        {"write", "", {"write", "--flash", "1", "--first", "1", "--sectors", "2", "d.bin"}, 0,
         "NAND Dump has been restored! 0 NAND bad block/s has been skipped. 0 File Dump bad block/s has been "
         "skipped. 0 NAND Write Error/s has occured." + kCheckLog,
         "write: 50% (1 / 2 sectors\nwrite: 100% (2 / 2 sectors\n", 3},
        {"erase", "", {"erase", "--flash", "0", "--address", "540672", "--sectors", "2"}, 0,
         "1 Sector/s Erased. 1 bad block/s has been skipped. 0 NAND Erase Error/s has occured." + kCheckLog,
         "erase: 50% (1 / 2 sectors\nerase: 100% (2 / 2 sectors\n"},
        {"erase, bad blocks counted", "", {"erase", "--flash", "0", "--first", "5", "--sectors", "1", "--no-skip-bad-blocks"}, 0,
         "1 Sector/s Erased. 1 bad block/s has been counted. 0 NAND Erase Error/s has occured." + kCheckLog,
         "erase: 100% (1 / 1 sectors\n"},
        // Finding bad blocks is what a scan is for, not a failure.
        {"scan with a bad block", "", {"scan", "--flash", "0", "--first", "3", "--sectors", "4"}, 0,
         "Bad block scan done: 4 sectors scanned, 1 bad block/s found. Bad blocks: sector 5." + kCheckLog,
         "scan: 25% (1 / 4 sectors\nscan: 50% (2 / 4 sectors\nscan: 75% (3 / 4 sectors\nscan: 100% (4 / 4 sectors\n"},
        // The bytes are taken as the dialogs take them: the sectors the range reaches into.
        {"scan of a range in bytes", "", {"scan", "--flash", "1", "--address", "135000", "--bytes", "135500"}, 0,
         "Bad block scan done: 2 sectors scanned, 0 bad block/s found." + kCheckLog,
         "scan: 50% (1 / 2 sectors\nscan: 100% (2 / 2 sectors\n"},
    });
}

// Exit 1 means the command ran to its end but the chip did not meet the expectation. The output is
// still the full result line, and the error counts say what failed.
TEST(Subcommands, ExitOneWhenTheOperationFoundAProblem)
{
    RunCases({
        {"not blank", "", {"blank", "--flash", "0"}, 1, "Device is not Blank!\n", ""},
        {"failed erase", "chip0.erase_fails = 1", {"erase", "--flash", "0", "--sectors", "2"}, 1,
         "1 Sector/s Erased. 0 bad block/s has been skipped. 1 NAND Erase Error/s has occured." + kCheckLog,
         "erase: 50% (1 / 2 sectors\nerase: 100% (2 / 2 sectors\n"},
        {"failed write", "fail.KestFlashWrite = call 2", {"write", "--flash", "1", "--sectors", "2", "d.bin"}, 1,
         "NAND Dump has been restored! 0 NAND bad block/s has been skipped. 0 File Dump bad block/s has been "
         "skipped. 1 NAND Write Error/s has occured." + kCheckLog,
         "write: 50% (1 / 2 sectors\nwrite: 100% (2 / 2 sectors\n", 2},
        // Without Write Verify a write over a sector whose erase failed succeeds; the
        // erase error alone makes the restore a failure.
        {"failed erase in a write", "chip0.erase_fails = 1",
         {"write", "--flash", "0", "--sectors", "2", "--no-write-verify", "d.bin"}, 1,
         "NAND Dump has been restored! 0 NAND bad block/s has been skipped. 0 File Dump bad block/s has been "
         "skipped. 0 NAND Write Error/s has occured. 1 NAND Erase Error/s has occured." + kCheckLog,
         "write: 50% (1 / 2 sectors\nwrite: 100% (2 / 2 sectors\n", 2},
        {"Dev mode never entered", "dev_enter_states = 0x80", {"dev-enter"}, 1, "DevEnter failed!\n", ""},
        {"counter time-out", "counter.timed_out = 1", {"counter", "--flash", "1"}, 1, "Status: Time Out\n", ""},
    });
}

// Exit 3 leaves standard output empty and prints one line prefixed with the program name. The
// driver's own text "Flash is busy" gains a full stop. A failed read names the sector's start
// address: the second sector is at 135168, the third at 270336.
TEST(Subcommands, ExitThreeOnALibraryConnectionOrDriverError)
{
    RunCases({
        {"driver error, with the error box's full stop",
         "fail.KestFlashGetDeviceSize = always\nerror.KestFlashGetDeviceSize = Flash is busy", {"size", "--flash", "0"},
         3, "", "marrowfen-cli: Flash is busy.\n"},
        {"verify: read error in the second sector", "fail.KestFlashRead = call 2",
         {"verify", "--flash", "1", "--sectors", "2", "d.bin"}, 3, "",
         "verify: 50% (1 / 2 sectors\nmarrowfen-cli: KestFlashRead failed at address 135168.\n", 2},
        {"scan: read error in the first sector", "fail.KestFlashRead = call 1", {"scan", "--flash", "1"}, 3, "",
         "marrowfen-cli: KestFlashRead failed at address 0.\n"},
        {"read error in the third sector", "fail.KestFlashRead = call 3", {"read", "--flash", "0", "d.bin"}, 3, "",
         "read: 12% (2 / 16 sectors\nmarrowfen-cli: KestFlashRead failed at address 270336. The 2 whole sector/s read before are kept in "
         "d.bin.part.\n"},
        {"no programmer attached", "device_count = 0", {"info"}, 3, "",
         "marrowfen-cli: No Kestrune programmer is attached.\n"},
        {"product not supported", "chip1.prod_supported = 0", {"reset", "--flash", "1"}, 3, "",
         "marrowfen-cli: Flash 1 cannot be used: the driver does not support its product.\n"},
        {"chip not supported: no flash object", "chip1.supported = 0", {"size", "--flash", "1"}, 3, "",
         "marrowfen-cli: Flash 1 cannot be used: the driver made no flash object for it.\n"},
        {"no library there", "", {"info", "--library", "Missing.dll"}, 3, "",
         "marrowfen-cli: File " + kWorkingFolder + "Missing.dll doesn't exists!\n"},
        {"the working folder's library by default, beside a --library", "", {"--library", "./Kestrune.dll", "size", "--flash", "0"}, 0,
         "Device Size is 2162688\n", ""},
    });
}

// Each run loads a simulated library lacking one entry point. The error names the missing
// function; the size command fails for lack of KestUsbSelectFlash, the entry point it uses to
// choose a chip.
TEST(Subcommands, ALibraryWithoutTheCommandsEntryPointIsAnError)
{
    RunCases({{"read", "", {"read", "--flash", "0", "d.bin"}, 3, "",
               "marrowfen-cli: The driver library does not provide KestFlashRead.\n"}},
             SimVariantWithout("KestFlashRead"));
    RunCases({{"counter", "", {"counter", "--flash", "0"}, 3, "",
               "marrowfen-cli: The driver library does not provide KestCounterStart.\n"}},
             SimVariantWithout("KestCounterStart"));
    RunCases({{"chip choice", "", {"size", "--flash", "0"}, 3, "",
               "marrowfen-cli: The driver library does not provide KestUsbSelectFlash.\n"}},
             SimVariantWithout("KestUsbSelectFlash"));
}

std::string Hex(unsigned char byte)
{
    // Five bytes hold "0x", two digits and the terminating NUL.
    char text[5];
    // Uppercase digits, matching the executable's "expected" and "found" values in the mismatch
    // line.
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// A dump verifies against the chip it came from, its bad block skipped; one flipped
// byte is then named exactly, and the exit code tells the two apart.
TEST(Subcommands, VerifyMatchesADumpAndNamesTheFirstMismatch)
{
    SimFolder folder(kSmallChips);
    // Reading first gives a dump that matches the chip, bad block included, so the verify below
    // has something known to compare.
    ASSERT_EQ(RunCli({"read", "--flash", "0", "--sectors", "8", "d.bin"}).code, 0);
    CliRun match = RunCli({"verify", "--flash", "0", "--sectors", "8", "d.bin"});
    EXPECT_EQ(match.code, 0) << match.err;
    // Eight sectors minus sector 5, skipped as a bad block on both sides, leaves 7 compared.
    EXPECT_EQ(match.out, "Chip and file match: 7 sectors compared, 1 skipped as bad blocks. Bad blocks on the chip: "
                         "sector 5. Bad blocks in the file: sector 5." + kCheckLog);

    std::string dump = ReadFile("d.bin");
    // Pages are 2112 bytes, so page 2 of sector 3 starts 4224 bytes into the sector. Byte 100
    // falls in the data area, as the message below says.
    const std::size_t at = 3 * kSector + 2 * 2112 + 100;  // sector 3, page 2, byte 100
    const unsigned char found = static_cast<unsigned char>(dump[at]);
    // Flipping bit 0x10 in the file leaves the chip unchanged, so the file now expects found ^
    // 0x10 while the chip still gives found.
    dump[at] = static_cast<char>(found ^ 0x10);
    WriteFile("d.bin", dump);
    CliRun mismatch = RunCli({"verify", "--flash", "0", "--sectors", "8", "d.bin"});
    EXPECT_EQ(mismatch.code, 1) << mismatch.err;
    // The direction depends on the original bit. If found has 0x10 set, the chip reads 1 where the
    // file now holds 0, which counts as not programmed; otherwise the reverse.
    const std::string bitDirections = (found & 0x10) != 0
                                          ? "0 bit/s read as 0 where the file holds 1 (cells not erased), 1 bit/s "
                                            "read as 1 where the file holds 0 (cells not programmed)"
                                          : "1 bit/s read as 0 where the file holds 1 (cells not erased), 0 bit/s "
                                            "read as 1 where the file holds 0 (cells not programmed)";
    // Exactly one sector and one byte differ, and exit 1 separates this from the match above,
    // which exited 0.
    EXPECT_EQ(mismatch.out, "Chip and file differ: 1 of 7 sectors compared differ in 1 byte/s, 1 skipped as bad "
                            "blocks. Bit errors: " + bitDirections + ". First mismatch: sector 3, page 2, byte 100 "
                            "(data area), file offset " + std::to_string(at) + ", expected " +
                                Hex(found ^ 0x10) + ", found " + Hex(found) + ". Bad blocks on the chip: sector 5. "
                                "Bad blocks in the file: sector 5." + kCheckLog);
    const std::string log = folder.Log();
    EXPECT_NE(log.find("START DUMP VERIFYING PROCESS: "), std::string::npos);
    // The log gives a mismatch at the start address of its sector, 3 * kSector here, not at the
    // byte's own offset.
    EXPECT_NE(log.find("Mismatch #1 at Address: " + std::to_string(3 * kSector)), std::string::npos);
    EXPECT_NE(log.find("END DUMP VERIFYING PROCESS: "), std::string::npos);
}

// A read that failed keeps its sectors. The next read of that name refuses to touch
// them until told to continue or to start over; continued, it gives the dump, result
// and digest of a read in one go.
TEST(Subcommands, AnUnfinishedReadIsContinuedOrStartedOver)
{
    // One KestFlashRead is made per sector, so failing the fourth call stops the read after
    // sectors 0 to 2. The expected size of d.bin.part below shows this.
    SimFolder folder(kSmallChips + std::string("fail.KestFlashRead = call 4\n"));
    EXPECT_EQ(RunCli({"read", "--flash", "0", "--sectors", "8", "d.bin"}).code, 3);
    const std::string kept = ReadFile("d.bin.part");
    EXPECT_EQ(kept.size(), 3u * kSector);

    // With neither --resume nor --restart, the read stops with exit 2. The chip ID 0x00EC in the
    // message is flash 0's ID, as info prints it.
    CliRun refused = RunCli({"read", "--flash", "0", "--sectors", "8", "d.bin"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err, "marrowfen-cli: The file d.bin.part holds sectors 0 to 2 of Flash 0 (chip ID 0x00EC) from "
                           "an earlier read: --resume continues that read, --restart discards it and reads the whole "
                           "range anew.\n");
    // The record stores the flash number, and a resume from a different flash is refused.
    CliRun otherChip = RunCli({"read", "--flash", "1", "--sectors", "8", "--resume", "d.bin"});
    EXPECT_EQ(otherChip.code, 2);
    EXPECT_EQ(otherChip.err, "marrowfen-cli: The read cannot be continued: d.bin.part was read from Flash 0, not from "
                             "Flash 1; --restart reads the whole range anew.\n");
    // The two flags contradict each other and are refused together.
    EXPECT_EQ(RunCli({"read", "--flash", "0", "--resume", "--restart", "d.bin"}).code, 2);
    // The record stores one pass; continuing with --passes 2 would mix sectors checked in two
    // ways, so this is refused.
    CliRun otherPasses = RunCli({"read", "--flash", "0", "--sectors", "8", "--passes", "2", "--resume", "d.bin"});
    EXPECT_EQ(otherPasses.code, 2);
    EXPECT_EQ(otherPasses.err, "marrowfen-cli: The read cannot be continued: d.bin.part holds one read of each sector, "
                               "not two reads that agree on each sector; a continued read would hold sectors checked "
                               "in two ways; --restart reads the whole range anew.\n");
    // A record that is not usable is refused before any sector is read, also when the
    // range is known only once the chip has told its size.
    const std::string record = ReadFile("d.bin.part.json");
    // "sectors" must lie from 0 to end_sector minus first_sector, here 0 to 8; -1 makes the record
    // unusable. The real record is kept and restored below.
    WriteFile("d.bin.part.json", R"({"chip_id": 236, "flash": 0, "first_sector": 0, "end_sector": 8, )"
                                 R"("cycle_count": 8, "sectors": -1})");
    // Counts every KestFlashRead in the journal, to prove the refusals below read nothing.
    const auto reads = [&] {
        const std::vector<std::string> names = folder.JournalNames();
        return std::count(names.begin(), names.end(), "KestFlashRead");
    };
    const auto readsBefore = reads();
    // The second argument list gives no --sectors, so the range is known only once the chip
    // reports its size. It must still be refused before any sector is read.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"read", "--flash", "0", "--sectors", "8", "--resume", "d.bin"},
          std::vector<std::string>{"read", "--flash", "0", "--resume", "d.bin"}}) {
        CliRun badRecord = RunCli(args);
        EXPECT_EQ(badRecord.code, 2) << args.size();
        EXPECT_EQ(badRecord.err, "marrowfen-cli: The read cannot be continued: d.bin.part has a record that is not "
                                 "usable (d.bin.part.json: \"sectors\" is not a number from 0 to 8); --restart "
                                 "reads the whole range anew.\n");
    }
    EXPECT_EQ(reads(), readsBefore);
    WriteFile("d.bin.part.json", record);
    // A refused resume changes neither the partial file nor creates the dump.
    EXPECT_TRUE(ReadFile("d.bin.part") == kept);
    EXPECT_FALSE(std::filesystem::exists("d.bin"));

    // The new settings drop the read failure, and the journal line stays first, so the calls
    // counted below are still recorded.
    WriteFile("KestruneSim.ini", "journal = calls.journal\n" + std::string(kSmallChips));
    const std::size_t callsBefore = folder.JournalNames().size();
    CliRun resumed = RunCli({"--json", "read", "--flash", "0", "--sectors", "8", "--resume", "d.bin"});
    EXPECT_EQ(resumed.code, 0) << resumed.err;
    const std::vector<std::string> names = folder.JournalNames();
    // Five reads cover sectors 3 to 7; sectors 0 to 2 come from d.bin.part.
    EXPECT_EQ(std::count(names.begin() + static_cast<std::ptrdiff_t>(callsBefore), names.end(), "KestFlashRead"), 5);
    // The partial file is removed once the dump is complete.
    EXPECT_FALSE(std::filesystem::exists("d.bin.part"));
    CliRun oneGo = RunCli({"--json", "read", "--flash", "0", "--sectors", "8", "d.bin"});
    EXPECT_EQ(oneGo.code, 0) << oneGo.err;
    // Both runs use --json, so the whole output can be compared, digest included.
    EXPECT_EQ(resumed.out, oneGo.out);  // the same figures, sectors and digest included

    // A partial file without its record cannot be continued; starting over reads anew.
    WriteFile("d.bin.part", kept);
    // Without d.bin.part.json, nothing tells which chip and range the kept sectors belong to, so a
    // resume is refused with exit 2.
    CliRun noRecord = RunCli({"read", "--flash", "0", "--sectors", "8", "--resume", "d.bin"});
    EXPECT_EQ(noRecord.code, 2);
    EXPECT_EQ(noRecord.err, "marrowfen-cli: The read cannot be continued: d.bin.part has no record of the chip and "
                            "range its sectors come from; --restart reads the whole range anew.\n");
    // --restart succeeds without the record, and the dump it leaves holds all 8 sectors.
    EXPECT_EQ(RunCli({"read", "--flash", "0", "--sectors", "8", "--restart", "d.bin"}).code, 0);
    EXPECT_FALSE(std::filesystem::exists("d.bin.part"));
    EXPECT_EQ(ReadFile("d.bin").size(), 8u * kSector);
}

// A whole chip read and written back: the same chip again, also through its bad blocks.
TEST(Subcommands, ReadThenWriteRoundTripsAChip)
{
    // Flash 1 becomes 24 sectors long with sector 7 bad, so the whole-chip read, erase and write
    // cover that bad block.
    SimFolder folder(kSmallChips + std::string("chip1.sectors = 24\nchip1.bad_blocks = 7\n"));
    const std::string bytes = std::to_string(24 * kSector);
    WriteDump("pattern.bin", 3, '\x3C');
    ASSERT_EQ(RunCli({"write", "--flash", "1", "--sectors", "3", "pattern.bin"}).code, 0);
    // The range is given in bytes, 24 * kSector from address 0, so the chip is read whole.
    ASSERT_EQ(RunCli({"read", "--flash", "1", "--address", "0", "--bytes", bytes, "d.bin"}).code, 0);
    const std::string dump = ReadFile("d.bin");
    ASSERT_EQ(dump.size(), 24u * kSector);
    EXPECT_EQ(dump.substr(0, 3 * kSector), std::string(3 * kSector, '\x3C'));
    // Offset 2048 of sector 7's first page is zero in the dump; the bad block's contents are kept
    // as read.
    EXPECT_EQ(dump[7 * kSector + 2048], '\0');

    // The erase comes first, so the write back starts from an erased chip and the reread checks
    // only what the write put there.
    ASSERT_EQ(RunCli({"erase", "--flash", "1", "--sectors", "24"}).code, 0);
    CliRun back = RunCli({"write", "--flash", "1", "--address", "0", "--bytes", bytes, "d.bin"});
    EXPECT_EQ(back.code, 0) << back.err;
    ASSERT_EQ(RunCli({"read", "--flash", "1", "--bytes", bytes, "again.bin"}).code, 0);
    // The second read must equal the first byte for byte, sector 7 included.
    EXPECT_TRUE(ReadFile("again.bin") == dump);
}

TEST(Subcommands, HelpAndVersionExitZero)
{
    // A folder with no settings: help and version must not need a chip or a library.
    SimFolder folder;
    CliRun help = RunCli({"--help"});
    EXPECT_EQ(help.code, 0);
    // Some phrases contain a line break and indentation, so they check the help text's wrapping as
    // well as its words.
    for (const char* text : {"info", "read", "write", "verify", "scan", "erase", "blank", "size", "reset", "counter", "reset-pld",
                             "reset-programmer", "dev-enter", "dev-exit", "set-timeout", "--json", "--library",
                             "Exit codes:", "130", "chip and\n       file differ", "finds bad blocks has done its job",
                             "ends by\n       that signal", "compared nothing", "ecc", "no ECC\n       found"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    // Each range-taking subcommand has its own help, and each must name the options that choose
    // the chip and the first sector.
    for (const char* command : {"read", "write", "verify", "scan", "erase"}) {
        CliRun sub = RunCli({command, "--help"});
        EXPECT_EQ(sub.code, 0) << command;
        EXPECT_NE(sub.out.find("--flash"), std::string::npos) << command;
        EXPECT_NE(sub.out.find("--first"), std::string::npos) << command;
    }
    CliRun version = RunCli({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("marrowfen-cli ", 0), 0u);
    // An empty journal shows no library call was made for help or version.
    EXPECT_TRUE(folder.Journal().empty());
}

}  // namespace
}  // namespace kest::test
