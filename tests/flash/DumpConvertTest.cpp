// Export of a dump as a data-only or spare-only image, checked byte for byte against
// slices of the raw dump cut here by hand; and the manifest that can say which sectors
// were bad.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "FlashFixture.h"
#include "dump/DumpConvert.h"
#include "dump/DumpFile.h"
#include "dump/DumpManifest.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kPage = 2112;

// The image as a reader would make it from the raw bytes: for each page, the part
// wanted; for a bad sector, that, 0xFF, or nothing.
std::string Slice(const std::string& raw, ImageKind kind, BadBlockPolicy policy, const std::set<std::uint32_t>& bad)
{
    const std::size_t offset = kind == ImageKind::DataOnly ? 0 : 2048;
    const std::size_t length = kind == ImageKind::DataOnly ? 2048 : 64;
    std::string image;
    for (std::size_t page = 0; page * kPage < raw.size(); ++page) {
        const auto sector = static_cast<std::uint32_t>(page * kPage / kSector);
        if (bad.count(sector) != 0 && policy == BadBlockPolicy::Skip)
            continue;
        if (bad.count(sector) != 0 && policy == BadBlockPolicy::Pad)
            image += std::string(length, '\xFF');
        else
            image += raw.substr(page * kPage + offset, length);
    }
    return image;
}

DumpManifest ManifestOf(std::uint32_t first, std::uint32_t sectors, std::vector<std::uint32_t> bad)
{
    DumpManifest manifest;
    manifest.program = "marrowfen-cli 1.0";
    manifest.created = "2026-12-12T21:40:05Z";
    manifest.flash = 1;
    manifest.chipId = 0xAD;
    manifest.chipName = "Hynix HY27UF081G2A 128MB";
    manifest.firstSector = first;
    manifest.sectors = sectors;
    manifest.badSectors = std::move(bad);
    manifest.sha256 = std::string(64, 'a');
    return manifest;
}

class DumpConvert : public testing::Test {
protected:
    void SetUp() override { folder = std::make_unique<SimFolder>(); }
    std::unique_ptr<SimFolder> folder;
};

// Sectors 1 and 18 carry the mark in their bad-block byte; 18 is cut short after three
// pages, so a last sector that is not whole still converts by whole pages. The chunk
// boundary (16 sectors) lies inside the dump.
TEST_F(DumpConvert, CutsEveryPageAsAnIndependentSliceDoes)
{
    const std::string raw = PatternSectors(0, 18, {1}) + PatternSectors(18, 1, {18}).substr(0, 3 * kPage);
    WriteFile("d.bin", raw);
    for (ImageKind kind : {ImageKind::DataOnly, ImageKind::SpareOnly})
        for (BadBlockPolicy policy : {BadBlockPolicy::Keep, BadBlockPolicy::Pad, BadBlockPolicy::Skip}) {
            SCOPED_TRACE(std::string(ImageKindName(kind)) + " " + BadBlockPolicyName(policy));
            const ConvertResult result = ConvertDump({"d.bin", "out.img", kind, policy});
            const std::string expected = Slice(raw, kind, policy, {1, 18});
            EXPECT_EQ(ReadFile("out.img"), expected);
            EXPECT_EQ(result.bytesWritten, expected.size());
            EXPECT_EQ(result.pages, raw.size() / kPage);
            EXPECT_EQ(result.sectors, 19u);
            EXPECT_EQ(result.badSectors, (std::vector<std::uint32_t>{1, 18}));
            EXPECT_EQ(result.source, BadBlockSource::BadBlockByte);
            EXPECT_FALSE(fs::exists("out.img.part"));
        }
}

// With NAME.json beside the dump, its list decides: a sector bad on the source whose
// byte was since overwritten, and not a sector whose byte reads 0x00 as data.
TEST_F(DumpConvert, TakesBadSectorsFromTheManifestWhenThere)
{
    const std::string raw = PatternSectors(100, 4, {101});
    WriteFile("d.bin", raw);
    WriteManifestOf("d.bin", ManifestOf(100, 4, {102, 900}));
    const ConvertResult result = ConvertDump({"d.bin", "out.img", ImageKind::DataOnly, BadBlockPolicy::Skip});
    EXPECT_EQ(ReadFile("out.img"), Slice(raw, ImageKind::DataOnly, BadBlockPolicy::Skip, {2}));
    EXPECT_EQ(result.badSectors, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(result.source, BadBlockSource::Manifest);
}

TEST_F(DumpConvert, RefusesInputItCannotCutAndLeavesTheOutputAlone)
{
    struct Case {
        const char* name;
        std::string content;  // none: no file
        std::string manifest;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"missing", "", "", "Cannot open file d.bin"},
        {"not whole pages", std::string(kPage + 1, 'x'), "",
         "The file d.bin holds 2113 bytes, which is no whole number of pages of 2112 bytes (2048 data and 64 spare "
         "bytes)"},
        {"broken manifest", PatternSectors(0, 1), "{\"format\": \"marrowfen-dump/1\"",
         "d.bin.json: The manifest is not usable: it is not a JSON object"},
        {"manifest of another size", PatternSectors(0, 1), ManifestText(ManifestOf(0, 2, {})),
         "The manifest d.bin.json describes 2 sectors, but d.bin holds 135168 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("d.bin");
        fs::remove("d.bin.json");
        WriteFile("out.img", "earlier image");
        if (!c.content.empty())
            WriteFile("d.bin", c.content);
        if (!c.manifest.empty())
            WriteFile("d.bin.json", c.manifest);
        try {
            ConvertDump({"d.bin", "out.img", ImageKind::DataOnly, BadBlockPolicy::Keep});
            ADD_FAILURE() << "no error";
        } catch (const ConvertInputError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        EXPECT_EQ(ReadFile("out.img"), "earlier image");
        EXPECT_FALSE(fs::exists("out.img.part"));
    }
}

TEST_F(DumpConvert, NeverWritesOverItsInput)
{
    WriteFile("d.bin", PatternSectors(0, 1));
    EXPECT_THROW(ConvertDump({"d.bin", "./d.bin", ImageKind::DataOnly, BadBlockPolicy::Keep}), ConvertInputError);
    EXPECT_EQ(ReadFile("d.bin"), PatternSectors(0, 1));
}

// A stop between two chunks removes the partial image; an existing image stays.
TEST_F(DumpConvert, StoppedLeavesNoImage)
{
    WriteFile("d.bin", PatternSectors(0, 40));
    WriteFile("out.img", "earlier image");
    std::vector<std::uint64_t> seen;
    const ConvertResult result = ConvertDump({"d.bin", "out.img", ImageKind::DataOnly, BadBlockPolicy::Keep},
                                             [&](std::uint64_t done, std::uint64_t total) {
                                                 seen.push_back(done);
                                                 EXPECT_EQ(total, 40u * kSector);
                                                 return seen.size() < 2;
                                             });
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{16u * kSector, 32u * kSector}));
    EXPECT_EQ(ReadFile("out.img"), "earlier image");
    EXPECT_FALSE(fs::exists("out.img.part"));
}

TEST_F(DumpConvert, ManifestReadsBackAsWritten)
{
    const DumpManifest written = ManifestOf(7, 3, {9, 8});
    WriteManifestOf("d.bin", written);
    EXPECT_FALSE(fs::exists("d.bin.json.part"));
    const std::optional<DumpManifest> read = ReadManifestOf("d.bin");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->program, written.program);
    EXPECT_EQ(read->created, written.created);
    EXPECT_EQ(read->flash, 1);
    EXPECT_EQ(read->chipId, 0xAD);
    EXPECT_EQ(read->chipName, written.chipName);
    EXPECT_EQ(read->firstSector, 7u);
    EXPECT_EQ(read->sectors, 3u);
    EXPECT_EQ(read->badSectors, (std::vector<std::uint32_t>{8, 9}));
    EXPECT_EQ(read->sha256, written.sha256);
    EXPECT_FALSE(ReadManifestOf("other.bin").has_value());

    const std::string text = ReadFile("d.bin.json");
    for (const char* field : {"\"format\": \"marrowfen-dump/1\"", "\"sector_size\": 135168", "\"page_size\": 2048",
                              "\"spare_size\": 64", "\"pages_per_sector\": 64"})
        EXPECT_NE(text.find(field), std::string::npos) << field;
}

TEST_F(DumpConvert, ManifestOfAnotherKindIsRefused)
{
    const std::string good = ManifestText(ManifestOf(0, 1, {}));
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {replaced("marrowfen-dump/1", "marrowfen-dump/2"), "its format is not \"marrowfen-dump/1\""},
        {replaced("\"page_size\": 2048", "\"page_size\": 4096"), "\"page_size\" is not 2048"},
        {replaced("\"chip_id\": 173", "\"chip_id\": \"0xAD\""), "\"chip_id\" is not a number from 0 to 65535"},
        {replaced("\"bad_sectors\": []", "\"bad_sectors\": [-1]"),
         "\"bad_sectors\" holds something other than sector numbers"},
        {replaced("\"sha256\"", "\"sha\""), "it has no \"sha256\""},
        {"[]", "it is not a JSON object"},
    };
    for (const auto& [text, error] : cases) {
        try {
            ParseManifest(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const KestruneError& raised) {
            EXPECT_EQ(std::string(raised.what()), "The manifest is not usable: " + error);
        }
    }
}

TEST(UtcTimestampText, IsIso8601InUtc)
{
    const std::string stamp = UtcTimestamp();
    ASSERT_EQ(stamp.size(), 20u) << stamp;
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp.back(), 'Z');
}

}  // namespace
}  // namespace kest::test
