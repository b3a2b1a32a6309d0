// Ranges that fit the chip: no range means the whole chip, however large, for the runs
// that only read it; erase and write need one; a range past the end is refused before
// the first sector; numbers may be hexadecimal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "CliFolder.h"

namespace kest::test {
namespace {

// Chip 0 of 24 sectors with bad sector 5 (not the 1024 a dialog offers), chip 1 of 16;
// a dump w.bin of 20 sectors.
const std::string kChips = "chip0.sectors = 24\nchip1.sectors = 16\n";

struct RangeCase {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;     // the result line, or empty
    std::string error;   // the line on standard error after "marrowfen-cli: ", or empty
    std::vector<std::string> reads = {};  // the sector reads the journal shows, as "address"
    std::string settings = {};            // after kChips
    std::string library = SimLibraryPath();
};

std::vector<std::string> SectorReads(const std::vector<std::string>& journal)
{
    std::vector<std::string> reads;
    for (const std::string& call : journal)
        if (call.rfind("KestFlashRead(2, ", 0) == 0 && call.find(", 135168)") != std::string::npos)
            reads.push_back(call.substr(17, call.find(',', 17) - 17));
    return reads;
}

std::vector<std::string> Addresses(std::uint32_t first, std::uint32_t count)
{
    std::vector<std::string> addresses;
    for (std::uint32_t sector = first; sector < first + count; ++sector)
        addresses.push_back(std::to_string(sector * kSector));
    return addresses;
}

std::string ErrorLine(const std::string& err)
{
    const std::string prefix = "marrowfen-cli: ";
    const std::size_t at = err.rfind(prefix);
    return at == std::string::npos ? "" : err.substr(at + prefix.size(), err.find('\n', at) - at - prefix.size());
}

const std::string kGiveARange = " Give a range: --first and --sectors, or --address and --bytes.";

TEST(Ranges, FitTheChip)
{
    const std::vector<RangeCase> cases = {
        // No range: the whole chip, as large as the driver says.
        {"read, no range", {"read", "--flash", "0", "d.bin"}, 0,
         "NAND Dump has been created! 1 bad block/s has been counted." + kCheckLog, "", Addresses(0, 24)},
        {"verify, no range", {"verify", "--flash", "1", "w.bin"}, 1, "", "", Addresses(0, 16)},
        {"scan, no range", {"scan", "--flash", "0"}, 0,
         "Bad block scan done: 24 sectors scanned, 1 bad block/s found. Bad blocks: sector 5." + kCheckLog, "", Addresses(0, 24)},
        // A start alone runs to the chip's end.
        {"scan from sector 10", {"scan", "--flash", "1", "--first", "10"}, 0,
         "Bad block scan done: 6 sectors scanned, 0 bad block/s found." + kCheckLog, "", Addresses(10, 6)},
        {"read from inside sector 20", {"read", "--flash", "0", "--address", "2770000", "d.bin"}, 0,
         "NAND Dump has been created! 0 bad block/s has been counted." + kCheckLog, "", Addresses(20, 4)},
        // Up to the last sector is inside; one more is not, and nothing is read.
        {"read of the last sectors", {"read", "--flash", "1", "--first", "10", "--sectors", "6", "d.bin"}, 0,
         "NAND Dump has been created! 0 bad block/s has been counted." + kCheckLog, "", Addresses(10, 6)},
        {"read past the end", {"read", "--flash", "1", "--first", "10", "--sectors", "10", "d.bin"}, 2, "",
         "The range reaches sector 19, but the chip holds 16 sectors (0 to 15, 2162688 bytes)."},
        {"read from past the end", {"read", "--flash", "1", "--first", "16", "d.bin"}, 2, "",
         "The range starts at sector 16, but the chip holds 16 sectors (0 to 15, 2162688 bytes)."},
        {"bytes reaching one sector more", {"verify", "--flash", "1", "--address", "1", "--bytes", "0x231000", "w.bin"},
         2, "", "The range reaches sector 16, but the chip holds 16 sectors (0 to 15, 2162688 bytes)."},
        {"scan past the end", {"scan", "--flash", "0", "--first", "20", "--sectors", "5"}, 2, "",
         "The range reaches sector 24, but the chip holds 24 sectors (0 to 23, 3244032 bytes)."},
        {"erase past the end", {"erase", "--flash", "1", "--first", "15", "--sectors", "2"}, 2, "",
         "The range reaches sector 16, but the chip holds 16 sectors (0 to 15, 2162688 bytes)."},
        {"write past the end", {"write", "--flash", "1", "--sectors", "17", "w.bin"}, 2, "",
         "The range reaches sector 16, but the chip holds 16 sectors (0 to 15, 2162688 bytes)."},
        // Hexadecimal, as datasheets and boot loaders give addresses: sectors 1 and 2.
        {"hexadecimal", {"read", "--flash", "0", "--address", "0x21000", "--bytes", "0X42000", "d.bin"}, 0,
         "NAND Dump has been created! 0 bad block/s has been counted." + kCheckLog, "", Addresses(1, 2)},
        {"hexadecimal sectors", {"scan", "--flash", "0", "--first", "0xA", "--sectors", "0x3"}, 0,
         "Bad block scan done: 3 sectors scanned, 0 bad block/s found." + kCheckLog, "", Addresses(10, 3)},
        // A driver that cannot tell the chip's size: no whole chip, but a given range runs.
        {"size query fails", {"read", "--flash", "0", "d.bin"}, 2, "",
         "Flash busy. The chip's size is unknown." + kGiveARange, {},
         "fail.KestFlashGetDeviceSize = always\nerror.KestFlashGetDeviceSize = Flash busy\n"},
        {"size query fails, scan from a start", {"scan", "--flash", "0", "--first", "3"}, 2, "",
         "Flash busy. The chip's size is unknown." + kGiveARange, {},
         "fail.KestFlashGetDeviceSize = always\nerror.KestFlashGetDeviceSize = Flash busy\n"},
        {"size query fails, range given", {"read", "--flash", "0", "--sectors", "2", "d.bin"}, 0,
         "NAND Dump has been created! 0 bad block/s has been counted." + kCheckLog, "", Addresses(0, 2),
         "fail.KestFlashGetDeviceSize = always\n"},
        {"size query missing", {"erase", "--flash", "0", "--all"}, 2, "",
         "The driver library does not provide KestFlashGetDeviceSize, so the chip's size is unknown." + kGiveARange,
         {}, "", SimVariantWithout("KestFlashGetDeviceSize")},
        {"size of nothing", {"verify", "--flash", "1", "w.bin"}, 2, "",
         "The driver gives the chip's size as 0 bytes, less than one sector, so the chip's size is unknown." +
             kGiveARange,
         {}, "chip1.device_size = 0\n"},
        // --all is the whole chip; the dump must hold it.
        {"write --all with a short file", {"write", "--flash", "0", "--all", "w.bin"}, 2, "",
         "The file w.bin holds 2703360 bytes, but the range needs 3244032 bytes."},
    };
    for (const RangeCase& c : cases) {
        SimFolder folder(kChips + c.settings, c.library);
        WriteDump("w.bin", 20);
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.code, c.code) << c.name << "\n" << run.err;
        if (!c.out.empty()) {
            EXPECT_EQ(run.out, c.out) << c.name;
        }
        EXPECT_EQ(ErrorLine(run.err), c.error) << c.name;
        const std::vector<std::string> journal = folder.Journal();
        EXPECT_EQ(SectorReads(journal), c.reads) << c.name;
        if (c.code == 2) {
            // Refused before the first sector: nothing read, erased or written, no log.
            for (const std::string& call : journal)
                EXPECT_TRUE(call.rfind("KestFlashEraseSector", 0) != 0 && call.rfind("KestFlashWrite", 0) != 0)
                    << c.name << ": " << call;
            EXPECT_FALSE(std::filesystem::exists("KestruneLog.txt")) << c.name;
            EXPECT_FALSE(std::filesystem::exists("d.bin")) << c.name;
        }
    }
}

// Erase and write touch the whole chip only when told so: --all.
TEST(Ranges, AllErasesAndWritesTheWholeChip)
{
    SimFolder folder(kChips + std::string("chip0.bad_blocks = \n"));
    WriteDump("full.bin", 24, '\x3C');
    const CliRun written = RunCli({"write", "--flash", "0", "--all", "full.bin"});
    EXPECT_EQ(written.code, 0) << written.err;
    ASSERT_EQ(RunCli({"read", "--flash", "0", "back.bin"}).code, 0);
    EXPECT_TRUE(ReadFile("back.bin") == ReadFile("full.bin"));

    const CliRun erased = RunCli({"erase", "--flash", "0", "--all"});
    EXPECT_EQ(erased.code, 0) << erased.err;
    EXPECT_EQ(erased.out, "24 Sector/s Erased. 0 bad block/s has been skipped. 0 NAND Erase Error/s has occured." +
                              kCheckLog);
    ASSERT_EQ(RunCli({"read", "--flash", "0", "--first", "23", "erased.bin"}).code, 0);
    EXPECT_TRUE(ReadFile("erased.bin") == std::string(kSector, '\xFF'));
}

}  // namespace
}  // namespace kest::test
