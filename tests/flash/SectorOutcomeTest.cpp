// What the runs tell the chip map about each sector, checked on the map's model.
#include "FlashFixture.h"

#include "flash/DumpRead.h"
#include "flash/DumpVerify.h"
#include "flash/DumpWrite.h"
#include "flash/SectorErase.h"

namespace kest::test {
namespace {

using S = SectorState;

class SectorOutcomes : public FlashFixture {
protected:
    // Reads the host's chip map for sectors 0 to count - 1. For sectors the map has not grown to,
    // StateOf gives NotSeen.
    std::vector<S> States(std::uint32_t count) const
    {
        std::vector<S> states;
        for (std::uint32_t sector = 0; sector < count; ++sector)
            states.push_back(host.chipMap.StateOf(sector));
        return states;
    }
};

TEST_F(SectorOutcomes, ReadEraseWriteAndVerifyLeaveTheirMarks)
{
    // Sector 1 is bad; the write of sector 5 fails before it changes anything.
    Start("chip0.sectors = 8\nchip0.bad_blocks = 1\nfail.KestFlashWrite = address 675940");
    const std::string dump = FilePath("dump.bin");
    WriteFile(dump, PatternSectors(0, 8));

    // The map is not cleared between these runs, so each expectation builds on the marks the
    // earlier runs left.
    RunDumpRead(Run(), {0, 3 * kSector, FilePath("read.bin")});
    EXPECT_EQ(States(8), (std::vector<S>{S::ReadGood, S::MarkedBad, S::ReadGood, S::NotSeen, S::NotSeen, S::NotSeen,
                                         S::NotSeen, S::NotSeen}));

    RunSectorErase(Run(), {3 * kSector, 2});
    EXPECT_EQ(States(8), (std::vector<S>{S::ReadGood, S::MarkedBad, S::ReadGood, S::Erased, S::Erased, S::NotSeen,
                                         S::NotSeen, S::NotSeen}));

    // The write covers sectors 4 to 6. Sector 3 keeps its Erased mark, and sector 5's failed write
    // shows as WriteFailed.
    RunDumpWrite(Run(), {4 * kSector, 3 * kSector, dump});
    EXPECT_EQ(States(8), (std::vector<S>{S::ReadGood, S::MarkedBad, S::ReadGood, S::Erased, S::Written,
                                         S::WriteFailed, S::Written, S::NotSeen}));

    // Verify replaces the write marks. The sector whose write failed now differs from the file.
    RunDumpVerify(Run(), {4 * kSector, 3 * kSector, dump, false});
    EXPECT_EQ(States(8), (std::vector<S>{S::ReadGood, S::MarkedBad, S::ReadGood, S::Erased, S::VerifiedEqual,
                                         S::VerifyMismatch, S::VerifiedEqual, S::NotSeen}));

    // With the box clear, the bad sector is erased and written, and stays marked bad.
    host.skipBadBlocks = false;
    RunSectorErase(Run(), {0, 2});
    RunDumpWrite(Run(), {kSector, kSector, dump});
    // MarkedBad outlasts both the erase and the write, while sector 0 takes Erased.
    EXPECT_EQ(States(2), (std::vector<S>{S::Erased, S::MarkedBad}));
}

TEST(ChipMap, GrowsOnDemandKeepsBadMarksAndClears)
{
    ChipMap map;
    EXPECT_EQ(map.SectorCount(), 0u);
    // Recording sector 9 grows the map to ten sectors, and the sectors in between stay NotSeen.
    // EnsureSectors below the current size does not shrink it.
    map.Record(9, S::Written);
    EXPECT_EQ(map.SectorCount(), 10u);
    EXPECT_EQ(map.StateOf(8), S::NotSeen);
    map.EnsureSectors(4);
    EXPECT_EQ(map.SectorCount(), 10u);
    map.EnsureSectors(16);
    EXPECT_EQ(map.SectorCount(), 16u);
    EXPECT_EQ(map.StateOf(9), S::Written);

    // MarkedBad survives every later mark except ReadGood.
    map.Record(3, S::MarkedBad);
    for (S later : {S::Erased, S::Written, S::WriteFailed, S::VerifiedEqual, S::VerifyMismatch})
        map.Record(3, later);
    EXPECT_EQ(map.StateOf(3), S::MarkedBad);
    map.Record(3, S::ReadGood);
    EXPECT_EQ(map.StateOf(3), S::ReadGood);
    // The count is 16 sectors less sector 3 and sector 9.
    EXPECT_EQ(map.CountOf(S::NotSeen), 14u);

    // Sector 40000 starts at 40000 * 135168 = 5,406,720,000, past 2^32. The record is therefore
    // dropped instead of growing the map.
    map.Record(40000, S::ReadGood);  // no 32-bit address reaches it
    EXPECT_EQ(map.SectorCount(), 16u);
    map.Clear();
    EXPECT_EQ(map.SectorCount(), 0u);
    // After Clear, a lookup past the end still answers NotSeen.
    EXPECT_EQ(map.StateOf(3), S::NotSeen);
}

}  // namespace
}  // namespace kest::test
