// A restore that skips blank sectors or rewrites only the changed ones: which driver
// calls it makes, and that the chip ends up exactly as a plain restore leaves it.
#include "FlashFixture.h"

#include <array>
#include <sstream>

#include "SimChip.h"
#include "flash/DumpWrite.h"

namespace kest::test {
namespace {

constexpr std::uint32_t kRangeSectors = 4;

const RestoreOptions kNone{};
const RestoreOptions kBlank{true, false};
const RestoreOptions kChanged{false, true};
const RestoreOptions kBoth{true, true};
const std::array<RestoreOptions, 4> kAllOptions{kNone, kBlank, kChanged, kBoth};

const char* OptionsName(const RestoreOptions& options)
{
    if (options.skipBlank)
        return options.onlyChanged ? "both" : "blank";
    return options.onlyChanged ? "changed" : "none";
}

std::string Blank()
{
    return std::string(kSector, '\xFF');
}

// Content the file gives sector k, and other content the chip may hold there before.
std::string FileSector(std::uint32_t sector)
{
    return PatternSectors(sector, 1);
}

std::string OldSector(std::uint32_t sector)
{
    return PatternSectors(sector + 100, 1);
}

std::string AndOf(const std::string& a, const std::string& b)
{
    std::string result = a;
    for (std::size_t at = 0; at < result.size(); ++at)
        result[at] = static_cast<char>(a[at] & b[at]);
    return result;
}

// The journal in short: "V" for Write Verify, then per sector "<sector>:" and a letter a
// call: b the bad-block byte, R a whole sector read, E erase, W write; "!" a call that
// failed. "V 0:bEW 1:b" is a plain restore of sector 0 and sector 1 left alone.
std::string Compact(const std::vector<std::string>& calls)
{
    std::string out;
    std::int64_t current = -1;
    for (const std::string& line : calls) {
        const std::string name = line.substr(0, line.find('('));
        std::istringstream args(line.substr(line.find('(') + 1));
        std::uint64_t flash = 0, address = 0, length = 0;
        char comma = 0;
        args >> flash >> comma >> address >> comma >> length;
        const bool failed = line.substr(line.rfind("-> ") + 3) == "0";
        if (name == "KestFlashSetWVerify") {
            out += "V";
        } else {
            const auto sector = static_cast<std::int64_t>(address / kSector);
            if (sector != current)
                out += " " + std::to_string(sector) + ":";
            current = sector;
            if (name == "KestFlashRead")
                out += length == 1 ? "b" : "R";
            else
                out += name == "KestFlashEraseSector" ? "E" : name == "KestFlashWrite" ? "W" : "?" + name;
        }
        if (failed)
            out += "!";
    }
    return out;
}

// Per sector of the range, one letter each:
//   chip before: O other content, F the file's content, - blank, . as the simulator made it;
//   file:        F its own content, - blank, X its content with the bad-block mark,
//                C what the chip holds there before the run;
//   chip after:  F the file's sector, B as before, A before AND file (a write over a
//                sector whose erase failed).
struct Fixture {
    const char* name;
    const char* settings;
    bool writeVerify;
    bool skipBadBlocks;
    const char* chipBefore;
    const char* file;
    const char* chipAfter;
    std::array<const char*, 4> journals;  // none, blank, changed, both
    // For every option alike: failed writes and erase errors.
    std::uint32_t writeErrors;
    std::uint32_t eraseErrors;
};

const Fixture kFixtures[] = {
    {"blank, equal and different sectors", "", true, true, "OFO-", "-FF-", "FFFF",
     {"V 0:bEW 1:bEW 2:bEW 3:bEW", "V 0:bER 1:bEW 2:bEW 3:bER", "V 0:bREW 1:bR 2:bREW 3:bR",
      "V 0:bRER 1:bR 2:bREW 3:bR"},
     0, 0},
    // Nothing checks an erase that no write follows: no read after it.
    {"the same, Write Verify clear", "", false, true, "OFO-", "-FF-", "FFFF",
     {"V 0:bEW 1:bEW 2:bEW 3:bEW", "V 0:bE 1:bEW 2:bEW 3:bE", "V 0:bREW 1:bR 2:bREW 3:bR",
      "V 0:bRE 1:bR 2:bREW 3:bR"},
     0, 0},
    {"a bad block on the chip", "chip0.bad_blocks = 1", true, true, "F.OO", "FF-F", "FBFF",
     {"V 0:bEW 1:b 2:bEW 3:bEW", "V 0:bEW 1:b 2:bER 3:bEW", "V 0:bR 1:b 2:bREW 3:bREW",
      "V 0:bR 1:b 2:bRER 3:bREW"},
     0, 0},
    // With Skip Bad Blocks clear a sector marked bad on the chip is erased and written as
    // always, even when it equals the file or the file is blank there; the chip keeps its
    // mark, so writing the blank sector over it fails verification.
    {"a bad block on the chip, Skip Bad Blocks clear", "chip0.bad_blocks = 1, 2", true, false, "F..O", "FC-F", "FFBF",
     {"V 0:bEW 1:bEW 2:bEW! 3:bEW", "V 0:bEW 1:bEW 2:bEW! 3:bEW", "V 0:bR 1:bEW 2:bEW! 3:bREW",
      "V 0:bR 1:bEW 2:bEW! 3:bREW"},
     1, 0},
    {"a bad block in the file", "", true, true, "OOF-", "-XFF", "FBFF",
     {"V 0:bEW 1:b 2:bEW 3:bEW", "V 0:bER 1:b 2:bEW 3:bEW", "V 0:bREW 1:b 2:bR 3:bREW",
      "V 0:bRER 1:b 2:bR 3:bREW"},
     0, 0},
    // An erase that fails leaves the old content; written over, old AND new. A blank
    // sector is then not blank, which the check read finds as verification would.
    {"a failed erase", "chip0.erase_fails = 0, 2", true, true, "OFOO", "-FFF", "BFAF",
     {"V 0:bE!W! 1:bEW 2:bE!W! 3:bEW", "V 0:bE!R 1:bEW 2:bE!W! 3:bEW", "V 0:bRE!W! 1:bR 2:bRE!W! 3:bREW",
      "V 0:bRE!R 1:bR 2:bRE!W! 3:bREW"},
     2, 2},
};

class RestoreShortcuts : public FlashFixture {
protected:
    // Starts the simulator and gives chip sectors [0, kRangeSectors) their content.
    void Prepare(const Fixture& fixture)
    {
        Start(std::string("chip0.sectors = 8\nchip0.bad_blocks =\n") + fixture.settings);
        const DriverEntryPoints& entry = library.Entry();
        entry.KestFlashSetWVerify(flash, 0);
        for (std::uint32_t sector = 0; sector < kRangeSectors; ++sector) {
            const char kind = fixture.chipBefore[sector];
            if (kind == '.')
                continue;
            const std::string content = kind == 'O' ? OldSector(sector) : kind == 'F' ? FileSector(sector) : Blank();
            entry.KestFlashEraseSector(flash, SectorAddress(sector));
            entry.KestFlashWrite(flash, SectorAddress(sector), reinterpret_cast<const std::uint8_t*>(content.data()),
                                 kSector);
        }
        before = ChipNow();
        dump.clear();
        for (std::uint32_t sector = 0; sector < kRangeSectors; ++sector)
            dump += FileContent(fixture.file[sector], sector);
        dumpPath = FilePath("restore.bin");
        WriteFile(dumpPath, dump);
        host = FakeHost{};
        host.writeVerify = fixture.writeVerify;
        host.skipBadBlocks = fixture.skipBadBlocks;
        MarkCalls();
    }

    std::string FileContent(char kind, std::uint32_t sector) const
    {
        std::string content = kind == '-' ? Blank() : kind == 'C' ? before.substr(sector * kSector, kSector)
                                                                  : FileSector(sector);
        if (kind == 'X')
            content[BadBlockByteOffset] = '\0';
        return content;
    }

    std::string ExpectedChip(const char* after) const
    {
        std::string expected;
        for (std::uint32_t sector = 0; sector < kRangeSectors; ++sector) {
            const std::string old = before.substr(sector * kSector, kSector);
            const std::string file = dump.substr(sector * kSector, kSector);
            expected += after[sector] == 'F' ? file : after[sector] == 'B' ? old : AndOf(old, file);
        }
        return expected;
    }

    // Straight from the image file: a driver read would show in the journal, and an
    // injected read fault would refuse it.
    std::string ChipNow() const
    {
        std::string content;
        for (std::uint32_t sector = 0; sector < kRangeSectors; ++sector)
            content += ChipSector(folder->Path(), 0, sector);
        return content;
    }

    DumpWriteCounts Restore(const RestoreOptions& options)
    {
        return RunDumpWrite(Run(), {0, kRangeSectors * kSector, dumpPath}, options);
    }

    std::string before;
    std::string dump;
    std::string dumpPath;
};

TEST_F(RestoreShortcuts, EachOptionMakesItsCallsAndLeavesTheChipAsAPlainRestore)
{
    for (const Fixture& fixture : kFixtures) {
        for (std::size_t index = 0; index < kAllOptions.size(); ++index) {
            const RestoreOptions& options = kAllOptions[index];
            SCOPED_TRACE(std::string(fixture.name) + ", options: " + OptionsName(options));
            Prepare(fixture);
            const DumpWriteCounts counts = Restore(options);

            EXPECT_EQ(Compact(Calls()), fixture.journals[index]);
            EXPECT_TRUE(ChipNow() == ExpectedChip(fixture.chipAfter));
            EXPECT_EQ(counts.writeErrors, fixture.writeErrors);
            EXPECT_EQ(counts.eraseErrors, fixture.eraseErrors);
            // Stop, the bar and the time left see every sector, however fast it went.
            EXPECT_EQ(host.steps, static_cast<int>(kRangeSectors));
            EXPECT_EQ(host.maximum, static_cast<int>(kRangeSectors));
            EXPECT_EQ(host.messages.size(), 1u);
            TearDown();
        }
    }
}

// The log block ends with the two counts and the message gains a paragraph, but only
// when an option is on: a plain restore reads as it always did. The chip map shows an
// unchanged sector as verified and a blank one as erased.
TEST_F(RestoreShortcuts, TheLogTheMessageAndTheMapCountWhatWasLeftOut)
{
    const Fixture& mixed = kFixtures[0];
    const std::string summary = "\n> Flash0 NAND dump restored from file: ";
    const std::string counts = "NAND Dump has been restored!\n\n0 NAND bad block/s has been skipped.\n"
                               "0 File Dump bad block/s has been skipped.\n0 NAND Write Error/s has occured.\n\n";
    struct Case {
        RestoreOptions options;
        std::string logEnd;
        std::string paragraph;
        std::array<SectorState, 4> map;
        std::uint32_t unchanged;
        std::uint32_t blank;
    };
    const Case cases[] = {
        {kNone, "", "", {SectorState::Written, SectorState::Written, SectorState::Written, SectorState::Written},
         0, 0},
        {kBoth,
         "\n> Unchanged sectors, neither erased nor written: 2\n\n> Blank sectors, erased but not written: 1\n",
         "2 unchanged sector/s left as they were.\n1 blank sector/s erased, not written.\n\n",
         {SectorState::Erased, SectorState::VerifiedEqual, SectorState::Written, SectorState::VerifiedEqual},
         2, 1},
        {kBlank,
         "\n> Unchanged sectors, neither erased nor written: 0\n\n> Blank sectors, erased but not written: 2\n",
         "0 unchanged sector/s left as they were.\n2 blank sector/s erased, not written.\n\n",
         {SectorState::Erased, SectorState::Written, SectorState::Written, SectorState::Erased},
         0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(OptionsName(c.options));
        Prepare(mixed);
        const DumpWriteCounts result = Restore(c.options);
        EXPECT_EQ(Log(), Block(kWriteStart, summary + dumpPath + "\n" + kBothOptions + c.logEnd, kWriteEnd));
        EXPECT_EQ(host.messages, std::vector<std::string>{counts + c.paragraph + "Check the log for the details."});
        for (std::uint32_t sector = 0; sector < kRangeSectors; ++sector)
            EXPECT_EQ(host.chipMap.StateOf(sector), c.map[sector]) << sector;
        EXPECT_EQ(result.unchanged, c.unchanged);
        EXPECT_EQ(result.blank, c.blank);
        TearDown();
    }
}

// A sector whose read fails cannot be shown equal: it is logged and restored in full.
// A failed check read of an erased blank sector counts as a failed write.
TEST_F(RestoreShortcuts, AReadThatFailsNeverLeavesASectorAlone)
{
    const Fixture& mixed = kFixtures[0];
    const std::uint32_t failing = SectorAddress(1) + 100;  // inside sector 1, clear of its bad-block byte
    for (const RestoreOptions& options : {kChanged, kBlank}) {
        SCOPED_TRACE(OptionsName(options));
        Fixture fixture = mixed;
        const std::string settings = "fail.KestFlashRead = address " + std::to_string(failing);
        fixture.settings = settings.c_str();
        fixture.file = options.onlyChanged ? "-FF-" : "--F-";
        Prepare(fixture);
        const DumpWriteCounts counts = Restore(options);
        if (options.onlyChanged) {
            EXPECT_EQ(Compact(Calls()), "V 0:bREW 1:bR!EW 2:bREW 3:bR");
            EXPECT_NE(Log().find("\n> Write cycle #2/4, Flash Read Error occured at Address: 135168 (dec), while "
                                 "comparing the sector with the file\r\n"),
                      std::string::npos);
            EXPECT_EQ(counts.writeErrors, 0u);
            EXPECT_EQ(counts.unchanged, 1u);
        } else {
            EXPECT_EQ(Compact(Calls()), "V 0:bER 1:bER! 2:bEW 3:bER");
            EXPECT_NE(Log().find("\n> Write cycle #2/4, Flash Write Error #1 occured at Address: 135168 (dec)\r\n"),
                      std::string::npos);
            EXPECT_EQ(counts.writeErrors, 1u);
            EXPECT_EQ(host.chipMap.StateOf(1), SectorState::WriteFailed);
        }
        EXPECT_TRUE(ChipNow() == dump);
        TearDown();
    }
}

}  // namespace
}  // namespace kest::test
