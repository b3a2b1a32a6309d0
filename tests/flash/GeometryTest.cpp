/*
 * Checks the sector geometry helpers against fixed numbers: the sector size and addresses, which
 * byte marks a bad block, how byte and sector ranges convert, the 32-bit limit on those ranges,
 * and the cycle line text.
 */
#include <gtest/gtest.h>

#include "driver/KestruneError.h"
#include "flash/FlashRun.h"

namespace kest {
namespace {

TEST(Geometry, SectorsAndTheirAddresses)
{
    EXPECT_EQ(SectorSize, 64u * 2112u);
    EXPECT_EQ(DefaultRangeBytes, 138412032u);
    EXPECT_EQ(SectorIndexOf(SectorSize - 1), 0u);
    EXPECT_EQ(SectorIndexOf(SectorSize), 1u);
    EXPECT_EQ(SectorAddress(1023), 1023u * 135168u);
    // 1023 × 135168 = 138276864, so this puts BadBlockByteOffset at 2048.
    EXPECT_EQ(SectorAddress(1023) + BadBlockByteOffset, 138278912u);
    EXPECT_EQ(SectorIndexOf(SectorAddress(31774)), 31774u);
}

TEST(Geometry, OnlyZeroMarksABadBlock)
{
    EXPECT_TRUE(IsBadBlockByte(0x00));
    for (std::uint8_t good : {0x01, 0x7F, 0xFE, 0xFF})
        EXPECT_FALSE(IsBadBlockByte(good)) << int(good);
    EXPECT_FALSE(IsBadBlockByte(GoodBlockByte));
}

struct BytesCase {
    std::uint32_t address;
    std::uint32_t size;
    std::uint32_t first;
    std::uint32_t end;
    std::uint32_t count;
};

TEST(Geometry, ByteRangesCoverWholeSectorsOnly)
{
    // Every row fits first = address / SectorSize, end = (address + size) / SectorSize and count =
    // size / SectorSize; the last row gives 2147483647 / 135168 = 15887 and 4294967294 / 135168 =
    // 31775.
    const BytesCase cases[] = {
        {0, 0, 0, 0, 0},
        {0, SectorSize - 1, 0, 0, 0},
        {100, SectorSize, 0, 1, 1},
        {SectorSize, 2 * SectorSize, 1, 3, 2},
        {SectorSize - 168, 200, 0, 1, 0},         // a sector read with a cycle count of 0
        {100, SectorSize + SectorSize - 50, 0, 2, 1},  // reaches into sector 2: sectors 0 and 1
        {0, DefaultRangeBytes, 0, 1024, 1024},
        {0x7FFFFFFF, 0x7FFFFFFF, 15887, 31775, 15887},  // the largest the dialogs let through
    };
    for (const BytesCase& c : cases) {
        SectorRange range = SectorsFromBytes(c.address, c.size);
        EXPECT_EQ(range.first, c.first) << c.address << "+" << c.size;
        EXPECT_EQ(range.end, c.end) << c.address << "+" << c.size;
        EXPECT_EQ(range.count, c.count) << c.address << "+" << c.size;
    }
}

TEST(Geometry, SectorCountRangesStayInsideThe32BitAddressSpace)
{
    SectorRange last = SectorsFromCount(0, 31775);
    EXPECT_EQ(last.end, 31775u);
    // 31775 sectors are 4294963200 bytes, under 2^32. One more sector passes that limit, so 31776
    // sectors throw, and so does a range that starts at address SectorSize and ends at sector
    // 31776.
    EXPECT_EQ(last.DumpBytesNeeded(), 31775ull * SectorSize);
    EXPECT_EQ(SectorsFromCount(5 * SectorSize, 0).DumpBytesNeeded(), 0u);
    EXPECT_THROW(SectorsFromCount(0, 31776), KestruneError);
    EXPECT_THROW(SectorsFromCount(SectorSize, 31775), KestruneError);
    EXPECT_THROW(SectorsFromCount(0, 0xFFFFFFFF), KestruneError);
    EXPECT_THROW(SectorsFromBytes(0xFFFFFFFF, 0xFFFFFFFF), KestruneError);
}

TEST(Geometry, CycleLinesNumberByChipSector)
{
    EXPECT_EQ(CycleLine("Erase", 0, 4), "\n> Erase cycle #1/4");
    // The number is the chip sector plus one, not a place within the count, so it can exceed the
    // total.
    EXPECT_EQ(CycleLine("Write", 10, 5), "\n> Write cycle #11/5");
}

}  // namespace
}  // namespace kest
