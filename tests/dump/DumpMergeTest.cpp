// The merge of several reads: the bitwise majority, ties kept from the first read and
// reported where they lie, the output made as every dump is, and bad input refused
// before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "SimFolder.h"
#include "base/Geometry.h"
#include "dump/DumpCompare.h"
#include "dump/DumpConvert.h"
#include "dump/DumpFamily.h"
#include "dump/DumpInput.h"
#include "dump/DumpManifest.h"
#include "dump/DumpMerge.h"
#include "dump/Sha256Digest.h"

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

DumpManifest ManifestOfRead(std::optional<int> flash, std::uint16_t chipId, std::uint32_t first, std::uint32_t sectors)
{
    DumpManifest manifest;
    manifest.program = "test";
    manifest.created = "2026-12-12T21:40:05Z";
    manifest.flash = flash;
    manifest.chipId = chipId;
    manifest.chipName = "K9F2G08";
    manifest.firstSector = first;
    manifest.sectors = sectors;
    return manifest;
}

// Every case is refused with its words before anything is written: no output, no
// partial file, and every read, manifest and partial read as it was.
TEST(MergeDumps, RefusesBadInputBeforeWritingAnything)
{
    SimFolder folder;
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        WriteBytes(name, MergeSectors(2));
    WriteManifestOf("a.bin", ManifestOfRead(0, 0xECDA, 0, 2));
    // Reads that name another flash, chip or range than a.bin's.
    const std::vector<std::pair<const char*, DumpManifest>> others = {
        {"flash1.bin", ManifestOfRead(1, 0xECDA, 0, 2)},
        {"chip.bin", ManifestOfRead(0, 0xECF1, 0, 2)},
        {"range.bin", ManifestOfRead(0, 0xECDA, 6, 2)},
        {"noflash.bin", ManifestOfRead(std::nullopt, 0xECDA, 0, 2)},
    };
    for (const auto& [name, manifest] : others) {
        WriteBytes(name, MergeSectors(2));
        WriteManifestOf(name, manifest);
    }
    WriteBytes("short.bin", MergeSectors(1));
    WriteBytes("q.bin.json", MergeSectors(2));
    Bytes cut = MergeSectors(3);
    cut.resize(2 * SectorSize + 3 * 2112);
    for (const char* name : {"cut1.bin", "cut2.bin", "cut3.bin"})
        WriteBytes(name, cut);
    for (const char* name : {"e1.bin", "e2.bin", "e3.bin"})
        WriteFile(name, "");
    WriteFile("m.bin", "earlier");
    WriteBytes("x.part", MergeSectors(2));
    WriteFile("x.part.json", "{}");
    // A read that did not finish, which a later read can continue.
    WriteBytes("r.bin.part", MergeSectors(1));
    DumpFamily("r.bin").WritePartRecord({0xECDA, 0, 0, 4, 4, 1, 1});
    fs::create_directory("adir");
    WriteFile("KestruneLog.txt", "log");
    const std::string library = ReadFile("Kestrune.dll");
#ifndef _WIN32
    fs::create_symlink("a.bin", "link-a.bin");
    fs::create_symlink("b.bin", "l.bin.json");
    fs::create_symlink("c.bin", "k.bin.json.new");
    mkfifo("fifo", 0600);
#endif
    std::map<std::string, std::string> kept;
    for (const char* name : {"m.bin", "a.bin", "a.bin.json", "b.bin", "x.part", "x.part.json", "r.bin.part",
                             "r.bin.part.json", "flash1.bin.json", "q.bin.json", "c.bin"})
        kept[name] = ReadFile(name);

    struct Case {
        std::vector<std::string> inputs;
        std::string output;
        std::string message;
    };
    std::vector<Case> cases = {
        {{"a.bin", "b.bin"}, "m.bin",
         "A merge needs at least 3 reads, not 2: two reads that differ have no majority"},
        {{"a.bin", "b.bin", "short.bin"}, "m.bin",
         "The reads a.bin (270336 bytes) and short.bin (135168 bytes) differ in size"},
        {{"a.bin", "b.bin", "missing.bin"}, "m.bin", "Cannot open file missing.bin"},
        {{"e1.bin", "e2.bin", "e3.bin"}, "m.bin",
         "The file e1.bin is empty: a dump holds at least one page of 2112 bytes"},
        {{"cut1.bin", "cut2.bin", "cut3.bin"}, "m.bin",
         "The read cut1.bin holds 276672 bytes, which is no whole number of sectors of 135168 bytes: a merged "
         "dump is made of whole sectors"},
        // One read given twice would outvote the others.
        {{"a.bin", "b.bin", "./a.bin"}, "m.bin",
         "The reads a.bin and ./a.bin are the same file: a merge counts each read once"},
        {{"b.bin", "b.bin", "b.bin"}, "m.bin",
         "The reads b.bin and b.bin are the same file: a merge counts each read once"},
        // Reads of another flash, chip or range, as far as both manifests know them.
        {{"a.bin", "b.bin", "flash1.bin"}, "m.bin",
         "The manifests of a.bin and flash1.bin name different flashes (Flash 0 and Flash 1)"},
        {{"a.bin", "chip.bin", "b.bin"}, "m.bin",
         "The manifests of a.bin and chip.bin name different chips (chip ID 0xECDA and 0xECF1)"},
        {{"noflash.bin", "range.bin", "b.bin"}, "m.bin",
         "The manifests of noflash.bin and range.bin name different ranges (from sector 0 and from sector 6)"},
        // Each manifest against every other: the one between may know no flash.
        {{"a.bin", "noflash.bin", "flash1.bin"}, "m.bin",
         "The manifests of a.bin and flash1.bin name different flashes (Flash 0 and Flash 1)"},
        // Every file the merge writes is checked against every read and its manifest.
        {{"a.bin", "b.bin", "c.bin"}, "./b.bin", "The output ./b.bin is the read b.bin itself"},
        {{"a.bin", "b.bin", "x.part"}, "x", "The output x.part is the read x.part itself"},
        {{"a.bin", "b.bin", "c.bin"}, "a.bin.json", "The output a.bin.json is the manifest kept beside the read a.bin"},
        {{"a.bin", "b.bin", "x.part"}, "x.part.json",
         "The output x.part.json is the manifest kept beside the read x.part"},
        {{"a.bin", "b.bin", "q.bin.json"}, "q.bin",
         "The manifest q.bin.json of the output q.bin is the read q.bin.json itself"},
        {{"a.bin", "b.bin", "c.bin"}, "KestruneLog.txt",
         "The file KestruneLog.txt is the operation log; a dump cannot be saved over it"},
        {{"a.bin", "b.bin", "c.bin"}, "./Kestrune.dll",
         "The file ./Kestrune.dll is the driver library in use; a dump cannot be saved over it"},
        // What is no regular file is bad input like any other output that cannot be made.
        {{"a.bin", "b.bin", "c.bin"}, "adir",
         "Cannot create file adir. " + std::make_error_code(std::errc::is_a_directory).message()},
        // A partial read is never discarded without the user's say.
        {{"a.bin", "b.bin", "c.bin"}, "r.bin",
         "The file r.bin.part holds sector 0 of Flash 0 (chip ID 0xECDA) from an earlier read that did not "
         "finish, which making r.bin would discard: continue that read (read --resume) or discard it (read "
         "--restart) first, or choose another output"},
    };
#ifndef _WIN32
    cases.push_back({{"a.bin", "link-a.bin", "b.bin"}, "m.bin",
                     "The reads a.bin and link-a.bin are the same file: a merge counts each read once"});
    cases.push_back({{"a.bin", "b.bin", "c.bin"}, "l.bin",
                     "The manifest l.bin.json of the output l.bin is the read b.bin itself"});
    // A draft left as a link to a read: the read is not removed to make way for it.
    cases.push_back({{"a.bin", "b.bin", "c.bin"}, "k.bin",
                     "The manifest k.bin.json.new of the output k.bin is the read c.bin itself"});
    cases.push_back({{"a.bin", "b.bin", "c.bin"}, "/dev/null", "Cannot create file /dev/null. Not a regular file"});
    cases.push_back({{"a.bin", "b.bin", "c.bin"}, "fifo", "Cannot create file fifo. Not a regular file"});
#endif
    for (const Case& c : cases) {
        try {
            MergeDumps({c.inputs, c.output, "test", "Kestrune.dll"});
            ADD_FAILURE() << c.message;
        } catch (const DumpInputError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        for (const auto& [name, content] : kept)
            EXPECT_TRUE(ReadFile(name) == content) << name << ": " << c.message;
        for (const char* name : {"m.bin.part", "m.bin.json", "x.part.json.part", "r.bin", "adir.part", "l.bin.part"})
            EXPECT_FALSE(fs::exists(name)) << name << ": " << c.message;
        EXPECT_EQ(ReadFile("KestruneLog.txt"), "log") << c.message;
        EXPECT_TRUE(ReadFile("Kestrune.dll") == library) << c.message;
    }
}

// An earlier m.bin and its manifest; the new manifest cannot be written (its draft's name
// is taken by a folder, as a full disk would refuse it): the old manifest, whose SHA-256
// is not the new m.bin's, must not stay beside it.
TEST(MergeDumps, NoEarlierManifestStaysBesideANewDumpWithoutOne)
{
    SimFolder folder;
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        WriteBytes(name, MergeSectors(2));
    WriteFile("m.bin", "earlier");
    WriteManifestOf("m.bin", ManifestOfRead(0, 0xECDA, 0, 2));
    fs::create_directory("m.bin.json.new");

    const MergeResult result = MergeDumps({{"a.bin", "b.bin", "c.bin"}, "m.bin", "test", {}});
    EXPECT_TRUE(ReadBytes("m.bin") == MergeSectors(2));
    EXPECT_NE(result.manifestWarning, "");
    EXPECT_FALSE(fs::exists("m.bin.json"));
    EXPECT_TRUE(fs::is_directory("m.bin.json.new"));  // not the merge's to remove
}

// Reads without manifests: the result's manifest names no chip and no flash rather than
// made-up ones, and, like every merge's result, is a dump the other tools take.
TEST(MergeDumps, AMergeOfReadsWithoutManifestsNamesNoChip)
{
    SimFolder folder;
    const Bytes chip = MergeSectors(3);
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        WriteBytes(name, chip);
    MergeDumps({{"a.bin", "b.bin", "c.bin"}, "m.bin", "test", {}});

    const std::string text = ReadFile("m.bin.json");
    for (const char* field : {"\"flash\"", "\"chip_id\"", "\"chip_name\""})
        EXPECT_EQ(text.find(field), std::string::npos) << field << " in " << text;
    const std::optional<DumpManifest> manifest = ReadManifestOf("m.bin");
    ASSERT_TRUE(manifest.has_value());
    EXPECT_FALSE(manifest->flash.has_value());
    EXPECT_FALSE(manifest->chipId.has_value());
    EXPECT_FALSE(manifest->chipName.has_value());
    EXPECT_EQ(manifest->sectors, 3U);
    // A write or verify of it has no chip to warn about.
    EXPECT_EQ(CheckManifestOf("m.bin", 0xECDA).warning, "");
    EXPECT_TRUE(CheckManifestOf("m.bin", 0xECDA).manifest.has_value());

    EXPECT_TRUE(CompareDumps("m.bin", "a.bin").Equal());
    EXPECT_EQ(ConvertDump({"m.bin", "m.img", ImageKind::DataOnly, BadBlockPolicy::Keep}).sectors, 3U);
    // The result merges again with reads that have manifests.
    WriteManifestOf("a.bin", ManifestOfRead(1, 0xECDA, 0, 3));
    EXPECT_EQ(MergeDumps({{"m.bin", "a.bin", "b.bin"}, "m2.bin", "test", {}}).reads, 3U);
    EXPECT_EQ(ReadManifestOf("m2.bin")->flash, 1);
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
