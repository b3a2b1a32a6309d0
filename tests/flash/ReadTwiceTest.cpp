// A dump read of two passes: every sector read until two reads agree, against the
// simulator's flaky sectors (the first M reads of sector K each flip one bit).
#include <cstring>

#include "FlashFixture.h"
#include "driver/KestruneError.h"
#include "flash/AgreedRead.h"
#include "flash/DumpRead.h"

namespace kest::test {
namespace {

const std::string kStart = "START DUMP READING PROCESS: ";

class ReadTwice : public FlashFixture {
protected:
    DumpReadCounts Read(std::uint32_t sectors)
    {
        DumpRequest request{0, sectors * kSector, FilePath("d.bin")};
        request.passes = 2;
        return RunDumpRead(Run(), request);
    }
    // How often each sector was read, from the journal.
    std::vector<int> ReadsPerSector(std::uint32_t sectors)
    {
        std::vector<int> reads(sectors, 0);
        for (std::uint32_t sector = 0; sector < sectors; ++sector)
            for (const std::string& call : Calls())
                reads[sector] += call == Call("KestFlashRead", {flash, sector * kSector, kSector}, 1) ? 1 : 0;
        return reads;
    }
};

TEST_F(ReadTwice, EachSectorUntilTwoReadsAgree)
{
    struct Case {
        const char* name;
        const char* flaky;
        std::vector<int> reads;  // per sector of four
        std::uint32_t extraReads;
        const char* unstableLines;  // the log's lines of the sectors that needed more reads
        const char* closing;        // the paragraph before "Check the log"
    };
    const Case cases[] = {
        {"stable", "", {2, 2, 2, 2}, 0, "", "Every sector gave two equal reads at once."},
        {"once", "2:1", {2, 2, 3, 2}, 1,
         "\n> Read cycle #3/4, Sector 2 needed 1 extra read/s until two reads agreed; bits that changed: byte 8295 "
         "bit 1\n",
         "1 sector/s needed 1 extra read/s until two reads agreed:\nsector 2 (1 extra), bits that changed: byte 8295 "
         "bit 1"},
        {"three times, and a second sector once", "3:3, 0:1", {3, 2, 2, 5}, 4,
         "\n> Read cycle #1/4, Sector 0 needed 1 extra read/s until two reads agreed; bits that changed: byte 8295 "
         "bit 1\n"
         "\n> Read cycle #4/4, Sector 3 needed 3 extra read/s until two reads agreed; bits that changed: byte 8295 "
         "bit 1, byte 12394 bit 2, byte 16493 bit 3\n",
         "2 sector/s needed 4 extra read/s until two reads agreed:\nsector 0 (1 extra), bits that changed: byte 8295 "
         "bit 1\nsector 3 (3 extra), bits that changed: byte 8295 bit 1, byte 12394 bit 2, byte 16493 bit 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(std::string("chip0.sectors = 4\nchip0.bad_blocks =\nchip0.flaky = ") + c.flaky);
        const DumpReadCounts counts = Read(4);
        EXPECT_EQ(ReadsPerSector(4), c.reads);
        EXPECT_EQ(Calls().size(), static_cast<std::size_t>(c.reads[0] + c.reads[1] + c.reads[2] + c.reads[3]));
        EXPECT_EQ(ReadFile(FilePath("d.bin")), ChipSectors(0, 4));  // the agreed copy, never a flipped one
        EXPECT_EQ(counts.extraReads, c.extraReads);
        EXPECT_EQ(Log(), Block(kStart,
                               std::string(c.unstableLines) + "\n> " + c.closing + "\n" +
                                   "\n> Flash0 NAND dump saved on file: " + FilePath("d.bin") + "\n",
                               "END DUMP READING PROCESS: "));
        EXPECT_EQ(host.messages.back(), "NAND Dump has been created!\n\n0 bad block/s has been counted.\n\n" +
                                            std::string(c.closing) + "\n\nCheck the log for the details.");
        TearDown();
    }
}

// A sector whose every read differs ends the read as an error; the sectors before it
// stay in the partial file, as after any failed read.
TEST_F(ReadTwice, ASectorThatNeverAgreesEndsTheRead)
{
    Start("chip0.sectors = 4\nchip0.bad_blocks =\nchip0.flaky = 2:1000");
    const std::string partial = FilePath("d.bin") + ".part";
    try {
        Read(4);
        ADD_FAILURE() << "no error";
    } catch (const KestruneError& error) {
        EXPECT_EQ(std::string(error.what()), "Sector 2 gave no two equal reads in 5 tries.\nThe 2 whole sector/s read "
                                             "before are kept in " + partial + ".");
    }
    EXPECT_EQ(ReadsPerSector(4), (std::vector<int>{2, 2, 5, 0}));
    EXPECT_EQ(ReadFile(partial), ChipSectors(0, 2));
    EXPECT_FALSE(std::filesystem::exists(FilePath("d.bin")));
    EXPECT_EQ(Log(), Unfinished(kStart, "\n> Read cycle #3/4, Sector 2 gave no two equal reads in 5 tries.\n"));
}

// The copy two reads gave is kept, whichever reads they were; a failed read ends it.
TEST(AgreedReadOrder, TakesTheFirstCopyAnyTwoReadsGive)
{
    struct Case {
        const char* reads;  // one letter per read: its content; '!' a failed read
        AgreedRead::Outcome outcome;
        std::uint32_t readsMade;
        char agreed;
    };
    const Case cases[] = {
        {"AA", AgreedRead::Outcome::Agreed, 2, 'A'},
        {"ABA", AgreedRead::Outcome::Agreed, 3, 'A'},
        {"ABB", AgreedRead::Outcome::Agreed, 3, 'B'},
        {"ABCB", AgreedRead::Outcome::Agreed, 4, 'B'},
        {"ABCDE", AgreedRead::Outcome::NoAgreement, 5, 0},
        {"A!", AgreedRead::Outcome::ReadFailed, 1, 0},
    };
    AgreedRead reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reads);
        std::size_t next = 0;
        const AgreedRead::Outcome outcome = reader.Read([&](std::uint8_t* buffer) {
            const char content = c.reads[next++];
            std::memset(buffer, content, SectorSize);
            return content != '!';
        });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(reader.Reads(), c.readsMade);
        if (outcome == AgreedRead::Outcome::Agreed) {
            EXPECT_EQ(reader.AgreedCopy()[SectorSize - 1], c.agreed);
        }
    }
}

// A bit that flipped in more than one rejected read is one changed bit, listed once, in
// order with the others.
TEST(AgreedReadBits, ABitThatFlippedInTwoReadsIsListedOnce)
{
    const std::vector<std::vector<ChangedBit>> flips = {{{4199, 1}}, {{4199, 1}, {17, 0}}, {}, {}};
    AgreedRead reader;
    std::size_t next = 0;
    ASSERT_EQ(reader.Read([&](std::uint8_t* buffer) {
        std::memset(buffer, 0x5A, SectorSize);
        for (const ChangedBit& flip : flips[next])
            buffer[flip.offset] ^= static_cast<std::uint8_t>(1u << flip.bit);
        ++next;
        return true;
    }),
              AgreedRead::Outcome::Agreed);
    EXPECT_EQ(reader.Reads(), 4u);
    EXPECT_EQ(reader.ChangedBits(), (std::vector<ChangedBit>{{17, 0}, {4199, 1}}));
    EXPECT_EQ(ChangedBitsText(reader.ChangedBits()), "byte 17 bit 0, byte 4199 bit 1");
}

}  // namespace
}  // namespace kest::test
