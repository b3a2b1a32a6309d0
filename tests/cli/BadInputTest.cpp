// Bad input: one clear line, exit code 2, and the driver library is never even loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "CliFolder.h"

namespace kest::test {
namespace {

// The system's reason that follows a file's message, ended by the full stop.
std::string Reason(std::errc code)
{
    // The message text comes from the generic category, so it matches whatever the platform's
    // library says for that code.
    return std::make_error_code(code).message() + ".";
}

// One refused command line, the message it must produce, and the d.bin it starts with.
struct BadInputCase {
    std::vector<std::string> args;
    std::string error;  // the one line on standard error, after "marrowfen-cli: "
    std::uint64_t dumpBytes = 0;  // a d.bin of this size is there first
};

TEST(BadInput, IsRefusedBeforeAnythingIsLoaded)
{
    // Every refused number ends with this text. The bound is 2147483647, so 0x80000000 and
    // 2147483648 are each one past it, while 4294967296, 0x10000000000000000 and a twenty-digit
    // number would overflow 32- or 64-bit reads.
    const std::string notANumber = " is not a whole number from 0 to 2147483647, in decimal or as 0x hexadecimal.";
    // The ending printed when write or erase is given no range at all.
    const std::string needsARange =
        " changes the chip and needs a range: --first and --sectors, --address and --bytes, or --all for the whole chip.";
    // From 3 * kSector - 1 = 405503, kSector is 135168 bytes, 64 pages of 2112. So 15888 sectors
    // are 2147549184 bytes, just past 2147483647; address 2000000000 lies in sector 14796, and
    // 20000 sectors from there end at sector 34815, far past 31774; --first 1 --sectors 2 needs
    // sectors 0 to 2, or 405504 bytes, one more than the file holds; with
    // --file-starts-at-first-sector, 4 sectors need 540672; and 135167 bytes is one short of 64
    // pages.
    const std::vector<BadInputCase> cases = {
        {{"frob"}, "unknown subcommand 'frob' (see --help)"},
        {{}, "A subcommand is required."},
        {{"read", "d.bin"}, "--flash is required."},
        {{"counter"}, "--flash is required."},
        {{"size", "--flash", "2"}, "--flash: '2' is not 0 or 1."},
        {{"blank", "--flash", "one"}, "--flash: 'one' is not 0 or 1."},
        {{"read", "--flash", "0", "--address", "abc", "d.bin"}, "--address: 'abc'" + notANumber},
        {{"read", "--flash", "0", "--address", "12k", "d.bin"}, "--address: '12k'" + notANumber},
        {{"read", "--flash", "0", "--address=-5", "d.bin"}, "--address: '-5'" + notANumber},
        // Hexadecimal after 0x, within the same bounds, and nothing else that looks like it.
        {{"read", "--flash", "0", "--bytes", "0x", "d.bin"}, "--bytes: '0x'" + notANumber},
        {{"read", "--flash", "0", "--bytes", "0x1G", "d.bin"}, "--bytes: '0x1G'" + notANumber},
        {{"read", "--flash", "0", "--bytes", "0x-1", "d.bin"}, "--bytes: '0x-1'" + notANumber},
        {{"read", "--flash", "0", "--bytes", "x100", "d.bin"}, "--bytes: 'x100'" + notANumber},
        {{"read", "--flash", "0", "--bytes", "100h", "d.bin"}, "--bytes: '100h'" + notANumber},
        {{"read", "--flash", "0", "--bytes", "0x80000000", "d.bin"}, "--bytes: '0x80000000'" + notANumber},
        {{"read", "--flash", "0", "--address", "0x10000000000000000", "d.bin"},
         "--address: '0x10000000000000000'" + notANumber},
        {{"read", "--flash", "0", "--bytes", "2147483648", "d.bin"}, "--bytes: '2147483648'" + notANumber},
        {{"read", "--flash", "0", "--bytes", "4294967296", "d.bin"}, "--bytes: '4294967296'" + notANumber},
        {{"read", "--flash", "0", "--bytes", "99999999999999999999", "d.bin"},
         "--bytes: '99999999999999999999'" + notANumber},
        {{"read", "--flash", "0", "--sectors", "15888", "d.bin"},
         "--sectors: 15888 sectors are 2147549184 bytes, past the largest byte count 2147483647."},
        {{"read", "--flash", "0", "--first", "-1", "d.bin"}, "--first: '-1'" + notANumber},
        {{"read", "--flash", "0", "--first", "15888", "d.bin"},
         "--first: sector 15888 starts at byte 2147549184, past the largest address 2147483647."},
        {{"read", "--flash", "0", "--address", "0", "--first", "1", "d.bin"}, "--address excludes --first."},
        {{"erase", "--flash", "0", "--sectors=-1"}, "--sectors: '-1'" + notANumber},
        {{"erase", "--flash", "0", "--address", "2000000000", "--sectors", "20000"},
         "The range of 20000 sectors from sector 14796 goes beyond the last sector a 32-bit address reaches (31774)"},
        {{"set-timeout", "--rx", "-1"}, "--rx: '-1'" + notANumber},
        {{"set-timeout", "--tx", "5e3"}, "--tx: '5e3'" + notANumber},
        {{"read", "--flash", "0", "no/such/folder/d.bin"},
         "Cannot create file no/such/folder/d.bin. " + Reason(std::errc::no_such_file_or_directory)},
        {{"read", "--flash", "0", "KestruneSim"}, "Cannot create file KestruneSim. " + Reason(std::errc::is_a_directory)},
        {{"read", "--flash", "0", "Kestrune.dll"},
         "The file Kestrune.dll is the driver library in use; a dump cannot be saved over it."},
        {{"read", "--flash", "1", "./KestruneLog.txt"},
         "The file ./KestruneLog.txt is the operation log; a dump cannot be saved over it."},
        {{"write", "--flash", "0", "--sectors", "1", "missing.bin"},
         "Cannot open file missing.bin. " + Reason(std::errc::no_such_file_or_directory)},
        {{"write", "--flash", "0", "--all", "missing.bin"},
         "Cannot open file missing.bin. " + Reason(std::errc::no_such_file_or_directory)},
        {{"write", "--flash", "0", "--all", "--sectors", "1", "d.bin"}, "--sectors excludes --all."},
        {{"write", "--flash", "0", "--sectors", "1", "KestruneSim"},
         "Cannot open file KestruneSim. " + Reason(std::errc::is_a_directory)},
        {{"write", "--flash", "0", "--first", "1", "--sectors", "2", "d.bin"},
         "The file d.bin holds 405503 bytes, but the range needs 405504 bytes.", 3 * kSector - 1},
        // Erase and write touch nothing without a range: a start alone is none.
        {{"write", "--flash", "0", "d.bin"}, "write" + needsARange, kSector},
        {{"write", "--flash", "0", "--first", "2", "d.bin"}, "write" + needsARange, kSector},
        {{"erase", "--flash", "0"}, "erase" + needsARange},
        {{"erase", "--flash", "0", "--address", "0x21000"}, "erase" + needsARange},
        {{"erase", "--flash", "0", "--all", "--first", "1"}, "--first excludes --all."},
        {{"verify", "--flash", "0", "missing.bin"},
         "Cannot open file missing.bin. " + Reason(std::errc::no_such_file_or_directory)},
        {{"verify", "--flash", "0", "--sectors", "1", "missing.bin"},
         "Cannot open file missing.bin. " + Reason(std::errc::no_such_file_or_directory)},
        {{"verify", "--flash", "0", "--first", "1", "--sectors", "2", "d.bin"},
         "The file d.bin holds 405503 bytes, but the range needs 405504 bytes.", 3 * kSector - 1},
        // From the first sector, the same file is long enough for a range three times further on.
        {{"verify", "--flash", "0", "--first", "9", "--sectors", "4", "--file-starts-at-first-sector", "d.bin"},
         "The file d.bin holds 405503 bytes, but the range needs 540672 bytes.", 3 * kSector - 1},
        {{"verify", "--flash", "1", "--bytes", "-1", "d.bin"}, "--bytes: '-1'" + notANumber, kSector},
        {{"verify", "d.bin"}, "--flash is required.", kSector},
        {{"scan"}, "--flash is required."},
        {{"scan", "--flash", "0", "--first", "x"}, "--first: 'x'" + notANumber},
        {{"scan", "--flash", "0", "--bytes", "1", "--sectors", "1"}, "--bytes excludes --sectors."},
        {{"convert", "--data-only", "missing.bin", "o.img"}, "Cannot open file missing.bin."},
        {{"convert", "--spare-only", "d.bin", "o.img"},
         "The file d.bin holds 135167 bytes, which is no whole number of pages of 2112 bytes (2048 data and 64 "
         "spare bytes)", kSector - 1},
        {{"convert", "d.bin", "o.img"}, "convert needs --data-only or --spare-only.", kSector},
        {{"convert", "--data-only", "--spare-only", "d.bin", "o.img"}, "--data-only excludes --spare-only.", kSector},
        {{"convert", "--data-only", "--bad-blocks", "drop", "d.bin", "o.img"},
         "--bad-blocks: 'drop' is not keep, pad or skip.", kSector},
        // An image is never saved over the log or the library, nor where none can be made.
        {{"convert", "--data-only", "d.bin", "KestruneLog.txt"},
         "The output KestruneLog.txt is the operation log; an image cannot be saved over it.", kSector},
        {{"convert", "--spare-only", "d.bin", "Kestrune.dll"},
         "The output Kestrune.dll is the driver library in use; an image cannot be saved over it.", kSector},
        {{"convert", "--data-only", "d.bin", "missing/o.img"},
         "Cannot create file missing/o.img. " + Reason(std::errc::no_such_file_or_directory), kSector},
        {{"convert", "--data-only", "d.bin", "KestruneSim"},
         "Cannot create file KestruneSim. " + Reason(std::errc::is_a_directory), kSector},
        {{"compare", "d.bin", "missing.bin"}, "Cannot open file missing.bin.", kSector},
        {{"compare", "d.bin", "KestruneSim"}, "Cannot open file KestruneSim.", kSector},
        {{"merge", "m.bin", "d.bin", "d.bin"},
         "A merge needs at least 3 reads, not 2: two reads that differ have no majority.", kSector},
        {{"merge", "d.bin", "d.bin", "d.bin", "d.bin"}, "The output d.bin is the read d.bin itself.", kSector},
        {{"merge", "KestruneLog.txt", "d.bin", "d.bin", "d.bin"},
         "The file KestruneLog.txt is the operation log; a dump cannot be saved over it.", kSector},
        {{"merge", "Kestrune.dll", "d.bin", "d.bin", "d.bin"},
         "The file Kestrune.dll is the driver library in use; a dump cannot be saved over it.", kSector},
    };
    // Each case gets a fresh SimFolder, so no file or journal line from one case can affect the
    // next.
    for (const BadInputCase& c : cases) {
        SimFolder folder(kSmallChips);
        // The folder is both the target of the is-a-directory cases and the place where a chip
        // image would appear, which is checked below.
        std::filesystem::create_directory("KestruneSim");  // a folder where a file is wanted
        // A write naming d.bin always gets a d.bin, even an empty one, so that its refusal comes
        // from the option check and not from a missing input file.
        if (c.dumpBytes > 0 || (c.args.size() > 1 && c.args[0] == "write" && c.args.back() == "d.bin"))
            WriteFile("d.bin", std::string(c.dumpBytes, '\x5A'));
        // The joined arguments label every failed expectation with the case that failed it.
        std::string label;
        for (const std::string& arg : c.args)
            label += arg + " ";

        CliRun run = RunCli(c.args);
        EXPECT_EQ(run.code, 2) << label;
        EXPECT_EQ(run.out, "") << label;
        EXPECT_EQ(run.err, "marrowfen-cli: " + c.error + "\n") << label;
        // An empty journal shows that the simulated library received no call at all.
        EXPECT_TRUE(folder.Journal().empty()) << label;
        EXPECT_FALSE(std::filesystem::exists("KestruneLog.txt")) << label;
        EXPECT_TRUE(std::filesystem::is_empty("KestruneSim")) << label;  // no chip image made
        // Only a refused read must leave no d.bin behind; for the other commands any d.bin was
        // made by this test itself.
        if (c.args.size() > 1 && c.args[0] == "read") {
            EXPECT_FALSE(std::filesystem::exists("d.bin")) << label;
        }
    }
}

// The files a read writes (the dump and its partial file) are compared with the library
// really loaded and the log by identity, not by name; a folder, a device or a pipe is
// no dump file. All are refused before the library is loaded, nothing left behind.
TEST(BadInput, ADumpIsNeverMadeOverAFileInUseOrIntoSomethingThatIsNoFile)
{
    // One output name to refuse, with the --library option to load, if any, and the expected
    // message.
    struct Target {
        std::vector<std::string> library;  // --library and its value, or nothing
        std::string name;
        std::string error;
    };
    const std::string inUse = " is the driver library in use; a dump cannot be saved over it.";
    // drv/../drv/Kestrune.dll and the hard link linked.dll name the same file as the library under
    // other names, and drv/K.part is the partial file kept beside the dump drv/K, here made the
    // library itself.
    std::vector<Target> targets = {
        {{"--library", "drv/Kestrune.dll"}, "drv/Kestrune.dll", "The file drv/Kestrune.dll" + inUse},
        {{"--library", "drv/Kestrune.dll"}, "drv/../drv/Kestrune.dll", "The file drv/../drv/Kestrune.dll" + inUse},
        {{"--library", "drv/Kestrune.dll"}, "linked.dll", "The file linked.dll" + inUse},
        {{"--library", "drv/K.part"}, "drv/K", "The file drv/K.part, kept beside the dump drv/K," + inUse},
        {{}, "folder.bin", "Cannot create file folder.bin. " + Reason(std::errc::is_a_directory)},
        // its partial file is a folder
        {{}, "taken.bin", "Cannot create file taken.bin. " + Reason(std::errc::is_a_directory)},
#ifndef _WIN32
        {{}, "pipe.bin", "Cannot create file pipe.bin. Not a regular file."},
        {{}, "piped.bin", "Cannot create file piped.bin. Not a regular file."},  // its partial file is a pipe
        {{}, "/dev/null", "Cannot create file /dev/null. Not a regular file."},
#endif
    };
    for (const Target& target : targets) {
        SimFolder folder(kSmallChips);
        namespace fs = std::filesystem;
        // Every target runs in a fresh folder that holds two copies of the library, a hard link,
        // two folders and, off Windows, two pipes.
        fs::create_directories("drv");
        fs::copy_file("Kestrune.dll", "drv/Kestrune.dll");
        fs::copy_file("Kestrune.dll", "drv/K.part");
        // A hard link is the same file under another name, so only a check by identity can catch
        // it.
        fs::create_hard_link("drv/Kestrune.dll", "linked.dll");
        fs::create_directory("folder.bin");
        // Making taken.bin.part a folder makes the partial file of the dump taken.bin a folder.
        fs::create_directory("taken.bin.part");
#ifndef _WIN32
        // ASSERT ends the test if a pipe cannot be made, since its cases would then test nothing.
        ASSERT_EQ(mkfifo("pipe.bin", 0600), 0);
        ASSERT_EQ(mkfifo("piped.bin.part", 0600), 0);
#endif
        // The library's bytes are kept so that both drv copies can be shown unchanged after the
        // run.
        const std::string library = ReadFile("drv/Kestrune.dll");
        std::vector<std::string> args = target.library;
        // Every target is the output of the same read of one sector of flash 1, placed after any
        // --library option.
        for (const char* arg : {"read", "--flash", "1", "--sectors", "1"})
            args.emplace_back(arg);
        args.push_back(target.name);

        CliRun run = RunCli(args);
        EXPECT_EQ(run.code, 2) << target.name;
        EXPECT_EQ(run.err, "marrowfen-cli: " + target.error + "\n") << target.name;
        EXPECT_TRUE(folder.Journal().empty()) << target.name;
        // The comparisons show that neither drv/Kestrune.dll nor drv/K.part was written.
        EXPECT_TRUE(ReadFile("drv/Kestrune.dll") == library) << target.name;
        EXPECT_TRUE(ReadFile("drv/K.part") == library) << target.name;
        EXPECT_FALSE(fs::exists("KestruneLog.txt")) << target.name;
    }
}

// The same input with --json: the error still goes to standard error, and the object
// a script reads says it too.
TEST(BadInput, WithJsonAlsoAnswersAnObject)
{
    // A single bad number with --json in front of the subcommand.
    SimFolder folder(kSmallChips);
    CliRun run = RunCli({"--json", "read", "--flash", "1", "--bytes", "-1", "d.bin"});
    EXPECT_EQ(run.code, 2);
    // The object names the command, exit code and flash along with the same message that goes to
    // standard error.
    EXPECT_EQ(run.out, R"({"command":"read","exit_code":2,"flash":1,"error":"--bytes: '-1' is not a whole number from 0 )"
                       R"(to 2147483647, in decimal or as 0x hexadecimal."})" "\n");
    EXPECT_EQ(run.err,
              "marrowfen-cli: --bytes: '-1' is not a whole number from 0 to 2147483647, in decimal or as 0x hexadecimal.\n");
}

}  // namespace
}  // namespace kest::test
