/*
 * Tests the flash dump verify on a simulated NAND chip. Each test starts the simulation and writes
 * a dump file, often restores it to the chip with a dump write, alters the chip or the file, and
 * then runs the verify. The tests check the verify's log block, the host's closing message, the
 * chip map, the recorded flash calls and the returned report. The DumpVerify fixture keeps the
 * dump's path from StartWith, so StartWith must run before Restore, Verify, VerifyLog or Summary.
 * Sizes follow from the expectations: a sector is 135168 bytes, which is 64 pages of 2112 bytes,
 * each page holding 2048 data bytes followed by the spare.
 */
#include "EccDumpFixture.h"
#include "FlashFixture.h"
#include "SimChip.h"

#include <cstdio>

#include "driver/KestruneError.h"
#include "dump/Sha256Digest.h"
#include "flash/DumpRead.h"
#include "flash/DumpVerify.h"
#include "flash/DumpWrite.h"

namespace kest::test {
namespace {

// The bit-error line a verify logs when no compared bit differs; it is reused in every expected
// summary where the compared sectors all match.
const std::string kNoBitErrors =
    "0 bit/s read as 0 where the file holds 1 (cells not erased), 0 bit/s read as 1 where the file holds 0 (cells not "
    "programmed)";

// The digest of these sectors of a dump that starts with sector 0.
std::string DigestOf(const std::string& dump, std::initializer_list<std::uint32_t> sectors)
{
    // The digest covers only the listed sectors, in the order given. Leaving the skipped bad
    // sectors out, as in {0, 1, 2, 4, 6, 7}, reproduces the digest of the sectors a verify
    // actually compared.
    Sha256 sha;
    // The size_t cast keeps sector * kSector from wrapping in 32 bits. Nothing checks that the
    // dump holds every sector listed.
    for (std::uint32_t sector : sectors)
        sha.Update(reinterpret_cast<const std::uint8_t*>(dump.data()) + std::size_t{sector} * kSector, kSector);
    return sha.HexDigest();
}

// Formats one byte the way the report prints expected and found values, for example 0xFF.
std::string Hex(char byte)
{
    // Five characters hold "0x", two hex digits and the terminator. The cast to unsigned char
    // keeps bytes above 0x7F at two digits instead of a sign-extended value.
    char text[5];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned char>(byte));
    return text;
}

// Fixture whose helpers wrap the run functions around one dump file at dumpPath.
class DumpVerify : public FlashFixture {
protected:
    // Start comes first, then the dump is written to dump.bin under the fixture's folder. Later
    // calls to WriteFile(dumpPath, ...) replace the file's content while the chip keeps what was
    // restored.
    void StartWith(const std::string& settings, const std::string& dump)
    {
        Start(settings);
        dumpPath = FilePath("dump.bin");
        WriteFile(dumpPath, dump);
    }
    // Writes the file's first sectors to the chip from address 0, sectors * kSector bytes.
    void Restore(std::uint32_t sectors) { RunDumpWrite(Run(), {0, sectors * kSector, dumpPath}); }
    // With startsAtFirst false, file offsets equal chip addresses. With it true, the file's first
    // byte belongs to the range's first address.
    void Verify(std::uint32_t address, std::uint32_t size, bool startsAtFirst = false)
    {
        RunDumpVerify(Run(), {address, size, dumpPath, startsAtFirst});
    }
    // The last verify's block: earlier runs' blocks come before it in the log.
    std::string VerifyLog() const
    {
        const std::string log = Log();
        // rfind picks the last separator of 72 dashes followed by the verify header, which cuts
        // off the restore's block and earlier verifies. If no verify block was logged, rfind
        // yields npos and substr throws std::out_of_range.
        return log.substr(log.rfind(Crlf("\n" + std::string(72, '-') + "\n" + kVerifyStart)));
    }
    // Builds the summary lines in the order the verify logs them, for use inside Block with the
    // start and end markers.
    std::string Summary(const std::string& counts, const std::string& bytes, const std::string& bits,
                        const std::string& first, const std::string& fileDigest, const std::string& chipDigest) const
    {
        return "\n> Flash0 NAND verified against file: " + dumpPath + "\n\n> Sectors compared: " + counts +
               "\n\n> Differing bytes: " + bytes + "\n\n> Bit errors: " + bits + "\n\n> First mismatch: " + first +
               "\n\n> SHA-256 of the file range: " + fileDigest + "\n\n> SHA-256 of the chip data: " + chipDigest +
               "\n";
    }

    std::string dumpPath;
};

// Sector 3 is bad on the chip and sector 5 in the file; the restore left both alone.
// The file's sector 5 came from a bad block and is skipped; the file's data for sector
// 3 never reached the chip, which is a difference of its own.
TEST_F(DumpVerify, AfterARestoreWithBadBlocksOnBothSides)
{
    // Eight pattern sectors, with the file's sector 5 carrying a bad-block mark.
    const std::string dump = PatternSectors(0, 8, {5});
    StartWith("chip0.sectors = 8\nchip0.bad_blocks = 3", dump);
    Restore(8);
    // Starts the call record here, so the restore's writes are not counted.
    MarkCalls();
    Verify(0, 8 * kSector);

    // One digest stands for both sides because every compared sector matched.
    const std::string digest = DigestOf(dump, {0, 1, 2, 4, 6, 7});
    // The addresses are sector times 135168: 405504 for sector 3 and 675840 for sector 5. Cycles
    // are numbered from 1. Only the file's bad block counts as skipped; the chip's bad sector 3
    // gets its own line because the file holds data for it.
    EXPECT_EQ(VerifyLog(), Block(kVerifyStart,
                                 "\n> Verify cycle #4/8, NAND Bad Block #1 found at Address: 405504 (dec)\n"
                                 "\n> Verify cycle #6/8, File Bad Block #1 found at position: 675840 (dec)\n" +
                                     Summary("6, equal: 6, differing: 0, skipped as bad blocks: 1\n\n> 1 sector/s "
                                             "are marked bad on the chip but hold data in the file",
                                             "0", kNoBitErrors, "none", digest, digest) +
                                     "\n> Skip Bad Blocks: SELECTED\n",
                                 kVerifyEnd));
    EXPECT_EQ(host.messages.back(),
              "Chip and file differ: 0 of 6 sectors compared differ in 0 byte/s, 1 skipped as bad blocks.\n\n"
              "1 sector/s are marked bad on the chip but hold data in the file.\n\n"
              "Bad blocks on the chip: sector 3.\nBad blocks in the file: sector 5.\n\n"
              "Check the log for the details.");
    // The chip map keeps the two bad sectors apart: only the chip-side one gets a state of its
    // own.
    EXPECT_EQ(host.chipMap.StateOf(3), SectorState::BadMissingData);
    EXPECT_EQ(host.chipMap.StateOf(5), SectorState::NotSeen);  // skipped, and not bad on the chip
    EXPECT_EQ(host.chipMap.StateOf(4), SectorState::VerifiedEqual);
    // Whole sectors are read and nothing is erased or written.
    EXPECT_EQ(Calls().size(), 8u);
    for (const std::string& call : CallNames())
        EXPECT_EQ(call, "KestFlashRead");
    EXPECT_EQ(Calls().at(7), Call("KestFlashRead", {flash, 7 * kSector, kSector}, 1));
    // The progress maximum equals the sector count, and the position is back at 0 when the run
    // ends.
    EXPECT_EQ(host.maximum, 8);
    EXPECT_EQ(host.position, 0);

    // With the box clear, both bad sectors are compared and differ: the chip's sector 3
    // kept its erased bytes and bad mark, the file's sector 5 was never written.
    host.skipBadBlocks = false;
    // Skipping is off now, so all eight sectors are compared against the file.
    Verify(0, 8 * kSector);
    const std::string onChip = ChipSectors(0, 8);
    // The differing byte count is taken from the chip's actual content, not a fixed number,
    // because it depends on what the restore left in the two bad sectors.
    std::size_t differing = 0;
    for (std::size_t at = 0; at < onChip.size(); ++at)
        differing += onChip[at] != dump[at] ? 1 : 0;
    const std::string& message = host.messages.back();
    // rfind(..., 0) == 0 tests that the message starts with this text.
    EXPECT_EQ(message.rfind("Chip and file differ: 2 of 8 sectors compared differ in " + std::to_string(differing) +
                                " byte/s, 0 skipped as bad blocks.\n",
                            0),
              0u)
        << message;
    // The first mismatch is byte 0 of sector 3. The file's byte is expected and 0xFF is found,
    // because the restore never wrote that sector.
    EXPECT_NE(message.find("First mismatch: sector 3, page 0, byte 0 (data area), file offset 405504, expected " +
                           Hex(dump[3 * kSector]) + ", found 0xFF.\n\n1 sector/s are marked bad on the chip but hold "
                           "data in the file.\n\n"),
              std::string::npos)
        << message;
    EXPECT_NE(VerifyLog().find(Crlf("\n> Verify cycle #4/8, Mismatch #1 at Address: 405504 (dec), ")),
              std::string::npos);
    EXPECT_NE(VerifyLog().find(Crlf("\n> Verify cycle #6/8, Mismatch #2 at Address: 675840 (dec), ")),
              std::string::npos);
    // The skip line is logged only when skipping is selected.
    EXPECT_EQ(VerifyLog().find("Skip Bad Blocks: SELECTED"), std::string::npos);
}

// A verify that compared nothing proves nothing: never a match, and the message says why.
TEST_F(DumpVerify, NothingComparedIsNeverAMatch)
{
    struct Case {
        const char* name;
        std::string chip;  // the chip's image; empty: erased
        std::string file;
        std::uint32_t size;
        // -1 in the cases that run to the end; 0 stops the run before its first sector.
        int stopAfterSteps;
        std::string message;
        // The expected count of sectors that are marked bad on the chip while the file has data
        // for them.
        std::uint32_t badOnChipOnly;
    };
    const std::string good = PatternSectors(0, 4);
    // The cases are: a chip whose all-zero sectors all read as bad, a range of 100 bytes that
    // holds no whole sector, a file whose every sector is marked bad, and a run stopped before any
    // sector.
    const Case cases[] = {
        {"a dead chip that reads all 0x00", std::string(8 * kSector, '\0'), good, 4 * kSector, -1,
         "Nothing could be compared: all 4 sector/s read are marked bad, 0 in the file and 4 on the chip only.\n\n"
         "4 sector/s are marked bad on the chip but hold data in the file.\n\n"
         "Bad blocks on the chip: sectors 0, 1, 2, 3.\n\n",
         4},
        {"a range of 100 bytes", "", std::string(100, 'x'), 100, -1,
         "Nothing could be compared: the range holds no whole sector.\n\n", 0},
        {"every sector bad in the file", "", PatternSectors(0, 2, {0, 1}), 2 * kSector, -1,
         "Nothing could be compared: all 2 sector/s read are marked bad, 2 in the file and 0 on the chip only.\n\n"
         "Bad blocks in the file: sectors 0, 1.\n\n",
         0},
        {"stopped before the first sector", "", good, 4 * kSector, 0,
         "Stopped by the user after 0 of 4 sectors.\n\nNothing could be compared: the run was stopped before its "
         "first sector.\n\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host for each case, so messages and the stop counter do not carry over between
        // cases.
        host = FakeHost{};
        host.stopAfterSteps = c.stopAfterSteps;
        // An empty bad_blocks list: the only bad marks are the ones the image or the file carries.
        StartWith("chip0.sectors = 8\nchip0.bad_blocks =", c.file);
        // An empty image leaves the simulated chip erased.
        if (!c.chip.empty())
            WriteChipImage(folder->Path(), 0, c.chip);
        const VerifyReport report = RunDumpVerify(Run(), {0, c.size, dumpPath});

        EXPECT_EQ(host.messages.back(), c.message + "Check the log for the details.");
        EXPECT_FALSE(report.Matches());
        EXPECT_EQ(report.compared, 0u);
        EXPECT_EQ(report.badOnChipOnly, c.badOnChipOnly);
        // Cuts the reason from "Nothing" up to its ".\n\n". Searching from "Nothing" skips the
        // "Stopped by the user" sentence in the last case, and the log must carry that same reason
        // on a line of its own.
        const std::string why = c.message.substr(0, c.message.find(".\n\n", c.message.find("Nothing")));
        EXPECT_NE(Log().find(Crlf("\n> " + why.substr(why.find("Nothing")) + "\n")), std::string::npos) << Log();
        // Tears the simulation down, because the next iteration's StartWith starts a new one.
        TearDown();
    }
}

// One case flips a single bit in the file only; the chip keeps the original byte.
struct FlipCase {
    const char* name;
    std::uint32_t sector;
    std::uint32_t offset;  // within the sector
    // The mask XORed into the file's byte.
    std::uint8_t bit;
    const char* place;      // page, byte and area as the report names them
    // nullptr skips the bit-error check for that case.
    const char* bitErrors;  // as the report counts them
};

TEST_F(DumpVerify, AOneBitFlipIsNamedExactly)
{
    // The offsets follow the 2112-byte page: 3 * 2112 + 2058 is page 3, byte 2058, past the 2047
    // data bytes, so it is spare. 63 * 2112 + 2047 is the last data byte of the sector's last
    // page.
    const FlipCase cases[] = {
        {"data area, a 1 in the file read as 0", 2, 100, 0x01, "page 0, byte 100 (data area)",
         "1 bit/s read as 0 where the file holds 1 (cells not erased), 0 bit/s read as 1 where the file holds 0 "
         "(cells not programmed)"},
        {"spare area of a later page", 1, 3 * 2112 + 2058, 0x80, "page 3, byte 2058 (spare area)",
         "0 bit/s read as 0 where the file holds 1 (cells not erased), 1 bit/s read as 1 where the file holds 0 "
         "(cells not programmed)"},
        {"the bad-block byte, first spare byte", 0, 2048, 0x01, "page 0, byte 2048 (spare area)",
         "0 bit/s read as 0 where the file holds 1 (cells not erased), 1 bit/s read as 1 where the file holds 0 "
         "(cells not programmed)"},
        {"last data byte of the last page", 3, 63 * 2112 + 2047, 0x10, "page 63, byte 2047 (data area)", nullptr},
    };
    const std::string chip = PatternSectors(0, 4);
    StartWith("chip0.sectors = 8\nchip0.bad_blocks =", chip);
    // The chip is restored once from the unflipped pattern. Each case rewrites only the file, so
    // exactly one byte differs every time.
    Restore(4);
    for (const FlipCase& flip : cases) {
        SCOPED_TRACE(flip.name);
        std::string file = chip;
        // The size_t arithmetic keeps sector * kSector from wrapping.
        const std::size_t at = std::size_t{flip.sector} * kSector + flip.offset;
        file[at] = static_cast<char>(file[at] ^ flip.bit);
        WriteFile(dumpPath, file);
        Verify(0, 4 * kSector);

        // Expected is the file's byte and found is the chip's, matching the direction the report
        // uses.
        const std::string first = "sector " + std::to_string(flip.sector) + ", " + flip.place + ", file offset " +
                                  std::to_string(at) + ", expected " + Hex(file[at]) + ", found " + Hex(chip[at]);
        const std::string log = VerifyLog();
        // The cycle number is sector + 1 and the address is sector * kSector; for sector 2 that
        // gives "cycle #3/4" at 270336. The area word is taken from the case's place text.
        EXPECT_NE(log.find(Crlf("\n> Verify cycle #" + std::to_string(flip.sector + 1) + "/4, Mismatch #1 at Address: " +
                                std::to_string(flip.sector * kSector) + " (dec), 1 byte/s differ, the first at offset " +
                                std::to_string(flip.offset) + " (" +
                                (std::string(flip.place).find("spare") != std::string::npos ? "spare" : "data") +
                                " area)\n")),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(Crlf("\n> Sectors compared: 4, equal: 3, differing: 1, skipped as bad blocks: 0\n\n> "
                                "Differing bytes: 1\n")),
                  std::string::npos);
        EXPECT_NE(log.find(Crlf("\n> First mismatch: " + first + "\n")), std::string::npos) << log;
        // Both digests must appear, and they differ by the one flipped bit.
        EXPECT_NE(log.find(DigestOf(file, {0, 1, 2, 3})), std::string::npos);
        EXPECT_NE(log.find(DigestOf(chip, {0, 1, 2, 3})), std::string::npos);
        if (flip.bitErrors != nullptr) {
            EXPECT_NE(log.find(Crlf("\n> Bit errors: " + std::string(flip.bitErrors) + "\n")), std::string::npos);
        }
        EXPECT_NE(host.messages.back().find("First mismatch: " + first + ".\n\nCheck the log for the details."),
                  std::string::npos)
            << host.messages.back();
    }
}

// A worn chip: sector 1 has one page with one flipped bit, sector 2 one page with two.
// Tolerance 0 is the strict verify; 1 lets the one-bit page through; 2 both. The exact
// counts (bytes, bits, first mismatch) stay the same whatever the tolerance.
TEST_F(DumpVerify, BitErrorsAllowedPerPage)
{
    struct Case {
        std::uint32_t allowed;
        std::uint32_t within;     // sectors
        std::uint32_t differing;  // sectors
        std::uint64_t pagesWithin;
        std::uint64_t pagesBeyond;
        const char* messageStart;
        const char* toleranceLines;  // in the log; none for the strict verify
    };
    const Case cases[] = {
        {0, 0, 2, 0, 0, "Chip and file differ: 2 of 4 sectors compared differ in 2 byte/s, 0 skipped as bad blocks.\n",
         nullptr},
        {1, 1, 1, 1, 1, "Chip and file differ: 1 of 4 sectors compared differ in 2 byte/s, 0 skipped as bad blocks.\n",
         "\n> Verify cycle #2/4, Match within tolerance #1 at Address: 135168 (dec), 1 page/s with at most 1 bit error\n"},
        {2, 2, 0, 2, 0,
         "Chip and file match within 2 bit errors per page: 2 pages had bit errors; 4 sectors compared, 0 skipped as "
         "bad blocks.\n",
         "\n> Verify cycle #3/4, Match within tolerance #2 at Address: 270336 (dec), 1 page/s with at most 2 bit "
         "errors\n"},
    };
    const std::string chip = PatternSectors(0, 4);
    StartWith("chip0.sectors = 8\nchip0.bad_blocks =", chip);
    Restore(4);
    std::string file = chip;
    // Sector 1, page 3, byte 100 gets one flipped bit (mask 0x04).
    file[kSector + 3 * 2112 + 100] ^= 0x04;
    // Sector 2, page 0, byte 5 gets two flipped bits (mask 0x03). That makes 2 differing bytes and
    // 3 bit errors in two pages, so a tolerance of 1 lets only sector 1 through.
    file[2 * kSector + 5] ^= 0x03;
    WriteFile(dumpPath, file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        // The fifth field is the number of bit errors allowed per page. The same host collects the
        // messages of every case.
        const VerifyReport report = RunDumpVerify(Run(), {0, 4 * kSector, dumpPath, false, c.allowed});
        EXPECT_EQ(report.compared, 4u);
        EXPECT_EQ(report.equal, 2u);
        EXPECT_EQ(report.withinTolerance, c.within);
        EXPECT_EQ(report.differing, c.differing);
        EXPECT_EQ(report.pagesWithinTolerance, c.pagesWithin);
        EXPECT_EQ(report.pagesBeyondTolerance, c.pagesBeyond);
        EXPECT_EQ(report.differingBytes, 2u);
        // The exact counts stay 2 bytes and 3 bits, whatever the tolerance.
        EXPECT_EQ(report.onesReadAsZero + report.zerosReadAsOne, 3u);
        ASSERT_TRUE(report.first.has_value());
        // The first mismatch is sector 1 even when that sector matches within the tolerance.
        EXPECT_EQ(report.first->sector, 1u);

        const std::string& message = host.messages.back();
        EXPECT_EQ(message.substr(0, std::string(c.messageStart).size()), c.messageStart) << message;
        const std::string log = VerifyLog();
        const std::string summary = "\n> Bit errors allowed per page: ";
        // The strict verify logs and says nothing about a tolerance.
        if (c.toleranceLines == nullptr) {
            EXPECT_EQ(log.find(Crlf(summary)), std::string::npos);
            EXPECT_EQ(log.find("tolerance"), std::string::npos);
            EXPECT_EQ(message.find("bit error/s"), std::string::npos);
            continue;
        }
        EXPECT_NE(log.find(Crlf(c.toleranceLines)), std::string::npos) << log;
        EXPECT_NE(log.find(Crlf(summary + std::to_string(c.allowed) + "; sectors matching within it: " +
                                std::to_string(c.within) + ", pages within it: " + std::to_string(c.pagesWithin) +
                                ", pages beyond it: " + std::to_string(c.pagesBeyond) + "\n")),
                  std::string::npos)
            << log;
    }
    // Index 2 holds the message of the tolerance-1 case, as its wording shows.
    EXPECT_NE(host.messages[2].find("1 page/s had more than 1 bit error, 1 page/s stayed within it.\n\nCheck the log"),
              std::string::npos)
        << host.messages[2];
}

// A page's bit errors are counted over all of its bytes, data and spare: two flipped bits
// in two bytes of one page are two, beyond a tolerance of one, while the same two flips in
// two pages stay within it. A sector that matches only within the tolerance is still the
// chip's own in the chip's digest, and the file's in the file's.
TEST_F(DumpVerify, BitErrorsAreCountedOverTheWholePage)
{
    struct Case {
        const char* name;
        std::uint32_t first;   // offsets in sector 1 of the two flipped bits' bytes
        std::uint32_t second;
        std::uint32_t within;  // sectors
        std::uint64_t pagesWithin;
        std::uint64_t pagesBeyond;
    };
    const Case cases[] = {
        {"two data bytes of one page", 10, 2000, 0, 0, 1},
        {"a data byte and a spare byte of one page", 5 * 2112 + 7, 5 * 2112 + 2100, 0, 0, 1},
        {"the same bytes of two pages", 10, 2112 + 10, 1, 2, 0},
    };
    const std::string chip = PatternSectors(0, 3);
    StartWith("chip0.sectors = 8\nchip0.bad_blocks =", chip);
    Restore(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = chip;
        // One bit per byte, so each case has exactly two bit errors.
        file[kSector + c.first] ^= 0x01;
        file[kSector + c.second] ^= 0x40;
        WriteFile(dumpPath, file);
        // A tolerance of 1: two errors in one page go beyond it, while one error in each of two
        // pages stays within it.
        const VerifyReport report = RunDumpVerify(Run(), {0, 3 * kSector, dumpPath, false, 1});
        EXPECT_EQ(report.compared, 3u);
        EXPECT_EQ(report.equal, 2u);
        EXPECT_EQ(report.withinTolerance, c.within);
        // Only sector 1 is altered, so it either matches within the tolerance or differs.
        EXPECT_EQ(report.differing, 1 - c.within);
        EXPECT_EQ(report.pagesWithinTolerance, c.pagesWithin);
        EXPECT_EQ(report.pagesBeyondTolerance, c.pagesBeyond);
        EXPECT_EQ(report.Matches(), c.within == 1);
        EXPECT_EQ(report.differingBytes, 2u);
        // The file's digest is taken over the file and the chip's digest over the chip, even for a
        // sector that matched only within the tolerance.
        EXPECT_EQ(report.fileSha256, DigestOf(file, {0, 1, 2}));
        EXPECT_EQ(report.chipSha256, DigestOf(chip, {0, 1, 2}));
        const std::string log = VerifyLog();
        EXPECT_NE(log.find(DigestOf(file, {0, 1, 2})), std::string::npos);
        EXPECT_NE(log.find(Crlf("\n> SHA-256 of the chip data: " + DigestOf(chip, {0, 1, 2}) + "\n")), std::string::npos)
            << log;
    }
}

// A dump read from a later address holds the range from its first byte.
TEST_F(DumpVerify, AFileThatStartsAtTheFirstSector)
{
    StartWith("chip0.sectors = 8\nchip0.bad_blocks =", "");
    // The comma operator writes the eight-sector pattern before the path is passed, so the whole
    // pattern is restored.
    RunDumpWrite(Run(), {0, 8 * kSector, (WriteFile(dumpPath, PatternSectors(0, 8)), dumpPath)});
    // Overwrites the file with chip sectors 4 to 6, so file offset 0 holds address 4 * kSector.
    RunDumpRead(Run(), {4 * kSector, 3 * kSector, dumpPath});
    std::string file = ReadFile(dumpPath);
    // File offset kSector + 7 = 135175 is byte 7 of chip sector 5 when the file starts at sector
    // 4.
    file[kSector + 7] = static_cast<char>(file[kSector + 7] ^ 0x02);
    WriteFile(dumpPath, file);

    Verify(4 * kSector, 3 * kSector, true);
    EXPECT_NE(host.messages.back().find("First mismatch: sector 5, page 0, byte 7 (data area), file offset 135175,"),
              std::string::npos)
        << host.messages.back();
    EXPECT_EQ(host.messages.back().rfind("Chip and file differ: 1 of 3 sectors compared differ in 1 byte/s, 0 "
                                         "skipped as bad blocks.\n",
                                         0),
              0u);
    // Read as a restore reads it, the same file is too short for the range.
    EXPECT_THROW(Verify(4 * kSector, 3 * kSector, false), KestruneError);
}

struct ShortFileCase {
    const char* name;
    // Sectors of the file; 0 means no file is created.
    std::uint32_t fileSectors;  // 0: no file at all
    std::uint32_t firstSector;
    std::uint32_t sectors;
    bool startsAtFirst;
    // The expected error text that follows the file's path.
    std::string error;  // after the file's path
};

TEST_F(DumpVerify, AFileThatCannotServeTheRangeIsRefusedBeforeAnyRead)
{
    // Sizes in sectors of 135168 bytes. With offsets equal to addresses, the range needs its end
    // address in bytes: sectors 2 and 3 need 4 sectors, 540672 bytes. Starting at the first
    // sector, it needs only its own 2 sectors, 270336 bytes.
    const ShortFileCase cases[] = {
        {"missing", 0, 0, 1, false, ""},
        {"one sector short", 3, 0, 4, false, " holds 405504 bytes, but the range needs 540672 bytes"},
        {"offsets equal addresses", 3, 2, 2, false, " holds 405504 bytes, but the range needs 540672 bytes"},
        {"starts at the first sector", 1, 2, 2, true, " holds 135168 bytes, but the range needs 270336 bytes"},
    };
    Start("chip0.sectors = 8");
    for (const ShortFileCase& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string path = FilePath(std::string(row.name) + ".bin");
        if (row.fileSectors > 0)
            WriteFile(path, PatternSectors(0, row.fileSectors));
        try {
            RunDumpVerify(Run(), {row.firstSector * kSector, row.sectors * kSector, path, row.startsAtFirst});
            ADD_FAILURE() << "no error raised";
        } catch (const KestruneError& error) {
            EXPECT_EQ(error.what(), row.fileSectors == 0 ? "Cannot open file " + path + ". " + kNoSuchFile
                                                         : "The file " + path + row.error);
        }
        // The file is checked before any flash call, log line or progress setup; a host maximum of
        // -1 shows that progress was never started.
        EXPECT_TRUE(Calls().empty());
        EXPECT_EQ(Log(), "");
        EXPECT_EQ(host.maximum, -1);
    }
}

TEST_F(DumpVerify, ReadErrorEndsTheRunAsItEndsADumpRead)
{
    // The read fails at 270400, which lies inside sector 2 (270336 + 64), so two sectors finish
    // before the error.
    StartWith("chip0.sectors = 8\nfail.KestFlashRead = address 270400\nerror.KestFlashRead = Bus timeout",
              PatternSectors(0, 4));
    // The local struct named Run hides the fixture's Run(), hence FlashFixture::Run in the lambda.
    struct Run {
        const char* kind;
        std::function<void()> run;
        std::string start;
    };
    const Run runs[] = {
        {"Read", [&] { RunDumpRead(FlashFixture::Run(), {0, 4 * kSector, FilePath("read.bin")}); },
         "START DUMP READING PROCESS: "},
        {"Verify", [&] { Verify(0, 4 * kSector); }, kVerifyStart},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.kind);
        // Removing the log file makes Log() hold only this run's block, so the separator and
        // header must come first.
        std::filesystem::remove(folder->Path() / "KestruneLog.txt");
        host = FakeHost();
        try {
            run.run();
            ADD_FAILURE() << "no error raised";
        } catch (const KestruneError& error) {
            // The dump read adds where the sectors read before are kept; a verify keeps nothing.
            EXPECT_EQ(std::string(error.what()).rfind("Bus timeout", 0), 0u) << error.what();
        }
        // The chip is erased, so the verify logs mismatches before the error; the block
        // ends with the error line either way, without summary or trailer.
        const std::string log = Log();
        // The error line names the start of the failing sector, 270336, not the failing address.
        const std::string last = Crlf("\n> " + std::string(run.kind) +
                                      " cycle #3/4, Read Error occured at Address: 270336 (dec)\n");
        EXPECT_EQ(log.rfind(Crlf("\n" + std::string(72, '-') + "\n" + run.start), 0), 0u);
        ASSERT_GE(log.size(), last.size());
        EXPECT_EQ(log.substr(log.size() - last.size()), last);
        // The error reaches the caller as a KestruneError; no closing message is posted.
        EXPECT_TRUE(host.messages.empty());
        // Two sectors completed before the failing read.
        EXPECT_EQ(host.steps, 2);
    }
}

TEST_F(DumpVerify, StopEndsTheRunAtASectorBoundaryWithItsReport)
{
    StartWith("chip0.sectors = 8\nchip0.bad_blocks =", PatternSectors(0, 4));
    Restore(4);
    MarkCalls();
    // The restore's steps are cleared first, so stopping after two steps counts only the verify's
    // sectors.
    host.steps = 0;
    host.stopAfterSteps = 2;
    Verify(0, 4 * kSector);

    // The digest covers only the two sectors compared before the stop.
    const std::string digest = DigestOf(PatternSectors(0, 4), {0, 1});
    EXPECT_EQ(VerifyLog(),
              Block(kVerifyStart,
                    "\n> Verify cycle #3/4, Stopped by the user\n" +
                        Summary("2, equal: 2, differing: 0, skipped as bad blocks: 0", "0", kNoBitErrors, "none",
                                digest, digest) +
                        "\n> Skip Bad Blocks: SELECTED\n",
                    kVerifyEnd));
    EXPECT_EQ(host.messages.back(), "Stopped by the user after 2 of 4 sectors.\n\nChip and file match: 2 sectors compared, "
                                    "0 skipped as bad blocks.\n\nCheck the log for the details.");
    // Only the two completed sectors were read.
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_EQ(host.position, 0);
}

// Within the dump's ECC: the chip holds a worn copy of a dump with BCH t=4 in the spare.
// Sector 1 has t flips in one step, sector 2 one flip; sector 3, in one row, t+1 flips in a
// step. The strict verify calls all of them differences; with the scheme sectors 1 and 2
// match, and sector 3 differs beyond the code.
TEST_F(DumpVerify, WithinTheDumpsEcc)
{
    using ecc::test::BitFlipper;
    // The scheme the messages describe: BCH t=4 over 512-byte steps, stored in the spare from byte
    // 2.
    const ecc::Scheme scheme = ecc::test::BchScheme(13, 4, 512, ecc::Layout::Spare, 2);
    ecc::test::DumpPlan plan;
    plan.scheme = scheme;
    plan.sectors = 4;
    plan.erasedPages = {4};
    const ecc::test::Bytes clean = ecc::test::BuildDump(plan);
    struct Case {
        const char* name;
        bool ecc;
        bool beyond;  // sector 3 damaged past t
        std::uint32_t equal, within, differing;
        const char* messageStart;
        const char* logLines;  // none: nothing of the ECC in the log
    };
    const Case cases[] = {
        {"strict", false, false, 2, 0, 2,
         "Chip and file differ: 2 of 4 sectors compared differ in ", nullptr},
        {"within", true, false, 2, 2, 0,
         "Chip and file match within the dump's ECC: 2 sector/s differ only by flips it corrects (2 step/s, 5 bit/s "
         "on the chip); 4 sectors compared, 0 skipped as bad blocks.\nECC: BCH t=4 over 512-byte steps, 7 ECC bytes "
         "per step in the spare from byte 2, polynomial 0x201B.\n",
         "\n> Verify cycle #2/4, Match within ECC #1 at Address: 135168 (dec), 1 step/s corrected\n"},
        {"beyond", true, true, 1, 2, 1,
         "Chip and file differ: 1 of 4 sectors compared differ in ",
         "\n> Verify cycle #3/4, Match within ECC #2 at Address: 270336 (dec), 1 step/s corrected\n"
         "\n> Verify cycle #4/4, Mismatch #1 at Address: 405504 (dec), "},
    };
    StartWith("chip0.sectors = 8\nchip0.bad_blocks =", std::string(clean.begin(), clean.end()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the clean dump with a new flipper built the same way, so the flips
        // are the same in every case.
        ecc::test::Bytes worn = clean;
        BitFlipper flipper(11);
        // Row 64 + 3 is page 3 of sector 1, at 64 pages per sector: step 0 gets 4 flips, which is
        // t. Row 128 + 9 lies in sector 2, where step 2 gets 1 flip.
        flipper.FlipStep(worn, scheme, 64 + 3, 0, 4);
        flipper.FlipStep(worn, scheme, 128 + 9, 2, 1);
        if (c.beyond)
            flipper.FlipStep(worn, scheme, 192 + 1, 3, 5);
        // The worn copy is restored onto the chip, then the file is set back to the clean dump, so
        // the damage exists only on the chip.
        WriteFile(dumpPath, std::string(worn.begin(), worn.end()));
        Restore(4);
        WriteFile(dumpPath, std::string(clean.begin(), clean.end()));
        VerifyRequest request{0, 4 * kSector, dumpPath};
        if (c.ecc)
            request.eccScheme = scheme;
        const VerifyReport report = RunDumpVerify(Run(), request);
        EXPECT_EQ(report.compared, 4u);
        // Equal counts: strict and within leave sectors 0 and 3 equal; beyond leaves only sector
        // 0, with sector 3 differing.
        EXPECT_EQ(report.equal, c.equal);
        EXPECT_EQ(report.withinEcc, c.within);
        EXPECT_EQ(report.differing, c.differing);
        EXPECT_EQ(report.Matches(), c.differing == 0);
        EXPECT_EQ(report.beyondEcc, c.beyond ? std::vector<std::uint32_t>{3} : std::vector<std::uint32_t>{});
        // The exact counts take in every differing bit, within the code or not.
        EXPECT_EQ(report.onesReadAsZero + report.zerosReadAsOne, c.beyond ? 10u : 5u);
        if (c.ecc) {
            // Sector 3's flips count neither as a corrected step nor as corrected bits.
            EXPECT_EQ(report.eccStepsCorrected, 2u);
            EXPECT_EQ(report.eccBitsCorrected, 5u);
        }

        const std::string& message = host.messages.back();
        EXPECT_EQ(message.substr(0, std::string(c.messageStart).size()), c.messageStart) << message;
        const std::string log = VerifyLog();
        if (c.logLines == nullptr) {
            EXPECT_EQ(log.find("ECC"), std::string::npos) << log;
            EXPECT_EQ(message.find("ECC"), std::string::npos) << message;
            continue;
        }
        EXPECT_NE(log.find(Crlf(c.logLines)), std::string::npos) << log;
        EXPECT_NE(log.find(Crlf("\n> Within ECC: BCH t=4 over 512-byte steps, 7 ECC bytes per step in the spare from "
                                "byte 2, polynomial 0x201B; sectors matching within it: 2, sectors beyond it: " +
                                std::to_string(c.differing) + ", steps corrected on the chip: 2 (5 bit/s)\n")),
                  std::string::npos)
            << log;
        // The message lists the sectors beyond the code before the sectors the code corrects.
        if (c.beyond) {
            EXPECT_NE(message.find("Beyond the dump's ECC: sector/s 3; 2 sector/s differ only by flips it corrects.\n"),
                      std::string::npos)
                << message;
        }
    }
}

}  // namespace
}  // namespace kest::test
