// The merge of several reads: the bitwise majority, ties kept from the first read and
// reported where they lie, the output made as every dump is, and bad input refused
// before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SimFolder.h"
#include "dump/DumpInput.h"
#include "dump/DumpManifest.h"
#include "dump/DumpMerge.h"
#include "dump/Sha256Digest.h"
#include "flash/Geometry.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const std::string& name)
{
    const std::string text = ReadFile(name);
    return Bytes(text.begin(), text.end());
}

Bytes MergeSectors(std::uint32_t count)
{
    Bytes bytes(std::size_t{count} * SectorSize);
    for (std::size_t at = 0; at < bytes.size(); ++at)
        bytes[at] = static_cast<std::uint8_t>(at * 13 + 5);
    for (std::uint32_t sector = 0; sector < count; ++sector)
        bytes[std::size_t{sector} * SectorSize + BadBlockByteOffset] = GoodBlockByte;
    return bytes;
}

struct Tie {
    std::size_t offset;
    int bit;
    bool operator==(const Tie&) const = default;
};

TEST(MajorityOf, EveryBitTakesTheValueMostReadsHold)
{
    struct Case {
        const char* what;
        std::vector<Bytes> reads;
        Bytes majority;
        bool differs;
        std::vector<Tie> ties;
    };
    // Eleven bytes: a whole word and a tail that is no word.
    const Bytes base = {0x00, 0xFF, 0x5A, 0xA5, 0x0F, 0xF0, 0x33, 0xCC, 0x01, 0x80, 0x7E};
    auto with = [&](std::size_t at, std::uint8_t flips) {
        Bytes bytes = base;
        bytes[at] ^= flips;
        return bytes;
    };
    const std::vector<Case> cases = {
        {"all agree", {base, base, base}, base, false, {}},
        {"one read of three flips a bit", {base, with(2, 0x01), base}, base, true, {}},
        {"the first read is outvoted", {with(9, 0x80), base, base}, base, true, {}},
        {"flips in the tail", {base, with(10, 0x81), with(10, 0x01)}, with(10, 0x01), true, {}},
        {"different reads flip different bits", {with(0, 0x10), with(5, 0x02), with(7, 0x40)}, base, true, {}},
        {"two of four: a tie keeps the first read's bit",
         {with(3, 0x08), with(3, 0x08), base, base}, with(3, 0x08), true, {{3, 3}}},
        {"a tie in the tail", {base, base, with(8, 0x02), with(8, 0x02)}, base, true, {{8, 1}}},
        {"three of four is a majority", {base, with(6, 0x04), with(6, 0x04), with(6, 0x04)}, with(6, 0x04), true, {}},
        {"five reads", {base, with(1, 0x01), with(1, 0x01), with(1, 0x01), base}, with(1, 0x01), true, {}},
    };
    for (const Case& c : cases) {
        std::vector<const std::uint8_t*> reads;
        for (const Bytes& read : c.reads)
            reads.push_back(read.data());
        Bytes out(base.size(), 0xEE);
        std::vector<Tie> ties;
        const bool differs =
            MajorityOf(reads, base.size(), out.data(), [&](std::size_t offset, int bit) { ties.push_back({offset, bit}); });
        EXPECT_EQ(out, c.majority) << c.what;
        EXPECT_EQ(differs, c.differs) << c.what;
        EXPECT_EQ(ties, c.ties) << c.what;
    }
}

// Three reads of ten sectors, each wrong somewhere else: the merge is the chip as it is,
// with its manifest and digest, and no partial file left behind.
TEST(MergeDumps, WritesTheMajorityWithAManifest)
{
    SimFolder folder;
    const Bytes chip = MergeSectors(10);
    std::vector<Bytes> reads(3, chip);
    reads[0][2 * SectorSize + 17] ^= 0x04;
    reads[1][2 * SectorSize + 17] ^= 0x20;
    reads[2][9 * SectorSize + SectorSize - 1] ^= 0x80;
    for (std::size_t read = 0; read < reads.size(); ++read)
        WriteBytes("r" + std::to_string(read) + ".bin", reads[read]);
    DumpManifest second;
    second.chipId = 0xECDA;
    second.chipName = "K9F2G08";
    second.firstSector = 100;
    second.sectors = 10;
    second.badSectors = {104};
    WriteManifestOf("r1.bin", second);

    const MergeResult result = MergeDumps({{"r0.bin", "r1.bin", "r2.bin"}, "m.bin", "test 1.0", {}});
    EXPECT_EQ(result.reads, 3U);
    EXPECT_EQ(result.sectors, 10U);
    EXPECT_EQ(result.disagreeingSectors, (std::vector<std::uint32_t>{2, 9}));
    EXPECT_EQ(result.tiedBits, 0U);
    EXPECT_EQ(result.manifestWarning, "");
    EXPECT_TRUE(ReadBytes("m.bin") == chip);
    EXPECT_FALSE(fs::exists("m.bin.part"));

    const std::optional<DumpManifest> manifest = ReadManifestOf("m.bin");
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->program, "test 1.0");
    EXPECT_EQ(manifest->chipId, 0xECDA);
    EXPECT_EQ(manifest->firstSector, 100U);
    EXPECT_EQ(manifest->sectors, 10U);
    EXPECT_EQ(manifest->badSectors, std::vector<std::uint32_t>{104});
    EXPECT_EQ(manifest->sha256, Sha256OfFile("m.bin"));
}

// Four reads split two against two: the first read's value, and where it was.
TEST(MergeDumps, ReportsTiesBySectorAndOffset)
{
    SimFolder folder;
    const Bytes chip = MergeSectors(3);
    std::vector<Bytes> reads(4, chip);
    for (std::size_t read : {0U, 1U}) {
        reads[read][SectorSize + 500] ^= 0x02;
        reads[read][2 * SectorSize + 7] ^= 0x30;
    }
    for (std::size_t read = 0; read < reads.size(); ++read)
        WriteBytes("r" + std::to_string(read) + ".bin", reads[read]);

    const MergeResult result = MergeDumps({{"r0.bin", "r1.bin", "r2.bin", "r3.bin"}, "m.bin", "test", {}});
    EXPECT_EQ(result.tiedBits, 3U);
    EXPECT_EQ(result.ties, (std::vector<TiedBit>{{1, 500, 1}, {2, 7, 4}, {2, 7, 5}}));
    EXPECT_EQ(result.disagreeingSectors, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(ReadBytes("m.bin") == reads[0]);
}

TEST(MergeDumps, RefusesBadInputBeforeWritingAnything)
{
    SimFolder folder;
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        WriteBytes(name, MergeSectors(2));
    WriteBytes("short.bin", MergeSectors(1));
    WriteFile("m.bin", "earlier");
    WriteBytes("x.part", MergeSectors(2));
    WriteFile("KestruneLog.txt", "log");
    const std::string library = ReadFile("Kestrune.dll");
    struct Case {
        std::vector<std::string> inputs;
        std::string output;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"a.bin", "b.bin"}, "m.bin",
         "A merge needs at least 3 reads, not 2: two reads that differ have no majority"},
        {{"a.bin", "b.bin", "short.bin"}, "m.bin",
         "The reads a.bin (270336 bytes) and short.bin (135168 bytes) differ in size"},
        {{"a.bin", "b.bin", "missing.bin"}, "m.bin", "Cannot open file missing.bin"},
        {{"a.bin", "b.bin", "c.bin"}, "./b.bin", "The output ./b.bin is the read b.bin itself"},
        {{"a.bin", "b.bin", "x.part"}, "x", "The output x.part is the read x.part itself"},
        {{"a.bin", "b.bin", "c.bin"}, "KestruneLog.txt",
         "The file KestruneLog.txt is the operation log; a dump cannot be saved over it"},
        {{"a.bin", "b.bin", "c.bin"}, "./Kestrune.dll",
         "The file ./Kestrune.dll is the driver library in use; a dump cannot be saved over it"},
    };
    for (const Case& c : cases) {
        try {
            MergeDumps({c.inputs, c.output, "test", "Kestrune.dll"});
            ADD_FAILURE() << c.message;
        } catch (const DumpInputError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_EQ(ReadFile("m.bin"), "earlier") << c.message;
        EXPECT_FALSE(fs::exists("m.bin.part")) << c.message;
        EXPECT_TRUE(ReadBytes("b.bin") == MergeSectors(2)) << c.message;
        EXPECT_TRUE(ReadBytes("x.part") == MergeSectors(2)) << c.message;
        EXPECT_EQ(ReadFile("KestruneLog.txt"), "log") << c.message;
        EXPECT_TRUE(ReadFile("Kestrune.dll") == library) << c.message;
    }
}

TEST(MergeDumps, AStoppedMergeLeavesTheEarlierOutput)
{
    SimFolder folder;
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        WriteBytes(name, MergeSectors(4));
    WriteFile("m.bin", "earlier");
    const MergeResult result =
        MergeDumps({{"a.bin", "b.bin", "c.bin"}, "m.bin", "test", {}}, [](std::uint64_t, std::uint64_t) { return false; });
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(ReadFile("m.bin"), "earlier");
    EXPECT_FALSE(fs::exists("m.bin.part"));
    EXPECT_FALSE(fs::exists("m.bin.json"));
}

}  // namespace
}  // namespace kest::test
