// The chips behave as NAND: erase sets 0xFF, programming only clears bits, factory
// bad blocks keep their mark, and the content lives in image files across loads.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "SimHarness.h"

namespace kest::test {
namespace {

// Bytewise AND, which is what a cell holds after programming b over a, since programming only
// clears bits. For example, 0xF0 & 0x3C gives 0x30. b must be at least as long as a.
std::vector<std::uint8_t> AndOf(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    std::vector<std::uint8_t> result(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        result[i] = a[i] & b[i];
    return result;
}

// Returns the index of the first byte that differs, or a.size() when none does.
std::size_t FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    std::size_t i = 0;
    while (i < a.size() && a[i] == b[i])
        ++i;
    return i;
}

class Nand : public SimTest {};

TEST_F(Nand, ANewChipReadsErasedFromASparseImageOfTheConfiguredSize)
{
    Load({}, false);
    Handle flash = OpenFlash(1);
    ASSERT_NE(flash, 0u) << sim->LastError();
    EXPECT_EQ(Read(flash, 0, kSector), Filled(0xFF));
    EXPECT_EQ(Read(flash, 1023 * kSector, kSector), Filled(0xFF));
    // Here chip 1 has 1024 sectors, 138412032 bytes in all. Tests that call Load() with no
    // arguments see 8 sectors instead.
    EXPECT_EQ(std::filesystem::file_size(ImagePath(1)), 1024ull * kSector);
#ifndef _WIN32  // Windows images are plain files
    struct stat info {};
    ASSERT_EQ(stat(ImagePath(1).c_str(), &info), 0);
    // st_blocks counts 512-byte units, so an allocation under 1 MiB shows the image is sparse.
    EXPECT_LT(info.st_blocks * 512, 1024 * 1024) << "the erased image should not occupy its full size";
#endif
}

TEST_F(Nand, ProgrammingClearsBitsOnlyAndVerificationCatchesWhatCouldNotBeSet)
{
    Load();
    Handle flash = OpenFlash(1);
    std::vector<std::uint8_t> first = Pattern(1), second = Pattern(2);
    ASSERT_TRUE(WriteSector(flash, 3, first)) << sim->LastError();
    EXPECT_EQ(Read(flash, 3 * kSector, kSector), first);
    ASSERT_TRUE(WriteSector(flash, 3, first)) << "programming the same data again must verify";

    std::vector<std::uint8_t> both = AndOf(first, second);
    // Programming `second` over `first` without an erase can only clear bits, so the chip ends up
    // holding first AND second. Verification fails at the first byte where that differs from
    // `second`.
    EXPECT_FALSE(WriteSector(flash, 3, second));
    std::size_t firstUnset = 3 * kSector + FirstDifference(both, second);
    EXPECT_EQ(sim->LastError(), "Write verify failed at address " + std::to_string(firstUnset));
    EXPECT_EQ(Read(flash, 3 * kSector, kSector), both) << "a failed verify still leaves old AND data";

    ASSERT_NE(sim->KestFlashSetWVerify(flash, 0), 0);
    // With verification off, the write still stores only the AND but reports success.
    EXPECT_TRUE(WriteSector(flash, 3, Pattern(3))) << "without verification the write succeeds anyway";
    EXPECT_EQ(Read(flash, 3 * kSector, kSector), AndOf(both, Pattern(3)));
}

TEST_F(Nand, EraseSetsOnlyItsSectorBackToFF)
{
    Load();
    Handle flash = OpenFlash(1);
    ASSERT_TRUE(WriteSector(flash, 2, Filled(0x00)));
    ASSERT_TRUE(WriteSector(flash, 3, Filled(0x00)));
    ASSERT_NE(sim->KestFlashEraseSector(flash, 3 * kSector), 0) << sim->LastError();
    EXPECT_EQ(Read(flash, 3 * kSector, kSector), Filled(0xFF));
    EXPECT_EQ(Read(flash, 2 * kSector, kSector), Filled(0x00));
    EXPECT_TRUE(WriteSector(flash, 3, Pattern(4))) << "an erased sector takes any data";
    ASSERT_NE(sim->KestFlashEraseAll(flash), 0) << sim->LastError();
    EXPECT_EQ(Read(flash, 0, 8 * kSector), std::vector<std::uint8_t>(8 * kSector, 0xFF));
}

TEST_F(Nand, FactoryBadBlocksKeepTheirMarkThroughEraseAndProgramming)
{
    // A bad block is marked by byte 2048 of its sector reading 0x00.
    Load("chip0.bad_blocks = 1, 6, 99");  // 99 lies beyond the 8-sector chip and is ignored
    Handle flash = OpenFlash(0);
    for (std::uint32_t sector : {1u, 6u})
        EXPECT_EQ(Read(flash, sector * kSector + 2048, 1)[0], 0x00) << "sector " << sector;
    EXPECT_EQ(Read(flash, 5 * kSector + 2048, 1)[0], 0xFF) << "the setting replaces the default list";

    ASSERT_NE(sim->KestFlashEraseSector(flash, 6 * kSector), 0);
    ASSERT_NE(sim->KestFlashEraseAll(flash), 0);
    std::vector<std::uint8_t> marked = Filled(0xFF);
    marked[2048] = 0x00;
    EXPECT_EQ(Read(flash, 6 * kSector, kSector), marked);
    EXPECT_EQ(Read(flash, 1 * kSector, kSector), marked);

    // Writing 0xFF cannot set the mark back, so verification fails at 6 × 135168 + 2048.
    EXPECT_FALSE(WriteSector(flash, 6, Filled(0xFF)));
    EXPECT_EQ(sim->LastError(), "Write verify failed at address " + std::to_string(6 * kSector + 2048));
}

TEST_F(Nand, ChipZeroHasDefaultBadBlocksAndChipOneNone)
{
    Load({}, false);
    Handle chip0 = OpenFlash(0), chip1 = OpenFlash(1);
    // Chip 0's default list includes sectors 5 and 700 but not sector 4.
    for (std::uint32_t sector : {5u, 700u})
        EXPECT_EQ(Read(chip0, sector * kSector + 2048, 1)[0], 0x00) << "sector " << sector;
    EXPECT_EQ(Read(chip0, 4 * kSector + 2048, 1)[0], 0xFF);
    std::uint32_t blank = 0;
    ASSERT_NE(sim->KestFlashBlank(chip1, &blank), 0);
    // A blank value equal to the chip size means no byte differs from 0xFF.
    EXPECT_EQ(blank, 1024u * kSector);
}

TEST_F(Nand, ImagesAreStoredInvertedAndSurviveReloading)
{
    Load();
    Handle flash = OpenFlash(1);
    std::vector<std::uint8_t> data = Pattern(7);
    ASSERT_TRUE(WriteSector(flash, 4, data));
    // Bytes are stored as their complement, so an erased 0xFF is stored as 0x00, the value that
    // holes in a sparse file read as.
    std::string raw = ReadFile(ImagePath(1)).substr(4 * kSector, kSector);
    for (std::size_t i = 0; i < 64; ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(raw[i]), static_cast<std::uint8_t>(~data[i])) << "byte " << i;

    Reload();
    flash = OpenFlash(1);
    EXPECT_EQ(Read(flash, 4 * kSector, kSector), data);
    EXPECT_EQ(Read(flash, 3 * kSector, kSector), Filled(0xFF));
}

TEST_F(Nand, AnImageOfTheWrongSizeIsResizedKeepingItsContent)
{
    Load();
    std::filesystem::create_directories(ImagePath(1).parent_path());
    // The file is 3 + 135168 bytes long. Its first bytes FF FF FF 00 read back as 00 00 00 FF, and
    // the image is grown to 8 sectors, with the added bytes reading as 0xFF.
    WriteFile(ImagePath(1), std::string(3, '\xFF') + std::string(kSector, '\0'));  // stored inverted: 00 00 00 FF...
    Handle flash = OpenFlash(1);
    EXPECT_EQ(std::filesystem::file_size(ImagePath(1)), 8u * kSector);
    EXPECT_EQ(Read(flash, 0, 4), (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(Read(flash, 7 * kSector, kSector), Filled(0xFF));
}

TEST_F(Nand, BlankReportsTheFirstByteThatIsNotFF)
{
    // An empty list clears the default bad blocks, so the whole chip starts blank.
    Load("chip0.bad_blocks =");
    Handle flash = OpenFlash(0);
    std::uint32_t value = 0;
    ASSERT_NE(sim->KestFlashBlank(flash, &value), 0);
    EXPECT_EQ(value, 8u * kSector);
    std::vector<std::uint8_t> data = Filled(0xFF);
    data[777] = 0xFE;
    data[900] = 0x00;
    ASSERT_TRUE(WriteSector(flash, 6, data));
    ASSERT_NE(sim->KestFlashBlank(flash, &value), 0);
    // The answer is the first non-FF byte, 777, not 900.
    EXPECT_EQ(value, 6 * kSector + 777);
    ASSERT_NE(sim->KestFlashEraseSector(flash, 6 * kSector), 0);
    ASSERT_NE(sim->KestFlashBlank(flash, &value), 0);
    EXPECT_EQ(value, 8u * kSector);
}

TEST_F(Nand, SizeAndBlankAnswersCanBeOverridden)
{
    Load("chip1.device_size = 4096\nchip1.blank_value = 0x1234");
    Handle flash = OpenFlash(1);
    std::uint32_t size = 0, blank = 0;
    ASSERT_NE(sim->KestFlashGetDeviceSize(flash, &size), 0);
    ASSERT_NE(sim->KestFlashBlank(flash, &blank), 0);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(blank, 0x1234u);
    EXPECT_EQ(Read(flash, 7 * kSector, kSector), Filled(0xFF)) << "the override changes the answer, not the chip";
}

TEST_F(Nand, ReadsAnyRangeInsideTheChipAndFailsBeyondIt)
{
    Load();
    Handle flash = OpenFlash(1);
    std::vector<std::uint8_t> data = Pattern(5);
    ASSERT_TRUE(WriteSector(flash, 1, data));
    std::vector<std::uint8_t> across = Read(flash, 2 * kSector - 10, 20);
    EXPECT_EQ(std::vector<std::uint8_t>(across.begin(), across.begin() + 10),
              std::vector<std::uint8_t>(data.end() - 10, data.end()));
    EXPECT_EQ(std::vector<std::uint8_t>(across.begin() + 10, across.end()), std::vector<std::uint8_t>(10, 0xFF));

    struct Case {
        std::uint32_t address;
        std::uint32_t length;
        bool succeeds;
    };
    const std::uint32_t size = 8 * kSector;
    // The last byte and an empty read at the end both succeed. One byte past the end fails, as
    // does a start of 0xFFFFFFFF, where address + length would wrap in 32 bits, and a length of
    // 0xFFFFFFFF.
    for (Case c : {Case{size - 1, 1, true}, Case{size, 0, true}, Case{size - 1, 2, false}, Case{size, 1, false},
                   Case{0xFFFFFFFF, 2, false}, Case{0, 0xFFFFFFFF, false}}) {
        // The buffer is 4 bytes, so a long read that got through would overrun it.
        std::vector<std::uint8_t> buffer(4);  // the failing cases must fail before touching it
        EXPECT_EQ(sim->KestFlashRead(flash, c.address, buffer.data(), c.length) != 0, c.succeeds)
            << c.address << "+" << c.length;
    }
    // The error text comes from the last case.
    EXPECT_EQ(sim->LastError(), "Read beyond the end of the chip: address 0, length 4294967295, chip size 1081344");
}

TEST_F(Nand, WritesAndErasesTakeOnlyWholeSectorsInsideTheChip)
{
    Load();
    Handle flash = OpenFlash(1);
    std::vector<std::uint8_t> data = Filled(0x00);
    struct Case {
        std::uint32_t address;
        std::uint32_t length;
        const char* error;
    };
    // Each case fails a different check: a start not on a sector boundary, a start at the chip
    // end, and a length other than one sector.
    for (Case c : {Case{kSector + 1, kSector, "Address 135169 is not the start of a sector"},
                   Case{8 * kSector, kSector, "Address 1081344 is outside the chip"},
                   Case{0, 2048, "Write length must be one sector (135168 bytes), not 2048"}}) {
        EXPECT_EQ(sim->KestFlashWrite(flash, c.address, data.data(), c.length), 0);
        EXPECT_EQ(sim->LastError(), c.error);
    }
    EXPECT_EQ(sim->KestFlashEraseSector(flash, kSector + 1), 0);
    EXPECT_EQ(sim->LastError(), "Address 135169 is not the start of a sector");
    EXPECT_EQ(sim->KestFlashEraseSector(flash, 8 * kSector), 0);
    EXPECT_EQ(sim->LastError(), "Address 1081344 is outside the chip");
    // None of the refused writes or erases changed the chip.
    EXPECT_EQ(Read(flash, 0, 8 * kSector), std::vector<std::uint8_t>(8 * kSector, 0xFF));
}

TEST_F(Nand, AFlashHandleStaysWithTheChipSelectedWhenItWasMade)
{
    Load();
    Handle chip0 = OpenFlash(0);
    Handle chip1 = OpenFlash(1);
    // Selecting chip 0 afterwards does not move chip1's handle, so its write lands on chip 1
    // alone.
    ASSERT_NE(sim->KestUsbSelectFlash(usb, 0), 0);
    ASSERT_TRUE(WriteSector(chip1, 2, Filled(0x11)));
    EXPECT_EQ(Read(chip1, 2 * kSector, kSector), Filled(0x11));
    EXPECT_EQ(Read(chip0, 2 * kSector, kSector), Filled(0xFF));
}

}  // namespace
}  // namespace kest::test
